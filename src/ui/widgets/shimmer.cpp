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
    return double(Clock::current().nowMs() % kPeriodMs) / kPeriodMs;
}

bool ShimmerWidget::running() const {
    return frame_->isActive();
}

bool ShimmerWidget::dark() const {
    return paletteOf(this).isDark();
}

void ShimmerWidget::setShimmerColours(const QColor& base, const QColor& highlight) {
    base_ = base;
    highlight_ = highlight;
    update();
}

QBrush ShimmerWidget::shimmerBrush() const {
    // A band half the width wide sweeps once across, left to right.
    const double w = std::max(1, width());
    const double x = -w * 0.5 + phase() * w * 1.5;
    QLinearGradient g(x - w * 0.25, 0, x + w * 0.25, 0);
    const bool d = dark();
    const QColor base = base_.isValid() ? base_ : baseColour(d);
    const QColor highlight = highlight_.isValid() ? highlight_ : highlightColour(d);
    g.setColorAt(0, base);
    g.setColorAt(0.5, highlight);
    g.setColorAt(1, base);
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
