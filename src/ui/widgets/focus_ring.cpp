/*
 * Strokes 2-pixel rounded outlines and restores the painter's state, so callers can go on drawing.
 */
#include "ui/widgets/focus_ring.h"

#include <QPainter>

#include "ui/tokens.h"

namespace zelvora::ui {

void paintFocusRing(QPainter& p, const QRectF& rect, double radius, QColor color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color.isValid() ? color : AppPalette::primaryBlue(), 2));
    // The pen straddles the path: keep its outer edge on `rect`.
    const QRectF r = rect.adjusted(1, 1, -1, -1);
    // The radius shrinks with the inset path, 6 becoming 5, and stops at 0 for square corners.
    p.drawRoundedRect(r, std::max(0.0, radius - 1), std::max(0.0, radius - 1));
    p.restore();
}

void paintFillFocusRing(QPainter& p, const QRectF& rect, double radius) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 2));
    const QRectF in = rect.adjusted(1, 1, -1, -1);
    p.drawRoundedRect(in, std::max(0.0, radius - 1), std::max(0.0, radius - 1));
    p.setPen(QPen(AppPalette::primaryBlue(), 2));
    // This ring covers the 2 pixels outside `rect`, so the caller must leave that much room or it
    // is clipped.
    const QRectF out = rect.adjusted(-1, -1, 1, 1);
    p.drawRoundedRect(out, radius + 1, radius + 1);
    p.restore();
}

}  // namespace zelvora::ui
