#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace zelvora::ui {

// The program's icon set: one SVG per code point of its iOS-style icon font,
// drawn in black and tinted when drawn. Screens name glyphs by these code
// points.
namespace glyph {
inline constexpr char32_t chat = 0xF3FB;
inline constexpr char32_t chatFill = 0xF8BE;
inline constexpr char32_t contacts = 0xF740;
inline constexpr char32_t contactsFill = 0xF741;
inline constexpr char32_t discover = 0xF8CA;
inline constexpr char32_t discoverFill = 0xF8CB;
inline constexpr char32_t me = 0xF746;
inline constexpr char32_t meFill = 0xF747;
inline constexpr char32_t newInstance = 0xF80D;
inline constexpr char32_t person = 0xF47E;
inline constexpr char32_t personAdd = 0xF47F;
inline constexpr char32_t groupAdd = 0xF8FB;
inline constexpr char32_t logout = 0xF90E;
inline constexpr char32_t checkmark = 0xF3FD;
inline constexpr char32_t chevronRight = 0xF3D1;
inline constexpr char32_t chevronDown = 0xF3D0;
inline constexpr char32_t xmark = 0xF404;
inline constexpr char32_t save = 0xF7F9;
inline constexpr char32_t qrScan = 0xF78D;
inline constexpr char32_t update = 0xF3CF;
inline constexpr char32_t chatBubbles = 0xF8BF;
inline constexpr char32_t heart = 0xF442;
inline constexpr char32_t heartFill = 0xF443;
inline constexpr char32_t networkDown = 0xF8E0;
inline constexpr char32_t camera = 0xF2D2;
inline constexpr char32_t smiley = 0xF4A7;
inline constexpr char32_t photo = 0xF3A9;
inline constexpr char32_t keyboard = 0xF2C1;
inline constexpr char32_t shield = 0xF4C5;
inline constexpr char32_t envelope = 0xF422;
inline constexpr char32_t gear = 0xF43C;
inline constexpr char32_t bell = 0xF3E1;
inline constexpr char32_t lock = 0xF4C8;
inline constexpr char32_t location = 0xF455;
inline constexpr char32_t eye = 0xF4B4;
}  // namespace glyph

// True when the set has an SVG for the code point.
[[nodiscard]] bool hasIcon(char32_t codePoint);
// The glyph scaled to fit `box` (square, centred) in `colour`. An unknown
// code point draws nothing.
void paintIcon(QPainter& p, const QRectF& box, char32_t codePoint, const QColor& colour);
// The tinted glyph, `size` logical pixels square at the device pixel ratio
// `dpr`; rendered once per code point, size, colour and ratio, then cached.
// Null for an unknown code point.
[[nodiscard]] QPixmap iconPixmap(char32_t codePoint, qreal size, const QColor& colour,
                                 qreal dpr = 1.0);

}  // namespace zelvora::ui
