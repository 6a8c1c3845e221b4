#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace zelvora::ui {

// The letter avatar of the chat list, drawn wherever a person or a group
// has no picture (or while it loads): a person's first letter in white on
// one of ten colours picked by the name, a group's on one of the twelve
// gradient pairs of AvatarView. The same name looks the same everywhere.

// The first whole grapheme of the name, upper-cased; "?" for an empty name.
[[nodiscard]] QString personAvatarLetter(const QString& name);
// 0..9: a 31-based hash of the UTF-16 units, wrapping in 64 bits, made
// non-negative, modulo the ten colours.
[[nodiscard]] int personAvatarColorIndex(const QString& name);
[[nodiscard]] QColor personAvatarColor(const QString& name);

// Fills `box` (a circle when `radius` is negative, else a rounded square)
// with the letter avatar of `name`.
void paintLetterAvatar(QPainter& p, const QRectF& box, double radius, const QString& name,
                       bool group = false);

}  // namespace zelvora::ui
