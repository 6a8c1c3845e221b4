// How one conversation row is drawn.
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

#include "conversations/conversation_list_model.h"
#include "conversations/conversation_list_view.h"
#include "conversations/list_glyphs.h"
#include "conversations/row_facts.h"
#include "ui/helpers.h"
#include "ui/icons/icon_set.h"
#include "ui/painters/avatar_painter.h"
#include "ui/tokens.h"

namespace zelvora::conversations {
namespace {

const QColor kWhite{0xFF, 0xFF, 0xFF};
const QColor kSelected{0xED, 0xF5, 0xFF};
const QColor kLightGrey{0xF6, 0xF8, 0xFA};
const QColor kDivider{0xD9, 0xD9, 0xD9};
const QColor kMarkGrey{0x99, 0x97, 0xA5};
const QColor kTitle{0x1F, 0x1F, 0x1F};
const QColor kAmber{0xFF, 0xB3, 0x00};
const QColor kOfficialGreen{0x4C, 0xAF, 0x50};

QFont fontOf(const TextStyle& style, int weight) {
    return style.withWeight(weight).font();
}

}  // namespace

ConversationItemDelegate::ConversationItemDelegate(ConversationListView* view)
    : QStyledItemDelegate(view), view_(view) {
    // The viewport is passed rather than the view because a scroll area paints its items on the
    // viewport.
    ui::repaintOnAvatarPictures(view->viewport());
}

// Takes the larger of the nominal row height and what the two text lines need. With all scales at
// 1 the nominal height is 57 and the need is lines + 12 + 1, so the text decides the height once
// title, gap and preview exceed 44 together.
int ConversationItemDelegate::rowHeight() {
    // 56.5 of content and the 0.5 divider; a larger text grows the row so the
    // title and preview lines keep some air above and below.
    const double lines = QFontMetricsF(fontOf(textStyle30(), 500)).height() + scaledHeight(2) +
                         QFontMetricsF(fontOf(textStyle26(), 400)).height();
    // The divider counts as at least one pixel here, matching the height paintRow reserves for it;
    // the two must stay equal or the text would no longer be centred above the line.
    const double minimum = lines + 2 * scaledHeight(6) + std::max(1.0, scaledHeight(0.5));
    return std::max({1, int(std::lround(scaledHeight(57))), int(std::ceil(minimum))});
}

QSize ConversationItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
    // The footer is sized by its spinner, not by text: 16 * 2 + 20 = 52 at scale 1. Its height
    // therefore differs from rowHeight(), and a view must not assume one height for the whole
    // list.
    if (index.data(ConversationListModel::FooterRole).toBool())
        return {option.rect.width(), int(std::lround(scaledHeight(16) * 2 + scaledSquare(20)))};
    return {option.rect.width(), rowHeight()};
}

void ConversationItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    // Rows are read straight from the list model, not through roles, so an index from a proxy
    // model fails this cast and nothing is drawn. The return comes before save() to keep save and
    // restore paired.
    const auto* model = qobject_cast<const ConversationListModel*>(index.model());
    if (!model) return;
    painter->save();
    if (model->isFooter(index.row())) {
        paintFooter(*painter, option.rect);
        // Emitted on each paint of the footer, not once per appearance, so a receiver has to
        // tolerate repeats.
        Q_EMIT view_->footerShown();
    } else if (const ChatRow* row = model->rowAt(index.row())) {
        paintRow(*painter, option.rect, *row,
                 index.data(ConversationListModel::SelectedRole).toBool());
        view_->countPaintedRow();
    }
    painter->restore();
}

void ConversationItemDelegate::paintFooter(QPainter& p, const QRect& rect) const {
    p.fillRect(rect, kWhite);
    paintActivityIndicator(p, QRectF(rect).center(), scaledSquare(10), view_->spinnerPhase(),
                           kMarkGrey);
}

// Fonts and their heights are kept until the pixel size of textStyle26 changes; that one size
// stands for the scale of all the styles. The result refers to the member itself, so a later
// rebuild changes it in place.
const ConversationItemDelegate::Fonts& ConversationItemDelegate::fonts() const {
    const double scale = textStyle26().pixelSize();
    if (fonts_.scale == scale) return fonts_;
    fonts_.scale = scale;
    fonts_.title = fontOf(textStyle30(), 500);
    fonts_.time = fontOf(textStyle24(), 400);
    fonts_.preview = fontOf(textStyle26(), 400);
    fonts_.previewBold = fontOf(textStyle26(), 600);
    fonts_.badge = fontOf(TextStyle{11, 600, 1.2}, 600);
    fonts_.action = fontOf(textStyle24(), 500);
    fonts_.titleHeight = QFontMetricsF(fonts_.title).height();
    fonts_.previewHeight = QFontMetricsF(fonts_.preview).height();
    fonts_.timeHeight = QFontMetricsF(fonts_.time).height();
    // The cached texts were shaped with the old fonts and carry widths measured from them, so they
    // go together with the fonts.
    texts_.clear();
    return fonts_;
}

