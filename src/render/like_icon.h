#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace zelvora::render {

// The heart of a moment: bursts into a ring of dots when it becomes liked.
class LikeIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeartMs = 300;
    static constexpr int kBurstMs = 450;

    LikeIcon(bool isLiked, double size, QWidget* parent = nullptr);

    bool isLiked() const { return liked_; }
    // Plays the burst only when the heart goes from not liked to liked.
    void setLiked(bool liked);
    int burstsPlayed() const { return bursts_; }

    // The three animations at their controllers' positions (0..1).
    [[nodiscard]] static double heartScaleAt(double t);
    [[nodiscard]] static double ringProgressAt(double t);
    [[nodiscard]] static double ringOpacityAt(double t);

    double heartProgress() const { return heartT_; }
    double burstProgress() const { return burstT_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool liked_;
    double size_;
    int bursts_ = 0;
    double heartT_ = 1;
    double burstT_ = 1;
    QVariantAnimation heart_;
    QVariantAnimation burst_;
};

}  // namespace zelvora::render
