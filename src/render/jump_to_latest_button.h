#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>
#include <functional>

namespace zelvora::render {

// The round button over the message list that brings it back to the newest
// message. Shown and hidden by fading and scaling over 200 ms; a hidden
// button is transparent, shrunk to nothing and takes no input.
class JumpToLatestButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 200;

    JumpToLatestButton(bool visible, std::function<void()> onPressed, QWidget* parent = nullptr);

    void setShown(bool visible);
    bool shown() const { return visible_; }
    double opacity() const { return opacity_; }
    double scale() const { return scale_; }
    bool animating() const { return anim_.state() == QAbstractAnimation::Running; }
    // The show/hide animation, for callers that drive its time themselves.
    [[nodiscard]] QVariantAnimation* animation() { return &anim_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool hitButton(const QPoint& pos) const override;

private:
    bool visible_;
    std::function<void()> onPressed_;
    // One clock drives both looks: opacity linear, scale ease-out-cubic,
    // each from where it was when `visible` last changed.
    QVariantAnimation anim_;
    double fromOpacity_ = 0, toOpacity_ = 0, opacity_ = 0;
    double fromScale_ = 0, toScale_ = 0, scale_ = 0;
};

}  // namespace zelvora::render
