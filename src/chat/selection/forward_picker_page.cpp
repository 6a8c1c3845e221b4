/*
 * Lets the user pick one stored conversation and hands a copy of it back to the awaiting caller.
 * The page loads the rows asynchronously, keeps the full list in all_ and gives the model the part
 * that passes the search. The selection lives in the model as an id, so it outlasts a change of
 * filter, and the delegate reads it together with the animation progress to paint the marks. Both
 * ways out, confirming and going back, meet in finish(), which reports a result at most once.
 */
#include "chat/selection/forward_picker_page.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "chat/selection/forward_target.h"
#include "chat/selection/selection_glyphs.h"
#include "platform/log.h"
#include "render/preview_text.h"
#include "store/conversation_dao.h"
#include "store/database_error.h"
#include "store/database_service.h"
#include "ui/curves.h"
#include "ui/helpers.h"
#include "ui/icons/icon_set.h"
#include "ui/navigator.h"
#include "ui/network_image_loader.h"
#include "ui/painters/avatar_painter.h"
#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"

namespace zelvora::chat {

namespace {
constexpr int kMarkMs = 180;

double sw(double n) {
    return scaledWidth(n);
}
double sh(double n) {
    return scaledHeight(n);
}

// Type 1 takes the group's picture; any other type, a missing one included, takes the peer's. A
// missing picture gives a null string.
QString avatarUrlOf(const store::Conversation& row) {
    if (row.type.value_or(0) == 1) return row.groupAvatar.value_or(QString());
    return row.peerUserAvatar.value_or(QString());
}

QString previewOf(const store::Conversation& row) {
    return render::conversationPreviewText(row.lastMessageContent,
                                           row.lastMessageContentType.value_or(0));
}

// A turning arc while the rows load.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setAccessibleName(QStringLiteral("加载中"));
        anim_.setStartValue(0.0);
        anim_.setEndValue(360.0);
        anim_.setDuration(900);
        anim_.setLoopCount(-1);
        QObject::connect(&anim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    // The endless animation runs only while the spinner is visible, so it causes no updates once
    // the body shows another page.
    void showEvent(QShowEvent*) override { anim_.start(); }
    void hideEvent(QHideEvent*) override { anim_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = sw(12);
        const QPointF c = QRectF(rect()).center();
        p.setPen(QPen(paletteOf(this).textHint(), 2.5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The negated start
        // therefore turns the arc clockwise, and 270 * 16 draws three quarters of a circle. At a
        // value of 90 the start angle is -1440.
        p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r),
                  -qRound(anim_.currentValue().toDouble() * 16), 270 * 16);
    }

private:
    QVariantAnimation anim_;
};
}  // namespace

// --- ForwardTargetModel ----------------------------------------------------------

ForwardTargetModel::ForwardTargetModel(QObject* parent) : QAbstractListModel(parent) {}

void ForwardTargetModel::setRows(QList<store::Conversation> rows) {
    // A picture that failed before is asked for again by this showing.
    ui::NetworkImageLoader& loader = ui::NetworkImageLoader::instance();
    for (const store::Conversation& row : rows)
        loader.forgetFailure(resizedImageUrl(avatarUrlOf(row)));
    // The reset makes the view drop its indexes into the old rows. The selected and previous ids
    // are left alone, so a selected row that the search filtered out shows its mark again when it
    // returns.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// Keeps the outgoing id in previous_ so that its mark can fade out while the new one fades in.
// Going from A to B leaves A as previous and B as selected; clearing A leaves A as previous and
// nothing selected. Setting the same id again returns early, which keeps the two from ever being
// equal.
void ForwardTargetModel::setSelectedId(std::optional<QString> id) {
    if (id == selected_) return;
    previous_ = selected_;
    selected_ = std::move(id);
    // The whole range is announced, because the row that was previous before this change may also
    // need repainting. An empty model has no valid range to announce.
    if (!rows_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1));
}

// Called for each animation step, so it announces only the rows whose marks are changing.
// SelectedRole's value stays the same during the animation; the signal is there to get those rows
// repainted.
void ForwardTargetModel::setMarkProgress(double t) {
    markProgress_ = t;
    for (int i = 0; i < rows_.size(); ++i) {
        const QString& id = rows_[i].id;
        if ((selected_ && id == *selected_) || (previous_ && id == *previous_))
            Q_EMIT dataChanged(index(i), index(i), {SelectedRole});
    }
}

int ForwardTargetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

// Serves the row to the delegate, to the page, which reads IdRole on a click or key press, and to
// accessibility, which gets title and preview as one text and the selection as a check state.
QVariant ForwardTargetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const store::Conversation& row = rows_.at(index.row());
    const bool selected = selected_ && *selected_ == row.id;
    switch (role) {
        case Qt::DisplayRole:
        case TitleRole:
            return conversationTitle(row);
        case Qt::AccessibleTextRole:
            return QString(conversationTitle(row) + QLatin1Char(' ') + previewOf(row));
        case PreviewRole:
            return previewOf(row);
        case SelectedRole:
            return selected;
        case Qt::CheckStateRole:
            return selected ? Qt::Checked : Qt::Unchecked;
        case IdRole:
            return row.id;
        default:
            return {};
    }
}

