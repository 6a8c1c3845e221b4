/*
 * Runs the audio and video room of a meeting on the shared rtc engine and keeps the state that
 * views follow through signals. enterRoom readies the engine, the devices and a listener and then
 * asks to enter; the result arrives later in the listener, which marks the room entered and lets
 * afterEntry start the local media. From then on engine events and user actions change the state
 * through the setters. A view id and the video it shows can come in either order, and the later of
 * the two starts the rendering. exitRoom cancels an entry still waiting and clears the state for
 * the next meeting.
 */
#include "meetings/meeting_trtc.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include "calls/rtc_room_state.h"
#include "meetings/beauty_settings.h"
#include "meetings/meeting_service.h"
#include "meetings/meeting_state.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/rtc/rtc_engine.h"
#include "platform/rtc/rtc_listener.h"

namespace zelvora::meetings {
namespace {

const QString kTrtcTag = QStringLiteral("[MeetingTRTC]");

void trtcLog(const QString& text) {
    logLine(kTrtcTag, text);
}

// A reason outside the three known ones keeps its number in the text: 7 gives "未知(7)".
QString exitReasonText(int reason) {
    switch (reason) {
        case 0:
            return QStringLiteral("主动退出");
        case 1:
            return QStringLiteral("被同账号从其他设备踢出");
        case 2:
            return QStringLiteral("房间被解散");
        default:
            return QStringLiteral("未知(%1)").arg(reason);
    }
}

// The table is indexed by the enum's number, so its order has to follow rtc::RtcQuality: 4 gives
// "NetworkQualityLevel.bad". A value outside 0 to 6 is printed as a bare number instead of reading
// past the table.
QString qualityName(rtc::RtcQuality q) {
    static const char* names[] = {"unknown", "excellent", "good", "poor", "bad", "vBad", "down"};
    const int i = int(q);
    return i >= 0 && i < 7 ? QStringLiteral("NetworkQualityLevel.") + QLatin1String(names[i])
                           : QString::number(i);
}

// A QSet has no fixed order, so the ids are sorted to keep log lines comparable; an empty set
// gives "{}".
QString memberSetText(const QSet<QString>& ids) {
    QStringList list(ids.begin(), ids.end());
    list.sort();
    return QLatin1Char('{') + list.join(QStringLiteral(", ")) + QLatin1Char('}');
}

}  // namespace

MeetingTRTC::MeetingTRTC() : devices_(std::make_unique<calls::DeviceSelection>()) {
    // Started when the link drops and stopped by a recovery or by exitRoom, so onConnectionGone is
    // called when the link stays down for the whole delay.
    lostTimer_ = new QTimer(this);
    lostTimer_->setSingleShot(true);
    connect(lostTimer_, &QTimer::timeout, this, [this] {
        trtcLog(QStringLiteral("连接断开超过 %1 秒未恢复").arg(kConnectionLostMs / 1000));
        if (onConnectionGone) onConnectionGone();
    });
}

// The engine holds a raw pointer to the listener, which has to be taken back before listener_ is
// freed.
MeetingTRTC::~MeetingTRTC() {
    if (cloud_ && listener_) cloud_->removeListener(listener_.get());
}

MeetingTRTC& MeetingTRTC::instance() {
    static auto* room = new MeetingTRTC;
    return *room;
}

// --- setters that notify ------------------------------------------------------------------

void MeetingTRTC::setParticipants(QMap<QString, MeetingRemoteUser> next) {
    // First-appearance order: newcomers at the end, the gone ones out.
    QStringList order;
    for (const QString& id : std::as_const(order_))
        if (next.contains(id)) order.append(id);
    // The map is walked by key, so newcomers of one call are appended in id order. With order_ [d,
    // c, a] and next {a, b, d} the result is [d, a, b].
    for (auto it = next.cbegin(); it != next.cend(); ++it)
        if (!order.contains(it.key())) order.append(it.key());
    // Order and map are both replaced before the signal, so a slot sees the two in agreement. The
    // signal goes out on every call, even when nothing differs.
    order_ = order;
    participants_ = std::move(next);
    Q_EMIT participantsChanged();
}

void MeetingTRTC::setMemberIds(QSet<QString> next) {
    memberIds_ = std::move(next);
    Q_EMIT memberIdsChanged();
}

// The signal depends on what assignChanged returns, unlike the set and map setters, which emit on
// every call. This changes the state alone; the engine has to be muted separately.
void MeetingTRTC::setMicMuted(bool muted) {
    if (calls::assignChanged(micMuted_, muted)) Q_EMIT micMutedChanged(muted);
}

void MeetingTRTC::setCameraOn(bool on) {
    if (calls::assignChanged(cameraOn_, on)) Q_EMIT cameraOnChanged(on);
}

void MeetingTRTC::setInRoom(bool in) {
    if (calls::assignChanged(inRoom_, in)) Q_EMIT inRoomChanged(in);
}

void MeetingTRTC::setScreenShare(std::optional<RemoteScreenShare> share) {
    if (calls::assignChanged(screenShare_, std::move(share))) Q_EMIT remoteScreenShareChanged();
}

void MeetingTRTC::setNetworkLevel(int level) {
    if (calls::assignChanged(networkLevel_, level)) Q_EMIT networkLevelChanged(level);
}

void MeetingTRTC::setLocallyMuted(QSet<QString> next) {
    locallyMuted_ = std::move(next);
    Q_EMIT locallyMutedUsersChanged();
}

void MeetingTRTC::setDisplayNames(QHash<QString, QString> next) {
    displayNames_ = std::move(next);
    Q_EMIT displayNamesChanged();
}

void MeetingTRTC::setConnectionLost(bool lost) {
    if (calls::assignChanged(connectionLost_, lost)) Q_EMIT connectionLostChanged(lost);
}

void MeetingTRTC::setSharingScreen(bool sharing) {
    if (calls::assignChanged(sharingScreen_, sharing)) Q_EMIT isSharingScreenChanged(sharing);
}

// --- entering ---------------------------------------------------------------------------

QCoro::Task<void> MeetingTRTC::enterRoom(bool isAnchor, bool isLive, qint64 roomId, qint64 sdkAppId,
                                         QString userId, QString userSig) {
    // Stops before anything is touched, so the state of an earlier room stays as it was. The log
    // names which of the three values is missing.
    if (userId.isEmpty() || roomId == 0 || sdkAppId == 0) {
        trtcLog(QString::fromUtf8("enterRoom 中止: 参数缺失 userId=") +
                (userId.isEmpty() ? QString::fromUtf8("空") : QString::fromUtf8("OK")) +
                QString::fromUtf8(" roomId=") +
                (roomId == 0 ? QString::fromUtf8("0") : QString::fromUtf8("OK")) +
                QString::fromUtf8(" sdkAppId=") +
                (sdkAppId == 0 ? QString::fromUtf8("0") : QString::fromUtf8("OK")));
        co_return;
    }
    // Cleared before the first co_await, so members of an earlier room are not shown while the
    // engine is being readied.
    setInRoom(false);
    setMemberIds({});
    setParticipants({});
    QPointer<MeetingTRTC> self(this);
    // A leave while the engine is being readied wins: the entry stops.
    const int generation = generation_;
    rtc::RtcEngine* engine = co_await rtc::RtcEngine::shared();
    // self is tested first, since generation_ is a member and must not be read once the object is
    // gone. A null engine ends the entry here as well.
    if (!self || !engine || generation != generation_) co_return;
    cloud_ = engine;
    trtcLog(QString::fromUtf8("SDK 实例获取成功"));
    co_await devices_->attach(engine);
    // attach suspends too, so the tests are repeated; exitRoom may have set cloud_ to null in the
    // meantime.
    if (!self || !cloud_ || generation != generation_) co_return;
    // Bound before the engine is asked to enter, so the listener is in place for the result.
    bindListener(userId);
    isAudience_ = isLive && !isAnchor;
    // Outside a live meeting everyone is an anchor, whatever isAnchor says. Only live without
    // isAnchor gives the audience role, the same case in which isAudience_ is true.
    const rtc::RtcRole role = !isLive || isAnchor ? rtc::RtcRole::anchor : rtc::RtcRole::audience;
    const rtc::RtcScene scene = isLive ? rtc::RtcScene::live : rtc::RtcScene::videoCall;
    rtc::RtcEnterParams params;
    params.sdkAppId = int(sdkAppId);
    params.userId = userId;
    params.userSig = userSig;
    params.roomId = quint32(roomId);
    params.role = role;
    // This only asks; inRoom_ stays false until onEnterRoom reports a result of 0 or more.
    cloud_->enterRoom(params, scene);
    trtcLog(QString::fromUtf8("enterRoom: roomId=") + QString::number(roomId) +
            QString::fromUtf8(" scene=") +
            (isLive ? QString::fromUtf8("TRTCAppScene.live")
                    : QString::fromUtf8("TRTCAppScene.videoCall")) +
            QString::fromUtf8(" isLive=") +
            (isLive ? QString::fromUtf8("true") : QString::fromUtf8("false")) +
            QString::fromUtf8(" isAnchor=") +
            (isAnchor ? QString::fromUtf8("true") : QString::fromUtf8("false")));
}

// Makes a new listener for each entry, because the onEnterRoom handler captures this entry's
// userId. The old one is taken from the engine first, and destroying it drops its connections.
void MeetingTRTC::bindListener(const QString& userId) {
    if (cloud_ && listener_) cloud_->removeListener(listener_.get());
    listener_ = std::make_unique<rtc::RtcListener>();
    rtc::RtcListener* l = listener_.get();
    connect(l, &rtc::RtcListener::onError, this, [this](int code, const QString& message) {
        trtcLog(QStringLiteral("错误: code=%1, msg=").arg(code) + message);
        // A microphone or camera that could not be opened sends nothing: its switch shows it off.
        if (code == rtc::kErrMicStartFailed) {
            // Remembered so that toggleMute starts the capture again; lifting the mute alone would
            // not open the device.
            micUnavailable_ = true;
            setMicMuted(true);
        } else if (code == rtc::kErrCameraStartFailed) {
            setCameraOn(false);
        }
    });
    connect(l, &rtc::RtcListener::onWarning, this, [](int code, const QString& message) {
        trtcLog(QStringLiteral("警告: code=%1, msg=").arg(code) + message);
    });
    connect(l, &rtc::RtcListener::onEnterRoom, this, [this, userId](qint64 result) {
        // A negative result is an error code, otherwise it is the time the entry took in
        // milliseconds.
        if (result < 0) {
            trtcLog(QStringLiteral("进房失败, errorCode=%1").arg(result));
            if (onEnterFailed) onEnterFailed(int(result));
            return;
        }
        setInRoom(true);
        // The local user is added here, as the remote-user events below do not cover it.
        // memberIds_ therefore includes the local user, while no entry for it is made in
        // participants_.
        QSet<QString> members = memberIds_;
        members.insert(userId);
        setMemberIds(members);
        trtcLog(QStringLiteral("进房成功, 耗时=%1ms, 成员=").arg(result) +
                memberSetText(memberIds_));
        // Runs before onEntered, so that callback finds the microphone and camera state already
        // settled.
        afterEntry();
        if (onEntered) onEntered();
    });
    connect(l, &rtc::RtcListener::onExitRoom, this, [this](int reason) {
        setInRoom(false);
        trtcLog(QStringLiteral("退出房间: reason=") + exitReasonText(reason));
        if (onExited) onExited(reason);
    });
    connect(l, &rtc::RtcListener::onRemoteUserEnterRoom, this, [this](const QString& uid) {
        QSet<QString> members = memberIds_;
        members.insert(uid);
        setMemberIds(members);
        // An entry may exist already, made by setRemoteViewId or by an earlier video event.
        // Overwriting it would lose its view id and hasVideo.
        if (!participants_.contains(uid)) {
            QMap<QString, MeetingRemoteUser> next = participants_;
            next.insert(uid, MeetingRemoteUser{uid, std::nullopt, false});
            setParticipants(next);
        }
        trtcLog(QStringLiteral("远端用户进房: uid=%1, 成员数=%2").arg(uid).arg(memberIds_.size()));
        if (onRemoteUserEntered) onRemoteUserEntered(uid);
    });
    connect(l, &rtc::RtcListener::onRemoteUserLeaveRoom, this,
            [this](const QString& uid, int reason) {
                QSet<QString> members = memberIds_;
                members.remove(uid);
                setMemberIds(members);
                QMap<QString, MeetingRemoteUser> next = participants_;
                // The record is taken out and kept, since its viewId is still needed below to
                // decide whether a view has to be stopped after participants_ has dropped it.
                const std::optional<MeetingRemoteUser> gone =
                    next.contains(uid) ? std::optional(next.take(uid)) : std::nullopt;
                setParticipants(next);
                if (gone && gone->viewId && cloud_)
                    cloud_->stopRemoteView(uid, rtc::RtcVideoStreamType::big);
                trtcLog(QStringLiteral("远端用户离房: uid=%1, 原因=").arg(uid) +
                        calls::remoteLeaveReasonText(reason) +
                        QStringLiteral(", 成员数=%1").arg(memberIds_.size()));
            });
    connect(l, &rtc::RtcListener::onUserVideoAvailable, this,
            [this](const QString& uid, bool available) {
                QMap<QString, MeetingRemoteUser> next = participants_;
                if (available) {
                    // Video may be reported before the user's entry, in which case a new record is
                    // made. Without a view id nothing is rendered yet; setRemoteViewId starts it
                    // once the view exists.
                    MeetingRemoteUser user =
                        next.value(uid, MeetingRemoteUser{uid, std::nullopt, false});
                    user.hasVideo = true;
                    next.insert(uid, user);
                    if (user.viewId && cloud_)
                        cloud_->startRemoteView(uid, rtc::RtcVideoStreamType::big, *user.viewId);
                } else {
                    // The record keeps its viewId, so video that comes back is rendered into the
                    // same view.
                    if (next.contains(uid)) next[uid].hasVideo = false;
                    if (cloud_) cloud_->stopRemoteView(uid, rtc::RtcVideoStreamType::big);
                }
                setParticipants(next);
                trtcLog(QStringLiteral("远端视频: uid=%1, ").arg(uid) +
                        (available ? QStringLiteral("开启") : QStringLiteral("关闭")));
            });
    connect(l, &rtc::RtcListener::onUserSubStreamAvailable, this,
            [this](const QString& uid, bool available) {
                if (available) {
                    // Replaces whatever share was shown before. The view id is still empty and
                    // rendering waits for setScreenShareViewId; a name not known yet is filled in
                    // by mergeDisplayNames.
                    setScreenShare(RemoteScreenShare{uid,
                                                     displayNames_.contains(uid)
                                                         ? std::optional(displayNames_.value(uid))
                                                         : std::nullopt,
                                                     std::nullopt});
                } else if (screenShare_ && screenShare_->userId == uid) {
                    // Reached only for the user whose share is shown. If B's share has replaced
                    // A's, a late stop from A leaves B's in place.
                    if (cloud_) cloud_->stopRemoteView(uid, rtc::RtcVideoStreamType::sub);
                    setScreenShare(std::nullopt);
                }
                trtcLog(QStringLiteral("远端屏幕分享: uid=%1, ").arg(uid) +
                        (available ? QStringLiteral("开启") : QStringLiteral("关闭")));
            });
    connect(l, &rtc::RtcListener::onUserAudioAvailable, this,
            [this](const QString& uid, bool available) {
                // A user the local user turned off stays off.
                if (available && cloud_ && !locallyMuted_.contains(uid))
                    cloud_->muteRemoteAudio(uid, false);
                trtcLog(QStringLiteral("远端音频: uid=%1, ").arg(uid) +
                        (available ? QStringLiteral("开启") : QStringLiteral("关闭")));
            });
    connect(l, &rtc::RtcListener::onNetworkQuality, this,
            [this](const rtc::RtcQualityInfo& local, const QList<rtc::RtcQualityInfo>&) {
                // The level is the enum's number for the local link; the remote users' figures are
                // not used.
                setNetworkLevel(int(local.quality));
                if (local.quality == rtc::RtcQuality::bad ||
                    local.quality == rtc::RtcQuality::vBad ||
                    local.quality == rtc::RtcQuality::down)
                    trtcLog(QStringLiteral("网络质量较差: ") + qualityName(local.quality));
            });
    connect(l, &rtc::RtcListener::onConnectionLost, this, [this] {
        trtcLog(QStringLiteral("连接断开"));
        // The notice first, then the level: the header shows the link down.
        setConnectionLost(true);
        setNetworkLevel(int(rtc::RtcQuality::down));
        lostTimer_->start(Clock::current().delayMs(kConnectionLostMs));
    });
    connect(l, &rtc::RtcListener::onTryToReconnect, this,
            [] { trtcLog(QStringLiteral("正在重连...")); });
    connect(l, &rtc::RtcListener::onConnectionRecovery, this, [this] {
        trtcLog(QStringLiteral("连接恢复"));
        lostTimer_->stop();
        setConnectionLost(false);
        // Unknown until the engine measures again.
        if (networkLevel_ == int(rtc::RtcQuality::down)) setNetworkLevel(0);
    });
    // Added last, when all handlers are connected, so no event reaches a listener that is only
    // partly wired.
    cloud_->addListener(l);
}

// Brings the local media in line with the role after a successful entry. An audience member starts
// no capture, and the switches are set to off to match. An anchor gets the microphone, the camera
// and the saved beauty values.
void MeetingTRTC::afterEntry() {
    if (cloud_) cloud_->muteAllRemoteAudio(false);
    if (isAudience_) {
        setCameraOn(false);
        setMicMuted(true);
        return;
    }
    if (cloud_) cloud_->startLocalAudio(rtc::RtcAudioQuality::speech);
    // Muted while the room was being entered: it stays muted.
    if (micMuted_ && cloud_) cloud_->muteLocalAudio(true);
    setCameraOn(true);
    // If the view does not exist yet, the camera is marked on without a preview, and
    // setLocalViewId starts it later.
    if (localViewId_ && cloud_) cloud_->startLocalPreview(true, *localViewId_);
    applySavedBeauty();
}

// --- beauty ------------------------------------------------------------------------------

Preferences& MeetingTRTC::beautyPreferences() const {
    // A preferences object set in beautyPrefs_ takes precedence over the shared one.
    return beautyPrefs_ ? *beautyPrefs_ : Preferences::instance();
}

// Style 0 is smooth and any other number is nature. The values go to the engine and are not
// stored; without an engine the call does nothing, and the next entry as anchor applies the saved
// ones.
void MeetingTRTC::setBeauty(int style, int level, int whiteness, int ruddy) {
    if (!cloud_) return;
    cloud_->setBeautyStyle(style != 0 ? rtc::RtcBeautyStyle::nature : rtc::RtcBeautyStyle::smooth,
                           level, whiteness, ruddy);
    trtcLog(QStringLiteral("美颜设置: style=%1, beauty=%2, whiteness=%3, ruddy=%4")
                .arg(style)
                .arg(level)
                .arg(whiteness)
                .arg(ruddy));
}

void MeetingTRTC::applySavedBeauty() {
    const BeautySettings saved = BeautySettings::read(beautyPreferences());
    setBeauty(saved.style, saved.level, saved.whiteness, saved.ruddy);
}

// --- screen sharing ----------------------------------------------------------------------

rtc::RtcScreenCaptureProperty MeetingTRTC::screenShareProperty() {
    return {.enableCaptureMouse = true,
            .enableHighlightBorder = true,
            .enableHighPerformance = true,
            .highlightBorderColor = 0,
            .highlightBorderSize = 0,
            .enableCaptureChildWindow = false};
}

rtc::RtcVideoEncParam MeetingTRTC::screenShareEncoding() {
    return {.videoResolution = rtc::RtcVideoResolution::res_1280_720,
            .resMode = rtc::RtcVideoResolutionMode::landscape,
            .videoFps = 15,
            .videoBitrate = 1600,
            .minVideoBitrate = 0,
            .enableAdjustRes = false};
}

// Fit shows the whole shared picture, with bars where the shapes differ, so the edges of the
// screen are not cropped away.
rtc::RtcRenderParams MeetingTRTC::screenShareRender() {
    return {.rotation = rtc::RtcVideoRotation::rotation0,
            .fillMode = rtc::RtcVideoFillMode::fit,
            .mirrorType = rtc::RtcVideoMirrorType::autoMirror};
}

QList<rtc::RtcScreenCaptureSource> MeetingTRTC::getScreenCaptureSources() {
    // cloud_ is set by enterRoom and cleared by exitRoom, so outside a meeting the list is empty.
    if (!cloud_) return {};
    return cloud_->getScreenCaptureSources(kThumbnailSize, kIconSize);
}

void MeetingTRTC::startScreenShare(const rtc::RtcScreenCaptureSource& source) {
    // A second call while sharing is ignored; to change the source, stopScreenShare has to come
    // first.
    if (!cloud_ || sharingScreen_) return;
    cloud_->selectScreenCaptureTarget(source, rtc::RtcRect{0, 0, 0, 0}, screenShareProperty());
    // The target has to be selected before the capture starts. The sub stream is used so that the
    // screen travels beside the camera picture on the big stream and does not replace it.
    cloud_->startScreenCapture(0, rtc::RtcVideoStreamType::sub, screenShareEncoding());
    setSharingScreen(true);
    trtcLog(QStringLiteral("开始屏幕共享 (macos)"));
}

void MeetingTRTC::stopScreenShare() {
    if (!cloud_ || !sharingScreen_) return;
    cloud_->stopScreenCapture();
    setSharingScreen(false);
    trtcLog(QStringLiteral("停止屏幕共享"));
}

void MeetingTRTC::setScreenShareViewId(qint64 viewId, const QString& userId) {
    // The view may be ready only after the share has ended or passed to someone else; its id is
    // then dropped.
    if (!screenShare_ || screenShare_->userId != userId) return;
    RemoteScreenShare share = *screenShare_;
    share.viewId = viewId;
    setScreenShare(share);
    if (cloud_) cloud_->startRemoteView(userId, rtc::RtcVideoStreamType::sub, viewId);
    if (cloud_)
        cloud_->setRemoteRenderParams(userId, rtc::RtcVideoStreamType::sub, screenShareRender());
}

// --- views ----------------------------------------------------------------------------

void MeetingTRTC::setLocalViewId(qint64 viewId) {
    // Kept even outside the room, because afterEntry, toggleCamera and startLocalMediaAfterLink
    // read it when they start the preview.
    localViewId_ = viewId;
    if (!inRoom_) return;
    if (cloud_ && cameraOn_ && !isAudience_) cloud_->startLocalPreview(true, viewId);
}

void MeetingTRTC::setRemoteViewId(qint64 viewId, const QString& userId) {
    QMap<QString, MeetingRemoteUser> next = participants_;
    auto it = next.find(userId);
    if (it == next.end()) {
        // The view can come before the user's events. The id is stored with hasVideo false, and
        // onUserVideoAvailable starts the rendering when the video arrives.
        next.insert(userId, MeetingRemoteUser{userId, viewId, false});
    } else {
        it->viewId = viewId;
        if (it->hasVideo && cloud_)
            cloud_->startRemoteView(userId, rtc::RtcVideoStreamType::big, viewId);
    }
    setParticipants(next);
}

QString MeetingTRTC::displayNameOf(const QString& userId) const {
    // Falls back to the id itself when no name is known.
    return displayNames_.value(userId, userId);
}

void MeetingTRTC::mergeDisplayNames(const QHash<QString, QString>& names) {
    QHash<QString, QString> next = displayNames_;
    // Names given here win and the others stay: {a: A, b: B} merged with {b: C} gives {a: A, b:
    // C}.
    for (auto it = names.cbegin(); it != names.cend(); ++it) next.insert(it.key(), it.value());
    setDisplayNames(next);
    // A share that began before its sharer's name was known gets it now; one that already has a
    // name is left alone.
    if (screenShare_ && !screenShare_->displayName &&
        displayNames_.contains(screenShare_->userId)) {
        RemoteScreenShare share = *screenShare_;
        share.displayName = displayNames_.value(share.userId);
        setScreenShare(share);
    }
}

// --- audio and camera ---------------------------------------------------------------------

void MeetingTRTC::muteRemoteAudioLocally(const QString& userId, bool mute) {
    if (cloud_) cloud_->muteRemoteAudio(userId, mute);
    // The choice is remembered because onUserAudioAvailable would otherwise turn the user's sound
    // on again at the next audio event.
    QSet<QString> next = locallyMuted_;
    if (mute)
        next.insert(userId);
    else
        next.remove(userId);
    setLocallyMuted(next);
    trtcLog((mute ? QStringLiteral("屏蔽") : QStringLiteral("恢复")) +
            QStringLiteral("远端音频: uid=") + userId);
}

void MeetingTRTC::toggleMute() {
    // Flipped first, so micMuted_ below is already the new state. Without an engine the choice
    // still counts: afterEntry mutes the microphone if it is set.
    setMicMuted(!micMuted_);
    if (!cloud_) return;
    // Unmuting a microphone that could not be opened tries it again.
    if (!micMuted_ && micUnavailable_ && !isAudience_) {
        // Cleared before the new attempt; if the microphone fails again, onError sets the flag and
        // the mute once more.
        micUnavailable_ = false;
        cloud_->startLocalAudio(rtc::RtcAudioQuality::speech);
    }
    cloud_->muteLocalAudio(micMuted_);
}

void MeetingTRTC::toggleCamera() {
    setCameraOn(!cameraOn_);
    if (!cameraOn_) {
        if (cloud_) cloud_->stopLocalPreview();
        return;
    }
    // cameraOn_ stays true although no preview runs, which is what lets setLocalViewId start it in
    // the room once the view exists.
    if (!localViewId_) {
        trtcLog(QStringLiteral("跳过启动本地预览: localViewId 为空，等待视图创建后再启动"));
        return;
    }
    if (cloud_) cloud_->startLocalPreview(true, *localViewId_);
}

void MeetingTRTC::switchCamera() {
    // Switching needs at least two cameras; with 0 or 1 the call only logs the count.
    const int count = int(devices_->devices(rtc::RtcDeviceType::camera).size());
    if (count < 2 || !cloud_) {
        trtcLog(QStringLiteral("switchCamera 跳过: 桌面端仅枚举到 %1 个摄像头").arg(count));
        return;
    }
    if (rtc::RtcDeviceManager* manager = cloud_->getDeviceManager()) {
        // Only the answer 1 counts as front. Then the other camera is chosen, and for any other
        // answer the front one.
        const bool front = manager->isFrontCamera() == 1;
        manager->switchCamera(!front);
    }
}

void MeetingTRTC::switchRole(rtc::RtcRole role) {
    trtcLog(QStringLiteral("角色切换: ") +
            (role == rtc::RtcRole::anchor ? QStringLiteral("anchor") : QStringLiteral("audience")));
    // Set before the engine is told, as toggleMute and setLocalViewId decide by this flag whether
    // to start capture.
    isAudience_ = role == rtc::RtcRole::audience;
    if (cloud_) cloud_->switchRole(role);
    // Only the change to audience touches the media. Becoming an anchor starts nothing here;
    // startLocalMediaAfterLink does that.
    if (isAudience_) {
        if (cloud_) {
            cloud_->stopLocalAudio();
            cloud_->stopLocalPreview();
        }
        setCameraOn(false);
        setMicMuted(true);
    }
}

void MeetingTRTC::startLocalMediaAfterLink() {
    // Call switchRole with anchor first: while isAudience_ is set, setLocalViewId starts no
    // preview for a view that comes later.
    if (!cloud_) return;
    trtcLog(QStringLiteral("连麦后开启本地音视频"));
    cloud_->startLocalAudio(rtc::RtcAudioQuality::speech);
    // Lifts the mute that the audience role set, so the microphone is open whatever the switch
    // showed before.
    cloud_->muteLocalAudio(false);
    setMicMuted(false);
    setCameraOn(true);
    if (localViewId_) cloud_->startLocalPreview(true, *localViewId_);
}

// --- leaving --------------------------------------------------------------------------------

void MeetingTRTC::exitRoom() {
    trtcLog(QStringLiteral("exitRoom"));
    // An enterRoom that is still waiting compares its copy with this number and stops, so it
    // cannot enter after the user has left.
    ++generation_;
    // Otherwise onConnectionGone could still be called for a room already left.
    lostTimer_->stop();
    setConnectionLost(false);
    if (cloud_) {
        if (sharingScreen_) {
            cloud_->stopScreenCapture();
            setSharingScreen(false);
        }
        cloud_->stopLocalAudio();
        cloud_->stopLocalPreview();
        // Needs participants_ as it was in the room, so it has to come before the map is emptied
        // below.
        for (const QString& uid : participants_.keys())
            cloud_->stopRemoteView(uid, rtc::RtcVideoStreamType::big);
        cloud_->exitRoom();
        // Taken from the engine before listener_.reset() frees it. With cloud_ null afterwards, a
        // second exitRoom skips the engine and only resets the state.
        if (listener_) cloud_->removeListener(listener_.get());
        cloud_ = nullptr;
    }
    listener_.reset();
    // Set by hand, because the listener that handles the engine's exit event is gone by now.
    setInRoom(false);
    localViewId_.reset();
    // The next meeting begins with microphone and camera on. enterRoom does not reset these two,
    // so a mute made after this point and before the entry completes is kept by afterEntry.
    setMicMuted(false);
    micUnavailable_ = false;
    setCameraOn(true);
    setNetworkLevel(0);
    setMemberIds({});
    setParticipants({});
    setScreenShare(std::nullopt);
    setSharingScreen(false);
    setLocallyMuted({});
    setDisplayNames({});
    devices_->reset();
}

// --- names ------------------------------------------------------------------------------------

QString MeetingTRTC::fixName(const QString& name) {
    // Repairs a name whose UTF-8 bytes were each read as one character. The three characters
    // U+00E4, U+00B8 and U+00AD become the bytes E4 B8 AD, which decode to "中". Plain ASCII comes
    // out unchanged.
    QByteArray bytes;
    bytes.reserve(name.size());
    for (const QChar c : name) {
        // A character above 0xFF cannot be a single byte, so the name was read properly and is
        // returned as it is.
        if (c.unicode() > 0xFF) return name;
        bytes.append(char(c.unicode()));
    }
    // Stateless makes a sequence cut off at the end an error, where a stateful decoder would wait
    // for more bytes. "José" ends in the lone byte E9, so it fails to decode and is returned
    // unchanged.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes);
    if (utf8.hasError()) return name;
    return decoded;
}

// Returns the names by user id and leaves merging them to the caller, but adds the listed ids to
// memberIds_ itself. The api reference is held across the wait, so the client has to outlive the
// task.
QCoro::Task<QHash<QString, QString>> MeetingTRTC::fetchParticipantNames(ApiClient& api,
                                                                        QString meetingId) {
    QPointer<MeetingTRTC> self(this);
    const QJsonObject answer = co_await MeetingService(api).getParticipants(meetingId);
    QHash<QString, QString> names;
    // A failed request gives the same empty map as an answer without names.
    if (!self || !answer.value(QStringLiteral("success")).toBool()) co_return names;
    const QJsonArray list = answer.value(QStringLiteral("data")).toArray();
    // Copied after the wait, so users who came or went in the meantime are counted.
    QSet<QString> union_ = memberIds_;
    for (const QJsonValue& v : list) {
        const QJsonObject o = v.toObject();
        const QString uid = o.value(QStringLiteral("userId")).toString();
        // A user without a name still becomes a member but gets no entry in names, which is what
        // refreshParticipantNames looks for.
        if (!uid.isEmpty()) union_.insert(uid);
        const QString name = fixName(o.value(QStringLiteral("displayName")).toString());
        if (!uid.isEmpty() && !name.isEmpty()) names.insert(uid, name);
    }
    // The union starts from memberIds_ and only grows, so a larger size means a new id: {a, b}
    // with b and c listed gives 3 against 2. With equal sizes no signal is sent.
    if (union_.size() > memberIds_.size()) setMemberIds(union_);
    co_return names;
}

QCoro::Task<void> MeetingTRTC::refreshParticipantNames(ApiClient& api,
                                                       std::function<bool()> stillShown) {
    QPointer<MeetingTRTC> self(this);
    const auto& meeting = MeetingState::instance().currentMeeting();
    if (!meeting) co_return;
    // Copied because meeting refers into MeetingState, which can change during the waits; the
    // second request then still asks about the same meeting.
    const QString id = meeting->id;
    const QHash<QString, QString> names = co_await fetchParticipantNames(api, id);
    // A failed or empty first answer ends here without a second try.
    if (!self || names.isEmpty()) co_return;
    mergeDisplayNames(names);
    // Compares with this answer alone, so a participant it leaves out causes the retry even if an
    // older name is known. There is one retry at most.
    bool missing = false;
    for (const QString& uid : participants_.keys())
        if (!names.contains(uid)) missing = true;
    if (!missing) co_return;
    QTimer wait;
    wait.setSingleShot(true);
    wait.start(Clock::current().delayMs(kNamesRetryMs));
    co_await wait;
    // An empty stillShown counts as still shown; otherwise it is asked after the wait, so no
    // request is sent for a view that has closed.
    if (!self || (stillShown && !stillShown())) co_return;
    const QHash<QString, QString> again = co_await fetchParticipantNames(api, id);
    if (!self || again.isEmpty()) co_return;
    mergeDisplayNames(again);
}

}  // namespace zelvora::meetings
