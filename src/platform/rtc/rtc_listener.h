#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "platform/rtc/rtc_types.h"

namespace zelvora::rtc {

// The room's events. A room wrapper makes one, connects to the signals it
// handles and adds it to the engine; every event arrives queued on the UI
// thread, never from inside the call that caused it. A listener removed from
// the engine (or destroyed) gets nothing more.
class RtcListener : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void onError(int code, const QString& message);
    void onWarning(int code, const QString& message);
    // >= 0: entered, in ms since enterRoom; < 0: an error code.
    void onEnterRoom(qint64 result);
    void onExitRoom(int reason);  // RtcExitReason
    void onRemoteUserEnterRoom(const QString& userId);
    void onRemoteUserLeaveRoom(const QString& userId, int reason);  // RtcLeaveReason
    void onUserVideoAvailable(const QString& userId, bool available);
    void onUserSubStreamAvailable(const QString& userId, bool available);
    void onUserAudioAvailable(const QString& userId, bool available);
    void onNetworkQuality(const zelvora::rtc::RtcQualityInfo& localQuality,
                          const QList<zelvora::rtc::RtcQualityInfo>& remoteQuality);
    void onStatistics(const zelvora::rtc::RtcStatistics& statistics);
    void onConnectionLost();
    void onTryToReconnect();
    void onConnectionRecovery();
    void onAudioRouteChanged(zelvora::rtc::RtcAudioRoute route,
                             zelvora::rtc::RtcAudioRoute oldRoute);
};

// The device manager's observer.
class RtcDeviceObserver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void onDeviceChanged(const QString& deviceId, zelvora::rtc::RtcDeviceType type,
                         zelvora::rtc::RtcDeviceState state);
};

}  // namespace zelvora::rtc
