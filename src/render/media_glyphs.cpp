/*
 * Draws the symbols of the media views as vector shapes, so they stay sharp at any size. Most of
 * them first take the largest centred square of the given box and then place their points on a
 * grid of 24 by 24 units, where u is the length of one unit in the painter's coordinates. The
 * composed symbols reuse the play triangle, and the failure view reuses the circled one. The
 * painting functions save the painter's state and restore it, so a caller's pen, brush and font
 * survive.
 */
#include "render/media_glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QWidget>
#include <algorithm>

#include "ui/tokens.h"

namespace zelvora::render {

namespace {
// The largest centred square of `box`.
QRectF mediaGlyphSquare(const QRectF& box) {
    // A box of 60 × 40 gives a square of 40, set in 10 from the left and right.
    const double s = std::min(box.width(), box.height());
    return QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
}
}  // namespace

void paintPictureGlyph(QPainter& p, const QRectF& box, const QColor& colour) {
    const QRectF s = mediaGlyphSquare(box);
    const double u = s.width() / 24.0;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the glyph but never falls below 1: at 48 across, u is 2 and the pen
    // 3.6; at 12 it would be 0.9 and becomes 1.
    p.setPen(QPen(colour, std::max(1.0, 1.8 * u), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // 18 × 15 units with margins of 3 and 4.5 on both sides, so the frame is centred in the grid.
    const QRectF frame(s.left() + 3 * u, s.top() + 4.5 * u, 18 * u, 15 * u);
    p.drawRoundedRect(frame, 2 * u, 2 * u);
    QPainterPath hill;
    // An open line with two peaks, the left one higher, whose ends stop 1 unit inside the frame's
    // sides.
    hill.moveTo(frame.left() + 1 * u, frame.bottom() - 2 * u);
    hill.lineTo(frame.left() + 6.5 * u, frame.top() + 7 * u);
    hill.lineTo(frame.left() + 10.5 * u, frame.bottom() - 4.5 * u);
    hill.lineTo(frame.left() + 13 * u, frame.top() + 9 * u);
    hill.lineTo(frame.right() - 1 * u, frame.bottom() - 2 * u);
    p.drawPath(hill);
    // Filled without a pen, so that the stroke does not add to the radius.
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(frame.right() - 4.5 * u, frame.top() + 4 * u), 1.6 * u, 1.6 * u);
    p.restore();
}

void paintBrokenPictureGlyph(QPainter& p, const QRectF& box, const QColor& colour) {
    const QRectF s = mediaGlyphSquare(box);
    const double u = s.width() / 24.0;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, std::max(1.0, 1.8 * u), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Two halves of a frame with a zigzag tear between them.
    QPainterPath left;
    // The tear edge here and the one of the right half run in parallel, 2.5 units apart and 3 at
    // the bottom. The gap has to stay wider than the stroke of 1.8 units, or the halves run
    // together; move both edges alike.
    left.moveTo(s.left() + 11 * u, s.top() + 4.5 * u);
    left.lineTo(s.left() + 3 * u, s.top() + 4.5 * u);
    left.lineTo(s.left() + 3 * u, s.top() + 19.5 * u);
    left.lineTo(s.left() + 10 * u, s.top() + 19.5 * u);
    left.lineTo(s.left() + 12 * u, s.top() + 15 * u);
    left.lineTo(s.left() + 9.5 * u, s.top() + 11 * u);
    left.lineTo(s.left() + 11 * u, s.top() + 4.5 * u);
    p.drawPath(left);
    QPainterPath right;
    right.moveTo(s.left() + 13.5 * u, s.top() + 4.5 * u);
    right.lineTo(s.left() + 21 * u, s.top() + 4.5 * u);
    right.lineTo(s.left() + 21 * u, s.top() + 19.5 * u);
    right.lineTo(s.left() + 13 * u, s.top() + 19.5 * u);
    right.lineTo(s.left() + 14.5 * u, s.top() + 15 * u);
    right.lineTo(s.left() + 12 * u, s.top() + 11 * u);
    right.lineTo(s.left() + 13.5 * u, s.top() + 4.5 * u);
    p.drawPath(right);
    p.restore();
}

void paintVideoGlyph(QPainter& p, const QRectF& box, const QColor& colour) {
    const QRectF s = mediaGlyphSquare(box);
    const double u = s.width() / 24.0;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The body ends at 16 units and the lens starts at 17, which leaves a gap of one unit. Both
    // are centred on the height of 12.
    p.drawRoundedRect(QRectF(s.left() + 2 * u, s.top() + 6 * u, 14 * u, 12 * u), 2.5 * u, 2.5 * u);
    QPainterPath lens;
    lens.moveTo(s.left() + 17 * u, s.top() + 10.5 * u);
    lens.lineTo(s.left() + 22 * u, s.top() + 7 * u);
    lens.lineTo(s.left() + 22 * u, s.top() + 17 * u);
    lens.lineTo(s.left() + 17 * u, s.top() + 13.5 * u);
    lens.closeSubpath();
    p.drawPath(lens);
    p.restore();
}

void paintPlayTriangle(QPainter& p, const QRectF& box, const QColor& colour) {
    const QRectF s = mediaGlyphSquare(box);
    const double u = s.width() / 24.0;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    QPainterPath t;
    // The outline spans 8 to 19, right of the middle, but its centre of mass lies at about 11.7,
    // close to 12. That makes it look centred inside a disc.
    t.moveTo(s.left() + 8 * u, s.top() + 5 * u);
    t.lineTo(s.left() + 19 * u, s.top() + 12 * u);
    t.lineTo(s.left() + 8 * u, s.top() + 19 * u);
    t.closeSubpath();
    p.drawPath(t);
    p.restore();
}

void paintPlayBadge(QPainter& p, QPointF centre, double diameter, const QColor& disc,
                    const QColor& triangle) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(centre, diameter / 2, diameter / 2);
    // A badge 50 across gets a triangle box of 30, in which the triangle itself is 17.5 high.
    const double t = diameter * 0.6;
    paintPlayTriangle(p, QRectF(centre.x() - t / 2, centre.y() - t / 2, t, t), triangle);
    p.restore();
}

void paintCircledPlay(QPainter& p, const QRectF& box, const QColor& colour) {
    const QRectF s = mediaGlyphSquare(box);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, std::max(1.5, s.width() / 14)));
    p.setBrush(Qt::NoBrush);
    // The inset leaves room for the outer half of the pen: at 56 it is about 4.7, and the pen is 4
    // wide.
    const double inset = s.width() / 12;
    p.drawEllipse(s.adjusted(inset, inset, -inset, -inset));
    const double t = s.width() * 0.5;
    // The triangle is moved right by a fortieth of the side, 1.4 at 56.
    paintPlayTriangle(
        p, QRectF(s.center().x() - t / 2 + s.width() / 40, s.center().y() - t / 2, t, t), colour);
    p.restore();
}

