/*
 * Draws the contacts tab as one flat list of painted rows and turns input on them into signals.
 * The model's rebuild flattens the sections, or the search results while a search is on, into
 * small row records that later lookups go through. The delegate paints a row according to its
 * kind, and the view handles hover, clicks, long presses, keys, the pinned section header and
 * animated scrolling. A row number holds until the next model reset, so code that keeps one across
 * a reset must drop it.
 */
#include "contacts/contact_list_view.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>
#include <cmath>

#include "ui/accessibility.h"
#include "ui/helpers.h"
#include "ui/icons/icon_set.h"
#include "ui/painters/avatar_painter.h"
#include "ui/painters/letter_section_header.h"
#include "ui/presentation.h"
#include "ui/tokens.h"

namespace zelvora::contacts {
namespace {

// Unscaled heights that rowHeight turns into pixels. letterOffset in contact_entries.cpp estimates
// with the same figures, so a change to the entry, header or contact height must be made there as
// well.
constexpr double kEntryRowDesignHeight = 60;
constexpr double kHeaderDesignHeight = 28;
constexpr double kContactDesignHeight = 50;
constexpr double kNoResultDesignHeight = 200;
constexpr double kAvatarDesign = 36;

// The alpha of 0x1A is 26 of 255, about a tenth, so the row's background shows through the tint.
const QColor kSelectedTint(0x02, 0x72, 0xFC, 0x1A);

struct EntryLook {
    const char* title;
    char32_t glyph;
    QColor colour;
};

EntryLook entryLook(int entryRow) {
    switch (entryRow) {
        case ContactListModel::newFriends:
            return {"新的朋友", ui::glyph::personAdd, QColor(0xFF, 0x95, 0x00)};
        case ContactListModel::savedGroups:
            return {"群聊", ui::glyph::groupAdd, QColor(0x34, 0xC7, 0x59)};
        default:
            return {"频道", ui::glyph::chatBubbles, QColor(0x02, 0x72, 0xFC)};
    }
}

QFont contactNameFont() {
    return TextStyle{15, 400}.font();
}

}  // namespace

// --- model ----------------------------------------------------------------------------------

ContactListModel::ContactListModel(QObject* parent) : QAbstractListModel(parent) {
    // Fills the rows at once, so the entry rows exist before a first setSections call.
    rebuild();
}

// During a search the visible rows still come from results_; the new sections appear once
// showSections ends the search.
void ContactListModel::setSections(ContactSections sections) {
    sections_ = std::move(sections);
    rebuild();
}

void ContactListModel::setLoading(bool loading) {
    // An unchanged flag must not cause a model reset, which would make the view drop its current
    // row.
    if (loading_ == loading) return;
    loading_ = loading;
    rebuild();
}

void ContactListModel::setPendingCount(qint64 count) {
    if (pending_ == count) return;
    pending_ = count;
    // Just the badge changes, so one row is refreshed without a reset. This relies on the entry
    // rows coming first, in the order of their numbers.
    const QModelIndex i = index(newFriends);
    Q_EMIT dataChanged(i, i);
}

// The caller does the matching; the model keeps the results it is given and the query, which the
// delegate needs for highlighting. An empty query ends the search.
void ContactListModel::showSearch(const QString& query, QList<ContactEntry> results) {
    if (query.isEmpty()) {
        showSections();
        return;
    }
    searching_ = true;
    query_ = query;
    results_ = std::move(results);
    rebuild();
}

void ContactListModel::showSections() {
    if (!searching_) return;
    searching_ = false;
    query_.clear();
    results_.clear();
    rebuild();
}

void ContactListModel::setSelectedId(const QString& id) {
    if (selectedId_ == id) return;
    selectedId_ = id;
    // The rows that lose and gain the selection are not looked up, so the whole range is reported
    // as changed.
    if (!rows_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1));
}

