/*
 * Turns time into repaints for small animated views. A ViewAnimation keeps one position, changed
 * by its timer or by setValue, and both ways repaint the view and emit ticked. LikeIcon and
 * TypingDots read that position in paintEvent and turn it into scales and opacities through static
 * functions that hold no state. Showing and hiding the view drives the once and repeat modes,
 * while manual ones wait for forwardFromStart.
 */
#include "ui/painters/animated_views.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/curves.h"
#include "ui/icons/icon_set.h"
#include "ui/painters/shape_painters.h"
#include "ui/tokens.h"

namespace zelvora::ui {
namespace {

double wrap01(double v) {
    double r = std::fmod(v, 1.0);
    // fmod keeps the sign of its input, so a negative remainder is moved up by one: -0.3 gives
    // 0.7.
    if (r < 0) r += 1.0;
    return r;
}

}  // namespace

ViewAnimation::ViewAnimation(QWidget* view, int durationMs, Mode mode)
    : QObject(view), view_(view), mode_(mode) {
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    anim_.setDuration(durationMs);
    anim_.setLoopCount(mode == Mode::repeat ? -1 : 1);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        value_ = v.toDouble();
        if (view_) view_->update();
        Q_EMIT ticked(value_);
    });
    if (mode_ != Mode::manual) view->installEventFilter(this);
}

// setValue(0) resets the position at once and tells listeners; start then begins a new run even if
// one was under way.
void ViewAnimation::forwardFromStart() {
    anim_.stop();
    setValue(0);
    anim_.start();
}

void ViewAnimation::setValue(double v) {
    // A run still going would overwrite the value on its next tick.
    anim_.stop();
    value_ = v;
    if (view_) view_->update();
    Q_EMIT ticked(value_);
}

bool ViewAnimation::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        if (event->type() == QEvent::Show) {
            // started_ keeps a second showing from playing the entrance again.
            if (mode_ == Mode::once && !started_) {
                started_ = true;
                anim_.start();
            } else if (mode_ == Mode::repeat) {
                // A paused cycle goes on from where hiding left it; a stopped one begins at 0.
                if (anim_.state() == QAbstractAnimation::Paused)
                    anim_.resume();
                else if (anim_.state() == QAbstractAnimation::Stopped)
                    anim_.start();
            }
        } else if (event->type() == QEvent::Hide) {
            // Nothing ticks for a view that is not shown.
            if (anim_.state() == QAbstractAnimation::Running) anim_.pause();
        }
    }
    return QObject::eventFilter(watched, event);
}

double EntranceAnimation::at(double begin, double end, const QEasingCurve& curve) const {
    return intervalValue(value(), begin, end, curve);
}

LikeIcon::LikeIcon(bool isLiked, double size, QWidget* parent)
    : QWidget(parent),
      liked_(isLiked),
      size_(size),
      heart_(this, kHeartMs, ViewAnimation::Mode::manual),
      burst_(this, kBurstMs, ViewAnimation::Mode::manual) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // At rest both animations are at their ends: the heart at its size, no ring.
    heart_.setValue(1);
    burst_.setValue(1);
    setFixedSize(sizeHint());
}

QSize LikeIcon::sizeHint() const {
    // Leaves room for the ring around the heart: size 14 gives 33.6, rounded up to 34.
    const int box = qCeil(size_ * 2.4);
    return QSize(box, box);
}

void LikeIcon::setLiked(bool liked) {
    // Compared before liked_ is overwritten, so setting true twice bursts only once.
    const bool turnedOn = liked && !liked_;
    liked_ = liked;
    if (turnedOn) {
        ++bursts_;
        heart_.forwardFromStart();
        burst_.forwardFromStart();
    }
    update();
}

bool LikeIcon::isPlaying() const {
    return heart_.isRunning() || burst_.isRunning();
}

double LikeIcon::heartScaleAt(double t) {
    t = std::clamp(t, 0.0, 1.0);
    // Of the 300 ms, the heart shrinks to 0.75 by 60 ms, swells to 1.3 by 180 ms and then settles
    // at 1. lerp does not clamp, so a curve that overshoots carries the scale past these marks.
    if (t <= 0.2) return std::lerp(1.0, 0.75, intervalValue(t, 0, 0.2, easeIn()));
    if (t <= 0.6) return std::lerp(0.75, 1.3, intervalValue(t, 0.2, 0.6, easeOutBack()));
    return std::lerp(1.3, 1.0, intervalValue(t, 0.6, 1.0, elasticOut(0.4)));
}

double LikeIcon::ringProgressAt(double t) {
    return easeOutCubic().valueForProgress(std::clamp(t, 0.0, 1.0));
}

double LikeIcon::ringOpacityAt(double t) {
    return 1.0 - intervalValue(t, 0.4, 1.0, easeOut());
}

void LikeIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF box(rect());
    // The burst is laid out for the default size; other sizes scale it.
    p.save();
    // Moves the origin to the centre, scales, then steps back half a design box, so ring and heart
    // share a centre at any size; size 28 scales by 2.
    p.translate(box.center());
    p.scale(size_ / kDefaultSize, size_ / kDefaultSize);
    const double designBox = kDefaultSize * 2.4;
    p.translate(-designBox / 2, -designBox / 2);
    LikeBurstPainter burst;
    burst.progress = ringProgressAt(burst_.value());
    burst.opacity = ringOpacityAt(burst_.value());
    burst.color = AppPalette::primaryBlue();
    burst.paint(p, QSizeF(designBox, designBox));
    p.restore();
    const double s = size_ * heartScaleAt(heart_.value());
    const QRectF glyphBox(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    if (liked_)
        paintIcon(p, glyphBox, glyph::heartFill, AppPalette::primaryBlue());
    else
        paintIcon(p, glyphBox, glyph::heart, QColor(0x99, 0x97, 0xA5));
}

TypingDots::TypingDots(QWidget* parent)
    : QWidget(parent), anim_(this, kCycleMs, ViewAnimation::Mode::repeat) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("输入中"));
    resize(sizeHint());
}

QSize TypingDots::sizeHint() const {
    // Each dot has a margin on both sides: 3 * (6 + 2 * 1.5) = 27 wide before scaling.
    return QSize(qCeil(3 * (scaledWidth(6) + 2 * scaledWidth(1.5))), qCeil(scaledWidth(6)));
}

TypingDots::Dot TypingDots::dotAt(double t, int index) {
    // Each dot runs 0.15 of a cycle, 210 ms, behind the one before. wrap01 keeps the phase in the
    // half wave where sin is not negative: at t = 0 dot 2 has phase 0.7, sin about 0.81, opacity
    // 0.87 and scale 0.92.
    const double s = std::clamp(std::sin(wrap01(t - 0.15 * index) * std::numbers::pi), 0.0, 1.0);
    return Dot{0.3 + 0.7 * s, 0.6 + 0.4 * s};
}

void TypingDots::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double dot = scaledWidth(6);
    const double margin = scaledWidth(1.5);
    const double cy = height() / 2.0;
    for (int i = 0; i < 3; ++i) {
        const Dot d = dotAt(anim_.value(), i);
        QColor c = AppPalette::primaryBlue();
        c.setAlphaF(float(d.opacity));
        p.setBrush(c);
        const double cx = margin + i * (dot + 2 * margin) + dot / 2;
        const double r = dot / 2 * d.scale;
        p.drawEllipse(QPointF(cx, cy), r, r);
    }
}

}  // namespace zelvora::ui