// --- ForwardTargetDelegate -----------------------------------------------------------

ForwardTargetDelegate::ForwardTargetDelegate(ForwardTargetModel* model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

// Each row has the same scaled height, whatever its content. The list's uniform item sizes rely on
// this.
QSize ForwardTargetDelegate::sizeHint(const QStyleOptionViewItem& option,
                                      const QModelIndex&) const {
    return {option.rect.width(), qRound(sh(68))};
}

// Paints from the stored row itself, since the avatar needs fields that no role offers. The
// painter is shared with the other rows, so pen, brush, font, opacity and render hints are put
// back by the save and restore pair; a return added between the two would leak them into the next
// row.
void ForwardTargetDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    if (index.row() >= model_->rows().size()) return;
    const store::Conversation& row = model_->rows().at(index.row());
    const AppPalette palette = paletteOf(option.widget);
    const QColor primary = AppPalette::primaryBlue();
    const bool selected = index.data(ForwardTargetModel::SelectedRole).toBool();
    const bool previous = model_->previousSelectedId() && *model_->previousSelectedId() == row.id;
    // The fill's opacity follows the progress on the selected row and its complement on the
    // previous one. At a progress of 0.25 after going from A to B, B is filled at 0.25 and A at
    // 0.75. All other rows stay at 0 and show just the outline.
    double fillShare = selected ? model_->markProgress() : 0;
    if (previous && !selected) fillShare = 1 - model_->markProgress();

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(option.rect).adjusted(sw(8), sh(2), -sw(8), -sh(2));
    if (option.state & QStyle::State_MouseOver) {
        p->setPen(Qt::NoPen);
        p->setBrush(palette.hover());
        p->drawRoundedRect(r, sw(12), sw(12));
    }
    if (selected) {
        p->setPen(QPen(primary, sw(1.5)));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(r, sw(12), sw(12));
    }
    if (option.state & QStyle::State_HasFocus) {
        p->setPen(QPen(primary, 1, Qt::DotLine));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(r.adjusted(2, 2, -2, -2), sw(10), sw(10));
    }

    // The selection mark.
    const double mark = sw(22);
    const QRectF box(r.left() + sw(8), r.center().y() - mark / 2, mark, mark);
    p->setPen(QPen(QColor(0xC7, 0xC7, 0xCC), 1.5));
    p->setBrush(Qt::NoBrush);
    // The inset of 0.75 is half the 1.5 pen width, so the stroke stays inside the box and the
    // fill, drawn on the full box, covers it.
    p->drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), sw(6), sw(6));
    if (fillShare > 0) {
        p->setOpacity(fillShare);
        p->setPen(Qt::NoPen);
        p->setBrush(primary);
        p->drawRoundedRect(box, sw(6), sw(6));
        ui::paintIcon(*p, box.adjusted(mark * 0.18, mark * 0.18, -mark * 0.18, -mark * 0.18),
                      ui::glyph::checkmark, Qt::white);
        // Opacity applies to all later drawing, so it has to return to 1 before the avatar and the
        // text.
        p->setOpacity(1);
    }

    // The avatar.
    const double a = sw(44);
    const QRectF avatar(box.right() + sw(12), r.center().y() - a / 2, a, a);
    const QString title = conversationTitle(row);
    if (row.type.value_or(0) == 1)
        ui::paintGroupAvatar(*p, avatar, sw(12), title, avatarUrlOf(row));
    else
        ui::paintPersonAvatar(*p, avatar, sw(12), title, avatarUrlOf(row));

    // Title and preview.
    const double left = avatar.right() + sw(12);
    const double width = r.right() - sw(12) - left;
    const QString preview = previewOf(row);
    QFont titleFont = bodyTextStyleLarge().withWeight(500).font();
    QFont previewFont = textStyle26().font();
    const QFontMetricsF tm(titleFont);
    const QFontMetricsF pm(previewFont);
    // Title and preview are centred as one block. With heights of 20 and 16 and a gap of 2, the
    // total is 38 and the title starts 19 above the centre. Without a preview the title is centred
    // alone.
    const double total = tm.height() + (preview.isEmpty() ? 0 : sh(2) + pm.height());
    double y = r.center().y() - total / 2;
    p->setFont(titleFont);
    p->setPen(palette.textPrimary());
    p->drawText(QRectF(left, y, width, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                tm.elidedText(title, Qt::ElideRight, width));
    if (!preview.isEmpty()) {
        y += tm.height() + sh(2);
        p->setFont(previewFont);
        p->setPen(palette.textSecondary());
        QString line = preview;
        // The preview has a single line of space, so line breaks become spaces before it is
        // elided.
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        p->drawText(QRectF(left, y, width, pm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    pm.elidedText(line, Qt::ElideRight, width));
    }
    p->restore();
}

// --- ForwardPickerPage ---------------------------------------------------------------

ForwardPickerPage::ForwardPickerPage(DatabaseService& db,
                                     std::optional<QString> currentConversationId, QWidget* parent)
    : QWidget(parent),
      db_(&db),
      currentId_(std::move(currentConversationId)),
      model_(new ForwardTargetModel(this)) {
    setObjectName(QStringLiteral("ForwardPickerPage"));
    setAccessibleName(QStringLiteral("选择联系人"));
    setAutoFillBackground(true);
    const AppPalette palette = paletteOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(qRound(sh(56)));
    auto* top = new QHBoxLayout(header);
    top->setContentsMargins(qRound(sw(8)), 0, qRound(sw(16)), 0);
    auto* back = ui::backButton(header, palette.textPrimary());
    connect(back, &QAbstractButton::clicked, this, &ForwardPickerPage::goBack);
    back_ = back;
    top->addWidget(back);
    auto* title = new QLabel(QStringLiteral("选择联系人"), header);
    title->setFont(textStyle34Semibold().font());
    top->addWidget(title, 1, Qt::AlignCenter);
    top->addSpacing(40);
    column->addWidget(header);

    // The search field: a glyph, the text and, while there is text, a clear control.
    auto* searchBox = new QWidget(this);
    searchBox->setObjectName(QStringLiteral("searchBox"));
    searchBox->setAttribute(Qt::WA_StyledBackground, true);
    // The id selector keeps the rounded background to the box itself; a bare declaration would
    // also reach the label, the field and the button inside it.
    searchBox->setStyleSheet(QStringLiteral("#searchBox{border-radius:%1px;background:%2;}")
                                 .arg(qRound(sw(10)))
                                 .arg(palette.fill().name()));
    searchBox->setFixedHeight(qRound(sh(40)));
    auto* searchLine = new QHBoxLayout(searchBox);
    searchLine->setContentsMargins(qRound(sw(10)), 0, qRound(sw(4)), 0);
    searchLine->setSpacing(qRound(sw(6)));
    auto* glyph = new QLabel(searchBox);
    glyph->setPixmap(selectionGlyph(SelectionGlyph::search, 16, palette.textHint()).pixmap(16, 16));
    searchLine->addWidget(glyph);
    search_ = new QLineEdit(searchBox);
    search_->setPlaceholderText(QStringLiteral("搜索联系人"));
    search_->setAccessibleName(QStringLiteral("搜索联系人"));
    search_->setFrame(false);
    search_->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;}"));
    searchLine->addWidget(search_, 1);
    auto* clear = new ui::IconButton(QStringLiteral("清除"), searchBox);
    clear->setIcon(selectionGlyph(SelectionGlyph::unpin, 16, palette.textHint()));
    clear->setIconSize(QSize(16, 16));
    clear->setFixedSize(28, 28);
    clear->setFocusPolicy(Qt::StrongFocus);
    clear->hide();
    connect(clear, &QAbstractButton::clicked, search_, &QLineEdit::clear);
    searchLine->addWidget(clear);
    // Runs for typing and for the clear control alike, since clearing the field changes its text
    // too. An empty field hides the control and brings back the full list.
    connect(search_, &QLineEdit::textChanged, this, [this, clear](const QString& text) {
        clear->setVisible(!text.isEmpty());
        filterForwardTargets();
    });
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(qRound(sw(16)), qRound(sh(4)), qRound(sw(16)), qRound(sh(8)));
    searchRow->addWidget(searchBox);
    column->addLayout(searchRow);

    // The order in which pages are added sets their index: 0 is the spinner, 1 the list and 2 the
    // empty view. updateBody() selects by these numbers, so both places must change together.
    body_ = new QStackedWidget(this);
    body_->addWidget(new Spinner(body_));
    list_ = new QListView(body_);
    list_->setModel(model_);
    list_->setItemDelegate(new ForwardTargetDelegate(model_, list_));
    ui::repaintOnAvatarPictures(list_->viewport());
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->setUniformItemSizes(true);
    // The chosen row is held in the model by id, and the view's own selection is switched off so
    // that there is no second one to keep in step. The view still has a current row, which the
    // keyboard handling uses.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setAccessibleName(QStringLiteral("会话列表"));
    // Lets eventFilter() see the list's key presses before the list handles them itself.
    list_->installEventFilter(this);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        toggleRow(index.data(ForwardTargetModel::IdRole).toString());
    });
    body_->addWidget(list_);
    auto* empty = new QWidget(body_);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch(1);
    auto* emptyGlyph = new QLabel(empty);
    emptyGlyph->setPixmap(ui::iconPixmap(ui::glyph::chatBubbles, 48, palette.textHint()));
    emptyColumn->addWidget(emptyGlyph, 0, Qt::AlignHCenter);
    auto* emptyText = new QLabel(QStringLiteral("暂无会话"), empty);
    emptyText->setObjectName(QStringLiteral("emptyText"));
    QPalette textPalette = emptyText->palette();
    textPalette.setColor(QPalette::WindowText, palette.textSecondary());
    emptyText->setPalette(textPalette);
    emptyColumn->addWidget(emptyText, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(2);
    body_->addWidget(empty);
    column->addWidget(body_, 1);

    confirm_ = new QPushButton(this);
    confirm_->setFixedHeight(qRound(sh(48)));
    confirm_->setCursor(Qt::PointingHandCursor);
    // Enter confirms once the keyboard has reached the button, as Space does.
    confirm_->setAutoDefault(true);
    confirm_->setFont(bodyTextStyleLarge().withWeight(600).font());
    QColor faded = AppPalette::primaryBlue();
    faded.setAlphaF(0.3);
    confirm_->setStyleSheet(
        QStringLiteral("QPushButton{border:none;border-radius:%1px;color:white;background:%2;}"
                       "QPushButton:disabled{background:rgba(%3,%4,%5,%6);}"
                       "QPushButton:focus{border:2px solid rgba(0,0,0,110);}")
            .arg(qRound(sw(12)))
            .arg(AppPalette::primaryBlue().name())
            .arg(faded.red())
            .arg(faded.green())
            .arg(faded.blue())
            .arg(qRound(255 * 0.3)));
    connect(confirm_, &QPushButton::clicked, this, &ForwardPickerPage::confirmForwardTarget);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(qRound(sw(16)), qRound(sh(8)), qRound(sw(16)), qRound(sh(16)));
    bottom->addWidget(confirm_);
    column->addLayout(bottom);

    // One animation serves both marks: its 0 to 1 value goes to the model, and the delegate
    // derives the fade in and the fade out from it.
    markAnim_.setDuration(kMarkMs);
    markAnim_.setStartValue(0.0);
    markAnim_.setEndValue(1.0);
    markAnim_.setEasingCurve(ui::easeOut());
    connect(&markAnim_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { model_->setMarkProgress(v.toDouble()); });

    updateBody();
    updateConfirm();
    // Loading comes last because the coroutine starts at once and, should it finish without
    // suspending, goes on to use the search field, the body and the model. The returned task is
    // not kept; the coroutine runs on by itself.
    loadForwardTargets();
}