// Rows store positions, not entries: a header holds its section index, a contact its section index
// and place in it, a result its place in results_. With two friends under "A" and one under "C",
// the entry rows are followed by header 0, contacts (0, 0) and (0, 1), header 2 and contact (2,
// 0). Replacing sections_ or results_ without a rebuild would leave these positions pointing at
// the wrong entries.
void ContactListModel::rebuild() {
    beginResetModel();
    rows_.clear();
    if (searching_) {
        for (int i = 0; i < results_.size(); ++i) rows_.append(Row{RowKind::result, i});
        if (results_.isEmpty()) rows_.append(Row{RowKind::noResult});
    } else {
        for (int i = 0; i < kEntryRowCount; ++i) rows_.append(Row{RowKind::entry, i});
        if (loading_) {
            rows_.append(Row{RowKind::loading});
        } else {
            // An upper bound: one row per friend and a header for each of the 27 keys, though
            // empty sections get none.
            rows_.reserve(rows_.size() + sections_.friendCount() + ContactSections::kKeyCount);
            for (const QString& key : sections_.shownKeys()) {
                const int k = ContactSections::indexOfKey(key);
                rows_.append(Row{RowKind::header, k});
                const int n = int(sections_.byKey[std::size_t(k)].size());
                for (int j = 0; j < n; ++j) rows_.append(Row{RowKind::contact, k, j});
            }
        }
    }
    endResetModel();
}

ContactListModel::RowKind ContactListModel::kindAt(int row) const {
    // A row out of range, such as -1 from an invalid index, counts as noResult, a kind that cannot
    // be activated.
    return row >= 0 && row < rows_.size() ? rows_.at(row).kind : RowKind::noResult;
}

// The pointer leads into sections_ or results_ and is good until those are replaced, so use it at
// once and do not store it. Rows that stand for no person give nullptr.
const ContactEntry* ContactListModel::entryAt(int row) const {
    if (row < 0 || row >= rows_.size()) return nullptr;
    const Row& r = rows_.at(row);
    if (r.kind == RowKind::contact) return &sections_.byKey[std::size_t(r.a)].at(r.b);
    if (r.kind == RowKind::result) return &results_.at(r.a);
    return nullptr;
}

QString ContactListModel::sectionAt(int row) const {
    if (row < 0 || row >= rows_.size()) return {};
    const Row& r = rows_.at(row);
    if (r.kind == RowKind::header || r.kind == RowKind::contact) return ContactSections::keyAt(r.a);
    // The empty key for the remaining kinds is what keeps the view from pinning a header over
    // them.
    return {};
}

// Gives -1 when the section has no header at the moment: no friends under the key, a search in
// progress, or friends still loading. An unknown key has index -1, which matches no header.
int ContactListModel::headerRow(const QString& key) const {
    const int k = ContactSections::indexOfKey(key);
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_.at(i).kind == RowKind::header && rows_.at(i).a == k) return i;
    return -1;
}

QString ContactListModel::pendingBadge() const {
    return pending_ >= 1 ? countBadgeText(pending_) : QString();
}

QString ContactListModel::entryTitle(int entryRow) {
    return QString::fromUtf8(entryLook(entryRow).title);
}

// The delegate's size hint and the view's pinned header both take their heights from here, which
// keeps the pinned header the same size as the one in the list.
int ContactListModel::rowHeight(RowKind kind) {
    switch (kind) {
        case RowKind::entry:
        case RowKind::loading:
            return int(std::lround(scaledHeight(kEntryRowDesignHeight)));
        case RowKind::header:
            return int(std::lround(scaledHeight(kHeaderDesignHeight)));
        case RowKind::contact:
        case RowKind::result:
            return int(std::lround(scaledHeight(kContactDesignHeight)));
        case RowKind::noResult:
            return int(std::lround(scaledHeight(kNoResultDesignHeight)));
    }
    // Reached for a number outside the enum, which is possible because sizeHint casts the kind
    // from an int.
    return 1;
}

int ContactListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ContactListModel::data(const QModelIndex& index, int role) const {
    const int row = index.row();
    if (!index.isValid() || row >= rows_.size()) return {};
    const Row& r = rows_.at(row);
    switch (role) {
        // The delegate paints the rows itself, so this text mainly serves assistive tools. It
        // therefore includes the count of new requests, which sighted users see as a badge.
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: {
            switch (r.kind) {
                case RowKind::entry: {
                    const QString title = entryTitle(r.a);
                    if (r.a == newFriends && pending_ >= 1)
                        return QString(title + QStringLiteral("，") + pendingBadge() +
                                       QStringLiteral(" 个新请求"));
                    return title;
                }
                case RowKind::loading:
                    return QStringLiteral("加载中");
                case RowKind::header:
                    return ContactSections::keyAt(r.a);
                case RowKind::contact:
                case RowKind::result:
                    return entryAt(row)->name;
                case RowKind::noResult:
                    return QStringLiteral("未找到联系人");
            }
            return {};
        }
        case KindRole:
            return int(r.kind);
        case IdRole: {
            const ContactEntry* e = entryAt(row);
            return e ? e->id : QString();
        }
        case KeyRole:
            return sectionAt(row);
        case SelectedRole: {
            const ContactEntry* e = entryAt(row);
            // Search results are not reported as selected, and an empty selected id matches
            // nobody.
            return r.kind == RowKind::contact && e && !selectedId_.isEmpty() &&
                   e->id == selectedId_;
        }
        default:
            return {};
    }
}

Qt::ItemFlags ContactListModel::flags(const QModelIndex& index) const {
    const RowKind kind = kindAt(index.row());
    // These are the same three kinds that ContactListView::actionable accepts; a new clickable
    // kind has to be added in both places.
    if (kind == RowKind::entry || kind == RowKind::contact || kind == RowKind::result)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::ItemIsEnabled;
}

// --- delegate -------------------------------------------------------------------------------

ContactItemDelegate::ContactItemDelegate(ContactListView* view)
    : QStyledItemDelegate(view), view_(view) {
    ui::repaintOnAvatarPictures(view->viewport());
}

QSize ContactItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const auto kind = ContactListModel::RowKind(index.data(ContactListModel::KindRole).toInt());
    return QSize(option.rect.width(), ContactListModel::rowHeight(kind));
}

void ContactItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    ContactListModel* model = view_->listModel();
    if (!model) return;
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const int row = index.row();
    const QRect r = option.rect;
    const AppPalette palette = paletteOf(view_);
    // The base class is not asked to paint, so the row must fill its own background before
    // anything else. Hover goes over it and the content over both.
    p.fillRect(r, palette.isDark() ? palette.card() : QColor(Qt::white));
    const auto kind = model->kindAt(row);
    const bool hovered =
        row == view_->hoveredRow() &&
        (kind == ContactListModel::RowKind::entry || kind == ContactListModel::RowKind::contact ||
         kind == ContactListModel::RowKind::result);
    if (hovered) p.fillRect(r, palette.hover());
    switch (kind) {
        case ContactListModel::RowKind::entry:
            paintEntry(p, r, row);
            break;
        case ContactListModel::RowKind::loading:
            paintLoading(p, r);
            break;
        case ContactListModel::RowKind::header:
            ui::LetterSectionHeader::paint(p, r, model->sectionAt(row), palette.isDark());
            break;
        case ContactListModel::RowKind::contact:
            // The selected tint is limited to the wide layout. The search results below pass false
            // and give the query as the text to highlight.
            paintContact(p, r, *model->entryAt(row),
                         view_->wide() && index.data(ContactListModel::SelectedRole).toBool(), {});
            break;
        case ContactListModel::RowKind::result:
            paintContact(p, r, *model->entryAt(row), false, model->query());
            break;
        case ContactListModel::RowKind::noResult:
            paintNoResult(p, r);
            break;
    }
    // Drawn last so the content cannot cover it. Moving the rectangle in by 1 keeps the 2 pixel
    // pen inside the row.
    if (view_->showsFocusRing() && view_->currentIndex() == index) {
        QPen pen(AppPalette::primaryBlue(), 2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(r).adjusted(1, 1, -1, -1));
    }
    p.restore();
}

