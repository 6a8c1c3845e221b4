/*
 * Draws small vector shapes whose coordinates come from the canvas size passed to paint(), so they
 * need no image assets. A painter reads its own fields, builds its geometry and wraps its changes
 * to the QPainter in save() and restore(), which leaves the caller's pen, brush and hints as they
 * were. No state survives between calls. The translucent whites share one helper, whiteAt().
 */
#include "ui/painters/shape_painters.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/tokens.h"

namespace zelvora::ui {
namespace {

QColor whiteAt(double opacity) {
    QColor c(Qt::white);
    c.setAlphaF(float(opacity));
    return c;
}

}  // namespace

void SignalBarsPainter::paint(QPainter& p, QSizeF size) const {
    const double w = size.width();
    const double h = size.height();
    const int count = std::clamp(activeCount, 0, 3);
    const double r = scaledRadius(1);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int j = 0; j < 3; ++j) {
        // Three bars and two gaps share the width as five equal parts. With w = 20 the bars start
        // at 0, 8 and 16 and are 4 wide; their heights are h/3, 2h/3 and h, all standing on the
        // bottom edge.
        const double left = j * 2 * w / 5;
        const double top = h - (j + 1) / 3.0 * h;
        p.setBrush(j < count ? activeColor : whiteAt(0.2));
        p.drawRoundedRect(QRectF(left, top, w / 5, h - top), r, r);
    }
    p.restore();
}

void WavePainterDouble::paint(QPainter& p, QSizeF size) const {
    const double w = size.width();
    const double h = size.height();
    QPainterPath first;
    first.moveTo(0, 0.6 * h);
    first.quadTo(0.25 * w, 0.5 * h, 0.5 * w, 0.65 * h);
    first.quadTo(0.75 * w, 0.8 * h, w, 0.7 * h);
    // The curve is only the upper edge; closing it through both bottom corners turns it into an
    // area that fillPath() can fill.
    first.lineTo(w, h);
    first.lineTo(0, h);
    first.closeSubpath();
    QPainterPath second;
    second.moveTo(0, 0.75 * h);
    second.quadTo(0.35 * w, 0.65 * h, 0.6 * w, 0.8 * h);
    second.quadTo(0.85 * w, 0.95 * h, w, 0.85 * h);
    second.lineTo(w, h);
    second.lineTo(0, h);
    second.closeSubpath();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The two areas overlap, so where both cover the canvas their opacities add up to a slightly
    // lighter band.
    p.fillPath(first, whiteAt(0.08));
    p.fillPath(second, whiteAt(0.05));
    p.restore();
}

void WavePainterSingle::paint(QPainter& p, QSizeF size) const {
    const double w = size.width();
    const double h = size.height();
    QPainterPath wave;
    wave.moveTo(0, 0.55 * h);
    wave.quadTo(0.3 * w, 0.45 * h, 0.55 * w, 0.6 * h);
    wave.quadTo(0.8 * w, 0.75 * h, w, 0.65 * h);
    wave.lineTo(w, h);
    wave.lineTo(0, h);
    wave.closeSubpath();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(wave, whiteAt(0.08));
    p.restore();
}

void LikeBurstPainter::paint(QPainter& p, QSizeF size) const {
    if (opacity <= 0.01 || progress <= 0.01) return;
    const QPointF centre(size.width() / 2, size.height() / 2);
    // The dot radius falls from 2.5 at the start to 1.25 when progress is 1.
    const double radius = (1 - progress * 0.5) * 2.5;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int j = 0; j < 8; ++j) {
        // Dots sit 45 degrees apart, and the quarter turn taken off puts the first one straight
        // above the centre. Their distance depends on kRingRadius and progress, not on the canvas
        // size.
        const double angle = j * std::numbers::pi / 4 - std::numbers::pi / 2;
        QColor c = j % 2 == 0 ? color : AppPalette::primaryBlueLight();
        // Multiplying keeps a translucent colour's own alpha: 0.5 at opacity 0.5 gives 0.25.
        c.setAlphaF(float(opacity * c.alphaF()));
        p.setBrush(c);
        const QPointF at =
            centre + QPointF(std::cos(angle), std::sin(angle)) * kRingRadius * progress;
        p.drawEllipse(at, radius, radius);
    }
    p.restore();
}

void PopoverPointerPainter::paint(QPainter& p, QSizeF size) const {
    const double w = size.width();
    const double h = size.height();
    QPainterPath path;
    path.moveTo(w / 2, 0);
    // The control points lie 2 units either side of the middle, which bends both flanks inwards to
    // a narrow tip.
    path.quadTo(w / 2 + 2, 0.4 * h, w, h);
    path.lineTo(0, h);
    path.quadTo(w / 2 - 2, 0.4 * h, w / 2, 0);
    path.closeSubpath();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(path, color);
    p.restore();
}

}  // namespace zelvora::ui
