#pragma once

#include <QAbstractButton>
#include <QPoint>

#include "calls/press_drag.h"

class QLabel;
class QPushButton;

namespace zelvora::rtc {
class RtcVideoView;
}

namespace zelvora::meetings {

class MeetingState;
class MeetingTRTC;

// The small window a minimised meeting floats in: the own camera, the title
// and the running time, a hang-up button; a tap restores the meeting page and
// a drag moves it, snapping to the nearer side when released.
class MeetingFloatingWindow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSnapMargin = 8;
    MeetingFloatingWindow(MeetingState& state, MeetingTRTC& room, QWidget* parent = nullptr);

    // The stored position (never clamped).
    [[nodiscard]] QPoint position() const { return position_; }
    void dragBy(QPoint delta);
    void endDrag();
    [[nodiscard]] QSize windowSize() const;
    // Places the window in its parent, kept inside it.
    void place();

    [[nodiscard]] QLabel* titleLabel() const { return title_; }
    [[nodiscard]] QLabel* durationLabel() const { return duration_; }
    [[nodiscard]] QPushButton* hangUpButton() const { return hangUp_; }
    [[nodiscard]] rtc::RtcVideoView* preview() const { return preview_; }
    [[nodiscard]] QLabel* cameraOffIcon() const { return cameraOff_; }

Q_SIGNALS:
    void hangUpRequested();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void nextCheckState() override {}

private:
    void refresh();
    [[nodiscard]] bool wide() const;

    MeetingState& state_;
    MeetingTRTC& room_;
    QPoint position_{16, 100};
    calls::PressDrag drag_;
    rtc::RtcVideoView* preview_ = nullptr;
    QLabel* cameraOff_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* duration_ = nullptr;
    QPushButton* hangUp_ = nullptr;
};

}  // namespace zelvora::meetings