void ContactItemDelegate::paintEntry(QPainter& p, const QRect& r, int entryRow) const {
    const EntryLook look = entryLook(entryRow);
    const double side = scaledWidth(kAvatarDesign);
    const double left = AppSpacing::s16();
    const QRectF circle(r.left() + left, r.center().y() - side / 2 + 0.5, side, side);
    p.setPen(Qt::NoPen);
    p.setBrush(look.colour);
    p.drawEllipse(circle);
    const double icon = side * 0.55;
    ui::paintIcon(
        p, QRectF(circle.center().x() - icon / 2, circle.center().y() - icon / 2, icon, icon),
        look.glyph, Qt::white);
    const AppPalette palette = paletteOf(view_);
    const double textLeft = circle.right() + AppSpacing::s12();
    const double chevron = scaledWidth(16);
    // The right limit moves left as things are placed: first the chevron, then the badge if there
    // is one. The title gets what remains.
    double right = r.right() - AppSpacing::s16() - chevron;
    ui::paintIcon(p, QRectF(right, r.center().y() - chevron / 2, chevron, chevron),
                  ui::glyph::chevronRight, QColor(0xB0, 0xB5, 0xBD));
    if (entryRow == ContactListModel::newFriends) {
        const QString badge = view_->listModel()->pendingBadge();
        if (!badge.isEmpty()) {
            const double h = scaledHeight(18);
            const QFontMetricsF fm(TextStyle{11, 600}.font());
            // At a height of 18, a text 6 wide needs 16.8 and is raised to 18, while a text 20
            // wide gets 30.8. The title is shortened by this width.
            const double w = std::max(h, fm.horizontalAdvance(badge) + h * 0.6);
            paintCountBadge(p, QPointF(right - AppSpacing::s8() - w / 2, r.center().y() + 0.5), h,
                            badge);
            right -= AppSpacing::s8() + w;
        }
    }
    p.setFont(TextStyle{16, 400}.font());
    p.setPen(palette.textPrimary());
    p.drawText(QRectF(textLeft, r.top(), right - textLeft - AppSpacing::s8(), r.height()),
               Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(look.title));
    // Starts at the text, leaving the icon column free. QRect::bottom is the last pixel line
    // inside the row, so the divider does not spill into the next one.
    p.fillRect(QRectF(textLeft, r.bottom(), r.right() - textLeft, 1), palette.divider());
}

