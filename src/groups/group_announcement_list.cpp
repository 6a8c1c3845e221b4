/*
 * Shows group announcements as cards of differing height, with copying, deleting and keyboard
 * control. setRecords() turns the JSON records into finished rows; the delegate measures each row
 * once per width, keeps that layout and uses it for both the size hint and the painting. The view
 * finds the delete button through the same rectangle the delegate paints, so clicks and picture
 * agree. Nothing is deleted here: the view emits deleteRequested() with a row number, and the
 * cards change when new records are set. A model reset drops the kept layouts, the hover and press
 * marks, and restores the current card.
 */
#include "groups/group_announcement_list.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <cmath>

#include "groups/group_tiles.h"
#include "groups/group_values.h"
#include "ui/accessibility.h"
#include "ui/helpers.h"
#include "ui/icons/icon_set.h"
#include "ui/network_image_loader.h"
#include "ui/painters/avatar_painter.h"
#include "ui/tokens.h"

namespace zelvora::groups {
namespace {

// Card geometry, in design units.
constexpr double kSideMargin = 16;
// The first card has this space above it and the later ones have kGap. The last card adds
// kLastBottom below itself, so a row's height depends on its position in the list.
constexpr double kFirstTop = 12;
constexpr double kGap = 10;
constexpr double kLastBottom = 16;
constexpr double kPadX = 14;
constexpr double kPadTop = 12;
constexpr double kPadBottom = 14;
constexpr double kAvatar = 36;
constexpr double kAvatarGap = 10;
constexpr double kNameTimeGap = 2;
constexpr double kHeaderGap = 8;
// Space on both sides of the delete label. It widens the area that can be hit and gives the wash
// room around the text.
constexpr double kDeletePadX = 10;
constexpr double kDeleteHeight = 30;
constexpr double kContentLineFactor = 1.6;

// Heights are scaled by the width factor as well, so a card keeps its proportions when the
// window's aspect ratio changes.
double annListPx(double n) {
    return scaledWidth(n);
}

QFont annNameFont() {
    return textStyle28().withWeight(600).font();
}
QFont annTimeFont() {
    return textStyle22().font();
}
QFont annContentFont() {
    return textStyle28().font();
}
QFont annDeleteFont() {
    return textStyle26().font();
}

// An id may be text or a number: 7 and "7" both become "7". Other kinds of value give an empty
// text, which makes the row impossible to delete.
QString annRecordText(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    if (v.isDouble()) return QString::number(v.toInteger());
    return {};
}

double annDeleteWidth() {
    return QFontMetricsF(annDeleteFont()).horizontalAdvance(QStringLiteral("删除")) +
           2 * annListPx(kDeletePadX);
}

}  // namespace

// --- model -----------------------------------------------------------------------------

void AnnouncementListModel::setRecords(const QList<QJsonObject>& records, bool canEdit,
                                       qint64 nowMs) {
    // The reset signals matter to the view: it notes the current row before the change and clears
    // the delegate's layouts after it. Changing rows_ outside this bracket would leave old layouts
    // on show.
    beginResetModel();
    rows_.clear();
    rows_.reserve(records.size());
    for (const QJsonObject& record : records) {
        AnnouncementRow row;
        row.id = annRecordText(record.value(QStringLiteral("id")));
        const QJsonValue content = record.value(QStringLiteral("content"));
        row.content = content.isString() ? content.toString() : QString();
        const QJsonValue publisher = record.value(QStringLiteral("publisherName"));
        // A publisher that is missing or not text becomes "管理员", while an empty text is kept as it
        // is.
        row.publisher = publisher.isString() ? publisher.toString() : QStringLiteral("管理员");
        const QJsonValue avatar = record.value(QStringLiteral("publisherAvatar"));
        row.avatarUrl = avatar.isString() ? avatar.toString() : QString();
        // The label is made once against nowMs, so it does not age while the list is open; new
        // records must be set to renew it.
        row.time = formatAnnouncementTime(record.value(QStringLiteral("publishedAt")), nowMs);
        // Deleting needs the right to edit and a usable id. The row with the id "legacy" can be
        // read and copied only.
        row.deletable = canEdit && !row.id.isEmpty() && row.id != QLatin1String("legacy");
        rows_.append(std::move(row));
    }
    endResetModel();
}

// Row -1, as an invalid index gives it, returns null, so callers can pass currentIndex().row()
// unchecked. The pointer holds until the next setRecords().
const AnnouncementRow* AnnouncementListModel::rowAt(int row) const {
    return row >= 0 && row < rows_.size() ? &rows_.at(row) : nullptr;
}

int AnnouncementListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant AnnouncementListModel::data(const QModelIndex& index, int role) const {
    const AnnouncementRow* row = rowAt(index.row());
    if (!row || index.parent().isValid()) return {};
    switch (role) {
        case Qt::DisplayRole:
        case ContentRole:
            return row->content;
        case Qt::AccessibleTextRole: {
            // Read out as publisher, time and content, for example "管理员，09:05：你好". The time and
            // its comma are left out when there is no time.
            QString name = row->publisher;
            if (!row->time.isEmpty()) name += QStringLiteral("，") + row->time;
            return QString(name + QStringLiteral("：") + row->content);
        }
        case Qt::AccessibleDescriptionRole:
            // Names the keys that keyPressEvent() accepts for this row, so the two must be changed
            // together.
            return row->deletable ? QStringLiteral("Ctrl+C 复制，Delete 删除公告")
                                  : QStringLiteral("Ctrl+C 复制");
        case PublisherRole:
            return row->publisher;
        case TimeRole:
            return row->time;
        case AvatarRole:
            return row->avatarUrl;
        case IdRole:
            return row->id;
        case DeletableRole:
            return row->deletable;
        default:
            return {};
    }
}

// --- delegate --------------------------------------------------------------------------

AnnouncementDelegate::AnnouncementDelegate(AnnouncementListView* view)
    : QStyledItemDelegate(view), view_(view) {}

// Fixed by the font size rather than the font's own metrics: a size of 14 pixels gives lines of
// 22.4.
double AnnouncementDelegate::contentLineHeight() {
    return kContentLineFactor * textStyle28().pixelSize();
}

// Reads the kept layouts without making one, so a row that has not been measured yet reports 0.
int AnnouncementDelegate::contentLines(int row) const {
    const auto it = layouts_.find(row);
    return it == layouts_.end() ? 0 : it->second.lines;
}

const AnnouncementDelegate::Layout& AnnouncementDelegate::layoutOf(const QModelIndex& index,
                                                                   int width) const {
    const int row = index.row();
    // The key is the row, checked against the width. Changed content at the same row and width
    // would go unnoticed, which is why a model reset has to clear the layouts.
    if (auto it = layouts_.find(row); it != layouts_.end() && it->second.width == width)
        return it->second;
    ++layoutsMade_;
    Layout& l = layouts_[row];
    // Wipes what an earlier width left behind. The line count must start from zero, and a row
    // without data must end up without content, which paint() checks for.
    l = Layout{};
    l.width = width;
    const auto* model = qobject_cast<const AnnouncementListModel*>(index.model());
    const AnnouncementRow* data = model ? model->rowAt(row) : nullptr;
    if (!data) return l;
    const double cardWidth = width - 2 * annListPx(kSideMargin);
    // Without scaling, a width of 360 gives a card of 328 and an inner width of 300. The lower
    // bound of 1 keeps a very narrow list from asking for lines of negative width.
    const double inner = std::max(1.0, cardWidth - 2 * annListPx(kPadX));

    // Header: the name beside the picture (and the delete button), the time below.
    const QFontMetricsF nameMetrics(annNameFont());
    // The name gets what the picture and the button leave: 300 - 36 - 10 = 254, less the button's
    // width and a gap when the row can be deleted. Longer names are cut with an ellipsis.
    double nameRoom = inner - annListPx(kAvatar) - annListPx(kAvatarGap);
    if (data->deletable) nameRoom -= annDeleteWidth() + annListPx(kHeaderGap);
    l.name = nameMetrics.elidedText(data->publisher, Qt::ElideRight, std::max(1.0, nameRoom));
    double who = nameMetrics.height();
    if (!data->time.isEmpty())
        who += annListPx(kNameTimeGap) + QFontMetricsF(annTimeFont()).height();
    // The picture sets the least height; a tall name and time can exceed it and push the content
    // down.
    l.headerHeight = std::max(annListPx(kAvatar), who);

    // Content: plain text, wrapped, each line 1.6 times the font size high.
    QString text = data->content;
    // A text layout handles one paragraph and breaks at line separators, not at newlines. The pair
    // "\r\n" must be replaced first, or it would turn into two breaks.
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    l.content = std::make_unique<QTextLayout>(text, annContentFont());
    QTextOption option;
    // Breaks between words where possible, but inside a long unbroken run when it would not fit
    // the card otherwise.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    l.content->setTextOption(option);
    // The layout is drawn again on each repaint, so its shaped text is kept instead of being
    // worked out anew.
    l.content->setCacheEnabled(true);
    const double lineHeight = contentLineHeight();
    l.content->beginLayout();
    for (;;) {
        QTextLine line = l.content->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(inner);
        // Centres the line's natural height in the fixed one: 20 in 22.4 leaves 1.2 above, so the
        // third line starts at 2 * 22.4 + 1.2 = 46.
        line.setPosition(QPointF(0, l.lines * lineHeight + (lineHeight - line.height()) / 2));
        ++l.lines;
    }
    l.content->endLayout();
    // An empty text takes no height, even if the layout made an empty line for it.
    const double contentHeight = text.isEmpty() ? 0 : l.lines * lineHeight;

    const int last = model->rowCount() - 1;
    // The outer spaces must match those in cardRect(), or the painted card would not fit its row.
    const double top = annListPx(row == 0 ? kFirstTop : kGap);
    const double bottom = row == last ? annListPx(kLastBottom) : 0;
    // Unscaled, a lone card with a header of 36 and two lines of 22.4 comes to 12 + 12 + 36 + 8 +
    // 44.8 + 14 + 16 = 142.8.
    l.height = top + annListPx(kPadTop) + l.headerHeight + annListPx(kHeaderGap) + contentHeight +
               annListPx(kPadBottom) + bottom;
    return l;
}

QSize AnnouncementDelegate::sizeHint(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    const int width = view_ ? view_->viewport()->width() : option.rect.width();
    // Rounded up, so the row is never shorter than its content: 142.8 becomes 143.
    return {width, int(std::ceil(layoutOf(index, width).height))};
}

QRectF AnnouncementDelegate::cardRect(const QRect& itemRect, int row) const {
    // Without a view or model the row counts as the last one and gets the bottom space.
    const int last = view_ && view_->model() ? view_->model()->rowCount() - 1 : row;
    const QRectF r(itemRect);
    return r.adjusted(annListPx(kSideMargin), annListPx(row == 0 ? kFirstTop : kGap),
                      -annListPx(kSideMargin), row == last ? -annListPx(kLastBottom) : 0);
}

QRectF AnnouncementDelegate::deleteRect(const QRect& itemRect, const QModelIndex& index) const {
    // An empty rectangle contains no point, so hit tests on rows that cannot be deleted fail
    // without a check of their own.
    if (!index.data(AnnouncementListModel::DeletableRole).toBool()) return {};
    const QRectF card = cardRect(itemRect, index.row());
    const double w = annDeleteWidth();
    const double h = annListPx(kDeleteHeight);
    // The button reaches past the card's padding by its own, so that the label, not the wash,
    // lines up with the content's right edge. Vertically it is centred on the name: height 30
    // against a name of 20 starts 5 above it.
    return {card.right() - annListPx(kPadX) - w + annListPx(kDeletePadX),
            card.top() + annListPx(kPadTop) - (h - QFontMetricsF(annNameFont()).height()) / 2, w,
            h};
}

void AnnouncementDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const auto* model = qobject_cast<const AnnouncementListModel*>(index.model());
    const AnnouncementRow* data = model ? model->rowAt(index.row()) : nullptr;
    if (!data) return;
    const Layout& l = layoutOf(index, option.rect.width());
    // A layout without content belongs to a row that had no data when it was measured.
    if (!l.content) return;
    const AppPalette palette = paletteOf(view_);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF card = cardRect(option.rect, index.row());
    const double radius = annListPx(12);
    p->setPen(Qt::NoPen);
    p->setBrush(palette.card());
    p->drawRoundedRect(card, radius, radius);

