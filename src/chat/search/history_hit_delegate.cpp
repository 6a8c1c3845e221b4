/*
 * Draws a history result as marked content above a line with the sender and time, plus a hover
 * fill, a divider and a focus frame. sizeHint and paint both go through layoutOf, which measures a
 * row for a width and caches the result by row number. That key knows nothing of the hit, so
 * clearLayouts has to run when the model's rows or query change, or a row keeps its earlier text.
 */
#include "chat/search/history_hit_delegate.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "chat/search/search_hit_list.h"
#include "chat/search/search_time_labels.h"
#include "platform/clock.h"
#include "ui/tokens.h"

namespace zelvora::chat {
namespace {

const QColor kMarkBlue{0, 137, 255};

TextStyle titleStyle() {
    return {14, 400, 1.3, 0};
}
TextStyle subtitleStyle() {
    return {12, 400, 1.3, 0};
}

}  // namespace

// Sender "Ann" gives "Ann", two spaces and the time label; a missing or empty sender gives the
// label alone, with no leading gap.
QString historyHitSubtitle(const MessageSearchHit& hit, qint64 nowMs) {
    const QString sender = hit.senderName.value_or(QString());
    return (sender.isEmpty() ? QString() : sender + QStringLiteral("  ")) +
           searchTimeLabel(hit.createdAt, nowMs);
}

// An invalid index, another kind of model or a row without a hit gives no pieces.
QList<TextPiece> HistoryHitDelegate::titlePieces(const QModelIndex& index) {
    const auto* model = qobject_cast<const SearchHitModel*>(index.model());
    const MessageSearchHit* hit = model ? model->hitAt(index.row()) : nullptr;
    if (!hit) return {};
    return highlightMatches(hit->content, model->query());
}

HistoryHitDelegate::HistoryHitDelegate(SearchHitListView* view)
    : QStyledItemDelegate(view), view_(view) {}

const HistoryHitDelegate::Layout& HistoryHitDelegate::layoutOf(const QModelIndex& index,
                                                               double width) const {
    // A different width counts as a miss, and the insert below then replaces the old entry. The
    // cache owns the layout, so the returned reference holds until that entry is replaced, evicted
    // or cleared.
    if (const Layout* hit = layouts_.object(index.row()); hit && hit->width == width) return *hit;
    const MessageSearchHit* hit = SearchHitModel::hitOf(index);
    auto* l = new Layout;
    l->width = width;
    // Without a hit the layout keeps a null title and zero height; paint tests the title before
    // drawing.
    if (hit) {
        const AppPalette palette = paletteOf(view_);
        MarkedTextStyle style;
        style.plainFont = titleStyle().font();
        style.markedFont = titleStyle().withWeight(600).font();
        style.plainColor = palette.textPrimary();
        style.markedColor = kMarkBlue;
        style.maxLines = 2;
        const double inner = std::max(1.0, width - 2 * scaledWidth(16));
        l->title = std::make_unique<MarkedTextLayout>(titlePieces(index), style, inner);
        const QFontMetricsF sub(subtitleStyle().font());
        l->subtitle = sub.elidedText(historyHitSubtitle(*hit, Clock::current().nowMs()),
                                     Qt::ElideRight, inner);
        // Top and bottom padding, title, gap, subtitle: unscaled, a 36 high title and a 16 high
        // subtitle give 24 + 36 + 4 + 16 = 80. paint steps down by the same amounts, so change
        // both together.
        l->height = 2 * scaledHeight(12) + l->title->height() + scaledHeight(4) + sub.height();
    }
    layouts_.insert(index.row(), l);
    return *l;
}

QSize HistoryHitDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    // Measuring at the viewport's width lets paint reuse the cached layout when its row is equally
    // wide.
    const int width = view_ ? view_->viewport()->width() : option.rect.width();
    return {width, int(std::ceil(layoutOf(index, width).height))};
}

void HistoryHitDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const Layout& l = layoutOf(index, option.rect.width());
    if (!l.title) return;
    const AppPalette palette = paletteOf(view_);
    p->save();
    p->setRenderHint(QPainter::TextAntialiasing);
    const QRectF row(option.rect);
    const bool hovered = view_ && view_->hoveredRow() == index.row();
    if (hovered || (option.state & QStyle::State_Sunken)) p->fillRect(row, palette.hover());
    const double left = row.left() + scaledWidth(16);
    double y = row.top() + scaledHeight(12);
    l.title->draw(*p, QPointF(left, y));
    y += l.title->height() + scaledHeight(4);
    const QFont subFont = subtitleStyle().font();
    p->setFont(subFont);
    p->setPen(palette.textSecondary());
    // drawText takes the baseline, not the top edge, hence the added ascent.
    p->drawText(QPointF(left, y + QFontMetricsF(subFont).ascent()), l.subtitle);
    const double line = std::max(1.0, scaledHeight(0.5));
    p->fillRect(QRectF(left, row.bottom() + 1 - line, row.right() + 1 - left, line),
                palette.divider());
    if (view_ && view_->hasFocus() && view_->currentIndex() == index) {
        p->setPen(QPen(AppPalette::primaryBlue(), 2));
        p->drawRect(row.adjusted(1, 1, -2, -2));
    }
    p->restore();
}

}  // namespace zelvora::chat
