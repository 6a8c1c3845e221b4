#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

class QElapsedTimer;

namespace zelvora::render {

// Wraps a bubble: dragged to the left past a threshold it makes the message
// the reply target. The chat page builds it disabled, and then it attaches
// no drag handling at all and draws the child unmoved.
class SwipeToReply : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMaxDrag = 144;
    static constexpr double kArmAt = 96;
    static constexpr int kReturnMs = 250;
    static constexpr double kFlingVelocity = -800;

    SwipeToReply(QWidget* child, std::function<void()> onSwipe, bool enabled,
                 QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    bool swipeEnabled() const { return enabled_; }
    double dragOffset() const { return dragOffset_; }
    bool armed() const { return armed_; }
    bool returning() const { return returnAnim_.state() == QVariantAnimation::Running; }
    // The offset the child is drawn at (the return animation's while it runs).
    double shownOffset() const;

    // The drag rules, applied by the mouse handling and open to tests.
    void dragUpdate(double delta);
    void dragEnd(double velocity);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void place();

    QPointer<QWidget> child_;
    std::function<void()> onSwipe_;
    bool enabled_;
    double dragOffset_ = 0;
    bool armed_ = false;
    QVariantAnimation returnAnim_;
    // Mouse drag state.
    bool pressed_ = false;
    bool dragging_ = false;
    QPointF pressPos_;
    QPointF lastPos_;
    qint64 lastMs_ = 0;
    double velocity_ = 0;
};

}  // namespace zelvora::render
