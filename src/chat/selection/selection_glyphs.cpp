/*
 * Builds the small stroke icons as painter paths and hands them to a shared stroking helper.
 * Points are fractions of the side length, with y growing downwards, so one drawing serves any
 * size. A case only fills the path; the single return at the end gives it colour and line width.
 */
#include "chat/selection/selection_glyphs.h"

#include <QPainterPath>
#include <algorithm>

#include "ui/painters/stroke_glyph.h"

namespace zelvora::chat {

// The switch has no default: an enumerator added without a case would leave the path empty and
// stroke nothing.
QIcon selectionGlyph(SelectionGlyph glyph, double size, const QColor& color) {
    const double s = size;
    QPainterPath path;
    switch (glyph) {
        case SelectionGlyph::pin:
            path = ui::pushPinPath(s);
            break;
        case SelectionGlyph::unpin:
            path.moveTo(s * 0.25, s * 0.25);
            path.lineTo(s * 0.75, s * 0.75);
            path.moveTo(s * 0.75, s * 0.25);
            path.lineTo(s * 0.25, s * 0.75);
            break;
        case SelectionGlyph::chevronDown:
            path.moveTo(s * 0.25, s * 0.4);
            path.lineTo(s * 0.5, s * 0.65);
            path.lineTo(s * 0.75, s * 0.4);
            break;
        case SelectionGlyph::chevronUp:
            path.moveTo(s * 0.25, s * 0.62);
            path.lineTo(s * 0.5, s * 0.37);
            path.lineTo(s * 0.75, s * 0.62);
            break;
        case SelectionGlyph::report:
            path.moveTo(s * 0.5, s * 0.1);
            path.lineTo(s * 0.92, s * 0.88);
            path.lineTo(s * 0.08, s * 0.88);
            path.closeSubpath();
            path.moveTo(s * 0.5, s * 0.4);
            path.lineTo(s * 0.5, s * 0.62);
            // A line one hundredth of the size long makes the dot of the exclamation mark; at size
            // 20 that is 0.2, so what shows is mostly the pen's own width.
            path.moveTo(s * 0.5, s * 0.75);
            path.lineTo(s * 0.5, s * 0.76);
            break;
        case SelectionGlyph::forwardOne:
            path.moveTo(s * 0.6, s * 0.2);
            path.lineTo(s * 0.9, s * 0.45);
            path.lineTo(s * 0.6, s * 0.7);
            // Starts again at the tip of the arrow head, so the shaft curves to the lower left
            // from there instead of from the head's last point.
            path.moveTo(s * 0.9, s * 0.45);
            path.cubicTo(s * 0.4, s * 0.45, s * 0.1, s * 0.55, s * 0.1, s * 0.9);
            break;
        case SelectionGlyph::forwardAll:
            path.addRoundedRect(QRectF(s * 0.12, s * 0.2, s * 0.6, s * 0.6), s * 0.08, s * 0.08);
            path.moveTo(s * 0.28, s * 0.4);
            path.lineTo(s * 0.56, s * 0.4);
            path.moveTo(s * 0.28, s * 0.58);
            path.lineTo(s * 0.5, s * 0.58);
            path.moveTo(s * 0.8, s * 0.3);
            path.lineTo(s * 0.9, s * 0.5);
            path.lineTo(s * 0.8, s * 0.7);
            break;
        case SelectionGlyph::trash:
            path.moveTo(s * 0.12, s * 0.22);
            path.lineTo(s * 0.88, s * 0.22);
            path.moveTo(s * 0.38, s * 0.22);
            path.lineTo(s * 0.38, s * 0.1);
            path.lineTo(s * 0.62, s * 0.1);
            path.lineTo(s * 0.62, s * 0.22);
            path.moveTo(s * 0.2, s * 0.22);
            path.lineTo(s * 0.26, s * 0.9);
            path.lineTo(s * 0.74, s * 0.9);
            path.lineTo(s * 0.8, s * 0.22);
            break;
        case SelectionGlyph::search:
            path.addEllipse(QRectF(s * 0.12, s * 0.12, s * 0.56, s * 0.56));
            path.moveTo(s * 0.6, s * 0.6);
            path.lineTo(s * 0.88, s * 0.88);
            break;
    }
    // The pen grows with the size but stays at 1.2 or more: size 22 gives 2.0, while size 12 would
    // give 1.09 and gets 1.2.
    return ui::strokedPathIcon(path, size, color, std::max(1.2, size / 11.0));
}

}  // namespace zelvora::chat
