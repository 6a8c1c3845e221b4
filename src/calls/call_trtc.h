#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "calls/device_selection.h"
#include "platform/rtc/rtc_engine.h"
#include "platform/rtc/rtc_types.h"

class QTimer;

namespace zelvora::rtc {
class RtcListener;
}  // namespace zelvora::rtc

namespace zelvora::calls {

// The room of a one-to-one call: enters and leaves it, runs the local
// microphone and camera and the peer's video, keeps the microphone, speaker
// and camera switches, and tells the call service when the peer came and
// went. Reset after every call, so each call starts unmuted, camera on,
// loudspeaker preferred.
class CallTRTC : public QObject {
    Q_OBJECT
public:
    static constexpr int kRouteDelayMs = 800;
    static constexpr int kConnectionLostMs = 8000;

    explicit CallTRTC(QObject* parent = nullptr);
    ~CallTRTC() override;

    // The user id when the caller has none (the signed-in user's, as the
    // preferences or the secure store keep it).
    void setUserIdFallback(std::function<QCoro::Task<QString>()> fallback) {
        userIdFallback_ = std::move(fallback);
    }
    std::function<void(const QString& userId)> onRemoteEntered;
    // The user who left; empty when the connection stayed lost.
    std::function<void(const QString& userId)> onRemoteLeft;
    // The entry was refused, or it stopped for a missing value.
    std::function<void()> onEnterFailed;

    QCoro::Task<void> enterRoom(int callType, QString userId, int roomId, int sdkAppId,
                                QString userSig);
    QCoro::Task<void> afterEnterRoom(int callType);
    void reset();
    QCoro::Task<void> resumeAudio();
    void toggleMute();
    void toggleSpeaker();
    void toggleCamera();
    void switchCamera();
    void setLocalView(qint64 viewId, int callType);
    void setRemoteView(qint64 viewId, const QString& peerUserId);

    [[nodiscard]] bool micMuted() const { return micMuted_; }
    [[nodiscard]] bool speakerOn() const { return speakerOn_; }
    [[nodiscard]] bool cameraOn() const { return cameraOn_; }
    [[nodiscard]] bool remoteVideoAvailable() const { return remoteVideoAvailable_; }
    // The peer once it is in the room; empty otherwise.
    [[nodiscard]] QString remoteUserId() const { return remoteUserId_; }
    [[nodiscard]] bool inRoom() const { return inRoom_; }
    [[nodiscard]] bool preferSpeaker() const { return preferSpeaker_; }
    [[nodiscard]] QSet<QString> members() const { return members_; }
    [[nodiscard]] std::optional<qint64> localViewId() const { return localViewId_; }
    [[nodiscard]] std::optional<qint64> remoteViewId() const { return remoteViewId_; }
    [[nodiscard]] rtc::RtcEngine* cloud() const { return cloud_; }
    [[nodiscard]] DeviceSelection& deviceSelection() { return devices_; }

Q_SIGNALS:
    void micMutedChanged(bool muted);
    void speakerOnChanged(bool on);
    void cameraOnChanged(bool on);
    void remoteVideoAvailableChanged(bool available);
    void remoteUserIdChanged(const QString& userId);
    void enteredRoom();

private:
    void setMicMuted(bool v);
    void setSpeakerOn(bool v);
    void setCameraOn(bool v);
    void setRemoteVideoAvailable(bool v);
    void setRemoteUserId(const QString& v);
    void connectListener();
    void handleEnterRoom(qint64 result);
    void armDelayedRoute();
    void applyRoute(rtc::RtcAudioRoute route);
    void onAudioRouteChanged(rtc::RtcAudioRoute route, rtc::RtcAudioRoute oldRoute);
    [[nodiscard]] QString membersText() const;

    QPointer<rtc::RtcEngine> cloud_;
    rtc::RtcListener* listener_ = nullptr;
    std::function<QCoro::Task<QString>()> userIdFallback_;
    DeviceSelection devices_;
    bool inRoom_ = false;
    int callType_ = 0;
    QString userId_;
    quint64 generation_ = 0;  // moves at every reset: an entry under way stops
    std::optional<qint64> localViewId_;
    std::optional<qint64> remoteViewId_;
    bool remoteVideoAvailable_ = false;
    QString remoteVideoUserId_;
    QSet<QString> members_;
    bool micMuted_ = false;
    bool micUnavailable_ = false;  // the engine could not open a microphone
    bool speakerOn_ = true;
    bool cameraOn_ = true;
    QString remoteUserId_;
    QTimer* connectionLostTimer_ = nullptr;
    bool headsetConnected_ = false;
    rtc::RtcAudioRoute audioRoute_ = rtc::RtcAudioRoute::speakerPhone;
    rtc::RtcAudioRoute lastNonSpeakerRoute_ = rtc::RtcAudioRoute::earpiece;
    bool preferSpeaker_ = true;
    bool routePending_ = false;
    QTimer* routeTimer_ = nullptr;
};

}  // namespace zelvora::calls
