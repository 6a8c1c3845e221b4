/*
 * Draws the latest frame handed to the widget, centred on black. Construction registers the view
 * for an id and destruction gives it up; setters only store state and schedule a repaint.
 */
#include "platform/rtc/rtc_video_view.h"

#include <QPainter>

#include "platform/rtc/video_view_registry.h"

namespace zelvora::rtc {

RtcVideoView::RtcVideoView(QWidget* parent) : QWidget(parent) {
    viewId_ = VideoViewRegistry::instance().add(this);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(tr("视频"));
}

RtcVideoView::~RtcVideoView() {
    VideoViewRegistry::instance().remove(viewId_);
}

void RtcVideoView::setFillMode(RtcVideoFillMode mode) {
    fillMode_ = mode;
    update();
}

void RtcVideoView::setMirrored(bool mirrored) {
    mirrored_ = mirrored;
    update();
}

void RtcVideoView::setFrame(const QImage& frame) {
    frame_ = frame;
    ++framesShown_;
    update();
}

void RtcVideoView::clearFrame() {
    frame_ = QImage();
    update();
}

void RtcVideoView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget can be shown many times, but the id is announced only on the first.
    if (!announced_) {
        announced_ = true;
        Q_EMIT viewIdReady(viewId_);
    }
}

void RtcVideoView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (frame_.isNull() || width() <= 0 || height() <= 0) return;
    // A 640x360 frame in a 400x400 view becomes 400x225 with bars when fitted, or 711x400 with its
    // sides clipped when filled.
    const QSize scaled = frame_.size().scaled(size(), fillMode_ == RtcVideoFillMode::fill
                                                          ? Qt::KeepAspectRatioByExpanding
                                                          : Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), scaled);
    target.moveCenter(rect().center());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipRect(rect());
    if (mirrored_) {
        p.translate(width(), 0);
        p.scale(-1, 1);
        // The flip maps x to width - x, so the target is reflected beforehand to land where it
        // was: in width 100, left 10 and right 69 give left 30.
        target.moveLeft(width() - target.right() - 1);
    }
    p.drawImage(target, frame_);
}

}  // namespace zelvora::rtc
