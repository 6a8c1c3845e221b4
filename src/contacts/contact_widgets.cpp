/*
 * Builds the shared parts of the contact pages (headers, rows, lists, placeholders, switches, a
 * choice dialog) and holds the slot through which pages reach the signed-in session. The page
 * builders nest: contactListPage() calls contactPageFrame() for the background, header and panel,
 * then puts a ListStates into the panel, whose RowList takes rows such as those from avatarRow().
 * Input on a row ends in tapped() or secondaryTapped(), which the page connects to. The session
 * source is the one state shared between calls, and it has to be set before currentSession() can
 * give a session.
 */
#include "contacts/contact_widgets.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "ui/accessibility.h"
#include "ui/icons/icon_set.h"
#include "ui/modal_layer.h"
#include "ui/network_image_loader.h"
#include "ui/presentation.h"
#include "ui/tokens.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/icon_button.h"

namespace zelvora::contacts {
namespace {

// Built on first use, so the slot does not depend on the order in which static objects of
// different files are set up.
SessionSource& sessionSourceSlot() {
    static SessionSource source;
    return source;
}

}  // namespace

void setSessionSource(SessionSource source) {
    sessionSourceSlot() = std::move(source);
}

// Asks the source on each call and keeps no copy of the pointer, so a change of session shows at
// the next call. Until setSessionSource() has run the result is null, as calling an empty
// std::function would throw; callers have to check.
sync::SyncService* currentSession() {
    return sessionSourceSlot() ? sessionSourceSlot()() : nullptr;
}

// The cap itself still shows as a number: with a cap of 99, 99 gives "99" and 100 gives "99+".
QString countBadgeText(qint64 count, qint64 cap) {
    return count > cap ? QString::number(cap) + QLatin1Char('+') : QString::number(count);
}

void paintCountBadge(QPainter& p, const QPointF& centre, double height, const QString& text) {
    QFont font = TextStyle{11, 600}.font();
    // The text follows the badge's height and not the 11 of the style: a height of 16 gives
    // lround(9.92) = 10 pixels, while a height of 10 would give 6 and is raised to 8.
    font.setPixelSize(std::max(8, int(std::lround(height * 0.62))));
    const QFontMetricsF fm(font);
    // The width is at least the height, so a short text gets a circle. With a height of 16, a text
    // 6 wide needs 6 + 9.6 = 15.6 and gets 16, while one 14 wide gets 23.6.
    const double width = std::max(height, fm.horizontalAdvance(text) + height * 0.6);
    const QRectF box(centre.x() - width / 2, centre.y() - height / 2, width, height);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppPalette::dangerRed());
    p.drawRoundedRect(box, height / 2, height / 2);
    p.setPen(Qt::white);
    p.setFont(font);
    p.drawText(box, Qt::AlignCenter, text);
    p.restore();
}

// --- BusyIndicator -----------------------------------------------------------------------

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setAccessibleName(QStringLiteral("加载中"));
    // Fifteen steps of 24 degrees make a turn, so at 40 ms a step the arc goes round in about 600
    // ms. showEvent() starts the timer.
    timer_->setInterval(40);
    connect(timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 24) % 360;
        update();
    });
}

QSize BusyIndicator::sizeHint() const {
    const int side = int(std::lround(scaledWidth(28)));
    return {side, side};
}

// The timer runs just while the widget is shown, so a hidden indicator causes no wake-ups or
// repaints.
void BusyIndicator::showEvent(QShowEvent*) {
    timer_->start();
}

void BusyIndicator::hideEvent(QHideEvent*) {
    timer_->stop();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height()) - 4;
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    QPen pen(AppPalette::primaryBlue(), std::max(2.0, side / 10));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so the
    // minus sign makes the arc turn clockwise. At angle_ 24 it starts at -384 and spans 4320,
    // three quarters of a circle.
    p.drawArc(box, -angle_ * 16, 270 * 16);
}

// --- header, empty state, rows ---------------------------------------------------------------

