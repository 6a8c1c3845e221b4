/*
 * Draws a white person or group glyph on a light square, either into a given box or into a new
 * pixmap.
 */
#include "ui/painters/round_call_icon.h"

#include <QPainter>

#include "ui/icons/icon_set.h"

namespace zelvora::ui {

void paintRoundCallIcon(QPainter& p, const QRectF& box, bool group) {
    p.fillRect(box, QColor(0xF6, 0xF8, 0xFA));
    // The glyph grows with the box width: a box of twice kRoundCallIconSize doubles it.
    const double g = kRoundCallGlyphSize * box.width() / kRoundCallIconSize;
    const QRectF glyphBox(box.center().x() - g / 2, box.center().y() - g / 2, g, g);
    paintIcon(p, glyphBox, group ? glyph::contactsFill : glyph::person, Qt::white);
}

QPixmap roundCallIcon(bool group, qreal dpr) {
    QPixmap pm(QSize(kRoundCallIconSize, kRoundCallIconSize) * dpr);
    // With the ratio set, the painting below uses logical units.
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundCallIcon(p, QRectF(0, 0, kRoundCallIconSize, kRoundCallIconSize), group);
    return pm;
}

}  // namespace zelvora::ui
