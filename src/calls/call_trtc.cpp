/*
 * Runs the media side of a one-to-one call on the shared RTC engine. Entry is a chain: enterRoom
 * gets the engine, attaches the devices, connects a listener and asks for the room, the engine's
 * answer lands in handleEnterRoom, and afterEnterRoom starts sound and picture. Engine events
 * update the switches and the peer's state and reach the owner through the public hooks. A
 * coroutine notes generation_ before it waits and stops if reset has moved it meanwhile, so it
 * can't touch the next call.
 */
#include "calls/call_trtc.h"

#include <QStringList>
#include <QTimer>

#include "calls/call_hooks.h"
#include "calls/rtc_room_state.h"
#include "platform/clock.h"
#include "platform/enum_text.h"
#include "platform/log.h"
#include "platform/rtc/rtc_engine.h"
#include "platform/rtc/rtc_listener.h"

namespace zelvora::calls {
namespace {
const QString kTrtcTag = QStringLiteral("[TRTC]");
const QString kCallTrtcTag = QStringLiteral("[CallTRTC]");

// The room's own lines carry their emoji before the tag.
void trtcLine(const QString& lead, const QString& text) {
    logLine(lead + QStringLiteral(" [TRTC]"), text);
}

QString qualityLabel(rtc::RtcQuality q) {
    switch (q) {
        case rtc::RtcQuality::excellent:
            return QStringLiteral("🟢极好");
        case rtc::RtcQuality::good:
            return QStringLiteral("🟢好");
        case rtc::RtcQuality::poor:
            return QStringLiteral("🟡一般");
        case rtc::RtcQuality::bad:
            return QStringLiteral("🟠差");
        case rtc::RtcQuality::vBad:
            return QStringLiteral("🔴很差");
        case rtc::RtcQuality::down:
            return QStringLiteral("⚫断开");
        // A quality without a case of its own still gets a label, so the network line stays
        // complete.
        default:
            return QStringLiteral("❓未知");
    }
}

}  // namespace

CallTRTC::CallTRTC(QObject* parent) : QObject(parent) {
    connectionLostTimer_ = new QTimer(this);
    connectionLostTimer_->setSingleShot(true);
    // Runs only if onConnectionRecovery did not stop the timer first. The empty id tells the owner
    // that the connection is gone, not that a particular user left.
    connect(connectionLostTimer_, &QTimer::timeout, this, [this] {
        trtcLine(QStringLiteral("🔴📡"), QStringLiteral("连接断开超过 8 秒未恢复，触发远端离房回调"));
        if (onRemoteLeft) onRemoteLeft(QString());
    });
    routeTimer_ = new QTimer(this);
    routeTimer_->setSingleShot(true);
    connect(routeTimer_, &QTimer::timeout, this, [this] {
        if (!routePending_) return;
        routePending_ = false;
        // The conditions are read when the delay is over, not when it was armed: a headset or a
        // switch to the earpiece in between leaves the route alone.
        if (preferSpeaker_ && !headsetConnected_ && audioRoute_ != rtc::RtcAudioRoute::speakerPhone)
            applyRoute(rtc::RtcAudioRoute::speakerPhone);
    });
}

// The listener is a child of this object and dies with it, so the engine must let go of it first.
// cloud_ is a QPointer and reads null if the engine went earlier.
CallTRTC::~CallTRTC() {
    if (cloud_ && listener_) cloud_->removeListener(listener_);
}

// The setters from here on change the field and signal the change; they do not touch the engine.
// Callers make the matching engine call themselves.
void CallTRTC::setMicMuted(bool v) {
    if (assignChanged(micMuted_, v)) Q_EMIT micMutedChanged(v);
}
void CallTRTC::setSpeakerOn(bool v) {
    if (assignChanged(speakerOn_, v)) Q_EMIT speakerOnChanged(v);
}
void CallTRTC::setCameraOn(bool v) {
    if (assignChanged(cameraOn_, v)) Q_EMIT cameraOnChanged(v);
}
void CallTRTC::setRemoteVideoAvailable(bool v) {
    if (assignChanged(remoteVideoAvailable_, v)) Q_EMIT remoteVideoAvailableChanged(v);
}
void CallTRTC::setRemoteUserId(const QString& v) {
    if (assignChanged(remoteUserId_, v)) Q_EMIT remoteUserIdChanged(v);
}

// A QSet has no stable order, so the ids are sorted to keep log lines comparable: b and a give
// "[a, b]".
QString CallTRTC::membersText() const {
    QStringList list(members_.cbegin(), members_.cend());
    list.sort();
    return QLatin1Char('[') + list.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The strings are taken by value because the coroutine outlives the call that started it. A
// missing user id is asked from the fallback; if a needed value is still missing, onEnterFailed
// reports it and the engine is never asked.
QCoro::Task<void> CallTRTC::enterRoom(int callType, QString userId, int roomId, int sdkAppId,
                                      QString userSig) {
    const quint64 generation = generation_;
    // this may be destroyed during a wait. After each co_await self is tested first, because
    // reading generation_ already needs a living object.
    QPointer<CallTRTC> self(this);
    QString u = userId;
    if (u.isEmpty() && userIdFallback_) {
        u = co_await userIdFallback_();
        if (!self || generation != generation_) co_return;
    }
    trtcLine(QStringLiteral("🚪"),
             QStringLiteral("准备进房: roomId=") + QString::number(roomId) +
                 QStringLiteral(" callType=") +
                 (callType == 1 ? QStringLiteral("视频📹") : QStringLiteral("语音🎤")) +
                 QStringLiteral(" userId=") + u);
    if (u.isEmpty() || roomId == 0 || sdkAppId == 0) {
        trtcLine(QStringLiteral("⛔"),
                 QStringLiteral("进房中止: 参数缺失 userId=") +
                     (u.isEmpty() ? QStringLiteral("❌空") : QStringLiteral("✅")) +
                     QStringLiteral(" roomId=") +
                     (roomId == 0 ? QStringLiteral("❌0")
                                  : QStringLiteral("✅") + QString::number(roomId)) +
                     QStringLiteral(" sdkAppId=") +
                     (sdkAppId == 0 ? QStringLiteral("❌0") : QStringLiteral("✅")));
        if (onEnterFailed) onEnterFailed();
        co_return;
    }
    inRoom_ = false;
    members_.clear();
    // Kept for handleEnterRoom, whose callback brings only a result: it adds userId_ to the
    // members and passes callType_ on.
    callType_ = callType;
    userId_ = u;
    rtc::RtcEngine* engine = co_await rtc::RtcEngine::shared();
    if (!self || generation != generation_) co_return;
    cloud_ = engine;
    trtcLine(QStringLiteral("✅"), QStringLiteral("SDK 实例获取成功"));
    co_await devices_.attach(engine);
    if (!self || generation != generation_ || !cloud_) co_return;
    // Must come after cloud_ is set, which it uses unchecked, and before the engine's enterRoom,
    // so that the answer finds a listener.
    connectListener();
    // Shows the user's own picture while the entry is still under way. A view that comes after
    // this line but before the entry succeeds is picked up by afterEnterRoom.
    if (callType == 1 && localViewId_ && cameraOn_) cloud_->startLocalPreview(true, *localViewId_);
    rtc::RtcEnterParams params;
    params.sdkAppId = sdkAppId;
    params.userId = u;
    params.userSig = userSig;
    params.roomId = static_cast<quint32>(roomId);
    params.role = rtc::RtcRole::anchor;
    // Call type 1 is video; any other value enters as an audio call.
    cloud_->enterRoom(params, callType == 1 ? rtc::RtcScene::videoCall : rtc::RtcScene::audioCall);
}

// Gives each entry a new listener. The old one is removed first, otherwise every event would be
// handled twice, and deleteLater keeps it alive in case one of its signals is still being
// delivered.
void CallTRTC::connectListener() {
    if (listener_) {
        cloud_->removeListener(listener_);
        listener_->deleteLater();
    }
    auto* l = new rtc::RtcListener(this);
    listener_ = l;
    using L = rtc::RtcListener;
    connect(l, &L::onError, this, [this](int code, const QString& message) {
        trtcLine(QStringLiteral("❌"), QStringLiteral("错误: code=") + QString::number(code) +
                                          QStringLiteral(" msg=") + message);
        // A microphone or camera that could not be opened sends nothing: its switch shows it off.
        if (code == rtc::kErrMicStartFailed) {
            // Sets this failure apart from a mute the user chose, so that toggleMute knows it must
            // start the capture again and not just lift the mute.
            micUnavailable_ = true;
            setMicMuted(true);
        } else if (code == rtc::kErrCameraStartFailed) {
            setCameraOn(false);
        }
    });
    connect(l, &L::onWarning, this, [](int code, const QString& message) {
        trtcLine(QStringLiteral("⚠️"), QStringLiteral("警告: code=") + QString::number(code) +
                                               QStringLiteral(" msg=") + message);
    });
    connect(l, &L::onEnterRoom, this, &CallTRTC::handleEnterRoom);
    connect(l, &L::onRemoteUserEnterRoom, this, [this](const QString& id) {
        // A set, so a repeated entry of the same id does not raise the count.
        members_.insert(id);
        trtcLine(QStringLiteral("👋➕"),
                 QStringLiteral("远端用户进房: uid=") + id + QStringLiteral(" 👤房间人数=") +
                     QString::number(members_.size()) + QStringLiteral(" 成员=") + membersText());
        setRemoteUserId(id);
        if (onRemoteEntered) onRemoteEntered(id);
    });
    connect(l, &L::onRemoteUserLeaveRoom, this, [this](const QString& id, int reason) {
        members_.remove(id);
        trtcLine(QStringLiteral("👋➖"),
                 QStringLiteral("远端用户离房: uid=") + id + QStringLiteral(" 原因=") +
                     remoteLeaveReasonText(reason) + QStringLiteral(" 👤房间人数=") +
                     QString::number(members_.size()) + QStringLiteral(" 成员=") + membersText());
        // Someone else leaving takes nothing away from the peer's call.
        if (!remoteUserId_.isEmpty() && id != remoteUserId_) return;
        // Reached when the peer left, or for any id while no peer is known. The hook comes last so
        // that the owner finds the peer's state already cleared.
        setRemoteVideoAvailable(false);
        remoteVideoUserId_.clear();
        setRemoteUserId(QString());
        if (onRemoteLeft) onRemoteLeft(id);
    });
    connect(l, &L::onUserVideoAvailable, this, [this](const QString& id, bool available) {
        trtcLine(QStringLiteral("📹"),
                 QStringLiteral("远端视频: uid=") + id + QLatin1Char(' ') +
                     (available ? QStringLiteral("✅开启") : QStringLiteral("📴关闭")) +
                     QStringLiteral(" remoteViewId=") +
                     (remoteViewId_ ? QString::number(*remoteViewId_) : QStringLiteral("null")));
        setRemoteVideoAvailable(available);
        if (available) {
            // Remembered even when there is no view yet. If the video comes first, nothing is
            // started here and setRemoteView starts it later with this id.
            remoteVideoUserId_ = id;
            setRemoteUserId(id);
            if (remoteViewId_ && cloud_)
                cloud_->startRemoteView(id, rtc::RtcVideoStreamType::big, *remoteViewId_);
        } else {
            remoteVideoUserId_.clear();
            if (cloud_) cloud_->stopRemoteView(id, rtc::RtcVideoStreamType::big);
        }
    });
    connect(l, &L::onUserAudioAvailable, this, [this](const QString& id, bool available) {
        trtcLine(QStringLiteral("🎤"),
                 QStringLiteral("远端音频: uid=") + id + QLatin1Char(' ') +
                     (available ? QStringLiteral("✅开启") : QStringLiteral("🔇关闭")));
        if (available && cloud_) cloud_->muteRemoteAudio(id, false);
    });
    connect(l, &L::onNetworkQuality, this,
            [this](const rtc::RtcQualityInfo& local, const QList<rtc::RtcQualityInfo>& remote) {
                QStringList parts;
                for (const rtc::RtcQualityInfo& r : remote)
                    parts.append(r.userId + QLatin1Char(':') + qualityLabel(r.quality));
                trtcLine(QStringLiteral("📶"),
                         QStringLiteral("网络质量: 本地=") + qualityLabel(local.quality) +
                             QStringLiteral(" 远端=[") + parts.join(QStringLiteral(", ")) +
                             QStringLiteral("] 👤房间人数=") + QString::number(members_.size()));
            });
    connect(l, &L::onStatistics, this, [](const rtc::RtcStatistics& s) {
        trtcLine(
            QStringLiteral("📊"),
            QStringLiteral("统计: ⬆️上行丢包=%1% ⬇️下行丢包=%2% 🏓延迟=%3ms")
                .arg(s.upLoss)
                .arg(s.downLoss)
                .arg(s.rtt));
    });
    connect(l, &L::onConnectionLost, this, [this] {
        trtcLine(QStringLiteral("🔴📡"),
                 QStringLiteral("连接断开! 👤房间人数=") + QString::number(members_.size()));
        // Starting a running QTimer restarts it, so another loss report begins the countdown anew.
        connectionLostTimer_->start(Clock::current().delayMs(kConnectionLostMs));
    });
    connect(l, &L::onTryToReconnect, this,
            [] { trtcLine(QStringLiteral("🟡🔄"), QStringLiteral("正在重连...")); });
    connect(l, &L::onConnectionRecovery, this, [this] {
        trtcLine(QStringLiteral("🟢📡"),
                 QStringLiteral("连接恢复! 👤房间人数=") + QString::number(members_.size()));
        connectionLostTimer_->stop();
        resumeAudio();
    });
    connect(l, &L::onAudioRouteChanged, this, &CallTRTC::onAudioRouteChanged);
    // Added only after all handlers are connected, so no event can slip past one of them.
    cloud_->addListener(l);
}

// A negative result is an error code, anything else the time taken in milliseconds: 320 is a
// success logged as 320ms, and so is 0.
void CallTRTC::handleEnterRoom(qint64 result) {
    if (result < 0) {
        trtcLine(QStringLiteral("❌🚪"),
                 QStringLiteral("进房失败! errorCode=") + QString::number(result));
        if (onEnterFailed) onEnterFailed();
        return;
    }
    inRoom_ = true;
    members_.insert(userId_);
    trtcLine(QStringLiteral("✅🚪"), QStringLiteral("进房成功! 耗时=") + QString::number(result) +
                                       QStringLiteral("ms 👤房间人数=") +
                                       QString::number(members_.size()) + QStringLiteral(" 成员=") +
                                       membersText());
    Q_EMIT enteredRoom();
    // The task is not awaited. It goes on by itself, and its checks after the wait end it if the
    // call is reset.
    afterEnterRoom(callType_);
}

QCoro::Task<void> CallTRTC::afterEnterRoom(int callType) {
    const quint64 generation = generation_;
    QPointer<CallTRTC> self(this);
    co_await prepareAudioSession();
    if (!self || generation != generation_ || !cloud_) co_return;
    cloud_->startLocalAudio(rtc::RtcAudioQuality::speech);
    // The user may have muted while the entry was under way, so the mute is stated again once the
    // capture runs.
    if (micMuted_) cloud_->muteLocalAudio(true);
    cloud_->muteAllRemoteAudio(false);
    if (callType == 1) {
        // The camera may have been switched off since enterRoom started the preview. If it is on
        // but has no view, neither branch runs and setLocalView starts it.
        if (!cameraOn_)
            cloud_->stopLocalPreview();
        else if (localViewId_)
            cloud_->startLocalPreview(true, *localViewId_);
    }
    armDelayedRoute();
}

// Asks for the loudspeaker after kRouteDelayMs instead of at once. Arming again restarts the
// delay, and a headset reported meanwhile cancels it in onAudioRouteChanged.
void CallTRTC::armDelayedRoute() {
    routeTimer_->stop();
    routePending_ = true;
    routeTimer_->start(Clock::current().delayMs(kRouteDelayMs));
}

// Only makes the request. audioRoute_ and headsetConnected_ follow when the engine reports the
// change through onAudioRouteChanged.
void CallTRTC::applyRoute(rtc::RtcAudioRoute route) {
    if (!cloud_) return;
    rtc::RtcDeviceManager* manager = cloud_->getDeviceManager();
    if (!manager) return;
    // A refusal is tried once more with the same route: a device that was
    // busy switching a moment ago may take it now.
    if (manager->setAudioRoute(route) < 0 && route != rtc::RtcAudioRoute::earpiece)
        manager->setAudioRoute(route);
}

// Takes over what the engine reports, whoever caused it. From speakerPhone to wiredHeadset,
// lastNonSpeakerRoute_ becomes wiredHeadset, headsetConnected_ true and the speaker switch off,
// while preferSpeaker_ keeps the user's choice.
void CallTRTC::onAudioRouteChanged(rtc::RtcAudioRoute route, rtc::RtcAudioRoute oldRoute) {
    trtcLine(QStringLiteral("🎧"), QStringLiteral("音频路由变化: ") + enumName(oldRoute) +
                                      QStringLiteral(" → ") + enumName(route));
    audioRoute_ = route;
    if (route != rtc::RtcAudioRoute::speakerPhone) lastNonSpeakerRoute_ = route;
    headsetConnected_ =
        route == rtc::RtcAudioRoute::wiredHeadset || route == rtc::RtcAudioRoute::bluetoothHeadset;
    setSpeakerOn(route == rtc::RtcAudioRoute::speakerPhone);
    if (headsetConnected_ && routePending_) {
        routeTimer_->stop();
        routePending_ = false;
    }
    // The sound moved to the loudspeaker although the user had turned it off, as can happen when a
    // headset is unplugged. The test of oldRoute keeps a repeated loudspeaker report from asking
    // again.
    if (!preferSpeaker_ && !headsetConnected_ && route == rtc::RtcAudioRoute::speakerPhone &&
        oldRoute != rtc::RtcAudioRoute::speakerPhone) {
        // Put off to the event loop so the route is not changed from within the engine's own
        // report. By then the user may have toggled or the call ended, hence the second check.
        QTimer::singleShot(0, this, [this] {
            if (!preferSpeaker_ && !headsetConnected_ && inRoom_ && cloud_)
                applyRoute(rtc::RtcAudioRoute::earpiece);
        });
    }
}

// Repeats the audio part of afterEnterRoom after a reconnect, with the same order of capture, mute
// and route. Outside a room it does nothing.
QCoro::Task<void> CallTRTC::resumeAudio() {
    if (!cloud_ || !inRoom_) co_return;
    const quint64 generation = generation_;
    QPointer<CallTRTC> self(this);
    trtcLine(QStringLiteral("🔊"), QStringLiteral("恢复音频: 重新启动本地音频并设置音频路由"));
    co_await prepareAudioSession();
    if (!self || generation != generation_ || !cloud_) co_return;
    cloud_->startLocalAudio(rtc::RtcAudioQuality::speech);
    if (micMuted_) cloud_->muteLocalAudio(true);
    cloud_->muteAllRemoteAudio(false);
    armDelayedRoute();
}

void CallTRTC::reset() {
    // Moved before anything is torn down, so an entry or resume still waiting sees a different
    // number and stops.
    ++generation_;
    connectionLostTimer_->stop();
    routeTimer_->stop();
    releaseAudioSession();
    if (cloud_) {
        cloud_->stopLocalAudio();
        cloud_->stopLocalPreview();
        cloud_->exitRoom();
        if (listener_) {
            cloud_->removeListener(listener_);
            // deleteLater, because a hook called from one of this listener's signals may be what
            // led here.
            listener_->deleteLater();
            listener_ = nullptr;
        }
        cloud_ = nullptr;
    }
    inRoom_ = false;
    setRemoteVideoAvailable(false);
    remoteVideoUserId_.clear();
    localViewId_.reset();
    remoteViewId_.reset();
    // The defaults go through the setters so that whoever shows the switches hears of the change.
    setMicMuted(false);
    micUnavailable_ = false;
    setSpeakerOn(true);
    setCameraOn(true);
    setRemoteUserId(QString());
    audioRoute_ = rtc::RtcAudioRoute::speakerPhone;
    lastNonSpeakerRoute_ = rtc::RtcAudioRoute::earpiece;
    preferSpeaker_ = true;
    headsetConnected_ = false;
    routePending_ = false;
    devices_.reset();
}

// The switch flips even without an engine, and afterEnterRoom applies it later. After a failed
// start the microphone shows as muted; the next toggle clears the mute, starts the capture again
// and unmutes. If that fails too, onError mutes it once more.
void CallTRTC::toggleMute() {
    setMicMuted(!micMuted_);
    if (!cloud_) return;
    // Unmuting a microphone that could not be opened tries it again.
    if (!micMuted_ && micUnavailable_) {
        micUnavailable_ = false;
        cloud_->startLocalAudio(rtc::RtcAudioQuality::speech);
    }
    cloud_->muteLocalAudio(micMuted_);
}

void CallTRTC::toggleSpeaker() {
    preferSpeaker_ = !preferSpeaker_;
    setSpeakerOn(preferSpeaker_);
    if (preferSpeaker_) {
        applyRoute(rtc::RtcAudioRoute::speakerPhone);
        return;
    }
    const auto isHeadset = [](rtc::RtcAudioRoute r) {
        return r == rtc::RtcAudioRoute::bluetoothHeadset || r == rtc::RtcAudioRoute::wiredHeadset;
    };
    // A headset goes before the earpiece. With bluetooth in use and the loudspeaker then turned
    // on, audioRoute_ is speakerPhone but lastNonSpeakerRoute_ still bluetoothHeadset, so turning
    // it off returns to bluetooth.
    applyRoute(isHeadset(audioRoute_)            ? audioRoute_
               : isHeadset(lastNonSpeakerRoute_) ? lastNonSpeakerRoute_
                                                 : rtc::RtcAudioRoute::earpiece);
}

// The switch keeps the user's choice even when nothing can be started yet; setLocalView and
// afterEnterRoom read it later.
void CallTRTC::toggleCamera() {
    setCameraOn(!cameraOn_);
    if (!cameraOn_) {
        if (cloud_) cloud_->stopLocalPreview();
        return;
    }
    if (!localViewId_) {
        logLine(kCallTrtcTag,
                QStringLiteral("跳过启动本地预览: localViewId 为空，等待视图创建后再启动"));
        return;
    }
    if (cloud_) cloud_->startLocalPreview(true, *localViewId_);
}

void CallTRTC::switchCamera() {
    const qsizetype cameras = devices_.devices(rtc::RtcDeviceType::camera).size();
    if (cameras < 2) {
        logLine(kCallTrtcTag, QStringLiteral("switchCamera 跳过: 桌面端仅枚举到 ") +
                                  QString::number(cameras) + QStringLiteral(" 个摄像头"));
        return;
    }
    if (!cloud_) return;
    rtc::RtcDeviceManager* manager = cloud_->getDeviceManager();
    if (!manager) return;
    const int front = manager->isFrontCamera();
    // Only 1 counts as the front camera: 1 asks for the back one, any other answer for the front
    // one.
    manager->switchCamera(front != 1);
}

// The id is kept in every case. Before the room is entered no preview starts here; enterRoom or
// afterEnterRoom does that from the stored id.
void CallTRTC::setLocalView(qint64 viewId, int callType) {
    localViewId_ = viewId;
    if (inRoom_ && callType == 1 && cloud_ && cameraOn_) cloud_->startLocalPreview(true, viewId);
}

void CallTRTC::setRemoteView(qint64 viewId, const QString& peerUserId) {
    remoteViewId_ = viewId;
    // The user whose video was reported goes before the caller's peer id, which serves only while
    // no such user is known.
    const QString u = remoteVideoUserId_.isEmpty() ? peerUserId : remoteVideoUserId_;
    if (remoteVideoAvailable_ && !u.isEmpty() && cloud_)
        cloud_->startRemoteView(u, rtc::RtcVideoStreamType::big, viewId);
}

}  // namespace zelvora::calls