    // The publisher's avatar.
    const double side = annListPx(kAvatar);
    const QRectF face(card.left() + annListPx(kPadX), card.top() + annListPx(kPadTop), side, side);
    ui::paintPersonAvatar(*p, face, -1, data->publisher, data->avatarUrl);

    // Name and time.
    const double textLeft = face.right() + annListPx(kAvatarGap);
    const QFont nameFont = annNameFont();
    const QFontMetricsF nameMetrics(nameFont);
    double y = face.top();
    p->setFont(nameFont);
    p->setPen(palette.textPrimary());
    // Text is drawn from its baseline, so the ascent is added to the top of the line. The name was
    // already cut to fit when the row was measured.
    p->drawText(QPointF(textLeft, y + nameMetrics.ascent()), l.name);
    y += nameMetrics.height();
    if (!data->time.isEmpty()) {
        const QFont timeFont = annTimeFont();
        y += annListPx(kNameTimeGap);
        p->setFont(timeFont);
        p->setPen(palette.textSecondary());
        p->drawText(QPointF(textLeft, y + QFontMetricsF(timeFont).ascent()), data->time);
    }

    // The delete button.
    if (data->deletable) {
        const QRectF button = deleteRect(option.rect, index);
        const bool pressed = view_ && view_->pressedDelete() == index.row();
        const bool hovered = view_ && view_->hoveredDelete() == index.row();
        if (pressed || hovered) {
            QColor wash = groupDangerRed();
            // The stronger wash wins when the button is both pressed and hovered.
            wash.setAlphaF(pressed ? 0.18 : 0.10);
            p->setPen(Qt::NoPen);
            p->setBrush(wash);
            p->drawRoundedRect(button, annListPx(6), annListPx(6));
        }
        p->setFont(annDeleteFont());
        p->setPen(groupDangerRed());
        p->drawText(button, Qt::AlignCenter, QStringLiteral("删除"));
    }

