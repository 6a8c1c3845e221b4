/*
 * Builds the named easing curves and applies a curve to a slice of an animation's progress. Fixed
 * curves are built once and returned as copies.
 */
#include "ui/curves.h"

#include <QPointF>
#include <algorithm>

namespace zelvora::ui {

// The spline starts at (0, 0) implicitly; the last point closes it at (1, 1).
QEasingCurve cubicBezier(double x1, double y1, double x2, double y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

QEasingCurve easeOutCubic() {
    static const QEasingCurve c = cubicBezier(0.215, 0.61, 0.355, 1.0);
    return c;
}
QEasingCurve easeOutBack() {
    static const QEasingCurve c = cubicBezier(0.175, 0.885, 0.32, 1.275);
    return c;
}
QEasingCurve easeOut() {
    static const QEasingCurve c = cubicBezier(0, 0, 0.58, 1);
    return c;
}
QEasingCurve easeIn() {
    static const QEasingCurve c = cubicBezier(0.42, 0, 1, 1);
    return c;
}
QEasingCurve easeInOut() {
    static const QEasingCurve c = cubicBezier(0.42, 0, 0.58, 1);
    return c;
}
QEasingCurve elasticOut(double period) {
    QEasingCurve c(QEasingCurve::OutElastic);
    c.setAmplitude(1.0);
    c.setPeriod(period);
    return c;
}

double intervalValue(double t, double begin, double end, const QEasingCurve& curve) {
    // An empty interval acts as a step and avoids dividing by zero: with both ends at 0.5, t 0.49
    // gives 0 and 0.5 gives 1.
    if (end <= begin) return t >= end ? 1.0 : 0.0;
    // For t 0.4 in [0.2, 0.6], local is 0.5.
    const double local = std::clamp((t - begin) / (end - begin), 0.0, 1.0);
    if (local <= 0) return 0.0;
    if (local >= 1) return 1.0;
    return curve.valueForProgress(local);
}

}  // namespace zelvora::ui
