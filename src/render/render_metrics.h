#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>

namespace zelvora::render {

// A text message's body: its design size and line height factor.
inline constexpr double kMessageTextSize = 16;
inline constexpr double kMessageTextLineHeight = 1.4;

// Fonts of the message bodies: the app family at a design size through the
// screen and font scales; "monospace" for code.
[[nodiscard]] QFont bodyFont(double designSize, int weight = 400);
[[nodiscard]] QFont monospaceFont(double designSize, int weight = 400);
// A colour with its alpha replaced by `opacity`.
[[nodiscard]] QColor withOpacity(QColor color, double opacity);

// `text` broken into lines of `width`, at most `maxLines`, the last one cut
// with an ellipsis when text remains; no lines for an empty text.
[[nodiscard]] QStringList elidedLines(const QString& text, const QFont& font, double width,
                                      int maxLines);

// Colours every bubble shares.
inline QColor accentBlue() {
    return QColor(0x02, 0x72, 0xFC);
}
inline QColor linkBlue() {
    return QColor(0x00, 0x89, 0xFF);
}

}  // namespace zelvora::render