    // The content, plain, at its line height.
    const QPointF contentAt(
        card.left() + annListPx(kPadX),
        card.top() + annListPx(kPadTop) + l.headerHeight + annListPx(kHeaderGap));
    // The text layout takes its colour from the pen, which the delete button may have left red.
    p->setPen(palette.textPrimary());
    l.content->draw(p, contentAt);

    // The ring marks the current card while the list has the keyboard. Moved in by 1, the 2 wide
    // pen stays inside the card's edge.
    if (view_ && view_->hasFocus() && view_->currentIndex() == index) {
        p->setPen(QPen(AppPalette::primaryBlue(), 2));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(card.adjusted(1, 1, -1, -1), radius, radius);
    }
    p->restore();
}

// --- view ------------------------------------------------------------------------------

AnnouncementListView::AnnouncementListView(QWidget* parent)
    : QListView(parent),
      model_(new AnnouncementListModel(this)),
      delegate_(new AnnouncementDelegate(this)) {
    setObjectName(QStringLiteral("announcementList"));
    setAccessibleName(QStringLiteral("群公告列表"));
    setModel(model_);
    setItemDelegate(delegate_);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Cards can be taller than the view, and scrolling by whole items would make parts of them
    // unreachable.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(qRound(annListPx(24)));
    setUniformItemSizes(false);
    // Rows are as tall as their text at the list's width: a new width lays
    // them out again (a list without wrapping would keep the old positions).
    setResizeMode(QListView::Adjust);
    setWordWrap(true);
    // The current index alone says which card the keys act on; there is no separate selection to
    // keep in step.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, move events arrive only while a button is held, and the hover wash would
    // not appear.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // The page's background shows between the cards. Only the base colour is
    // cleared: the window colour tells the painting whether the theme is dark.
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    viewport()->setAutoFillBackground(false);
    // A new list keeps the keyboard near where it was (a deleted card's
    // neighbour takes its place).
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { rowBeforeReset_ = std::max(0, currentIndex().row()); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        // Layouts are kept by row number, and after a reset those numbers can mean other
        // announcements.
        delegate_->clearLayouts();
        hoveredDelete_ = pressedDelete_ = -1;
        // With five cards and the last one current (row 4), deleting it leaves four, and min(4, 3)
        // picks row 3. Deleting row 1 keeps 1, now the card that followed.
        if (model_->rowCount() > 0)
            setCurrentIndex(model_->index(std::min(rowBeforeReset_, model_->rowCount() - 1)));
    });
    ui::repaintOnAvatarPictures(viewport());
}

