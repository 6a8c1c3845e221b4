#pragma once

#include <QColor>

class QWidget;

namespace zelvora::moments {

// Draws the kit's focus ring over `target` while it holds keyboard focus
// (not after a click), whatever its own style paints. `radius` in pixels;
// `color` for a target on a picture, where the accent may not show.
void markKeyboardFocus(QWidget* target, double radius, QColor color = QColor());

}  // namespace zelvora::moments
