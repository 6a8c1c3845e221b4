#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class QGraphicsOpacityEffect;

namespace zelvora::groups {

// Holds one child and lets an entrance fade it in and slide it up from a
// share of its height below its place, without moving anything around it.
class EntranceSlot : public QWidget {
public:
    EntranceSlot(QWidget* child, double slideShare, QWidget* parent = nullptr);

    [[nodiscard]] QWidget* child() const { return child_; }
    // opacity 0..1; slide 0 (at the start, below) .. 1 (in place).
    void setEntrance(double opacity, double slide);
    // In place, fully shown, the fade removed.
    void settle();
    [[nodiscard]] bool settled() const { return settled_; }
    [[nodiscard]] double opacity() const { return opacity_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;

private:
    void place();

    QWidget* child_;
    double slideShare_;
    double slide_ = 1.0;
    double opacity_ = 1.0;
    bool settled_ = true;
    QGraphicsOpacityEffect* fade_ = nullptr;
};

}  // namespace zelvora::groups
