#pragma once

class QWidget;

namespace zelvora::moments {

// Draws the kit's focus ring over `target` while it holds keyboard focus
// (not after a click), whatever its own style paints. `radius` in pixels.
void markKeyboardFocus(QWidget* target, double radius);

}  // namespace zelvora::moments