// Loading outranks the row count, so a model that is still unfilled is not taken for an empty
// result. A search without matches also counts as empty.
QString ForwardPickerPage::bodyState() const {
    if (loading_) return QStringLiteral("loading");
    return model_->rows().isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
}

// Reads the stored conversations and passes them to applyRows(). A missing database service or a
// DatabaseError leaves the rows empty, and the page still leaves its loading state.
QCoro::Task<void> ForwardPickerPage::loadForwardTargets() {
    QPointer<ForwardPickerPage> self(this);
    QPointer<DatabaseService> db = db_;
    QList<store::Conversation> rows;
    if (db) {
        try {
            rows = co_await db->conversations().getConversations();
        } catch (const DatabaseError& e) {
            // Nothing to offer then: the empty view rather than a spinner for good.
            logLine(QStringLiteral("[DB]"),
                    QStringLiteral("forward targets could not be read: ") + e.message());
        }
    }
    // The page may have been destroyed while the read was suspended. The guarded pointer turns
    // null then, and no member may be touched.
    if (!self) co_return;
    applyRows(std::move(rows));
}

void ForwardPickerPage::applyRows(QList<store::Conversation> rows) {
    all_ = forwardTargets(rows, currentId_);
    // The flag must fall before the filter runs, because filterForwardTargets() returns early
    // while loading. Text typed during the load is applied by this call.
    loading_ = false;
    filterForwardTargets();
}

