#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>

#include "calls/call_enums.h"

class QTimer;

namespace zelvora {

class NavigatorKey;

// One-to-one calls. Start-up hands it the root navigator's key; the call
// page and the floating call bar open through it. Signalling frames leave
// through the sender of the running session (none while signed out).
class CallService : public QObject {
    Q_OBJECT
public:
    // An outgoing call nobody answers is cancelled after this long.
    static constexpr int kNoAnswerMs = 60'000;

    using FrameSender = std::function<void(const QJsonObject& frame)>;

    CallService();
    ~CallService() override;
    static CallService& instance();

    // Returns at once; keeps the key for the call page and call bar.
    void init(NavigatorKey& key);
    NavigatorKey* navigatorKey() const { return key_; }
    bool isInitialized() const { return key_ != nullptr; }

    // The session's socket send; empty at logout, which also ends any call
    // without a frame (there is nobody to send it through).
    void setSignalling(FrameSender send);
    // Where an empty own user id is restored from (the signed-in user).
    void setUserIdSource(std::function<QString()> source);
    void setUserId(const QString& userId) { userId_ = userId; }
    [[nodiscard]] QString userId() const { return userId_; }

    // Starts an outgoing call (0 voice, 1 video) when none is in progress and
    // the peer is known: "call_invite" goes out at once, and "call_cancel"
    // follows after kNoAnswerMs if the call is still ringing.
    void startCall(int callType, const QString& peerAvatar, const QString& peerName,
                   const QString& peerUserId);
    // A frame of the session's call-event stream. The invite's answer names
    // the room ("call_invite_ack"); the other events belong to the call page.
    void onCallEvent(const QJsonObject& frame);
    // Ends the current call for `reason`; the service is idle again after it.
    void endCall(calls::CallEndReason reason);

    [[nodiscard]] calls::CallState state() const { return state_; }
    [[nodiscard]] QString peerId() const { return peerId_; }
    [[nodiscard]] QString peerName() const { return peerName_; }
    [[nodiscard]] QString peerAvatar() const { return peerAvatar_; }
    [[nodiscard]] int callType() const { return callType_; }
    [[nodiscard]] QString roomId() const { return roomId_; }
    // Why the last call ended (none before the first).
    [[nodiscard]] calls::CallEndReason lastEndReason() const { return lastEndReason_; }

    // Dismisses the system incoming-call interface; nothing to do on this
    // platform.
    QCoro::Task<void> dismissIncomingCallUi();

Q_SIGNALS:
    void stateChanged(zelvora::calls::CallState state);

private:
    void setState(calls::CallState state);
    void send(const QJsonObject& frame);
    void onNoAnswer();

    NavigatorKey* key_ = nullptr;
    FrameSender send_;
    std::function<QString()> userIdSource_;
    QString userId_;
    calls::CallState state_ = calls::CallState::idle;
    calls::CallEndReason lastEndReason_ = calls::CallEndReason::none;
    QString peerId_;
    QString peerName_;
    QString peerAvatar_;
    QString roomId_;
    int callType_ = 0;
    QTimer* noAnswer_ = nullptr;
};

}  // namespace zelvora
