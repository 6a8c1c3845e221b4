/*
 * Strokes outline paths in two ways: straight onto a painter, scaled from a 24-unit grid, or into
 * a transparent pixmap that becomes an icon. Both use the same round pen and no fill;
 * pushPinPath() supplies a shape for the second way.
 */
#include "ui/painters/stroke_glyph.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace zelvora::ui {

void strokeGridPath(QPainter& p, const QRectF& box, const QPainterPath& path, const QColor& colour,
                    double width) {
    const double side = std::min(box.width(), box.height());
    // An empty box would give a zero or negative scale.
    if (side <= 0) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    p.scale(side / 24.0, side / 24.0);
    // The pen is set in the scaled system, so its width grows with the glyph: 1.8 in a box of 48
    // draws 3.6 wide.
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

QIcon strokedPathIcon(const QPainterPath& path, double size, const QColor& colour,
                      double penWidth) {
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    // Rounding up keeps a fractional size from losing its last pixel: 15 at a ratio of 1.5 is 22.5
    // and becomes 23.
    const int px = std::max(1, int(std::ceil(size * dpr)));
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    // With the ratio set before the painter opens, the path can stay in logical pixels.
    pm.setDevicePixelRatio(dpr);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.end();
    return QIcon(pm);
}

QPainterPath pushPinPath(double s) {
    QPainterPath path;
    path.moveTo(s * 0.3, s * 0.12);
    path.lineTo(s * 0.7, s * 0.12);
    path.moveTo(s * 0.38, s * 0.12);
    path.lineTo(s * 0.38, s * 0.45);
    path.lineTo(s * 0.2, s * 0.62);
    path.lineTo(s * 0.8, s * 0.62);
    path.lineTo(s * 0.62, s * 0.45);
    path.lineTo(s * 0.62, s * 0.12);
    path.moveTo(s * 0.5, s * 0.62);
    path.lineTo(s * 0.5, s * 0.9);
    return path;
}

}  // namespace zelvora::ui