// Lays out the texts of one row and caches them under the conversation id, leaving paintRow only
// positions to work out. The returned reference points into texts_, where a later insert may evict
// it, so use it within the current paint and do not store it.
const ConversationItemDelegate::RowText& ConversationItemDelegate::textOf(const ChatRow& row,
                                                                          double width) const {
    const Fonts& f = fonts();
    const qint64 day = view_->today();
    // An entry counts only if the width, day, font scale and the whole row still match. The day is
    // part of the check because the time label is worked out from the current time as well as from
    // the row.
    if (const RowText* hit = texts_.object(row.id);
        hit && hit->width == width && hit->day == day && hit->scale == f.scale && hit->row == row)
        return *hit;
    ++layouts_;
    auto* t = new RowText;
    t->row = row;
    t->width = width;
    t->day = day;
    t->scale = f.scale;
    const auto prepared = [](const QString& text, const QFont& font) {
        QStaticText st(text);
        // Without a fixed plain format QStaticText guesses, and a message containing markup could
        // be drawn as rich text.
        st.setTextFormat(Qt::PlainText);
        st.setPerformanceHint(QStaticText::AggressiveCaching);
        // Preparing with the font that paintRow later sets on the painter avoids a second layout
        // at the first draw.
        st.prepare(QTransform(), font);
        return st;
    };
    // Shaped once; shaped again, cut with an ellipsis, only when too wide.
    const auto fitted = [&](const QString& text, const QFont& font, double max, double* used) {
        QStaticText st = prepared(text, font);
        double w = st.size().width();
        if (w > max) {
            st = prepared(QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max(0.0, max)),
                          font);
            // The reported width never exceeds max: with max 100, a text of 60 reports 60, and one
            // of 140 is cut and reports at most 100. The positions of the pin and of the next
            // preview span rely on this.
            w = std::min(max, st.size().width());
        }
        if (used) *used = w;
        return st;
    };

    const QString time = conversationTimeLabel(row.lastMessageTime, view_->nowMs());
    // The time is laid out first because the title gets what it leaves. For a row 375 wide at
    // scale 1 the text column is 375 - 72 - 16 = 287; a time of 40 and a pin leave the title 287 -
    // 40 - 8 - 16 = 223.
    t->time = fitted(time, f.time, width, &t->timeWidth);
    const double pinSpace = isPinned(row) ? scaledWidth(4) + scaledSquare(12) : 0;
    const double titleMax = std::max(0.0, width - t->timeWidth - scaledWidth(8) - pinSpace);
    t->title = fitted(conversationTitle(row), f.title, titleMax, &t->titleWidth);

    t->marks = trailingMarks(row);
    t->badgeHeight = QFontMetricsF(f.badge).height() + scaledHeight(1.5) * 2;
    if (!t->marks.badge.isEmpty()) {
        t->badge = prepared(t->marks.badge, f.badge);
        // The width is never below the height, so a short count becomes a circle: with a height of
        // 16, a digit 5 wide needs 5 + 10 = 15 and gets 16. Longer counts stretch it into a pill.
        t->badgeWidth = std::max(t->badgeHeight, t->badge.size().width() + scaledWidth(5) * 2);
    }
    // These sums must match the steps by which paintRow advances x, or the marks would miss the
    // right edge. A dot with a muted bell takes 8 + 6 + 14 = 28; the gap of 6 is added only after
    // a dot.
    if (t->marks.dot) t->marksWidth += scaledSquare(8);
    t->marksWidth += t->badgeWidth;
    if (t->marks.mutedIcon) t->marksWidth += (t->marks.dot ? scaledWidth(6) : 0) + scaledSquare(14);

    // The marks keep their full width and the preview gives way: a column of 287 with marks of 28
    // leaves 287 - 28 - 8 = 251.
    const double previewMax = width - (t->marksWidth > 0 ? t->marksWidth + scaledWidth(8) : 0);
    double x = 0;
    for (const PreviewSpan& span : conversationPreviewLine(row)) {
        // Spans share one line, each getting what the earlier ones left; once the space is used up
        // the rest are not shaped at all.
        if (x >= previewMax) break;
        const bool bold = span.weight >= 600;
        // One line: the line breaks of a message show as spaces.
        QString text = span.text;
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        double used = 0;
        QStaticText shown = fitted(text, bold ? f.previewBold : f.preview, previewMax - x, &used);
        t->preview.append({std::move(shown), span.color, bold, x});
        x += used;
    }
    // The cache takes ownership of t and replaces an older entry for the same conversation.
    texts_.insert(row.id, t);
    return *t;
}