void paintProgressRing(QPainter& p, const QRectF& box, double fraction, double stroke,
                       const QColor& track, const QColor& ring, double angle) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A stroke lies half on each side of its line. Shrinking by half the stroke keeps the ring
    // inside the box: 32 with a stroke of 3 gives a circle of 29.
    const QRectF r = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    if (track.alpha() > 0) {
        p.setPen(QPen(track, stroke));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r);
    }
    QPen pen(ring, stroke);
    // Round ends would lengthen a progress arc by half the stroke at each end and show more than
    // was done.
    pen.setCapStyle(fraction < 0 ? Qt::RoundCap : Qt::FlatCap);
    p.setPen(pen);
    if (fraction < 0) {
        // Qt counts arcs in sixteenths of a degree, counter-clockwise; the minus sign makes a
        // growing angle turn clockwise.
        p.drawArc(r, qRound(-angle * 16), 270 * 16);
    } else {
        const double f = std::clamp(fraction, 0.0, 1.0);
        // Starts at twelve o'clock and runs clockwise: 0.25 gives a span of -1440, which ends at
        // three o'clock.
        p.drawArc(r, 90 * 16, -qRound(f * 360 * 16));
    }
    p.restore();
}

void setUpSpinner(QVariantAnimation& spin, QWidget* owner) {
    spin.setStartValue(0.0);
    // 360 degrees is the same position as 0, so the jump back at each loop cannot be seen.
    spin.setEndValue(360.0);
    spin.setDuration(1000);
    spin.setLoopCount(-1);
    QObject::connect(&spin, &QVariantAnimation::valueChanged, owner, [owner] { owner->update(); });
}

void paintVideoFailure(QPainter& p, const QRectF& area) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = area.center();
    const double g = scaledWidth(56);
    // The symbol ends a scaled 8 above the centre and the first text line starts at the centre, so
    // the group hangs around the middle without being measured as a whole.
    paintCircledPlay(p, QRectF(c.x() - g / 2, c.y() - g - scaledHeight(8), g, g),
                     QColor(255, 255, 255, 150));
    const QFont f = textStyle30().font();
    p.setFont(f);
    p.setPen(Qt::white);
    const double line = QFontMetricsF(f).height();
    p.drawText(QRectF(area.left(), c.y(), area.width(), line), Qt::AlignHCenter,
               QStringLiteral("视频加载失败"));
    p.setPen(QColor(255, 255, 255, 150));
    p.drawText(QRectF(area.left(), c.y() + line + scaledHeight(6), area.width(), line),
               Qt::AlignHCenter, QStringLiteral("点击重试"));
    p.restore();
}

}  // namespace zelvora::render
