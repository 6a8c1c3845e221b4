#pragma once

#include <QImage>
#include <QWidget>

#include "platform/rtc/rtc_types.h"

namespace zelvora::rtc {

// Shows one video stream: the newest frame, fitted or filled, mirrored for
// the local camera. Its id is known from construction and announced with
// viewIdReady once the view is first shown.
class RtcVideoView : public QWidget {
    Q_OBJECT
public:
    explicit RtcVideoView(QWidget* parent = nullptr);
    ~RtcVideoView() override;

    [[nodiscard]] qint64 viewId() const { return viewId_; }
    void setFillMode(RtcVideoFillMode mode);
    [[nodiscard]] RtcVideoFillMode fillMode() const { return fillMode_; }
    void setMirrored(bool mirrored);
    [[nodiscard]] bool isMirrored() const { return mirrored_; }

    void setFrame(const QImage& frame);
    void clearFrame();
    [[nodiscard]] QImage frame() const { return frame_; }
    [[nodiscard]] qint64 framesShown() const { return framesShown_; }

Q_SIGNALS:
    void viewIdReady(qint64 viewId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    qint64 viewId_ = 0;
    QImage frame_;
    qint64 framesShown_ = 0;
    RtcVideoFillMode fillMode_ = RtcVideoFillMode::fit;
    bool mirrored_ = false;
    bool announced_ = false;
};

}  // namespace zelvora::rtc
