/*
 * Draws the chat list's icons as stroked paths and keeps the finished pictures for reuse. A
 * request comes in through paintListGlyph, directly or through the function listGlyphPainter
 * returns; a cache hit is drawn at once, and a miss goes to strokeGlyph, which builds the path and
 * strokes it into a new pixmap. The cache is a single static, and like other pixmap work it
 * belongs on the GUI thread.
 */
#include "conversations/list_glyphs.h"

#include <QCache>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

#include "ui/painters/stroke_glyph.h"
#include "ui/widgets/pull_to_refresh_list.h"

namespace zelvora::conversations {
namespace {

// Each moveTo starts a separate stroke, so the parts of the pin are not joined by stray lines.
QPainterPath pinPath() {
    QPainterPath path;
    path.moveTo(9, 3);
    path.lineTo(15, 3);
    path.moveTo(10, 3);
    path.lineTo(10, 9);
    path.lineTo(6.5, 13.5);
    path.lineTo(17.5, 13.5);
    path.lineTo(14, 9);
    path.lineTo(14, 3);
    path.moveTo(12, 13.5);
    path.lineTo(12, 21);
    return path;
}

QPainterPath bellPath() {
    QPainterPath path;
    path.moveTo(6, 17);
    path.lineTo(6, 11);
    path.cubicTo(6, 7.2, 8.7, 4.5, 12, 4.5);
    path.cubicTo(15.3, 4.5, 18, 7.2, 18, 11);
    path.lineTo(18, 17);
    path.lineTo(19.5, 18.5);
    path.lineTo(4.5, 18.5);
    path.closeSubpath();
    path.moveTo(10, 21);
    path.lineTo(14, 21);
    return path;
}

QPainterPath slash() {
    QPainterPath path;
    path.moveTo(4, 4);
    path.lineTo(20, 20);
    return path;
}

}  // namespace

void strokeGlyph(QPainter& p, const QRectF& box, ListGlyph glyph, const QColor& colour);

void paintListGlyph(QPainter& p, const QRectF& box, ListGlyph glyph, const QColor& colour) {
    // Stroked once per glyph, size, colour and pixel ratio, then drawn as a picture.
    static QCache<QString, QPixmap> cache(200);
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // The key holds what changes the pixels. The position is left out, so equal glyphs at
    // different places share one picture.
    const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                            .arg(int(glyph))
                            .arg(box.width())
                            .arg(box.height())
                            .arg(colour.rgba())
                            .arg(dpr);
    if (const QPixmap* hit = cache.object(key)) {
        p.drawPixmap(box.topLeft(), *hit);
        return;
    }
    // A box 21.6 wide at ratio 2 needs 43.2 and gets 43 device pixels. The lower bound of 1 by 1
    // keeps an empty box from making a null pixmap, which cannot be painted on.
    QPixmap pm((box.size() * dpr).toSize().expandedTo(QSize(1, 1)));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the pixmap is copied and drawn.
        QPainter painter(&pm);
        strokeGlyph(painter, QRectF(QPointF(0, 0), box.size()), glyph, colour);
    }
    // The cache owns the inserted copy and may delete it, so the local pixmap is the one drawn.
    // Each entry has the default cost of 1, which makes the limit 200 pictures.
    cache.insert(key, new QPixmap(pm));
    p.drawPixmap(box.topLeft(), pm);
}

void strokeGlyph(QPainter& p, const QRectF& box, ListGlyph glyph, const QColor& colour) {
    QPainterPath path;
    switch (glyph) {
        case ListGlyph::pin:
            ui::strokeGridPath(p, box, pinPath(), colour);
            return;
        case ListGlyph::unpin:
            ui::strokeGridPath(p, box, pinPath(), colour);
            ui::strokeGridPath(p, box, slash(), colour);
            return;
        case ListGlyph::bell:
            ui::strokeGridPath(p, box, bellPath(), colour);
            return;
        case ListGlyph::bellSlash:
            ui::strokeGridPath(p, box, bellPath(), colour);
            ui::strokeGridPath(p, box, slash(), colour);
            return;
        case ListGlyph::trash:
            path.moveTo(4, 6.5);
            path.lineTo(20, 6.5);
            path.moveTo(9.5, 6.5);
            path.lineTo(9.5, 4);
            path.lineTo(14.5, 4);
            path.lineTo(14.5, 6.5);
            path.moveTo(6, 6.5);
            path.lineTo(7, 20);
            path.lineTo(17, 20);
            path.lineTo(18, 6.5);
            path.moveTo(10, 10);
            path.lineTo(10, 16.5);
            path.moveTo(14, 10);
            path.lineTo(14, 16.5);
            ui::strokeGridPath(p, box, path, colour);
            return;
        case ListGlyph::search:
            path.addEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
            // The handle starts 4.8 right of and below the centre, about 6.8 away, just outside
            // the lens of radius 6.5.
            path.moveTo(15.3, 15.3);
            path.lineTo(20.5, 20.5);
            ui::strokeGridPath(p, box, path, colour, 2.0);
            return;
        case ListGlyph::plus:
            path.addEllipse(QPointF(12, 12), 9.5, 9.5);
            path.moveTo(12, 7.5);
            path.lineTo(12, 16.5);
            path.moveTo(7.5, 12);
            path.lineTo(16.5, 12);
            ui::strokeGridPath(p, box, path, colour, 1.8);
            return;
        case ListGlyph::arrowDown:
            path.moveTo(12, 4);
            path.lineTo(12, 20);
            path.moveTo(6, 14);
            path.lineTo(12, 20);
            path.lineTo(18, 14);
            ui::strokeGridPath(p, box, path, colour, 2.0);
            return;
        case ListGlyph::refresh:
            // Starts at 60 degrees and sweeps 300 counter-clockwise to 360, leaving a gap at the
            // upper right for the arrowhead. arcMoveTo avoids a line from the path's origin.
            path.arcMoveTo(QRectF(4, 4, 16, 16), 60);
            path.arcTo(QRectF(4, 4, 16, 16), 60, 300);
            path.moveTo(18.5, 3.5);
            path.lineTo(16, 7.1);
            path.lineTo(20.3, 8.2);
            ui::strokeGridPath(p, box, path, colour, 2.0);
            return;
    }
}

void paintActivityIndicator(QPainter& p, const QPointF& centre, double radius, double phase,
                            const QColor& colour) {
    // The ui:: qualifier is needed: without it the call would find this function and recurse.
    ui::paintActivityIndicator(p, centre, radius, phase, colour);
}

std::function<void(QPainter&, const QRectF&, const QColor&)> listGlyphPainter(ListGlyph glyph) {
    // glyph is captured by value so that the painter can outlive this call.
    return [glyph](QPainter& p, const QRectF& box, const QColor& colour) {
        paintListGlyph(p, box, glyph, colour);
    };
}

}  // namespace zelvora::conversations