void ContactItemDelegate::paintContact(QPainter& p, const QRect& r, const ContactEntry& e,
                                       bool selected, const QString& highlight) const {
    const AppPalette palette = paletteOf(view_);
    if (selected) p.fillRect(r, kSelectedTint);
    const double side = scaledWidth(kAvatarDesign);
    const QRectF box(r.left() + AppSpacing::s16(), r.center().y() - side / 2 + 0.5, side, side);
    ui::paintPersonAvatar(p, box, AppRadius::r6(), e.name, e.avatar);
    const double textLeft = box.right() + AppSpacing::s12();
    const QRectF textBox(textLeft, r.top(), r.right() - textLeft - AppSpacing::s16(), r.height());
    const QFont plain = contactNameFont();
    const QString name = e.name;
    // A result may have matched by username or pinyin, in which case the query is not in the name
    // and the name is drawn plain.
    const int at = highlight.isEmpty() ? -1 : name.toLower().indexOf(highlight.toLower());
    if (at < 0) {
        p.setFont(plain);
        p.setPen(palette.textPrimary());
        const QFontMetricsF fm(plain);
        p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(name, Qt::ElideRight, textBox.width()));
    } else {
        // The first occurrence of the query in bold accent, the rest plain.
        QFont bold = plain;
        bold.setWeight(QFont::DemiBold);
        // Searching "nab" in "Annabel" gives position 2 and the parts "An", "nab" and "el".
        // Cutting from the original name keeps its capitals.
        const QString parts[3] = {name.left(at), name.mid(at, highlight.size()),
                                  name.mid(at + highlight.size())};
        double x = textBox.left();
        for (int i = 0; i < 3; ++i) {
            const QFont& f = i == 1 ? bold : plain;
            p.setFont(f);
            p.setPen(i == 1 ? AppPalette::primaryBlue() : palette.textPrimary());
            // Measured with the font the part is drawn in, because the bold middle part has other
            // widths than the plain ones.
            const double w = QFontMetricsF(f).horizontalAdvance(parts[i]);
            // Once x has passed the right edge, the width is held at 0 instead of turning
            // negative.
            p.drawText(QRectF(x, textBox.top(), std::max(0.0, textBox.right() - x), r.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, parts[i]);
            x += w;
        }
    }
    p.fillRect(QRectF(textLeft, r.bottom(), r.right() - textLeft, 1), palette.divider());
}

void ContactItemDelegate::paintLoading(QPainter& p, const QRect& r) const {
    const double side = scaledWidth(24);
    const QRectF box(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
    QPen pen(AppPalette::primaryBlue(), 2.5);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise. The negative start makes the
    // three-quarter arc turn clockwise: phase 0.25 starts it at -90 degrees.
    p.drawArc(box, int(-view_->spinnerPhase() * 360 * 16), 270 * 16);
}

void ContactItemDelegate::paintNoResult(QPainter& p, const QRect& r) const {
    const double side = scaledWidth(48);
    const QRectF icon(r.center().x() - side / 2, r.top() + r.height() * 0.28, side, side);
    paintMagnifier(p, icon, QColor(0xC4, 0xC8, 0xCE));
    p.setFont(TextStyle{14, 400}.font());
    p.setPen(QColor(0x9C, 0xA3, 0xAF));
    p.drawText(QRectF(r.left(), icon.bottom() + AppSpacing::s12(), r.width(), scaledHeight(24)),
               Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("未找到联系人"));
}

// --- view -----------------------------------------------------------------------------------

ContactListView::ContactListView(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("contactList"));
    setAccessibleName(QStringLiteral("联系人列表"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The selected contact is the model's selected id, painted by the delegate, so Qt's own
    // selection is switched off.
    setSelectionMode(QAbstractItemView::NoSelection);
    // Without tracking, move events come just while a button is held, and hover would not follow
    // the pointer.
    setMouseTracking(true);
    setUniformItemSizes(false);
    // Lays rows out in groups of 500, so a long list does not hold up the interface in one go.
    setLayoutMode(QListView::Batched);
    setBatchSize(500);
    viewport()->setAttribute(Qt::WA_Hover);
    setItemDelegate(new ContactItemDelegate(this));
    longPress_.setSingleShot(true);
    longPress_.setInterval(kLongPressMs);
    connect(&longPress_, &QTimer::timeout, this, [this] {
        if (!actionable(pressedRow_)) return;
        // Entry rows have no contact and so no menu. longPressed_ stays false for them, and
        // releasing after a long hold still activates the row.
        if (model_ && model_->entryAt(pressedRow_)) {
            // Set before the signal, so a release that arrives while the menu is open is not taken
            // for a click.
            longPressed_ = true;
            Q_EMIT rowMenuRequested(pressedRow_, pressGlobal_);
        }
    });
    spinner_.setInterval(40);
    connect(&spinner_, &QTimer::timeout, this, [this] {
        // The timer stops itself once the loading row is gone, whether the load ended or a search
        // replaced the list.
        if (!model_ || !model_->loading() || model_->searching()) {
            spinner_.stop();
            return;
        }
        viewport()->update();
    });
}

void ContactListView::setListModel(ContactListModel* model) {
    model_ = model;
    setModel(model);
    // After a reset the old hovered number may mean another row. The spinner starts again here
    // too, for instance when a search ends while friends are still loading.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        hovered_ = -1;
        if (model_ && model_->loading() && !model_->searching()) spinner_.start();
    });
    // The model may have been loading before it was connected, when its reset could not be heard.
    if (model->loading()) spinner_.start();
}

