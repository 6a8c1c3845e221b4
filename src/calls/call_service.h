#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "calls/call_enums.h"

class QTimer;

namespace zelvora {

class NavigatorKey;
struct Route;

namespace calls {
class CallTRTC;
}

// One-to-one calls: the one call of the process, its signalling, timers,
// end text, the call page and the floating call bar. Start-up hands it the
// root navigator's key; signalling frames leave through the running
// session's socket (none while signed out) and arrive on its call-event
// stream.
class CallService : public QObject {
    Q_OBJECT
public:
    static constexpr int kNoAnswerMs = 60'000;
    static constexpr int kAcceptFallbackMs = 5'000;
    static constexpr int kConnectMs = 15'000;
    static constexpr int kTickMs = 1'000;
    static constexpr int kEndedMs = 1'500;
    // A call that rings this long without a word from the caller is over
    // (the caller's cancel may have been lost).
    static constexpr int kIncomingRingMs = 65'000;

    using FrameSender = std::function<void(const QJsonObject& frame)>;
    using TextSource = std::function<QCoro::Task<QString>()>;

    CallService();
    ~CallService() override;
    static CallService& instance();

    // Keeps the key, subscribes to the app's state, starts restoring the
    // user and device ids and connects the room's callbacks.
    void init(NavigatorKey& key);
    NavigatorKey* navigatorKey() const { return key_; }
    bool isInitialized() const { return key_ != nullptr; }

    // --- seams --------------------------------------------------------------------
    // The session's socket send; empty at logout.
    void setSignalling(FrameSender send);
    // Where restoreUserId and loadDeviceId read from (preferences and the
    // secure store, the installation's device id by default).
    void setUserIdRestorer(TextSource restore) { restoreSource_ = std::move(restore); }
    void setDeviceIdLoader(TextSource load) { deviceIdSource_ = std::move(load); }
    void setPermissionCheck(std::function<QCoro::Task<bool>()> check) {
        permissionCheck_ = std::move(check);
    }
    // true while a meeting joins or runs: the one room engine is taken.
    void setBusyCheck(std::function<bool()> busy) { busyCheck_ = std::move(busy); }
    // false: the call page and bar are not shown (tests of the machine alone).
    void setShowsPages(bool shows) { showsPages_ = shows; }
    void setUserId(const QString& userId) { userId_ = userId; }
    [[nodiscard]] QString userId() const { return userId_; }
    [[nodiscard]] QString deviceId() const { return deviceId_; }

    // --- user operations --------------------------------------------------------------
    QCoro::Task<void> startCall(int callType, QString peerAvatar, QString peerName,
                                QString peerUserId);
    QCoro::Task<void> acceptCall();
    void rejectIncoming();
    void cancelOutgoing();
    void hangUp();
    void endCall(calls::CallEndReason reason);
    QCoro::Task<void> minimize();
    void restorePage();
    void openCallPage();
    void closeCallPage();
    void showFloatingCallBar();
    void removeFloatingCallBar();
    QCoro::Task<void> enterRoom();
    void onAppResumed();
    // The session is about to go: the peer is told, the devices are let go.
    void onSessionEnding();
    // The process is about to quit.
    void onAboutToQuit();

    // A frame of the call-event stream.
    void onCallEvent(const QJsonObject& frame);

    QCoro::Task<void> restoreUserId();
    QCoro::Task<void> loadDeviceId();