void ConversationItemDelegate::paintRow(QPainter& p, const QRect& rect, const ChatRow& row,
                                        bool selected) const {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The row is looked up by id because only its data is passed in. An id that is not found gives
    // -1, and the index >= 0 tests keep that from matching a hovered or pressed row of -1.
    const int index = view_->listModel() ? view_->listModel()->indexOfId(row.id) : -1;
    const bool hovered = index >= 0 && index == view_->hoveredRow();
    const bool pressed = index >= 0 && index == view_->pressedRow();
    QColor target = kWhite;
    // Selection outranks the other states, so a selected row that is also pinned or hovered keeps
    // the selection colour.
    if (selected)
        target = kSelected;
    else if (pressed || hovered || isPinned(row))
        target = kLightGrey;
    const QColor background = view_->animatedBackground(row.id, target);

    const double offset = view_->revealOffset(row.id);
    if (offset > 0) paintActions(p, rect, row, offset);

    // The row's content, slid left by the open actions.
    const QRectF content(rect.left() - offset, rect.top(), rect.width(), rect.height());
    p.save();
    // With a width of 375 and 90 revealed, the content lies from -90 to 285 and the clip from 0 to
    // 285. This keeps the sliding row off the actions, which are already painted, and inside its
    // own left edge.
    if (offset > 0)
        p.setClipRect(QRectF(rect.left(), rect.top(), rect.width() - offset, rect.height()));
    p.fillRect(content, background);

    const double inset = scaledWidth(16);
    const double avatar = scaledSquare(44);
    // Avatar and text are centred above the divider, not in the full row: 57 - 1 = 56 leaves 6
    // above and below an avatar of 44.
    const double contentHeight = rect.height() - std::max(1.0, scaledHeight(0.5));
    const QRectF avatarBox(content.left() + inset, content.top() + (contentHeight - avatar) / 2,
                           avatar, avatar);
    paintAvatar(p, avatarBox, row);

    const Fonts& f = fonts();
    const double textLeft = content.left() + scaledWidth(72);
    const double textRight = content.right() - inset;
    const RowText& t = textOf(row, textRight - textLeft);
    const double gap = scaledHeight(2);
    const double block = f.titleHeight + gap + f.previewHeight;
    const double top = content.top() + (contentHeight - block) / 2;

    // Title line: title, pin mark, time at the right end.
    const double titleMid = top + f.titleHeight / 2;
    p.setFont(f.title);
    p.setPen(kTitle);
    p.drawStaticText(QPointF(textLeft, titleMid - t.title.size().height() / 2), t.title);
    if (isPinned(row))
        paintListGlyph(p,
                       QRectF(textLeft + t.titleWidth + scaledWidth(4), titleMid - scaledSquare(6),
                              scaledSquare(12), scaledSquare(12)),
                       ListGlyph::pin, kMarkGrey);
    p.setFont(f.time);
    p.setPen(kPreviewGrey);
    p.drawStaticText(QPointF(textRight - t.timeWidth, titleMid - t.time.size().height() / 2),
                     t.time);

    // Preview line with the marks at its end.
    const double previewTop = top + f.titleHeight + gap;
    const double cy = previewTop + f.previewHeight / 2;
    // The marks are placed from the left end of their block, in the order textOf summed them: dot,
    // badge, bell.
    double x = textRight - t.marksWidth;
    if (t.marks.dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(kMarkGrey);
        p.drawEllipse(QPointF(x + scaledSquare(4), cy), scaledSquare(4), scaledSquare(4));
        x += scaledSquare(8);
    }
    if (!t.marks.badge.isEmpty()) {
        const QRectF pill(x, cy - t.badgeHeight / 2, t.badgeWidth, t.badgeHeight);
        p.setPen(Qt::NoPen);
        p.setBrush(kPreviewRed);
        p.drawRoundedRect(pill, t.badgeHeight / 2, t.badgeHeight / 2);
        p.setFont(f.badge);
        p.setPen(kWhite);
        const QSizeF size = t.badge.size();
        p.drawStaticText(
            QPointF(pill.center().x() - size.width() / 2, pill.center().y() - size.height() / 2),
            t.badge);
        x += t.badgeWidth;
    }
    if (t.marks.mutedIcon) {
        if (t.marks.dot) x += scaledWidth(6);
        paintListGlyph(p, QRectF(x, cy - scaledSquare(7), scaledSquare(14), scaledSquare(14)),
                       ListGlyph::bellSlash, kMarkGrey);
    }
    for (const RowText::Span& span : t.preview) {
        p.setFont(span.bold ? f.previewBold : f.preview);
        p.setPen(span.color);
        p.drawStaticText(QPointF(textLeft + span.x, cy - span.text.size().height() / 2), span.text);
    }
    p.restore();

    // The divider starts under the text column.
    const double lineHeight = std::max(1.0, scaledHeight(0.5));
    // Drawn after restore() because the clip would cut it. QRect::bottom() is the last pixel
    // inside, hence the + 1. The line moves with the content and ends where the actions begin.
    p.fillRect(QRectF(rect.left() + scaledWidth(72) - offset, rect.bottom() + 1 - lineHeight,
                      rect.width() - scaledWidth(72), lineHeight),
               kDivider);
}