void ForwardPickerPage::filterForwardTargets() {
    if (loading_) return;
    // The chat:: prefix is needed: the member function of the same name hides the free one. The
    // filter starts from all_ each time, so shortening the query brings rows back.
    model_->setRows(chat::filterForwardTargets(all_, search_->text()));
    updateBody();
}

// Choosing the selected row clears it; choosing another one replaces it, so at most one row is
// selected. An empty id, as an invalid index would give, is ignored.
void ForwardPickerPage::toggleRow(const QString& conversationId) {
    if (conversationId.isEmpty()) return;
    const std::optional<QString> current = model_->selectedId();
    model_->setSelectedId(current && *current == conversationId ? std::nullopt
                                                                : std::optional(conversationId));
    // Stopping first makes a quick second choice start its fade from 0 again, as start() has no
    // effect on a running animation.
    markAnim_.stop();
    markAnim_.start();
    updateConfirm();
}

// Looks the id up in all_ and not in the model's rows, so a selection that the current search
// hides can still be confirmed. The page stays open if nothing is selected or the id is not found.
void ForwardPickerPage::confirmForwardTarget() {
    const std::optional<QString> id = model_->selectedId();
    if (!id) return;
    for (const store::Conversation& row : all_) {
        if (row.id == *id) {
            finish(QVariant(forwardTargetRow(row)));
            return;
        }
    }
}

