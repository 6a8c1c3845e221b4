#pragma once

#include <QColor>
#include <QIcon>

namespace zelvora::chat {

// The system colours of the settings screens.
[[nodiscard]] inline QColor systemRed() {
    return QColor(0xFF, 0x3B, 0x30);
}
[[nodiscard]] inline QColor secondaryLabel() {
    return QColor(0x3C, 0x3C, 0x43, 153);
}
[[nodiscard]] inline QColor groupedBackground() {
    return QColor(0xF2, 0xF2, 0xF7);
}

// The leading glyphs of the settings rows, drawn as strokes in one colour.
enum class SettingsGlyph { remark, search, gallery, mute, pin, trash };

[[nodiscard]] QIcon settingsGlyph(SettingsGlyph glyph, double size, const QColor& color);

}  // namespace zelvora::chat
