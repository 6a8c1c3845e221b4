/*
 * Supplies a moving gradient for placeholder shapes. The timer, started on show and stopped on
 * hide, only requests repaints; the band's place comes from the clock through phase(), so late or
 * dropped frames do not slow the sweep.
 */
#include "ui/widgets/shimmer.h"

#include <QLinearGradient>
#include <QTimer>

#include "platform/clock.h"
#include "ui/tokens.h"

namespace zelvora::ui {

ShimmerWidget::ShimmerWidget(QWidget* parent) : QWidget(parent), frame_(new QTimer(this)) {
    frame_->setInterval(kFrameMs);
    connect(frame_, &QTimer::timeout, this, [this] { update(); });
}

QColor ShimmerWidget::baseColour(bool dark) {
    return dark ? QColor(0x21, 0x26, 0x30) : QColor(0xF4, 0xF4, 0xF4);
}

QColor ShimmerWidget::highlightColour(bool dark) {
    return dark ? QColor(0x16, 0x19, 0x1F) : QColor(Qt::white);
}

double ShimmerWidget::phase() const {
    // At 2250 ms the remainder is 750, which gives 0.5.
    return double(Clock::current().nowMs() % kPeriodMs) / kPeriodMs;
}

bool ShimmerWidget::running() const {
    return frame_->isActive();
}

bool ShimmerWidget::dark() const {
    return paletteOf(this).isDark();
}

QBrush ShimmerWidget::shimmerBrush() const {
    // The band enters at the left edge and leaves past the right one.
    const double w = std::max(1, width());
    // For width 200 the band's centre runs from -100 to 300 and the band is 100 wide, so it starts
    // and ends wholly outside the widget and the jump back to phase 0 is not seen.
    const double x = -w * 0.5 + phase() * w * 2.0;
    QLinearGradient g(x - w * 0.25, 0, x + w * 0.25, 0);
    const bool d = dark();
    g.setColorAt(0, baseColour(d));
    g.setColorAt(0.5, highlightColour(d));
    g.setColorAt(1, baseColour(d));
    return QBrush(g);
}

void ShimmerWidget::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    frame_->start();
}

void ShimmerWidget::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    frame_->stop();
}

}  // namespace zelvora::ui
