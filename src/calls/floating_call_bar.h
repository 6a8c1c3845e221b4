#pragma once

#include <QAbstractButton>
#include <QPoint>
#include <QRect>

#include "calls/press_drag.h"

namespace zelvora {
class CallService;
}

namespace zelvora::calls {

class CallRoundButton;

// Shared by the floating windows (call and meeting): where a window of
// `size` at the stored `position` stands in a host of `host` size (kept
// inside it), and the x it snaps to when released: `margin` from the side
// its centre is nearer to, the right one from the exact centre on.
[[nodiscard]] QRect floatingWindowGeometry(QPoint position, QSize size, QSize host);
[[nodiscard]] int floatingWindowSnapX(int x, int width, int hostWidth, int margin);

// The small draggable bar standing in for a minimised call page: the peer,
// the state or duration, a hang-up button; a tap restores the page.
class FloatingCallBar : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSnapMargin = 8;
    explicit FloatingCallBar(CallService& service, QWidget* parent = nullptr);

    // The stored position (never clamped).
    [[nodiscard]] QPoint position() const { return position_; }
    void setPosition(QPoint position);
    // Adds a drag delta, as a drag update does.
    void dragBy(QPoint delta);
    // Snaps to 8 from the nearer side, as the end of a drag does.
    void endDrag();
    [[nodiscard]] QSize barSize() const;
    [[nodiscard]] QString stateText() const;
    [[nodiscard]] QColor stateColour() const;
    [[nodiscard]] CallRoundButton* hangUpButton() const { return hangUp_; }
    // Places the bar in its parent: the position clamped to the window.
    void place();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void nextCheckState() override {}

private:
    void refresh();
    [[nodiscard]] bool wide() const;

    CallService& service_;
    QPoint position_{16, 100};
    CallRoundButton* hangUp_ = nullptr;
    PressDrag drag_;
};

}  // namespace zelvora::calls
