#pragma once

#include <QRectF>

#include "ui/tokens.h"

class QPainter;

namespace zelvora::ui {

// Paints `shadow` (colour, offset, blur radius, spread) of a rounded box,
// as CSS box shadows look. The blurred shape is rendered once per size,
// corner radius and blur and then reused, so a repaint only blits it.
void paintBoxShadow(QPainter& p, const QRectF& box, double radius, const BoxShadow& shadow);

}  // namespace zelvora::ui
