/*
 * Slides a child widget to the left under a mouse drag, runs a callback on a release that went far
 * or fast enough, and lets the child glide back. The event filter turns the child's mouse events
 * into dragUpdate() and dragEnd(), which change the offset. place() and paintEvent() both read
 * shownOffset(), so the child and the reply icon move together during the drag and the return.
 */
#include "render/swipe_to_reply.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "platform/haptics.h"
#include "render/render_metrics.h"
#include "ui/curves.h"
#include "ui/tokens.h"

namespace zelvora::render {

namespace {
// Counts from the first call and ignores changes of the system clock, so only the difference of
// two readings has a meaning.
qint64 monotonicMs() {
    static QElapsedTimer timer;
    if (!timer.isValid()) timer.start();
    return timer.elapsed();
}
}  // namespace

SwipeToReply::SwipeToReply(QWidget* child, std::function<void()> onSwipe, bool enabled,
                           QWidget* parent)
    : QWidget(parent), child_(child), onSwipe_(std::move(onSwipe)), enabled_(enabled) {
    if (child_) {
        child_->setParent(this);
        // Only an enabled wrapper listens to the child's drags.
        if (enabled_) child_->installEventFilter(this);
    }
    returnAnim_.setDuration(kReturnMs);
    returnAnim_.setEasingCurve(ui::easeOutCubic());
    connect(&returnAnim_, &QVariantAnimation::valueChanged, this, [this] { place(); });
    // When this arrives the animation no longer runs, so place() reads dragOffset_, which
    // dragEnd() has set to 0, and the child ends exactly at rest.
    connect(&returnAnim_, &QVariantAnimation::finished, this, [this] { place(); });
}

QSize SwipeToReply::sizeHint() const {
    return child_ ? child_->sizeHint() : QSize();
}

QSize SwipeToReply::minimumSizeHint() const {
    return child_ ? child_->minimumSizeHint() : QSize();
}

double SwipeToReply::shownOffset() const {
    return returning() ? returnAnim_.currentValue().toDouble() : dragOffset_;
}

void SwipeToReply::dragUpdate(double delta) {
    if (!enabled_ || returning()) return;
    // A move to the right from rest is dropped, so the child does not start out to the right.
    if (delta > 0 && dragOffset_ >= 0) return;
    // The new sum is damped on each call: from 0, a delta of -20 gives about -34.9. The cap of 144
    // limits the offset to about -124.5, still beyond the 96 that arms.
    const double m = std::clamp(std::abs(dragOffset_ + delta), 0.0, kMaxDrag);
    dragOffset_ = -kMaxDrag * (1 - std::exp(-2 * m / kMaxDrag));
    if (dragOffset_ == 0) dragOffset_ = 0;  // no negative zero
    // Stays armed until the release, even if the drag goes back, so the haptic tap comes once per
    // drag.
    if (!armed_ && std::abs(dragOffset_) >= kArmAt) {
        armed_ = true;
        Haptics::current().lightImpact();
    }
    place();
}

void SwipeToReply::dragEnd(double velocity) {
    if (!enabled_) return;
    // At a width of 300 the threshold is 66, so the offset must exceed 33; for wide widgets it
    // stops at 96, which asks for 48. A leftward fling has a negative velocity, hence the "less
    // than".
    const double threshold = std::min(width() * 0.22, kArmAt);
    if ((armed_ || velocity < kFlingVelocity) && std::abs(dragOffset_) > threshold * 0.5 &&
        onSwipe_)
        onSwipe_();
    armed_ = false;
    returnAnim_.stop();
    // The start value must be taken before dragOffset_ is cleared, or the child would jump to rest
    // instead of gliding.
    returnAnim_.setStartValue(dragOffset_);
    returnAnim_.setEndValue(0.0);
    dragOffset_ = 0;
    returnAnim_.start();
    place();
}

void SwipeToReply::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    place();
}

void SwipeToReply::place() {
    if (!child_) return;
    child_->setGeometry(QRect(qRound(shownOffset()), 0, width(), height()));
    update();
}

bool SwipeToReply::eventFilter(QObject* watched, QEvent* event) {
    if (watched != child_ || !enabled_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::LeftButton) {
                pressed_ = true;
                dragging_ = false;
                // Global positions, because the child moves during the drag and its local
                // coordinates move with it.
                pressPos_ = lastPos_ = me->globalPosition();
                lastMs_ = monotonicMs();
                velocity_ = 0;
            }
            break;
        }
        case QEvent::MouseMove: {
            if (!pressed_) break;
            auto* me = static_cast<QMouseEvent*>(event);
            const QPointF pos = me->globalPosition();
            if (!dragging_) {
                // A move of (-10, 4) starts a swipe; (-10, 12) does not, and the event goes on to
                // the child.
                const QPointF moved = pos - pressPos_;
                // A drag that is mostly horizontal becomes a swipe.
                if (std::abs(moved.x()) < 8 || std::abs(moved.x()) < std::abs(moved.y())) break;
                dragging_ = true;
            }
            const qint64 now = monotonicMs();
            // lastPos_ is still the press point when the drag starts, so the first step covers the
            // whole way since the press.
            const double dx = pos.x() - lastPos_.x();
            // Speed of the last step in pixels per second: -12 in 10 ms gives -1200. Two events in
            // one millisecond keep the earlier speed and avoid dividing by zero.
            if (now > lastMs_) velocity_ = dx * 1000.0 / static_cast<double>(now - lastMs_);
            lastPos_ = pos;
            lastMs_ = now;
            dragUpdate(dx);
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (pressed_ && dragging_) {
                pressed_ = dragging_ = false;
                dragEnd(velocity_);
                return true;
            }
            pressed_ = false;
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void SwipeToReply::paintEvent(QPaintEvent*) {
    const double value = shownOffset();
    if (value >= 0) return;
    // At an offset of -48 progress is 0.5, which gives half opacity and a scale of 0.75. The outer
    // ring appears beyond 76.8.
    const double progress = std::clamp(std::abs(value) / kArmAt, 0.0, 1.0);
    // The reply icon sits in the room the child leaves on the right.
    const double d = scaledWidth(32);
    const QPointF centre(width() - scaledWidth(8) - d / 2, height() / 2.0);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(progress);
    p.translate(centre);
    const double scale = 0.5 + 0.5 * progress;
    p.scale(scale, scale);
    if (progress > 0.8) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, qRound(255 * 0.03)));
        p.drawEllipse(QPointF(0, 0), d / 2 + 2.5, d / 2 + 2.5);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(accentBlue(), 0.12));
    p.drawEllipse(QPointF(0, 0), d / 2, d / 2);
    // Reply glyph: an arrow bending back to the left.
    const double g = scaledWidth(16);
    QPainterPath arrow;
    arrow.moveTo(g * 0.45, g * 0.3);
    arrow.cubicTo(g * 0.45, -g * 0.15, g * 0.1, -g * 0.15, -g * 0.35, -g * 0.15);
    arrow.moveTo(-g * 0.1, -g * 0.4);
    arrow.lineTo(-g * 0.35, -g * 0.15);
    arrow.lineTo(-g * 0.1, g * 0.1);
    p.setPen(QPen(accentBlue(), std::max(1.5, g / 9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arrow);
}

}  // namespace zelvora::render