QWidget* contactPageHeader(QWidget* page, const QString& title) {
    auto* header = new QWidget(page);
    header->setObjectName(QStringLiteral("pageHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(int(scaledWidth(8)), int(scaledHeight(8)), int(scaledWidth(16)),
                            int(scaledHeight(8)));
    row->setSpacing(int(scaledWidth(4)));
    auto* back = ui::backButton(header, paletteOf(page).textPrimary());
    back->setObjectName(QStringLiteral("back"));
    QObject::connect(back, &QAbstractButton::clicked, page, [page] { closePage(page); });
    auto* label = new QLabel(title, header);
    label->setObjectName(QStringLiteral("title"));
    label->setFont(TextStyle{17, 600}.font());
    row->addWidget(back);
    row->addWidget(label, 1);
    return header;
}

// An empty hint adds no label at all, so a search for the child "emptyHint" then finds nothing.
// Without a parent the box belongs to the caller until something adopts it, as ListStates does.
QWidget* contactEmptyState(char32_t glyph, const QString& text, const QString& hint,
                           QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("emptyState"));
    auto* column = new QVBoxLayout(box);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(int(scaledHeight(10)));
    auto* icon = new QLabel(box);
    const int side = int(std::lround(scaledWidth(56)));
    icon->setPixmap(
        ui::iconPixmap(glyph, side, QColor(0xC4, 0xC8, 0xCE), box->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    ui::setDecorative(icon);
    auto* label = new QLabel(text, box);
    label->setObjectName(QStringLiteral("emptyText"));
    label->setAlignment(Qt::AlignCenter);
    label->setFont(TextStyle{15, 500}.font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(0x6B, 0x72, 0x80));
    label->setPalette(pal);
    column->addWidget(icon);
    column->addWidget(label);
    if (!hint.isEmpty()) {
        auto* h = new QLabel(hint, box);
        h->setObjectName(QStringLiteral("emptyHint"));
        h->setAlignment(Qt::AlignCenter);
        h->setFont(TextStyle{13, 400}.font());
        QPalette hp = h->palette();
        hp.setColor(QPalette::WindowText, QColor(0x9C, 0xA3, 0xAF));
        h->setPalette(hp);
        column->addWidget(h);
    }
    return box;
}

TappableRow::TappableRow(QWidget* parent) : QWidget(parent) {
    ui::installAccessibleControls();
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

QStringList TappableRow::accessibleActionNames() const {
    return {QAccessibleActionInterface::pressAction()};
}

void TappableRow::doAccessibleAction(const QString& name) {
    if (name == QAccessibleActionInterface::pressAction()) Q_EMIT tapped();
}

void TappableRow::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        pressed_ = true;
        update();
    }
    QWidget::mousePressEvent(e);
}

// A tap needs the left button pressed on the row and released inside it; dragging off before
// letting go cancels it. The flag is read before it is cleared, and the release of any button
// clears it, so letting go of the right button during a left press also cancels the tap.
void TappableRow::mouseReleaseEvent(QMouseEvent* e) {
    const bool wasPressed = pressed_;
    pressed_ = false;
    update();
    if (e->button() == Qt::LeftButton && wasPressed && rect().contains(e->position().toPoint()))
        Q_EMIT tapped();
}

void TappableRow::contextMenuEvent(QContextMenuEvent* e) {
    Q_EMIT secondaryTapped(e->globalPos());
}

// A handled key stops here. Others go to the base class, which ignores them so that a parent, such
// as the scroll area, can use them.
void TappableRow::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space || ui::isEnterKey(e)) {
        Q_EMIT tapped();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TappableRow::enterEvent(QEnterEvent* e) {
    hovered_ = true;
    update();
    QWidget::enterEvent(e);
}

void TappableRow::leaveEvent(QEvent* e) {
    hovered_ = false;
    pressed_ = false;
    update();
    QWidget::leaveEvent(e);
}

void TappableRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (pressed_ || hovered_) p.fillRect(rect(), paletteOf(this).hover());
    if (hasFocus()) {
        QPen pen(AppPalette::primaryBlue(), 2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

// The glyph is a label laid over the field, and the text is pushed aside to make room. The field
// owns the label, and the label owns the filter that keeps it in place, so all three go together.
void addSearchGlyph(QLineEdit* field) {
    const int side = 16;
    auto* glyph = new QLabel(field);
    glyph->setPixmap(magnifierPixmap(side, QColor(0x9C, 0xA3, 0xAF), field->devicePixelRatioF()));
    glyph->setFixedSize(side, side);
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui::setDecorative(glyph);
    const int left = 10;
    QMargins margins = field->textMargins();
    // 10 + 16 + 2 = 28 pixels, so the text starts 2 past the glyph's right edge; the other margins
    // stay as they were.
    margins.setLeft(left + side + 2);
    field->setTextMargins(margins);
    // Kept at the start, vertically centred, whatever the field's height.
    struct Keeper : QObject {
        QLabel* glyph;
        int left;
        Keeper(QLabel* g, int l) : QObject(g), glyph(g), left(l) {}
        bool eventFilter(QObject* watched, QEvent* e) override {
            if (e->type() == QEvent::Resize || e->type() == QEvent::Show) {
                auto* w = static_cast<QWidget*>(watched);
                glyph->move(left, (w->height() - glyph->height()) / 2);
            }
            return false;
        }
    };
    field->installEventFilter(new Keeper(glyph, left));
    glyph->move(left, (field->height() - side) / 2);
}

// The measures are fractions of the shorter side, counted from the box's top left: at a side of 20
// the ring spans 2.4 to 14 and the handle runs from 13 to 18. In a box that is not square the
// glyph sits at the top left, not in the middle.
void paintMagnifier(QPainter& p, const QRectF& box, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(box.width(), box.height());
    QPen pen(colour, std::max(1.5, side / 10));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF ring(box.left() + side * 0.12, box.top() + side * 0.12, side * 0.58, side * 0.58);
    p.drawEllipse(ring);
    p.drawLine(QPointF(ring.right() - side * 0.05, ring.bottom() - side * 0.05),
               QPointF(box.left() + side * 0.9, box.top() + side * 0.9));
    p.restore();
}

QPixmap magnifierPixmap(int size, const QColor& colour, qreal dpr) {
    QPixmap pm(QSize(int(std::ceil(size * dpr)), int(std::ceil(size * dpr))));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintMagnifier(p, QRectF(0, 0, size, size), colour);
    return pm;
}

namespace {

// The card of showChoiceDialog().
class ChoiceCard : public QWidget {
public:
    ChoiceCard(const QString& title, const QString& message, const QList<DialogChoice>& choices)
        : QWidget(nullptr) {
        setObjectName(QStringLiteral("choiceDialog"));
        setAttribute(Qt::WA_TranslucentBackground);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 20, 0, 0);
        column->setSpacing(0);
        auto* t = new QLabel(title, this);
        t->setObjectName(QStringLiteral("title"));
        t->setFont(TextStyle{17, 600}.font());
        t->setAlignment(Qt::AlignCenter);
        t->setWordWrap(true);
        auto* m = new QLabel(message, this);
        m->setObjectName(QStringLiteral("message"));
        m->setFont(TextStyle{13, 400}.font());
        m->setAlignment(Qt::AlignCenter);
        m->setWordWrap(true);
        m->setContentsMargins(16, 4, 16, 16);
        column->addWidget(t);
        column->addWidget(m);
        for (const DialogChoice& c : choices) {
            auto* b = new QPushButton(c.text, this);
            b->setObjectName(c.result.isEmpty() ? QStringLiteral("cancel") : c.result);
            b->setCursor(Qt::PointingHandCursor);
            // Outside a QDialog auto-default is off unless set, and QPushButton then does not
            // answer to Enter.
            b->setAutoDefault(true);
            b->setFixedHeight(44);
            b->setFont(TextStyle{17, 400}.font());
            b->setStyleSheet(
                QStringLiteral("QPushButton{border:none;border-top:1px solid rgba(0,0,0,30);"
                               "background:transparent;color:%1;}"
                               "QPushButton:hover{background:rgba(0,0,0,10);}"
                               "QPushButton:focus{background:rgba(2,114,252,20);}")
                    .arg(c.destructive ? AppPalette::dangerRed().name()
                                       : AppPalette::primaryBlue().name()));
            const QString result = c.result;
            // The layer is looked up at the click, because the card is not yet in one while it is
            // being built. Closing with the result is what lets showChoiceDialog() go on.
            connect(b, &QPushButton::clicked, this, [this, result] {
                if (ui::ModalLayer* layer = ui::ModalLayer::of(this)) layer->close(result);
            });
            column->addWidget(b);
        }
    }
    QSize sizeHint() const override { return QSize(270, QWidget::sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(paletteOf(this).isDark() ? QColor(0x2C, 0x2C, 0x2E) : QColor(0xF9, 0xF9, 0xF9));
        p.drawRoundedRect(QRectF(rect()), 14, 14);
    }
};

}  // namespace

// The texts and choices come by value because the coroutine's frame keeps its parameters, while
// references could dangle once it is suspended. Callers cannot tell a dismissal from a choice
// whose own result is empty.
QCoro::Task<QString> showChoiceDialog(QWidget* context, QString title, QString message,
                                      QList<DialogChoice> choices) {
    const QVariant result =
        co_await ui::showModalDialog(context, new ChoiceCard(title, message, choices), true);
    co_return result.toString();
}

RowList::RowList(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows sit on the panel that holds the list.
    viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // This stretch stays last for good: it keeps a few rows at the top instead of spreading them,
    // and setRows() inserts everything before it.
    column_->addStretch(1);
    setWidget(content);
}

// Takes items off the front until just the stretch is left, then inserts by position: three rows
// give row, line, row, line, row, stretch. A row already in the list must not be passed again, as
// it is due for deletion by then.
void RowList::setRows(const QList<QWidget*>& rows, int dividerIndent) {
    while (column_->count() > 1) {
        QLayoutItem* item = column_->takeAt(0);
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop because a row's own tapped() may have led here,
            // with its event handler still running; hiding takes it off the screen at once.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    rows_.clear();
    int at = 0;
    for (QWidget* row : rows) {
        if (at > 0) column_->insertWidget(at++, thinDivider(widget(), dividerIndent));
        column_->insertWidget(at++, row);
        rows_.append(row);
    }
}

// Rows deleted elsewhere have become null and are left out, so positions here can differ from
// those passed to setRows().
QList<QWidget*> RowList::rows() const {
    QList<QWidget*> out;
    for (const QPointer<QWidget>& row : rows_)
        if (row) out.append(row);
    return out;
}

// Pages are added in the order of the State enum, whose values serve as indices, so the two have
// to change together. The first page added becomes current, so a new ListStates shows as busy.
ListStates::ListStates(QWidget* emptyState, QWidget* parent) : QStackedWidget(parent) {
    auto* busyBox = new QWidget(this);
    auto* busyColumn = new QVBoxLayout(busyBox);
    busyColumn->addWidget(new BusyIndicator(busyBox), 0, Qt::AlignCenter);
    addWidget(busyBox);
    emptyState->setParent(this);
    addWidget(emptyState);
    list_ = new RowList(this);
    addWidget(list_);
}

SwitchButton::SwitchButton(const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize SwitchButton::sizeHint() const {
    return QSize(int(std::lround(scaledWidth(48))), int(std::lround(scaledWidth(28))));
}

// Space is left to QAbstractButton. click() takes the same path as the mouse, so the state flips
// and the usual signals are sent.
void SwitchButton::keyPressEvent(QKeyEvent* e) {
    if (ui::isEnterKey(e)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = sizeHint();
    const QRectF track((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                       size.height());
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? AppPalette::successGreen() : QColor(0xE5, 0xE7, 0xEB));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // A gap of 2 stays round the knob: in a track of 48 by 28 it is 24 wide and starts at 2 when
    // off and at 48 - 2 - 24 = 22 when on.
    const double knob = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        p.setPen(QPen(AppPalette::primaryBlue(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-2, -2, 2, 2), track.height() / 2 + 2,
                          track.height() / 2 + 2);
    }
}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(paletteOf(this).isDark() ? paletteOf(this).card() : QColor(Qt::white));
    p.drawRoundedRect(QRectF(rect()), AppRadius::r16(), AppRadius::r16());
}

void applyContactPageBackground(QWidget* page) {
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, paletteOf(page).isDark() ? paletteOf(page).background()
                                                            : QColor(0xF6, 0xF8, 0xFA));
    page->setPalette(pal);
}

TappableRow* avatarRow(QWidget* avatar, const QString& title, const QString& subtitle,
                       int titleLines) {
    auto* row = new TappableRow;
    row->setAccessibleText(subtitle.isEmpty() ? title : title + QStringLiteral("，") + subtitle);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(int(AppSpacing::s16()), int(scaledHeight(10)),
                               int(AppSpacing::s16()), int(scaledHeight(10)));
    layout->setSpacing(int(AppSpacing::s12()));
    avatar->setParent(row);
    layout->addWidget(avatar);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* name = nullptr;
    const QFont nameFont = TextStyle{15, 500}.font();
    // One line uses the eliding label. More lines wrap in a plain label of limited height: 2 lines
    // at a line spacing of 18.4 stop at ceil(36.8) = 37, and the rest is cut. A value of 0 or less
    // counts as one line.
    if (titleLines <= 1) {
        auto* elided = new ui::ElidedLabel(row);
        elided->setText(title);
        name = elided;
    } else {
        name = new QLabel(title, row);
        name->setWordWrap(true);
        name->setMaximumHeight(int(std::ceil(QFontMetricsF(nameFont).lineSpacing() * titleLines)));
    }
    name->setObjectName(QStringLiteral("name"));
    name->setFont(nameFont);
    texts->addWidget(name);
    if (!subtitle.isEmpty()) {
        auto* sub = new QLabel(subtitle, row);
        sub->setObjectName(QStringLiteral("subtitle"));
        sub->setFont(TextStyle{12, 400}.font());
        QPalette sp = sub->palette();
        sp.setColor(QPalette::WindowText, QColor(0x8A, 0x91, 0x9C));
        sub->setPalette(sp);
        texts->addWidget(sub);
    }
    layout->addLayout(texts, 1);
    layout->addWidget(rowChevron(row));
    return row;
}

// The page must not have a layout yet, since one is installed here. The header spans the full
// width, so the side margins sit on a holder around the panel. The panel has no layout, and the
// caller adds its own, as contactListPage() does.
RoundedPanel* contactPageFrame(QWidget* page, const QString& title) {
    applyContactPageBackground(page);
    auto* root = new QVBoxLayout(page);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(contactPageHeader(page, title));
    auto* holder = new QWidget(page);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(int(scaledWidth(12)), 0, int(scaledWidth(12)),
                                     int(scaledHeight(12)));
    auto* panel = new RoundedPanel(holder);
    holderLayout->addWidget(panel);
    root->addWidget(holder, 1);
    return panel;
}

ListStates* contactListPage(QWidget* page, const QString& title, QWidget* emptyState) {
    RoundedPanel* panel = contactPageFrame(page, title);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, int(scaledHeight(6)), 0, int(scaledHeight(6)));
    auto* states = new ListStates(emptyState, panel);
    column->addWidget(states);
    return states;
}

QWidget* thinDivider(QWidget* parent, int indent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setContentsMargins(indent, 0, 0, 0);
    auto* inner = new QWidget(line);
    inner->setAutoFillBackground(true);
    QPalette pal = inner->palette();
    // The colour comes from the parent's theme as it is now, so the parent must not be null.
    pal.setColor(QPalette::Window, paletteOf(parent).divider());
    inner->setPalette(pal);
    auto* lay = new QHBoxLayout(line);
    lay->setContentsMargins(indent, 0, 0, 0);
    lay->addWidget(inner);
    ui::setDecorative(line);
    return line;
}

// The parent is required, as its pixel ratio goes into making the pixmap.
QWidget* rowChevron(QWidget* parent) {
    auto* chevron = new QLabel(parent);
    const int side = int(std::lround(scaledWidth(16)));
    chevron->setPixmap(ui::iconPixmap(ui::glyph::chevronRight, side, QColor(0xB0, 0xB5, 0xBD),
                                      parent->devicePixelRatioF()));
    chevron->setFixedSize(side, side);
    ui::setDecorative(chevron);
    return chevron;
}

}  // namespace zelvora::contacts
