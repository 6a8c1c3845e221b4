#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace zelvora::ui {

// The keyboard-focus ring of the kit's custom controls: a 2-pixel outline in
// `color` (the accent by default) along a rounded `rect`.
void paintFocusRing(QPainter& p, const QRectF& rect, double radius, QColor color = QColor());

// The ring of a control with a coloured fill (a blue card): a white ring
// just inside `rect` and the accent ring just outside it, so it shows on
// the fill and on the surface around it alike.
void paintFillFocusRing(QPainter& p, const QRectF& rect, double radius);

}  // namespace zelvora::ui
