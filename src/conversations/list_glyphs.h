#pragma once

#include <QColor>
#include <QRectF>
#include <functional>

class QPainter;

namespace zelvora::conversations {

// Glyphs of the chat list that the shared icon set does not carry, drawn as
// strokes so that they stay sharp at every scale.
enum class ListGlyph { pin, unpin, bell, bellSlash, trash, search, plus, arrowDown, refresh };

void paintListGlyph(QPainter& p, const QRectF& box, ListGlyph glyph, const QColor& colour);
// The glyph as a painter, for the kit's glyph buttons.
[[nodiscard]] std::function<void(QPainter&, const QRectF&, const QColor&)> listGlyphPainter(
    ListGlyph glyph);

// A spinning activity indicator: twelve spokes, the brightest at `phase`
// (0..1 turns).
void paintActivityIndicator(QPainter& p, const QPointF& centre, double radius, double phase,
                            const QColor& colour);

}  // namespace zelvora::conversations