void ForwardPickerPage::goBack() {
    finish(QVariant());
}

// The single way out for both outcomes; an invalid value means that nothing was chosen. The flag
// is set before the signal, so a slot that calls back into the page, or a second click, cannot
// close it twice.
void ForwardPickerPage::finish(const QVariant& result) {
    if (finished_) return;
    finished_ = true;
    QPointer<ForwardPickerPage> self(this);
    Q_EMIT closed(result);
    // A slot connected to closed() may have deleted the page, so the pointer is checked before the
    // navigator is looked up.
    if (!self) return;
    // Pops only while this page is on top; otherwise the call would remove some other page.
    if (Navigator* nav = Navigator::of(this); nav && nav->top() == this) nav->pop(result);
}

void ForwardPickerPage::keyPressEvent(QKeyEvent* e) {
    // Escape leaves as the back button does, with nothing chosen.
    if (e->key() == Qt::Key_Escape && !e->isAutoRepeat()) {
        e->accept();
        goBack();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool ForwardPickerPage::eventFilter(QObject* watched, QEvent* event) {
    // Space and Enter choose the current row, as a tap does.
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            const QModelIndex current = list_->currentIndex();
            if (current.isValid()) toggleRow(current.data(ForwardTargetModel::IdRole).toString());
            // The key is consumed even without a current row, so it does not go on to the list's
            // own handling. Other keys, such as the arrows, pass through and move the current row.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ForwardPickerPage::updateBody() {
    const QString state = bodyState();
    body_->setCurrentIndex(state == QLatin1String("loading") ? 0
                           : state == QLatin1String("list")  ? 1
                                                             : 2);
}

// Has to run after each change of the selection, since the enabled state and the label are both
// derived from it. The label doubles as the hint while nothing is selected.
void ForwardPickerPage::updateConfirm() {
    const bool any = model_->selectedId().has_value();
    confirm_->setEnabled(any);
    confirm_->setText(any ? QStringLiteral("确认转发") : QStringLiteral("请选择联系人"));
    confirm_->setAccessibleName(confirm_->text());
}

// Suspends until the pushed page is closed, then turns the navigator's untyped result into an
// optional row. Without a root navigator it completes at once with nothing, and no page is
// created.
QCoro::Task<std::optional<QJsonObject>> openForwardPickerPage(
    DatabaseService& db, std::optional<QString> currentConversationId) {
    Navigator* nav = navigatorKey().navigator();
    if (!nav) co_return std::nullopt;
    auto* page = new ForwardPickerPage(db, std::move(currentConversationId));
    QVariant result;
    const Route route = slideRoute(page);
    result = co_await nav->pushForResult(route);
    // goBack() passes an invalid value, which ends here. A valid value that holds no JSON object
    // converts to an empty one and is turned into nothing by the next check.
    if (!result.isValid()) co_return std::nullopt;
    const QJsonObject row = result.toJsonObject();
    if (row.isEmpty()) co_return std::nullopt;
    co_return row;
}

}  // namespace zelvora::chat