QRect AnnouncementListView::deleteButtonRect(int row) const {
    const QModelIndex index = model_->index(row);
    if (!index.isValid()) return {};
    // Widened to whole pixels, so the result covers the painted button completely.
    return delegate_->deleteRect(visualRect(index), index).toAlignedRect();
}

int AnnouncementListView::deleteRowAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) return -1;
    return delegate_->deleteRect(visualRect(index), index).contains(pos) ? index.row() : -1;
}

void AnnouncementListView::setHoveredDelete(int row) {
    // Mouse moves arrive in quick succession; the early return keeps them from repainting while
    // the pointer stays over the same button.
    if (row == hoveredDelete_) return;
    hoveredDelete_ = row;
    if (row >= 0)
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
    viewport()->update();
}

void AnnouncementListView::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // A press with any button makes the card current, but only the left one arms the delete
    // button. Nothing is deleted until the release.
    if (index.isValid()) setCurrentIndex(index);
    if (e->button() == Qt::LeftButton) {
        pressedDelete_ = deleteRowAt(pos);
        viewport()->update();
    }
    setFocus(Qt::MouseFocusReason);
    e->accept();
}

void AnnouncementListView::mouseMoveEvent(QMouseEvent* e) {
    setHoveredDelete(deleteRowAt(e->position().toPoint()));
    e->accept();
}