// Called only with offset > 0. The three cells share the revealed width instead of sliding in at
// full size: with a full reveal of 240 and 120 open, each is 80 * 120 / 240 = 40 wide.
void ConversationItemDelegate::paintActions(QPainter& p, const QRect& rect, const ChatRow& row,
                                            double offset) const {
    const double full = view_->maxReveal();
    const double width = full / 3.0;
    // The actions slide in with the row: they start where its content ends.
    const double left = rect.right() + 1 - offset;
    struct SwipeAction {
        QString label;
        QColor background, foreground;
        ListGlyph glyph;
    };
    const bool pinned = isPinned(row);
    const bool muted = isMuted(row);
    // The order is significant: the view's focusedAction() is compared with the index, so 0 is
    // pinning, 1 muting and 2 deleting. The first two offer the opposite of the row's present
    // state.
    const SwipeAction actions[3] = {
        {pinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶"), kLightGrey, kTitle,
         pinned ? ListGlyph::unpin : ListGlyph::pin},
        {muted ? QStringLiteral("取消免打扰") : QStringLiteral("免打扰"), kAmber, kWhite,
         muted ? ListGlyph::bell : ListGlyph::bellSlash},
        {QStringLiteral("删除"), kPreviewRed, kWhite, ListGlyph::trash},
    };
    const QFont& labelFont = fonts().action;
    const QFontMetricsF fm(labelFont);
    const double icon = scaledSquare(20);
    const double stack = icon + scaledHeight(4) + fm.height();
    for (int i = 0; i < 3; ++i) {
        // The extra pixel overlaps the next cell, so no gap shows where the edges fall on
        // fractions.
        const QRectF cell(left + i * width * (offset / full), rect.top(),
                          width * (offset / full) + 1, rect.height());
        p.fillRect(cell, actions[i].background);
        const double top = cell.top() + (cell.height() - stack) / 2;
        paintListGlyph(p, QRectF(cell.center().x() - icon / 2, top, icon, icon), actions[i].glyph,
                       actions[i].foreground);
        p.setFont(labelFont);
        p.setPen(actions[i].foreground);
        p.drawText(QRectF(cell.left(), top + icon + scaledHeight(4), cell.width(), fm.height()),
                   Qt::AlignCenter, fm.elidedText(actions[i].label, Qt::ElideRight, cell.width()));
        if (view_->focusedAction() == i && view_->hasFocus()) {
            QPen pen(actions[i].foreground, 2);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawRect(cell.adjusted(2, 2, -3, -3));
        }
    }
}

void ConversationItemDelegate::paintAvatar(QPainter& p, const QRectF& box,
                                           const ChatRow& row) const {
    // Type 1 gets the group avatar and all others the person avatar; type 2 then adds a badge on
    // top of it.
    if (typeOf(row) == 1)
        ui::paintGroupAvatar(p, box, -1, avatarName(row), avatarUrl(row));
    else
        ui::paintPersonAvatar(p, box, -1, avatarName(row), avatarUrl(row));
    if (typeOf(row) == 2) {
        // The official-account badge, 1 unit outside the avatar's corner.
        const double d = scaledSquare(16);
        // With the avatar ending at 60 and d = 16, the badge runs from 45 to 61.
        const QRectF badge(box.right() + scaledSquare(1) - d, box.bottom() + scaledSquare(1) - d, d,
                           d);
        p.setPen(QPen(kWhite, scaledSquare(1.5)));
        p.setBrush(kOfficialGreen);
        p.drawEllipse(badge);
        ui::paintIcon(
            p,
            QRectF(badge.center().x() - scaledSquare(4.5), badge.center().y() - scaledSquare(4.5),
                   scaledSquare(9), scaledSquare(9)),
            ui::glyph::checkmark, kWhite);
    }
}

}  // namespace zelvora::conversations
