#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

namespace zelvora::ui {

// A controller that runs from 0 to 1 over its duration, either once when its
// view is first shown (an entrance) or over and over while its view is shown
// (a repeating animation); hidden views never tick. Its view repaints on
// every tick.
class ViewAnimation : public QObject {
    Q_OBJECT
public:
    enum class Mode { once, repeat, manual };
    ViewAnimation(QWidget* view, int durationMs, Mode mode);

    double value() const { return value_; }
    bool isRunning() const { return anim_.state() == QAbstractAnimation::Running; }
    int durationMs() const { return anim_.duration(); }
    // Runs forward from 0 (manual controllers).
    void forwardFromStart();
    // Sets the value without running (tests and benchmarks drive frames).
    void setValue(double v);

Q_SIGNALS:
    void ticked(double value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* view_;
    Mode mode_;
    QVariantAnimation anim_;
    double value_ = 0;
    bool started_ = false;
};

// The shared entrance animation: runs once when its view is first shown.
// Curve values of its intervals give each view's movements (the toast, the
// banner, the contact card page, the user home page's action bar).
class EntranceAnimation : public ViewAnimation {
    Q_OBJECT
public:
    EntranceAnimation(QWidget* view, int durationMs)
        : ViewAnimation(view, durationMs, Mode::once) {}
    // `curve` over the part [begin, end] of the run.
    [[nodiscard]] double at(double begin, double end, const QEasingCurve& curve) const;
};

// Durations of the entrances.
inline constexpr int kToastEntranceMs = 300;
inline constexpr int kBannerEntranceMs = 350;
inline constexpr int kContactCardEntranceMs = 800;
inline constexpr int kActionBarEntranceMs = 500;

// The heart of a moment item: bursts into a ring of dots when it turns from
// not liked to liked. Any other change (and a heart liked when first shown)
// only shows the new glyph.
class LikeIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr double kDefaultSize = 14;
    static constexpr int kHeartMs = 300;
    static constexpr int kBurstMs = 450;

    explicit LikeIcon(bool isLiked, double size = kDefaultSize, QWidget* parent = nullptr);
    bool isLiked() const { return liked_; }
    void setLiked(bool liked);
    int burstsPlayed() const { return bursts_; }
    bool isPlaying() const;

    // The three animations at their controllers' positions (0..1).
    [[nodiscard]] static double heartScaleAt(double t);
    [[nodiscard]] static double ringProgressAt(double t);
    [[nodiscard]] static double ringOpacityAt(double t);

    // The controllers' positions; both rest at 1 (nothing left to draw).
    double heartProgress() const { return heart_.value(); }
    double burstProgress() const { return burst_.value(); }
    ViewAnimation& heartController() { return heart_; }
    ViewAnimation& burstController() { return burst_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool liked_;
    double size_;
    int bursts_ = 0;
    ViewAnimation heart_;
    ViewAnimation burst_;
};

// Three dots pulsing one after another after "输入中" while the peer types.
class TypingDots : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCycleMs = 1400;
    explicit TypingDots(QWidget* parent = nullptr);
    QSize sizeHint() const override;

    struct Dot {
        double opacity;
        double scale;
    };
    // Dot `index` (0..2) at cycle position `t` (0 <= t < 1).
    [[nodiscard]] static Dot dotAt(double t, int index);
    // Where the cycle stands; it runs only while the dots are shown.
    double phase() const { return anim_.value(); }
    ViewAnimation& controller() { return anim_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    ViewAnimation anim_;
};

}  // namespace zelvora::ui
