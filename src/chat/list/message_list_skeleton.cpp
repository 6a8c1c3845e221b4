/*
 * Paints placeholder rows straight from computed geometry, without child widgets. paintEvent()
 * asks rowShape() for the place of a row and fills it with the shimmer brush; since nothing is
 * cached, a resize is picked up by the next paint.
 */
#include "chat/list/message_list_skeleton.h"

#include <QPainter>

#include "render/bubble_style.h"
#include "ui/tokens.h"

namespace zelvora::chat {

MessageListSkeleton::MessageListSkeleton(QWidget* parent) : ui::ShimmerWidget(parent) {
    setObjectName(QStringLiteral("MessageListSkeleton"));
    setAccessibleName(QStringLiteral("加载中..."));
}

MessageListSkeleton::RowShape MessageListSkeleton::rowShape(int i) const {
    const double side = scaledWidth(16);
    const double edge = scaledHeight(12);
    const double space = scaledHeight(4 + 2);
    const double bubbleH = scaledHeight(40);
    const double rowH = space + bubbleH + space;
    // With scaling at 1 a row takes 6 + 40 + 6 = 52, so at height 600 bubble 0 ends at 582 and
    // bubble 1 at 530.
    const double bottom = height() - edge - i * rowH - space;
    RowShape s;
    s.own = i % 3 == 0;
    // The modulo keeps larger indices inside the table; i must not be negative.
    const double w = scaledWidth(kWidths[i % kRows]);
    if (s.own) {
        s.bubble = QRectF(width() - side - w, bottom - bubbleH, w, bubbleH);
    } else {
        const double avatar = scaledWidth(40);
        s.avatar = QRectF(side, bottom - bubbleH, avatar, avatar);
        s.bubble = QRectF(side + avatar + scaledWidth(8), bottom - bubbleH, w, bubbleH);
    }
    return s;
}

void MessageListSkeleton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(shimmerBrush());
    for (int i = 0; i < kRows; ++i) {
        const RowShape s = rowShape(i);
        if (s.avatar) p.drawEllipse(*s.avatar);
        p.drawPath(render::roundedPath(s.bubble, render::bubbleBorderRadius(s.own)));
    }
}

}  // namespace zelvora::chat
