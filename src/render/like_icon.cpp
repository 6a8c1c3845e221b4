/*
 * Draws a heart that dips, swells and settles when it becomes liked, while eight dots fly out
 * around it. For this setLiked restarts two clocks together, one for the heart and one for the
 * dots; their ticks store the positions, and paintEvent turns these into sizes and opacity through
 * the static curve functions. Both positions rest at 1, where the heart has its normal size and
 * the dots have faded out.
 */
#include "render/like_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/curves.h"
#include "render/render_metrics.h"

namespace zelvora::render {

namespace {
QPainterPath heartPath(double s) {
    // A heart in a box of s × s centred on the origin.
    QPainterPath path;
    // From the lower tip up the left side to the notch, then down the right side with the same
    // numbers mirrored. For s = 20 the tip lies at y = 7.6 and the notch at y = -4.4.
    path.moveTo(0, s * 0.38);
    path.cubicTo(-s * 0.55, s * 0.02, -s * 0.5, -s * 0.42, -s * 0.22, -s * 0.42);
    path.cubicTo(-s * 0.08, -s * 0.42, 0, -s * 0.32, 0, -s * 0.22);
    path.cubicTo(0, -s * 0.32, s * 0.08, -s * 0.42, s * 0.22, -s * 0.42);
    path.cubicTo(s * 0.5, -s * 0.42, s * 0.55, s * 0.02, 0, s * 0.38);
    path.closeSubpath();
    return path;
}
}  // namespace

LikeIcon::LikeIcon(bool isLiked, double size, QWidget* parent)
    : QWidget(parent), liked_(isLiked), size_(size) {
    // Mouse events pass to what lies beneath, so the icon only shows the state and never changes
    // it on a press.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    heart_.setStartValue(0.0);
    heart_.setEndValue(1.0);
    heart_.setDuration(kHeartMs);
    burst_.setStartValue(0.0);
    burst_.setEndValue(1.0);
    burst_.setDuration(kBurstMs);
    connect(&heart_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        heartT_ = v.toDouble();
        update();
    });
    connect(&burst_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double before = burstT_;
        burstT_ = v.toDouble();
        // The ring repaints only when what it draws changed.
        if (ringProgressAt(before) != ringProgressAt(burstT_) ||
            ringOpacityAt(before) != ringOpacityAt(burstT_))
            update();
    });
    setFixedSize(sizeHint());
}

QSize LikeIcon::sizeHint() const {
    // The box must hold the dots at their farthest. For a size of 20 it is 48 wide, so 24 each
    // way, and the dots reach 22 plus a radius of 1.25.
    const int box = qCeil(size_ * 2.4);
    return QSize(box, box);
}

void LikeIcon::setLiked(bool liked) {
    // Worked out before liked_ is overwritten, as it needs the old value.
    const bool play = !liked_ && liked;
    liked_ = liked;
    if (play) {
        ++bursts_;
        heart_.stop();
        burst_.stop();
        heartT_ = burstT_ = 0;
        heart_.start();
        burst_.start();
    }
    update();
}

// Shrinks to 0.75 in the first fifth, grows to 1.3 by 0.6, then springs back to 1. Each part maps
// its stretch of t to 0..1: t = 0.4 gives (0.4 - 0.2) / 0.4 = 0.5. The back curve overshoots, so
// the heart briefly passes 1.3.
double LikeIcon::heartScaleAt(double t) {
    t = std::clamp(t, 0.0, 1.0);
    if (t <= 0.2) return lerp(1.0, 0.75, easeInCurve().valueForProgress(t / 0.2));
    if (t <= 0.6) return lerp(0.75, 1.3, easeOutBack().valueForProgress((t - 0.2) / 0.4));
    return lerp(1.3, 1.0, elasticOutValue((t - 0.6) / 0.4));
}

double LikeIcon::ringProgressAt(double t) {
    return easeOutCubic().valueForProgress(std::clamp(t, 0.0, 1.0));
}

double LikeIcon::ringOpacityAt(double t) {
    // The dots stay opaque for the first 40 % and fade over the rest: t = 0.7 gives 0.5 here.
    const double local = std::clamp((t - 0.4) / 0.6, 0.0, 1.0);
    return lerp(1.0, 0.0, easeOutCurve().valueForProgress(local));
}

void LikeIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);

    const double progress = ringProgressAt(burstT_);
    const double opacity = ringOpacityAt(burstT_);
    if (opacity > 0.01 && progress > 0.01) {
        p.setPen(Qt::NoPen);
        for (int j = 0; j < 8; ++j) {
            // The first dot goes straight up, at -90 degrees because y grows downwards; the third,
            // j = 2, goes right at 0 degrees.
            const double angle = (j * 45.0 - 90.0) * std::numbers::pi / 180.0;
            const double distance = size_ * 1.1 * progress;
            const double radius = (1 - 0.5 * progress) * 2.5;
            QColor c = j % 2 == 0 ? accentBlue() : QColor(0x58, 0xA6, 0xFF);
            c.setAlphaF(static_cast<float>(opacity));
            p.setBrush(c);
            p.drawEllipse(centre + QPointF(std::cos(angle), std::sin(angle)) * distance, radius,
                          radius);
        }
    }

    // Moved and scaled only after the dots are drawn, so the heart's scale does not affect them.
    p.translate(centre);
    const double scale = heartScaleAt(heartT_);
    p.scale(scale, scale);
    const QPainterPath heart = heartPath(size_);
    if (liked_) {
        p.setPen(Qt::NoPen);
        p.setBrush(accentBlue());
    } else {
        p.setPen(QPen(QColor(0x99, 0x97, 0xA5), std::max(1.0, size_ / 10)));
        p.setBrush(Qt::NoBrush);
    }
    p.drawPath(heart);
}

}  // namespace zelvora::render
