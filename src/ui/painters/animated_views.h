#pragma once

#include <QColor>
#include <QImage>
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

// The like glyph of a moments post with its burst. Nothing plays when first
// shown; turning `liked` on plays the burst once; anything else plays nothing.
class LikeBurstView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kBox = 33.6;
    static constexpr double kGlyph = 14;
    static constexpr int kScaleMs = 300;
    static constexpr int kBurstMs = 450;

    explicit LikeBurstView(bool liked, QWidget* parent = nullptr);
    void setLiked(bool liked);
    bool liked() const { return liked_; }

    // The animated values now.
    double glyphScale() const;
    double burstProgress() const;
    double burstOpacity() const;
    bool isPlaying() const;
    ViewAnimation& scaleController() { return scale_; }
    ViewAnimation& burstController() { return burst_; }

    // The glyph scale sequence at controller value t.
    [[nodiscard]] static double scaleAt(double t);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool liked_;
    ViewAnimation scale_;
    ViewAnimation burst_;
};

// Three rings widening around the peer's avatar while a call rings.
class CallingRipple : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 2400;
    explicit CallingRipple(QWidget* parent = nullptr);

    struct Ring {
        double diameter;  // logical pixels
        double lineWidth;
        double opacity;
    };
    // The three rings at controller value t (0..1).
    [[nodiscard]] static QList<Ring> ringsAt(double t);
    ViewAnimation& controller() { return anim_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    ViewAnimation anim_;
    QImage layer_;
};

// The three dots after "输入中" while the peer types: a wave from left to right.
class TypingIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 1400;
    explicit TypingIndicator(QWidget* parent = nullptr);

    struct Dot {
        double opacity;
        double scale;
    };
    [[nodiscard]] static Dot dotAt(double t, int index);
    ViewAnimation& controller() { return anim_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    ViewAnimation anim_;
};

}  // namespace zelvora::ui