bool ContactListView::wide() const {
    return isWideLayout(this);
}

double ContactListView::spinnerPhase() const {
    // The angle comes from the clock, one turn per second, so late timer ticks do not slow the
    // spinner. 250 ms into a second gives 0.25.
    const qint64 ms = QDateTime::currentMSecsSinceEpoch() % 1000;
    return double(ms) / 1000.0;
}

bool ContactListView::actionable(int row) const {
    if (!model_ || row < 0) return false;
    const auto kind = model_->kindAt(row);
    return kind == ContactListModel::RowKind::entry || kind == ContactListModel::RowKind::contact ||
           kind == ContactListModel::RowKind::result;
}

void ContactListView::setHovered(int row) {
    if (row == hovered_) return;
    const int old = hovered_;
    hovered_ = row;
    // Repaints just the row that was left and the one entered; -1 stands for no row.
    if (model_ && old >= 0) update(model_->index(old));
    if (model_ && row >= 0) update(model_->index(row));
}

void ContactListView::focusInEvent(QFocusEvent* e) {
    // Focus gained by Tab or Shift+Tab counts as keyboard use, while focus gained by a click does
    // not.
    keyboardFocus_ = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
    QListView::focusInEvent(e);
}

void ContactListView::mousePressEvent(QMouseEvent* e) {
    keyboardFocus_ = false;
    const int row = indexAt(e->position().toPoint()).row();
    pressedRow_ = row;
    longPressed_ = false;
    // Kept in screen coordinates for two uses: measuring how far the pointer strays, and placing
    // the long-press menu.
    pressGlobal_ = e->globalPosition().toPoint();
    if (e->button() == Qt::LeftButton && actionable(row)) {
        setCurrentIndex(model_->index(row));
        longPress_.start();
    }
    // No selection and no drag: the press itself changes nothing else.
    e->accept();
}

void ContactListView::mouseMoveEvent(QMouseEvent* e) {
    setHovered(indexAt(e->position().toPoint()).row());
    // More than 8 pixels of movement cancels the long press. The release can still be a click if
    // it lands on the same row.
    if (longPress_.isActive() &&
        (e->globalPosition().toPoint() - pressGlobal_).manhattanLength() > 8)
        longPress_.stop();
    QListView::mouseMoveEvent(e);
}

void ContactListView::mouseReleaseEvent(QMouseEvent* e) {
    longPress_.stop();
    const int row = indexAt(e->position().toPoint()).row();
    // A click needs the left button, a release on the row that was pressed and no long press in
    // between, so sliding to another row cancels it.
    const bool click = e->button() == Qt::LeftButton && row == pressedRow_ && !longPressed_;
    pressedRow_ = -1;
    if (click && actionable(row)) Q_EMIT rowActivated(row);
    e->accept();
}

void ContactListView::leaveEvent(QEvent* e) {
    setHovered(-1);
    QListView::leaveEvent(e);
}

