#pragma once

#include <QColor>
#include <QMarginsF>
#include <QPainterPath>
#include <QRectF>

namespace zelvora::render {

// Corner radii of a bubble box: 20, with the 6-unit tail on the sender's
// side at the bottom. Fixed, not scaled.
struct BubbleRadii {
    double topLeft = 20;
    double topRight = 20;
    double bottomLeft = 20;
    double bottomRight = 20;
    bool operator==(const BubbleRadii&) const = default;
};
[[nodiscard]] BubbleRadii bubbleBorderRadius(bool isMe);

// A rounded rectangle with its own radius per corner.
[[nodiscard]] QPainterPath roundedPath(const QRectF& rect, const BubbleRadii& radii);

// The inner spacing of a bubble box: 14 across, 10 down (scaled).
[[nodiscard]] QMarginsF bubblePadding();

// Bubble colours of the message row.
[[nodiscard]] QColor bubbleFill(bool isMe, bool dark);
[[nodiscard]] QColor bubbleTextColor(bool isMe, bool dark);
// The warm highlight of a message that mentions the user.
[[nodiscard]] QColor mentionFill(bool dark);
[[nodiscard]] QColor mentionTextColor(bool dark);

}  // namespace zelvora::render
