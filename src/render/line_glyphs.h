#pragma once

#include <QColor>
#include <QRectF>
#include <functional>

class QPainter;

namespace zelvora::render {

// Outline glyphs drawn with the painter (no icon font): the chat page's bars
// and the emoji and sticker panel. Each is designed on a 24 × 24 grid and
// scaled to fit the box, centred.
enum class LineGlyph {
    back,      // chevron pointing left
    close,     // a cross
    settings,  // three dots in a row
    emoji,     // a smiling face
    keyboard,  // shown on the emoji button while the panel is open
    folder,
    image,
    phone,
    notice,  // a megaphone
    chevronRight,
    muted,  // a speaker struck through
    group,  // two heads
    person,
    add,
    chat,  // a speech bubble
    star,
    upload,  // an arrow up out of a tray
    brokenImage,
};

void paintLineGlyph(QPainter& p, const QRectF& box, LineGlyph glyph, const QColor& colour);
// The glyph as a painter, for the kit's glyph buttons.
[[nodiscard]] std::function<void(QPainter&, const QRectF&, const QColor&)> lineGlyphPainter(
    LineGlyph glyph);

}  // namespace zelvora::render