    // --- read by the page and the bar -------------------------------------------------
    [[nodiscard]] calls::CallState state() const { return state_; }
    [[nodiscard]] bool minimized() const { return minimized_; }
    [[nodiscard]] QString endText() const { return endText_; }
    [[nodiscard]] int elapsedSeconds() const { return elapsedSeconds_; }
    [[nodiscard]] QString peerId() const { return peerId_; }
    [[nodiscard]] QString callerId() const { return callerId_; }
    [[nodiscard]] QString peerName() const { return peerName_; }
    [[nodiscard]] QString peerAvatar() const { return peerAvatar_; }
    [[nodiscard]] int callType() const { return callType_; }
    [[nodiscard]] std::optional<int> roomId() const { return roomId_; }
    [[nodiscard]] std::optional<int> sdkAppId() const { return sdkAppId_; }
    [[nodiscard]] bool hasUserSig() const { return userSig_.has_value(); }
    [[nodiscard]] bool pageOpen() const { return pageOpen_; }
    [[nodiscard]] QWidget* pageRoute() const { return pageRoute_; }
    [[nodiscard]] QWidget* floatingBar() const { return floatingBar_; }
    [[nodiscard]] calls::CallTRTC& trtc() { return *trtc_; }
    // Why the last call ended (none before the first).
    [[nodiscard]] calls::CallEndReason lastEndReason() const { return lastEndReason_; }

    // Dismisses the system incoming-call interface (nothing on this platform).
    QCoro::Task<void> dismissIncomingCallUi();
    void enableWakeLock();
    void disableWakeLock();

Q_SIGNALS:
    void stateChanged(zelvora::calls::CallState state);
    void minimizedChanged(bool minimized);
    void endTextChanged(const QString& text);
    void elapsedSecondsChanged(int seconds);
    // A frame left through the session's socket (tests and logs).
    void frameSent(const QJsonObject& frame);

private:
    struct CallMark {
        calls::CallState state;
        std::optional<int> roomId;
        QString peerId;
        friend bool operator==(const CallMark&, const CallMark&) = default;
    };
    [[nodiscard]] CallMark mark() const { return {state_, roomId_, peerId_}; }

    void setState(calls::CallState state);
    void setMinimized(bool minimized);
    void setEndText(const QString& text);
    void setElapsed(int seconds);
    void send(const QJsonObject& frame);
    QJsonValue roomValue() const;
    void sendAccept();
    void sendBusy(const QJsonObject& data);
    QCoro::Task<void> handleIncomingCall(QJsonObject frame);
    void handleCallAccepted(const QJsonObject& data);
    void remoteEnd(const QJsonObject& data, calls::CallEndReason reason);
    void connectCall();
    void failConnection();
    void startDurationCounter();
    void finish();
    void resetToIdle();
    void clearCallFields();
    void onRemoteEntered(const QString& userId);
    void onRemoteLeft(const QString& userId);

    NavigatorKey* key_ = nullptr;
    FrameSender send_;
    TextSource restoreSource_;
    TextSource deviceIdSource_;
    std::function<QCoro::Task<bool>()> permissionCheck_;
    std::function<bool()> busyCheck_;
    bool showsPages_ = true;
    QMetaObject::Connection appState_;

    calls::CallTRTC* trtc_ = nullptr;
    calls::CallState state_ = calls::CallState::idle;
    bool minimized_ = false;
    QString endText_;
    std::optional<int> roomId_;
    std::optional<QString> userSig_;
    std::optional<int> sdkAppId_;
    QString peerId_;
    int callType_ = 0;
    QString callerId_;
    QString peerName_;
    QString peerAvatar_;
    QString userId_;
    QString deviceId_;
    int elapsedSeconds_ = 0;
    calls::CallEndReason endReason_ = calls::CallEndReason::none;
    calls::CallEndReason lastEndReason_ = calls::CallEndReason::none;
    QTimer* tickTimer_ = nullptr;
    QTimer* acceptFallbackTimer_ = nullptr;
    QTimer* noAnswerTimer_ = nullptr;
    QTimer* connectTimer_ = nullptr;
    QTimer* endedTimer_ = nullptr;
    QTimer* incomingTimer_ = nullptr;
    QPointer<QWidget> floatingBar_;
    bool pageOpen_ = false;
    QPointer<QWidget> pageRoute_;
};

}  // namespace zelvora
