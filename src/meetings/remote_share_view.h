#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace zelvora::rtc {
class RtcVideoView;
}

namespace zelvora::meetings {

class MeetingTRTC;

// The screen another participant shares, filling the stage: the video on a
// dark background and, at the top left, the label name + " 的屏幕". A new
// sharer gets a new video view, whose id starts that user's screen stream.
class RemoteShareView : public QWidget {
    Q_OBJECT
public:
    explicit RemoteShareView(MeetingTRTC& room, QWidget* parent = nullptr);

    [[nodiscard]] QString sharerId() const { return userId_; }
    [[nodiscard]] rtc::RtcVideoView* videoView() const { return view_; }
    [[nodiscard]] QLabel* label() const { return label_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    MeetingTRTC& room_;
    QString userId_;
    rtc::RtcVideoView* view_ = nullptr;
    QLabel* label_ = nullptr;
};

}  // namespace zelvora::meetings