void AnnouncementListView::mouseReleaseEvent(QMouseEvent* e) {
    const int pressed = pressedDelete_;
    // Cleared before the signal, so a receiver that replaces the list finds no press still
    // pending. Releasing away from the button that was pressed cancels the deletion.
    pressedDelete_ = -1;
    viewport()->update();
    if (e->button() == Qt::LeftButton && pressed >= 0 &&
        deleteRowAt(e->position().toPoint()) == pressed)
        Q_EMIT deleteRequested(pressed);
    e->accept();
}

void AnnouncementListView::leaveEvent(QEvent* e) {
    // No move event follows once the pointer has left, so the wash and the hand cursor are removed
    // here.
    setHoveredDelete(-1);
    QListView::leaveEvent(e);
}

void AnnouncementListView::keyPressEvent(QKeyEvent* e) {
    const int row = currentIndex().row();
    const AnnouncementRow* current = model_->rowAt(row);
    if (current && e->matches(QKeySequence::Copy)) {
        copyRow(row);
        return;
    }
    if (current && (e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace) &&
        e->modifiers() == Qt::NoModifier) {
        // On a card that cannot be deleted the key is swallowed without effect instead of passing
        // to the base class.
        if (current->deletable) Q_EMIT deleteRequested(row);
        return;
    }
    if (current && (e->key() == Qt::Key_Menu ||
                    (e->key() == Qt::Key_F10 && (e->modifiers() & Qt::ShiftModifier)))) {
        // The menu opens at the card's centre, so the card is scrolled into view first.
        scrollTo(currentIndex());
        if (QMenu* menu = rowMenu(row))
            menu->popup(viewport()->mapToGlobal(visualRect(currentIndex()).center()));
        return;
    }
    // Other keys, such as the arrows that move the current card, are left to the base class.
    QListView::keyPressEvent(e);
}

