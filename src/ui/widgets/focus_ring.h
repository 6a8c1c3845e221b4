#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace zelvora::ui {

// The keyboard-focus ring of the kit's custom controls: a 2-pixel outline in
// `color` (the accent by default) along a rounded `rect`.
void paintFocusRing(QPainter& p, const QRectF& rect, double radius, QColor color = QColor());

}  // namespace zelvora::ui
