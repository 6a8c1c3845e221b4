/*
 * Shows the room's current screen share and follows it through one signal. Each change runs
 * refresh(), which compares the sharer with the one shown and drops, keeps or replaces the video
 * view. The view reports its id later, and that id goes back to the room to tie the stream to the
 * view.
 */
#include "meetings/remote_share_view.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include "meetings/meeting_trtc.h"
#include "platform/rtc/rtc_video_view.h"

namespace zelvora::meetings {

RemoteShareView::RemoteShareView(MeetingTRTC& room, QWidget* parent)
    : QWidget(parent), room_(room) {
    setObjectName(QStringLiteral("remoteShareView"));
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("remoteShareLabel"));
    // Names come from other participants, so markup in them must show as typed.
    label_->setTextFormat(Qt::PlainText);
    label_->setStyleSheet(
        QStringLiteral("color:white;font-size:12px;background:rgba(0,0,0,0.55);border-radius:6px;"
                       "padding:4px 8px;"));
    label_->move(8, 8);
    connect(&room_, &MeetingTRTC::remoteScreenShareChanged, this, &RemoteShareView::refresh);
    // Picks up a share that was already running before the signal was connected.
    refresh();
}

void RemoteShareView::refresh() {
    const std::optional<RemoteScreenShare>& share = room_.remoteScreenShare();
    if (!share) {
        // Forgetting the id matters: the same user sharing again then counts as a new sharer and
        // gets a new view.
        userId_.clear();
        delete view_;
        view_ = nullptr;
        label_->clear();
        return;
    }
    if (share->userId != userId_) {
        // Another sharer: a view of its own, so the new view id starts this
        // user's stream (the room ignores a view for anybody but the sharer).
        delete view_;
        userId_ = share->userId;
        view_ = new rtc::RtcVideoView(this);
        view_->setFillMode(rtc::RtcVideoFillMode::fit);
        view_->setGeometry(rect());
        // Captured by value, so the id is reported for the user this view was made for, even if
        // userId_ has moved on.
        const QString uid = userId_;
        connect(view_, &rtc::RtcVideoView::viewIdReady, this,
                [this, uid](qint64 id) { room_.setScreenShareViewId(id, uid); });
        view_->show();
    }
    const QString name = share->displayName ? *share->displayName : room_.displayNameOf(userId_);
    label_->setText(QStringLiteral("🖥 ") + name + QStringLiteral(" 的屏幕"));
    label_->setAccessibleName(name + QStringLiteral(" 的屏幕"));
    label_->adjustSize();
    // A newly made video view is stacked above its older siblings and would cover the label.
    label_->raise();
}

void RemoteShareView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (view_) view_->setGeometry(rect());
}

void RemoteShareView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(card, QColor(0x0B, 0x0B, 0x12));
}

}  // namespace zelvora::meetings