void AnnouncementListView::contextMenuEvent(QContextMenuEvent* e) {
    const QModelIndex index =
        e->reason() == QContextMenuEvent::Keyboard ? currentIndex() : indexAt(e->pos());
    if (!index.isValid()) return;
    setCurrentIndex(index);
    if (QMenu* menu = rowMenu(index.row())) {
        const QPoint at = e->reason() == QContextMenuEvent::Keyboard
                              ? viewport()->mapToGlobal(visualRect(index).center())
                              : e->globalPos();
        menu->popup(at);
    }
    e->accept();
}

// Builds the menu but does not show it; the caller pops it up. The view is its parent, and it
// deletes itself on closing, so the pointer must not be kept. Returns null for a row that does not
// exist.
QMenu* AnnouncementListView::rowMenu(int row) {
    const AnnouncementRow* data = model_->rowAt(row);
    if (!data) return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("announcementMenu"));
    menu->setAccessibleName(QStringLiteral("公告操作"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy = menu->addAction(QStringLiteral("复制"));
    copy->setObjectName(QStringLiteral("copyAction"));
    copy->setShortcut(QKeySequence::Copy);
    // The row as it is now: a list replaced while the menu is open leaves it invalid.
    const QPersistentModelIndex at(model_->index(row));
    connect(copy, &QAction::triggered, this, [this, at] {
        if (at.isValid()) copyRow(at.row());
    });
    if (data->deletable) {
        QAction* remove = menu->addAction(QStringLiteral("删除公告"));
        remove->setObjectName(QStringLiteral("deleteAction"));
        remove->setShortcut(QKeySequence(Qt::Key_Delete));
        // The click leads to the same signal as the button and the key, so the receiver handles
        // one path for deleting.
        connect(remove, &QAction::triggered, this, [this, at] {
            if (at.isValid()) Q_EMIT deleteRequested(at.row());
        });
    }
    return menu;
}

void AnnouncementListView::copyRow(int row) {
    const AnnouncementRow* data = model_->rowAt(row);
    if (!data) return;
    // Copies the content as it was received, without the line separators that are put in for the
    // layout.
    QApplication::clipboard()->setText(data->content);
    Q_EMIT copied(row);
}

void AnnouncementListView::resizeEvent(QResizeEvent* e) {
    QListView::resizeEvent(e);
    // Laid out at once rather than after a pause, so no frame shows cards of
    // the new height at the old positions.
    if (e->size().width() != e->oldSize().width()) executeDelayedItemsLayout();
}

void AnnouncementListView::focusInEvent(QFocusEvent* e) {
    // On first focus nothing is current, and the keys would have no card to act on, so the first
    // one is chosen.
    if (!currentIndex().isValid() && model_->rowCount() > 0) setCurrentIndex(model_->index(0));
    QListView::focusInEvent(e);
    viewport()->update();
}

void AnnouncementListView::focusOutEvent(QFocusEvent* e) {
    QListView::focusOutEvent(e);
    // Repaints so that the focus ring goes away; paint() draws it only while the view has the
    // focus.
    viewport()->update();
}

}  // namespace zelvora::groups