void ContactListView::keyPressEvent(QKeyEvent* e) {
    // The first key after mouse use switches back to keyboard mode and repaints the rows.
    if (!keyboardFocus_) {
        keyboardFocus_ = true;
        viewport()->update();
    }
    const int row = currentIndex().row();
    if ((e->key() == Qt::Key_Space || ui::isEnterKey(e)) && actionable(row)) {
        Q_EMIT rowActivated(row);
        return;
    }
    if ((e->key() == Qt::Key_Menu ||
         (e->key() == Qt::Key_F10 && e->modifiers() & Qt::ShiftModifier)) &&
        model_ && model_->entryAt(row)) {
        // There is no pointer position to use, so the menu is placed at the middle of the current
        // row.
        Q_EMIT rowMenuRequested(row, viewport()->mapToGlobal(visualRect(currentIndex()).center()));
        return;
    }
    if (e->key() == Qt::Key_Down || e->key() == Qt::Key_Up) {
        // Headers and the loading row are stepped over.
        const int step = e->key() == Qt::Key_Down ? 1 : -1;
        int next = row;
        // From the last contact under "A", Down passes the next header and lands on the first
        // contact below it. With no current row, Down starts at row 0. Running off either end
        // leaves the current row as it is, and the key is still consumed.
        do {
            next += step;
        } while (model_ && next >= 0 && next < model_->rowCount() && !actionable(next));
        if (model_ && next >= 0 && next < model_->rowCount()) {
            setCurrentIndex(model_->index(next));
            scrollTo(currentIndex());
        }
        return;
    }
    QListView::keyPressEvent(e);
}

void ContactListView::contextMenuEvent(QContextMenuEvent* e) {
    const int row = indexAt(e->pos()).row();
    if (model_ && model_->entryAt(row)) Q_EMIT rowMenuRequested(row, e->globalPos());
}

QString ContactListView::pinnedSection() const {
    if (!model_ || model_->searching()) return {};
    // The row under the top edge decides the section. With an entry row there, or no row at all,
    // the key is empty and nothing is pinned.
    const int top = indexAt(QPoint(1, 0)).row();
    return model_->sectionAt(top);
}

void ContactListView::paintEvent(QPaintEvent* e) {
    // The rows are painted first because the pinned header has to lie over them.
    QListView::paintEvent(e);
    const QString key = pinnedSection();
    if (key.isEmpty()) return;
    // The section at the top keeps its header pinned; the next header pushes it up.
    const int height = ContactListModel::rowHeight(ContactListModel::RowKind::header);
    double y = 0;
    const int top = indexAt(QPoint(1, 0)).row();
    for (int row = top + 1; row < model_->rowCount(); ++row) {
        const QRect r = visualRect(model_->index(row));
        // A row that starts below the pinned header cannot push it, so the search ends after a few
        // rows even in a long list.
        if (r.top() >= height) break;
        if (model_->kindAt(row) == ContactListModel::RowKind::header) {
            // With a header height of 28 and the next header at 10, y becomes -18: the pinned
            // header slides up and ends exactly where the next one begins.
            y = r.top() - height;
            break;
        }
    }
    QPainter p(viewport());
    ui::LetterSectionHeader::paint(p, QRectF(0, y, viewport()->width(), height), key,
                                   paletteOf(this).isDark());
}

void ContactListView::animateScrollTo(int offset) {
    QScrollBar* bar = verticalScrollBar();
    // A target past the end stops at the bar's maximum, and scrollTarget_ records this limited
    // value before the movement begins.
    const int target = std::clamp(offset, 0, bar->maximum());
    scrollTarget_ = target;
    // Made on first use, owned by the view and reused, so its value connection is set up once.
    if (!scroll_) {
        scroll_ = new QVariantAnimation(this);
        scroll_->setEasingCurve(QEasingCurve::OutCubic);
        connect(scroll_, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& v) { verticalScrollBar()->setValue(v.toInt()); });
    }
    // A call during a running animation stops it and continues from where the bar stands now, so
    // the list does not jump.
    scroll_->stop();
    scroll_->setDuration(kScrollAnimationMs);
    scroll_->setStartValue(bar->value());
    scroll_->setEndValue(target);
    scroll_->start();
}

}  // namespace zelvora::contacts
