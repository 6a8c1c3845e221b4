/*
 * Turns a glyph's enum value into an outline on a 24 × 24 grid and has it stroked in the wanted
 * box and colour. The path is built anew on each call, and no state is kept in between. Code that
 * draws later can take the same call wrapped as a function object. A new glyph needs both an enum
 * value and a case in the switch that builds the paths.
 */
#include "render/line_glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ui/painters/stroke_glyph.h"

namespace zelvora::render {
namespace {

// Coordinates are grid units with y growing downwards, and each moveTo lifts the pen to begin a
// separate stroke. The switch has no default, so a value without a case gives an empty path.
QPainterPath glyphPath(LineGlyph glyph) {
    QPainterPath path;
    switch (glyph) {
        case LineGlyph::back:
            // Both arms go 7.5 across and 7.5 down or up, so they run at 45 degrees.
            path.moveTo(15, 4.5);
            path.lineTo(7.5, 12);
            path.lineTo(15, 19.5);
            break;
        case LineGlyph::chevronRight:
            // The back chevron mirrored about the middle of the grid: x becomes 24 - x, so 15
            // turns into 9 and 7.5 into 16.5.
            path.moveTo(9, 4.5);
            path.lineTo(16.5, 12);
            path.lineTo(9, 19.5);
            break;
        case LineGlyph::close:
            path.moveTo(6, 6);
            path.lineTo(18, 18);
            // Lifts the pen; a lineTo here would join the two bars along the side.
            path.moveTo(18, 6);
            path.lineTo(6, 18);
            break;
        case LineGlyph::add:
            path.moveTo(12, 5);
            path.lineTo(12, 19);
            path.moveTo(5, 12);
            path.lineTo(19, 12);
            break;
        case LineGlyph::emoji:
            path.addEllipse(QPointF(12, 12), 9, 9);
            path.addEllipse(QPointF(9, 10), 0.6, 0.6);
            path.addEllipse(QPointF(15, 10), 0.6, 0.6);
            path.moveTo(8, 14);
            // The control points at y = 17 pull the mouth down without being touched: its lowest
            // point is (14 + 3 * 17 + 3 * 17 + 14) / 8 = 16.25.
            path.cubicTo(9.5, 17, 14.5, 17, 16, 14);
            break;
        case LineGlyph::keyboard:
            path.addRoundedRect(QRectF(3, 6, 18, 12), 2, 2);
            // The keys sit at x = 7, 10.3, 13.6 and 16.9, within the case that spans 3 to 21.
            for (int i = 0; i < 4; ++i) {
                path.addEllipse(QPointF(7 + i * 3.3, 10), 0.5, 0.5);
            }
            path.moveTo(8, 14.5);
            path.lineTo(16, 14.5);
            break;
        case LineGlyph::folder:
            // Starts one unit below the top left corner, so closing draws the last short piece
            // from (3, 6) to (3, 7).
            path.moveTo(3, 7);
            path.lineTo(3, 18);
            path.lineTo(21, 18);
            path.lineTo(21, 8.5);
            path.lineTo(11.5, 8.5);
            path.lineTo(9.5, 6);
            path.lineTo(3, 6);
            path.closeSubpath();
            break;
        case LineGlyph::image:
        case LineGlyph::brokenImage:
            path.addRoundedRect(QRectF(3.5, 5, 17, 14), 2, 2);
            path.addEllipse(QPointF(8.5, 9.5), 1.4, 1.4);
            path.moveTo(4, 17);
            path.lineTo(9.5, 12.5);
            path.lineTo(13, 15.5);
            path.lineTo(16, 13);
            path.lineTo(20, 16.5);
            // Both pictures share the frame, sun and hills above; the slash across them is all
            // that marks the broken one.
            if (glyph == LineGlyph::brokenImage) {
                path.moveTo(4, 4);
                path.lineTo(20, 20);
            }
            break;
        case LineGlyph::phone:
            path.moveTo(6.5, 3.5);
            path.lineTo(9.5, 3.5);
            path.lineTo(11, 8);
            path.lineTo(9, 9.5);
            path.cubicTo(10, 12, 12, 14, 14.5, 15);
            path.lineTo(16, 13);
            path.lineTo(20.5, 14.5);
            path.lineTo(20.5, 17.5);
            path.cubicTo(20.5, 19, 19, 20.5, 17.5, 20.5);
            path.cubicTo(10, 20, 4, 14, 3.5, 6.5);
            // Ends on the starting point (6.5, 3.5), so closing adds no visible line and only
            // joins the ends.
            path.cubicTo(3.5, 5, 5, 3.5, 6.5, 3.5);
            path.closeSubpath();
            break;
        case LineGlyph::notice:
            path.moveTo(4, 10);
            path.lineTo(4, 14);
            path.lineTo(8, 14);
            path.lineTo(16, 18.5);
            path.lineTo(16, 5.5);
            path.lineTo(8, 10);
            // Draws the missing edge from (8, 10) back to (4, 10), so it has to come before the
            // pen moves on to the sound wave and the handle.
            path.closeSubpath();
            path.moveTo(19, 9.5);
            path.cubicTo(20.3, 11, 20.3, 13, 19, 14.5);
            path.moveTo(8, 14);
            path.lineTo(9, 19);
            break;
        case LineGlyph::muted:
            path.moveTo(4, 9.5);
            path.lineTo(4, 14.5);
            path.lineTo(7.5, 14.5);
            path.lineTo(12, 18.5);
            path.lineTo(12, 5.5);
            path.lineTo(7.5, 9.5);
            path.closeSubpath();
            // The cross takes x = 15 to 20, clear of the speaker, which ends at 12.
            path.moveTo(15, 9.5);
            path.lineTo(20, 14.5);
            path.moveTo(20, 9.5);
            path.lineTo(15, 14.5);
            break;
        case LineGlyph::person:
            path.addEllipse(QPointF(12, 8), 4, 4);
            // The shoulders peak at y = 13.5, which leaves a gap of 1.5 below the head, and stay
            // open at the bottom.
            path.moveTo(4.5, 20);
            path.cubicTo(5, 15, 8.5, 13.5, 12, 13.5);
            path.cubicTo(15.5, 13.5, 19, 15, 19.5, 20);
            break;
        case LineGlyph::group:
            path.addEllipse(QPointF(9, 8.5), 3.5, 3.5);
            path.moveTo(2.5, 19.5);
            path.cubicTo(3, 15, 6, 13.5, 9, 13.5);
            path.cubicTo(12, 13.5, 15, 15, 15.5, 19.5);
            // The second person is drawn only in part, as open arcs for head and shoulder, and so
            // seems to stand behind the first.
            path.moveTo(15, 5.2);
            path.cubicTo(17.5, 5.2, 18.8, 7, 18.8, 8.5);
            path.cubicTo(18.8, 10, 17.5, 11.8, 15.5, 11.8);
            path.moveTo(17.5, 13.8);
            path.cubicTo(19.5, 14.3, 21, 16, 21.5, 19.5);
            break;
        case LineGlyph::settings:
            path.addEllipse(QPointF(5.5, 12), 1.2, 1.2);
            path.addEllipse(QPointF(12, 12), 1.2, 1.2);
            path.addEllipse(QPointF(18.5, 12), 1.2, 1.2);
            break;
        case LineGlyph::chat:
            path.moveTo(12, 4);
            path.cubicTo(17, 4, 20.5, 7, 20.5, 11);
            path.cubicTo(20.5, 15, 17, 18, 12, 18);
            path.cubicTo(11, 18, 10, 17.9, 9, 17.6);
            // The outline breaks off here for the tail: out to (5, 20) and back to the bubble at
            // (5.8, 16).
            path.lineTo(5, 20);
            path.lineTo(5.8, 16);
            path.cubicTo(4.3, 14.7, 3.5, 13, 3.5, 11);
            path.cubicTo(3.5, 7, 7, 4, 12, 4);
            path.closeSubpath();
            break;
        case LineGlyph::star:
            for (int i = 0; i < 10; ++i) {
                // Ten corners 36 degrees apart, from straight up, with radii 9 and 4 in turn: i =
                // 0 gives (12, 3.5) and i = 5 gives (12, 16.5). The centre is half a unit low
                // because the bottom points reach only about 7.3 down.
                const double angle = -M_PI / 2 + i * M_PI / 5;
                const double r = (i % 2 == 0) ? 9 : 4;
                const QPointF pt(12 + r * std::cos(angle), 12.5 + r * std::sin(angle));
                if (i == 0)
                    path.moveTo(pt);
                else
                    path.lineTo(pt);
            }
            path.closeSubpath();
            break;
        case LineGlyph::upload:
            path.moveTo(12, 15);
            path.lineTo(12, 4);
            path.moveTo(7.5, 8.5);
            // The head's tip is the top end of the shaft, so the two strokes meet there.
            path.lineTo(12, 4);
            path.lineTo(16.5, 8.5);
            path.moveTo(4, 14);
            path.lineTo(4, 20);
            path.lineTo(20, 20);
            path.lineTo(20, 14);
            break;
    }
    return path;
}

}  // namespace

void paintLineGlyph(QPainter& p, const QRectF& box, LineGlyph glyph, const QColor& colour) {
    ui::strokeGridPath(p, box, glyphPath(glyph), colour);
}

std::function<void(QPainter&, const QRectF&, const QColor&)> lineGlyphPainter(LineGlyph glyph) {
    // The glyph is captured by value, so the function can be kept after this call has returned.
    return [glyph](QPainter& p, const QRectF& box, const QColor& colour) {
        paintLineGlyph(p, box, glyph, colour);
    };
}

}  // namespace zelvora::render
