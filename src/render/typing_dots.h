#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace zelvora::render {

// Three dots pulsing one after another after "输入中" while the peer types.
class TypingDots : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCycleMs = 1400;

    explicit TypingDots(QWidget* parent = nullptr);

    struct Dot {
        double opacity;
        double scale;
    };
    // Dot `i` (0..2) at cycle position `t` (0 ≤ t < 1).
    [[nodiscard]] static Dot dotAt(double t, int i);
    double phase() const { return t_; }
    void setPhase(double t);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QVariantAnimation cycle_;
    double t_ = 0;
};

}  // namespace zelvora::render
