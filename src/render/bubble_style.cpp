/*
 * Supplies the shape, padding and colours of message bubbles as stateless functions of side and
 * theme. roundedPath turns radii such as those of bubbleBorderRadius into a path to fill or
 * stroke.
 */
#include "render/bubble_style.h"

#include <algorithm>

#include "ui/tokens.h"

namespace zelvora::render {

BubbleRadii bubbleBorderRadius(bool isMe) {
    // The order is top left, top right, bottom left, bottom right, so an own bubble has its 6 at
    // the bottom right.
    return {20, 20, isMe ? 20.0 : 6.0, isMe ? 6.0 : 20.0};
}

QPainterPath roundedPath(const QRectF& r, const BubbleRadii& radii) {
    // A radius above half the shorter side would make neighbouring arcs overlap: in a 30 by 24
    // box, 20 becomes 12. Width and height must not be negative, since std::clamp needs ordered
    // bounds.
    auto clampR = [&](double v) { return std::clamp(v, 0.0, std::min(r.width(), r.height()) / 2); };
    const double tl = clampR(radii.topLeft), tr = clampR(radii.topRight);
    const double bl = clampR(radii.bottomLeft), br = clampR(radii.bottomRight);
    QPainterPath path;
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    // Qt counts angles counter-clockwise from three o'clock, so each -90 sweep turns clockwise
    // from where the previous line ended.
    path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

QMarginsF bubblePadding() {
    const double x = scaledWidth(14);
    const double y = scaledHeight(10);
    return {x, y, x, y};
}

QColor bubbleFill(bool isMe, bool dark) {
    if (isMe) return dark ? QColor(0x02, 0x60, 0xD4) : QColor(0x02, 0x72, 0xFC);
    return dark ? QColor(0x1C, 0x21, 0x28) : QColor(0xF0, 0xF2, 0xF5);
}

QColor bubbleTextColor(bool isMe, bool dark) {
    if (isMe) return QColor(Qt::white);
    return dark ? QColor(0xF0, 0xF6, 0xFC) : QColor(0x1F, 0x1F, 0x1F);
}

QColor mentionFill(bool dark) {
    return dark ? QColor(0x3E, 0x27, 0x23) : QColor(0xFF, 0xF3, 0xE0);
}

QColor mentionTextColor(bool dark) {
    return dark ? QColor(0xFF, 0xE0, 0xB2) : QColor(0x4E, 0x27, 0x00);
}

}  // namespace zelvora::render
