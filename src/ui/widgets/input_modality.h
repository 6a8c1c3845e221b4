#pragma once

namespace zelvora::ui {

// Whether the user's last input was a key press (rather than a mouse press).
// Focus that the window moves on its own (a page going away) arrives with the
// Tab reason too; custom controls show their focus ring only for focus that
// came from the keyboard.
[[nodiscard]] bool lastInputWasKeyboard();
// Starts watching the input (once; cheap to call again).
void watchInputModality();

}  // namespace zelvora::ui
