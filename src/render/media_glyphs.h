#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;
class QVariantAnimation;
class QWidget;

namespace zelvora::render {

// Makes `spin` turn once a second, forever, repainting `owner` at each step
// (start and stop it as loading starts and ends); its value is the angle for
// paintProgressRing.
void setUpSpinner(QVariantAnimation& spin, QWidget* owner);

// The glyphs of pictures and videos, drawn with the painter at any size:
// each fits its box, centred.

// A landscape picture (a frame with a hill and a sun).
void paintPictureGlyph(QPainter& p, const QRectF& box, const QColor& colour);
// The same frame torn across: a picture that cannot be shown.
void paintBrokenPictureGlyph(QPainter& p, const QRectF& box, const QColor& colour);
// A video camera.
void paintVideoGlyph(QPainter& p, const QRectF& box, const QColor& colour);
// A solid play triangle.
void paintPlayTriangle(QPainter& p, const QRectF& box, const QColor& colour);
// A play triangle on a dark disc (`diameter` across), centred on `centre`.
void paintPlayBadge(QPainter& p, QPointF centre, double diameter, const QColor& disc,
                    const QColor& triangle);
// A circled play symbol (an outline ring around the triangle).
void paintCircledPlay(QPainter& p, const QRectF& box, const QColor& colour);
// A progress ring of `fraction` (0..1) over its track; a fraction below 0
// draws the three-quarter arc of a busy spinner turned by `angle` degrees.
void paintProgressRing(QPainter& p, const QRectF& box, double fraction, double stroke,
                       const QColor& track, const QColor& ring, double angle = 0);

// The failure view of a video: a circled play symbol over "视频加载失败"
// and, below, "点击重试", centred in `area`, white on dark.
void paintVideoFailure(QPainter& p, const QRectF& area);

}  // namespace zelvora::render
