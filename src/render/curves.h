#pragma once

#include <QEasingCurve>

namespace zelvora::render {

// The animation curves of the bubbles and small views.
[[nodiscard]] QEasingCurve cubicCurve(double x1, double y1, double x2, double y2);
[[nodiscard]] QEasingCurve easeOutCubic();  // (0.215, 0.61, 0.355, 1.0)
[[nodiscard]] QEasingCurve easeOutBack();   // (0.175, 0.885, 0.32, 1.275)
[[nodiscard]] QEasingCurve easeInCurve();   // (0.42, 0, 1, 1)
[[nodiscard]] QEasingCurve easeOutCurve();  // (0, 0, 0.58, 1)
// Elastic out with period 0.4: 2^(-10t) · sin((t − 0.1) · 2π / 0.4) + 1.
[[nodiscard]] QEasingCurve elasticOut();
[[nodiscard]] double elasticOutValue(double t);

[[nodiscard]] inline double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

}  // namespace zelvora::render
