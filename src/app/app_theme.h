#pragma once

class QApplication;

namespace zelvora {

// The light theme, fonts, Chinese locale and the toolkit's own Chinese texts.
void installAppTheme(QApplication& app);
// Rescales the application font to the user's font scale.
void applyFontScale(QApplication& app, double scale);

}  // namespace zelvora
