/*
 * Animates three dots from one shared phase: an endless animation feeds setPhase(), which
 * repaints, and paintEvent() asks dotAt() for each dot's opacity and scale.
 */
#include "render/typing_dots.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/render_metrics.h"
#include "ui/tokens.h"

namespace zelvora::render {

namespace {
double dotSize() {
    return scaledWidth(6);
}
double dotGap() {
    return scaledWidth(1.5);
}
}  // namespace

TypingDots::TypingDots(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("输入中"));
    cycle_.setStartValue(0.0);
    cycle_.setEndValue(1.0);
    cycle_.setDuration(kCycleMs);
    cycle_.setLoopCount(-1);
    connect(&cycle_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setPhase(v.toDouble()); });
    cycle_.start();
}

TypingDots::Dot TypingDots::dotAt(double t, int i) {
    // Each dot lags the one before by 0.15 of a cycle, 210 ms. At t = 0, dot 2 gets -0.3, since
    // fmod keeps the sign; adding 1 gives 0.7, a scale of about 0.92.
    double phase = std::fmod(t - 0.15 * i, 1.0);
    if (phase < 0) phase += 1.0;
    const double v = std::clamp(std::sin(phase * std::numbers::pi), 0.0, 1.0);
    return {0.3 + 0.7 * v, 0.6 + 0.4 * v};
}

void TypingDots::setPhase(double t) {
    t_ = t;
    update();
}

QSize TypingDots::sizeHint() const {
    return QSize(qCeil(3 * (dotSize() + 2 * dotGap())), qCeil(dotSize()));
}

void TypingDots::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double d = dotSize();
    const double cy = height() / 2.0;
    for (int i = 0; i < 3; ++i) {
        const Dot dot = dotAt(t_, i);
        // Every dot has a gap on both sides, matching sizeHint(). Centres stay fixed while the
        // radius pulses.
        const double cx = dotGap() + d / 2 + i * (d + 2 * dotGap());
        p.setOpacity(dot.opacity);
        p.setBrush(accentBlue());
        const double r = d / 2 * dot.scale;
        p.drawEllipse(QPointF(cx, cy), r, r);
    }
}

}  // namespace zelvora::render
