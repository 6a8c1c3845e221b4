/*
 * Builds the easing curves as one-segment cubic Béziers from (0, 0) to (1, 1), plus an elastic
 * curve that Qt evaluates through a plain function pointer.
 */
#include "render/curves.h"

#include <QPointF>
#include <cmath>
#include <numbers>

namespace zelvora::render {

QEasingCurve cubicCurve(double x1, double y1, double x2, double y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1.0, 1.0));
    return curve;
}

QEasingCurve easeOutCubic() {
    return cubicCurve(0.215, 0.61, 0.355, 1.0);
}
QEasingCurve easeOutBack() {
    return cubicCurve(0.175, 0.885, 0.32, 1.275);
}
QEasingCurve easeInCurve() {
    return cubicCurve(0.42, 0, 1, 1);
}
QEasingCurve easeOutCurve() {
    return cubicCurve(0, 0, 0.58, 1);
}

// The ends are pinned because the formula itself gives about 1.001 at t = 1. In between it
// overshoots: t = 0.2 gives 2^-2 · sin(π/2) + 1 = 1.25.
double elasticOutValue(double t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    constexpr double period = 0.4;
    constexpr double s = period / 4.0;
    return std::pow(2.0, -10 * t) * std::sin((t - s) * (std::numbers::pi * 2.0) / period) + 1.0;
}

namespace {
qreal elasticOutFn(qreal t) {
    return elasticOutValue(t);
}
}  // namespace

QEasingCurve elasticOut() {
    QEasingCurve curve;
    curve.setCustomType(&elasticOutFn);
    return curve;
}

}  // namespace zelvora::render
