#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/navigator.h"

class QLabel;

namespace zelvora {
class CallService;
}
namespace zelvora::rtc {
class RtcVideoView;
}

namespace zelvora::calls {

class CallRoundButton;

// The route of the call page: rising from below and fading in.
Route buildSlideUpRoute(QWidget* page);

// The full-window call screen: the peer, the state or duration, the video of
// a video call and the controls of the state. Every value comes from the
// call service and its room.
class CallPage : public QWidget {
    Q_OBJECT
public:
    explicit CallPage(CallService& service, QWidget* parent = nullptr);
    ~CallPage() override;

    // The remote video area of a video call in connecting or active.
    [[nodiscard]] QWidget* remoteArea() const { return remoteArea_; }
    // The local preview window (video calls only).
    [[nodiscard]] QWidget* localPreview() const { return localPreview_; }
    [[nodiscard]] rtc::RtcVideoView* remoteVideoView() const;
    [[nodiscard]] rtc::RtcVideoView* localVideoView() const;
    // The button labelled `label`, or nullptr.
    [[nodiscard]] CallRoundButton* button(const QString& label) const;
    // Every text shown now, top to bottom.
    [[nodiscard]] QStringList texts() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void rebuild();
    QWidget* buildTopBar();
    QWidget* buildPeerBlock();
    QWidget* buildProgressRow();
    QWidget* buildVideoStatus();
    QWidget* buildControls();
    QWidget* buildEndedView();
    QWidget* smallButton(const QString& label);
    void buildRemoteArea();
    void refreshRemoteOverlay();
    void buildLocalPreview();
    void refreshLocalPreview();
    void placeOverlays();
    void restoreFocus(const QString& label);
    [[nodiscard]] bool videoInRoom() const;

    CallService& service_;
    QWidget* content_ = nullptr;
    QPointer<QWidget> remoteArea_;
    QPointer<QWidget> remoteOverlay_;
    QPointer<rtc::RtcVideoView> remoteView_;
    QPointer<QWidget> localPreview_;
    QPointer<rtc::RtcVideoView> localView_;
};

}  // namespace zelvora::calls
