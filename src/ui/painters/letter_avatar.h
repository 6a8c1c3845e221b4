#pragma once

#include <QColor>
#include <QString>

namespace zelvora::ui {

// The rules of the chat list's letter avatar (drawn by avatar_painter.h): a
// person's first letter in white on one of ten colours picked by the name, a
// group's on one of the twelve gradient pairs of AvatarView. The same name
// looks the same everywhere.

// The first whole grapheme of the name, upper-cased; "?" for an empty name.
[[nodiscard]] QString personAvatarLetter(const QString& name);
// 0..9: a 31-based hash of the UTF-16 units, wrapping in 64 bits, made
// non-negative, modulo the ten colours.
[[nodiscard]] int personAvatarColorIndex(const QString& name);
[[nodiscard]] QColor personAvatarColor(const QString& name);

}  // namespace zelvora::ui
