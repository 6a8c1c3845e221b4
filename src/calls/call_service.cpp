#include "calls/call_service.h"

#include <QTimer>

#include "platform/clock.h"
#include "platform/log.h"
#include "ui/navigator.h"

namespace zelvora {
namespace {
const QString kTag = QStringLiteral("[CallService]");
}

CallService::CallService() {
    noAnswer_ = new QTimer(this);
    noAnswer_->setSingleShot(true);
    connect(noAnswer_, &QTimer::timeout, this, &CallService::onNoAnswer);
}

CallService::~CallService() = default;

CallService& CallService::instance() {
    static CallService* service = new CallService;
    return *service;
}

void CallService::init(NavigatorKey& key) {
    key_ = &key;
    debugLine(kTag, QStringLiteral("init"));
}

void CallService::setSignalling(FrameSender send) {
    send_ = std::move(send);
    if (!send_ && state_ != calls::CallState::idle) {
        noAnswer_->stop();
        lastEndReason_ = calls::CallEndReason::localCancel;
        setState(calls::CallState::ended);
        setState(calls::CallState::idle);
    }
    if (!send_) userId_.clear();
}

void CallService::setUserIdSource(std::function<QString()> source) {
    userIdSource_ = std::move(source);
}

void CallService::send(const QJsonObject& frame) {
    if (send_) send_(frame);
}

void CallService::setState(calls::CallState state) {
    if (state_ == state) return;
    state_ = state;
    Q_EMIT stateChanged(state);
}

void CallService::startCall(int callType, const QString& peerAvatar, const QString& peerName,
                            const QString& peerUserId) {
    if (state_ != calls::CallState::idle || peerUserId.isEmpty()) return;
    if (userId_.isEmpty() && userIdSource_) userId_ = userIdSource_();
    peerId_ = peerUserId;
    callType_ = callType;
    peerName_ = peerName;
    peerAvatar_ = peerAvatar;
    roomId_.clear();
    setState(calls::CallState::outgoing);
    noAnswer_->start(Clock::current().delayMs(kNoAnswerMs));
    logLine(kTag, QStringLiteral("startCall type=") + QString::number(callType));
    send(QJsonObject{{QStringLiteral("type"), QStringLiteral("call_invite")},
                     {QStringLiteral("targetUserId"), peerUserId},
                     {QStringLiteral("callType"), callType}});
}

void CallService::onCallEvent(const QJsonObject& frame) {
    if (frame.value(QStringLiteral("type")).toString() != QLatin1String("call_invite_ack")) return;
    const QJsonObject data = frame.value(QStringLiteral("data")).toObject();
    const QJsonValue room = data.value(QStringLiteral("roomId"));
    if (room.isString()) roomId_ = room.toString();
}

void CallService::onNoAnswer() {
    if (state_ != calls::CallState::outgoing) return;
    if (!peerId_.isEmpty()) {
        QJsonObject frame{{QStringLiteral("type"), QStringLiteral("call_cancel")},
                          {QStringLiteral("targetUserId"), peerId_}};
        // The room is named by the server's invite answer; none before it.
        if (!roomId_.isEmpty()) frame.insert(QStringLiteral("roomId"), roomId_);
        send(frame);
    }
    endCall(calls::CallEndReason::remoteTimeout);
}

void CallService::endCall(calls::CallEndReason reason) {
    if (state_ == calls::CallState::idle) return;
    noAnswer_->stop();
    lastEndReason_ = reason;
    setState(calls::CallState::ended);
    peerId_.clear();
    peerName_.clear();
    peerAvatar_.clear();
    roomId_.clear();
    setState(calls::CallState::idle);
}

QCoro::Task<void> CallService::dismissIncomingCallUi() {
    co_return;
}

}  // namespace zelvora
