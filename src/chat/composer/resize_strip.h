#pragma once

#include <QWidget>

namespace zelvora::chat {

// The strip above the composer's toolbar that resizes the input: dragging
// it up enlarges the input. It reports each drag step; the composer clamps.
class ResizeStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 6;

    explicit ResizeStrip(QWidget* parent = nullptr);

Q_SIGNALS:
    // The pointer moved `dy` logical pixels down since the last step.
    void dragged(double dy);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool dragging_ = false;
    double lastY_ = 0;
};

}  // namespace zelvora::chat
