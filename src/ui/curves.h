#pragma once

#include <QEasingCurve>

namespace zelvora::ui {

// The animation curves the design names, as Qt easing curves.
// Ease-out-cubic (0.215, 0.61, 0.355, 1.0).
[[nodiscard]] QEasingCurve easeOutCubic();
// Ease-out-back (0.175, 0.885, 0.32, 1.275): overshoots, then settles.
[[nodiscard]] QEasingCurve easeOutBack();
// Ease-out (0, 0, 0.58, 1), ease-in (0.42, 0, 1, 1), ease-in-out (0.42, 0, 0.58, 1).
[[nodiscard]] QEasingCurve easeOut();
[[nodiscard]] QEasingCurve easeIn();
[[nodiscard]] QEasingCurve easeInOut();
// Elastic-out with the given period (amplitude 1).
[[nodiscard]] QEasingCurve elasticOut(double period);
// A cubic Bézier easing through (x1, y1) and (x2, y2).
[[nodiscard]] QEasingCurve cubicBezier(double x1, double y1, double x2, double y2);

// `curve` applied to the part of `t` (0..1) that lies in [begin, end]: 0
// before it, 1 after it.
[[nodiscard]] double intervalValue(double t, double begin, double end, const QEasingCurve& curve);

}  // namespace zelvora::ui
