/*
 * Draws the settings row glyphs as icons. Each case lays out a path in fractions of the requested
 * size, with y growing downwards, and one shared call at the end strokes it in the given colour. A
 * glyph therefore scales as a whole, and its parts share one pen.
 */
#include "chat/settings/settings_look.h"

#include <QPainterPath>
#include <algorithm>

#include "ui/painters/stroke_glyph.h"

namespace zelvora::chat {

QIcon settingsGlyph(SettingsGlyph glyph, double size, const QColor& color) {
    const double s = size;
    QPainterPath path;
    // There is no default case: an enumerator added without a case here would leave the path
    // empty.
    switch (glyph) {
        // A slanted pencil: the closed outline starts at the tip in the lower left, and the
        // separate line crosses the shaft near its upper end.
        case SettingsGlyph::remark:
            path.moveTo(s * 0.18, s * 0.82);
            path.lineTo(s * 0.22, s * 0.64);
            path.lineTo(s * 0.66, s * 0.2);
            path.lineTo(s * 0.8, s * 0.34);
            path.lineTo(s * 0.36, s * 0.78);
            path.closeSubpath();
            path.moveTo(s * 0.56, s * 0.3);
            path.lineTo(s * 0.7, s * 0.44);
            break;
        // The circle has its centre at 0.40 and radius 0.26, so its lower right rim lies at about
        // 0.40 + 0.26 * 0.707 = 0.58, which is where the handle starts.
        case SettingsGlyph::search:
            path.addEllipse(QRectF(s * 0.14, s * 0.14, s * 0.52, s * 0.52));
            path.moveTo(s * 0.58, s * 0.58);
            path.lineTo(s * 0.86, s * 0.86);
            break;
        case SettingsGlyph::gallery:
            path.addRoundedRect(QRectF(s * 0.12, s * 0.2, s * 0.76, s * 0.6), s * 0.08, s * 0.08);
            path.addEllipse(QRectF(s * 0.26, s * 0.32, s * 0.14, s * 0.14));
            path.moveTo(s * 0.14, s * 0.72);
            path.lineTo(s * 0.4, s * 0.5);
            path.lineTo(s * 0.56, s * 0.64);
            path.lineTo(s * 0.68, s * 0.54);
            path.lineTo(s * 0.86, s * 0.7);
            break;
        // A bell closed along its base, a short clapper line below it, and a diagonal that strikes
        // through both corners of the box.
        case SettingsGlyph::mute:
            path.moveTo(s * 0.26, s * 0.66);
            path.lineTo(s * 0.26, s * 0.44);
            path.cubicTo(s * 0.26, s * 0.18, s * 0.74, s * 0.18, s * 0.74, s * 0.44);
            path.lineTo(s * 0.74, s * 0.66);
            path.lineTo(s * 0.8, s * 0.72);
            path.lineTo(s * 0.2, s * 0.72);
            path.closeSubpath();
            path.moveTo(s * 0.42, s * 0.82);
            path.lineTo(s * 0.58, s * 0.82);
            path.moveTo(s * 0.14, s * 0.14);
            path.lineTo(s * 0.86, s * 0.86);
            break;
        case SettingsGlyph::pin:
            path = ui::pushPinPath(s);
            break;
        // The sides and floor of the bin form an open path, since the lid line at 0.24 already
        // closes the top.
        case SettingsGlyph::trash:
            path.moveTo(s * 0.14, s * 0.24);
            path.lineTo(s * 0.86, s * 0.24);
            path.moveTo(s * 0.38, s * 0.24);
            path.lineTo(s * 0.42, s * 0.12);
            path.lineTo(s * 0.58, s * 0.12);
            path.lineTo(s * 0.62, s * 0.24);
            path.moveTo(s * 0.24, s * 0.24);
            path.lineTo(s * 0.3, s * 0.88);
            path.lineTo(s * 0.7, s * 0.88);
            path.lineTo(s * 0.76, s * 0.24);
            path.moveTo(s * 0.44, s * 0.4);
            path.lineTo(s * 0.44, s * 0.72);
            path.moveTo(s * 0.56, s * 0.4);
            path.lineTo(s * 0.56, s * 0.72);
            break;
    }
    // The pen grows with the glyph but never falls below 1.2: size 24 gives 2.0, while size 12
    // would give 1.0 and gets 1.2.
    return ui::strokedPathIcon(path, size, color, std::max(1.2, size / 12.0));
}

}  // namespace zelvora::chat
