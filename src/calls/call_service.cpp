/*
 * Runs one call at a time as a state machine: idle, then outgoing or incoming, accepting,
 * connecting, active and ended. Server frames enter through onCallEvent, the user's actions
 * through operations such as startCall and hangUp, and room events through the callbacks of trtc_;
 * they all act on the same state_, peer and room fields. Ending a call goes through finish, which
 * stops timers, sound and room before it shows an end text or falls back to idle. Operations that
 * wait check afterwards that the service still exists and the call has not changed. init has to
 * run before a page can open, and setSignalling before a frame can leave.
 */
#include "calls/call_service.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QTimer>
#include <cmath>

#include "account/secure_store.h"
#include "calls/call_hooks.h"
#include "calls/call_page.h"
#include "calls/call_trtc.h"
#include "calls/floating_call_bar.h"
#include "net/device_identity.h"
#include "platform/clock.h"
#include "platform/enum_text.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/wake_lock.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/toast.h"

namespace zelvora {
namespace {
const QString kTag = QStringLiteral("[CallService]");

// Numbers come as int or real; a real is cut to its whole part.
std::optional<int> callFrameInt(const QJsonValue& v) {
    // Numbers sent as text are not converted: 42 gives 42, but "42" gives nullopt, the same as a
    // missing key.
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d)) return std::nullopt;
    // The cut goes towards zero, so 12.9 gives 12 and -12.9 gives -12.
    return static_cast<int>(std::trunc(d));
}

// A missing, null or numeric value gives nullopt, which callers can tell from an empty string. The
// invite ack relies on that to keep a stored value when the frame carries none.
std::optional<QString> callFrameText(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    return std::nullopt;
}

// The timer is owned by its parent and comes back stopped. The interval is given at each start.
QTimer* callTimer(QObject* parent, bool singleShot) {
    auto* t = new QTimer(parent);
    t->setSingleShot(singleShot);
    return t;
}

// Preferences are asked first because they answer without a wait. An id found only in the secure
// store is copied back, so the next lookup takes the short way. The result is empty when neither
// store has one.
QCoro::Task<QString> defaultRestoreUserId() {
    QString id;
    if (Preferences::isOpen())
        id = Preferences::instance().getString(QStringLiteral("userId")).value_or(QString());
    if (!id.isEmpty()) co_return id;
    const auto secure = co_await SecureStore::instance().readSecureUserId();
    // The result has two layers, the read itself and the stored value. Both must be filled before
    // the double dereference.
    if (secure && secure->has_value()) {
        id = **secure;
        if (!id.isEmpty() && Preferences::isOpen()) {
            Preferences::instance().setValue(QStringLiteral("userId"), id);
            logLine(kTag, QStringLiteral("userId 从 SecureStorage 恢复: ") + id);
        }
    }
    co_return id;
}

QCoro::Task<QString> defaultLoadDeviceId() {
    co_return co_await DeviceIdentity::instance().getDeviceId();
}
}  // namespace

CallService::CallService() {
    trtc_ = new calls::CallTRTC(this);
    tickTimer_ = callTimer(this, false);
    acceptFallbackTimer_ = callTimer(this, true);
    noAnswerTimer_ = callTimer(this, true);
    connectTimer_ = callTimer(this, true);
    endedTimer_ = callTimer(this, true);
    incomingTimer_ = callTimer(this, true);
    connect(tickTimer_, &QTimer::timeout, this, [this] { setElapsed(elapsedSeconds_ + 1); });
    // The cancel frame goes out before endCall, because ending the call can clear peerId_ and
    // roomId_, which the frame needs.
    connect(noAnswerTimer_, &QTimer::timeout, this, [this] {
        if (state_ != calls::CallState::outgoing) return;
        if (!peerId_.isEmpty())
            send({{"type", "call_cancel"}, {"targetUserId", peerId_}, {"roomId", roomValue()}});
        endCall(calls::CallEndReason::remoteTimeout);
    });
    // When no reply to the accept comes in time, the call connects anyway instead of staying in
    // accepting.
    connect(acceptFallbackTimer_, &QTimer::timeout, this, [this] {
        if (state_ == calls::CallState::accepting) connectCall();
    });
    connect(connectTimer_, &QTimer::timeout, this, [this] {
        // The peer never came: the call did not connect.
        if (state_ == calls::CallState::connecting) failConnection();
    });
    connect(endedTimer_, &QTimer::timeout, this, [this] { resetToIdle(); });
    // Ringing that nobody answers here ends as if the caller had cancelled. No frame is sent for
    // it.
    connect(incomingTimer_, &QTimer::timeout, this, [this] {
        if (state_ == calls::CallState::incoming) endCall(calls::CallEndReason::remoteCancelled);
    });
    restoreSource_ = defaultRestoreUserId;
    deviceIdSource_ = defaultLoadDeviceId;
    permissionCheck_ = calls::checkCallPermissions;
    // Looks in the same two stores as defaultRestoreUserId, but does not copy the id back to the
    // preferences.
    trtc_->setUserIdFallback([]() -> QCoro::Task<QString> {
        QString id;
        if (Preferences::isOpen())
            id = Preferences::instance().getString(QStringLiteral("userId")).value_or(QString());
        if (!id.isEmpty()) co_return id;
        const auto secure = co_await SecureStore::instance().readSecureUserId();
        if (secure && secure->has_value()) id = **secure;
        co_return id;
    });
    trtc_->onRemoteEntered = [this](const QString& id) { onRemoteEntered(id); };
    trtc_->onRemoteLeft = [this](const QString& id) { onRemoteLeft(id); };
    // A failed entry matters only while connecting. In another state there is no pending
    // connection to give up.
    trtc_->onEnterFailed = [this] {
        if (state_ == calls::CallState::connecting) failConnection();
    };
}

CallService::~CallService() = default;

// Created on first use and never deleted, so the destructor cannot be relied on for this object.
// The work at exit is done in onAboutToQuit.
CallService& CallService::instance() {
    static CallService* service = new CallService;
    return *service;
}

// Only the address of the key is kept, so the key must outlive its use here. Calling init again is
// allowed and replaces the key.
void CallService::init(NavigatorKey& key) {
    key_ = &key;
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // A lambda cannot be connected with Qt::UniqueConnection, so the old connection is dropped
        // by hand. Otherwise a second init would run onAppResumed twice for each activation.
        QObject::disconnect(appState_);
        appState_ = connect(app, &QGuiApplication::applicationStateChanged, this,
                            [this](Qt::ApplicationState s) {
                                if (s == Qt::ApplicationActive) onAppResumed();
                            });
        connect(app, &QCoreApplication::aboutToQuit, this, &CallService::onAboutToQuit,
                Qt::UniqueConnection);
    }
    // Neither task is awaited: both ids may still be empty when init returns. Code that needs one
    // loads it again if it is empty.
    restoreUserId();
    loadDeviceId();
}

// An empty sender means signed out. Since send_ is already replaced at that point, nothing below
// can reach the peer; onSessionEnding has to come first if the peer is to be told.
void CallService::setSignalling(FrameSender send) {
    send_ = std::move(send);
    if (!send_) {
        // Signed out: whatever is left of a call goes without a word.
        if (state_ != calls::CallState::idle) {
            endReason_ = calls::CallEndReason::none;
            lastEndReason_ = calls::CallEndReason::localCancel;
            finish();
            // finish may leave the call in ended with its text showing. After signing out that
            // view is not waited for, so the timer is stopped and the state forced to idle.
            endedTimer_->stop();
            if (state_ != calls::CallState::idle) resetToIdle();
        }
        // With the id empty, the next call asks the restore source again instead of going on with
        // the id held so far.
        userId_.clear();
    }
}

QCoro::Task<void> CallService::restoreUserId() {
    if (!restoreSource_) co_return;
    // The service may be destroyed during the wait. The guarded pointer is tested before a member
    // is touched.
    QPointer<CallService> self(this);
    const QString id = co_await restoreSource_();
    if (!self) co_return;
    // A user id set meanwhile (the chat page knows the signed-in user) wins.
    if (userId_.isEmpty()) userId_ = id;
}

QCoro::Task<void> CallService::loadDeviceId() {
    if (!deviceIdSource_) co_return;
    QPointer<CallService> self(this);
    const QString id = co_await deviceIdSource_();
    // An empty result leaves the id that is already held.
    if (self && !id.isEmpty()) deviceId_ = id;
}

// --- notifiers -------------------------------------------------------------------

void CallService::setState(calls::CallState state) {
    // The setters return early on an equal value, so listeners hear only real changes. The field
    // is written before the signal, so a slot that reads it back gets the new value.
    if (state_ == state) return;
    state_ = state;
    Q_EMIT stateChanged(state);
}

void CallService::setMinimized(bool minimized) {
    if (minimized_ == minimized) return;
    minimized_ = minimized;
    Q_EMIT minimizedChanged(minimized);
}

void CallService::setEndText(const QString& text) {
    if (endText_ == text) return;
    endText_ = text;
    Q_EMIT endTextChanged(text);
}

void CallService::setElapsed(int seconds) {
    if (elapsedSeconds_ == seconds) return;
    elapsedSeconds_ = seconds;
    Q_EMIT elapsedSecondsChanged(seconds);
}

// --- frames ------------------------------------------------------------------------

void CallService::send(const QJsonObject& frame) {
    // The signal is emitted with or without a sender, so it does not prove that the frame left.
    if (send_) send_(frame);
    Q_EMIT frameSent(frame);
}

// The room is unknown until the invite ack arrives. An outgoing call cancelled before that sends a
// null room.
QJsonValue CallService::roomValue() const {
    return roomId_ ? QJsonValue(*roomId_) : QJsonValue(QJsonValue::Null);
}

void CallService::sendAccept() {
    QJsonObject frame{{"type", "call_accept"}, {"targetUserId", peerId_}, {"roomId", roomValue()}};
    // The key is left out while the device id is unknown, instead of being sent empty.
    if (!deviceId_.isEmpty()) frame.insert(QStringLiteral("deviceId"), deviceId_);
    send(frame);
}

// Built from the refused frame, not from the fields, because those belong to the call that keeps
// this service busy.
void CallService::sendBusy(const QJsonObject& data) {
    const QJsonValue caller = data.value(QStringLiteral("callerId"));
    const QJsonValue room = data.value(QStringLiteral("roomId"));
    // Inserting an undefined value into a QJsonObject would drop the key. Null keeps roomId in the
    // frame.
    send({{"type", "call_busy"},
          {"targetUserId", caller.isString() ? caller.toString() : QString()},
          {"roomId", room.isUndefined() ? QJsonValue(QJsonValue::Null) : room}});
}

void CallService::onCallEvent(const QJsonObject& frame) {
    const QString type = frame.value(QStringLiteral("type")).toString();
    logLine(kTag, QStringLiteral("_onCallEvent type=") + type + QStringLiteral(" callState=") +
                      enumText(state_));
    const QJsonObject data = frame.value(QStringLiteral("data")).toObject();
    // The ack completes an outgoing call, which starts without room, signature or app id. Each
    // value is taken on its own, and a missing one leaves what is stored.
    if (type == QLatin1String("call_invite_ack")) {
        if (const auto room = callFrameInt(data.value(QStringLiteral("roomId")))) roomId_ = room;
        if (const auto sig = callFrameText(data.value(QStringLiteral("userSig")))) userSig_ = sig;
        if (const auto app = callFrameInt(data.value(QStringLiteral("sdkAppId")))) sdkAppId_ = app;
    } else if (type == QLatin1String("incoming_call")) {
        handleIncomingCall(frame);
    } else if (type == QLatin1String("call_accepted")) {
        handleCallAccepted(data);
    } else if (type == QLatin1String("call_rejected")) {
        remoteEnd(data, calls::CallEndReason::remoteRejected);
    } else if (type == QLatin1String("call_cancelled")) {
        // There is no call to end here, but the system may still show one, so only its incoming
        // call display is taken down.
        if (state_ == calls::CallState::idle || state_ == calls::CallState::ended) {
            logLine(kTag, QStringLiteral("Cold-boot cancel: dismissing CallKit while idle"));
            calls::IncomingCallNotifier::instance().dismissIncomingCallUi();
            return;
        }
        remoteEnd(data, calls::CallEndReason::remoteCancelled);
    } else if (type == QLatin1String("call_ended")) {
        remoteEnd(data, calls::CallEndReason::remoteHangup);
    } else if (type == QLatin1String("call_busy")) {
        remoteEnd(data, calls::CallEndReason::remoteBusy);
    } else if (type == QLatin1String("call_target_offline")) {
        remoteEnd(data, calls::CallEndReason::targetOffline);
    } else if (type == QLatin1String("call_accept_rejected")) {
        // Matters only between the accept and the connection. A late refusal must not end a call
        // that is already connecting or active.
        if (state_ != calls::CallState::accepting) return;
        acceptFallbackTimer_->stop();
        endCall(calls::CallEndReason::acceptRejected);
    }
}

// The frame is taken by value because the coroutine can suspend and uses it again afterwards. A
// reference could dangle by then.
QCoro::Task<void> CallService::handleIncomingCall(QJsonObject frame) {
    const QJsonObject data = frame.value(QStringLiteral("data")).toObject();
    const std::optional<int> r = callFrameInt(data.value(QStringLiteral("roomId")));
    const std::optional<QString> caller = callFrameText(data.value(QStringLiteral("callerId")));
    // The end view of the previous call is cut short. Otherwise the new call would find the
    // service not idle and be answered as busy.
    if (state_ == calls::CallState::ended) {
        endedTimer_->stop();
        resetToIdle();
    }
    // The frame belongs to the call being accepted: it brings fresh room credentials, the accept
    // is sent again and the call connects without waiting for call_accepted. r is tested first
    // because two empty optionals compare equal.
    if (state_ == calls::CallState::accepting && r && r == roomId_) {
        logLine(
            kTag,
            QStringLiteral(
                "Cold boot: received pending call for active accepting, completing accept flow"));
        if (const auto sig = callFrameText(data.value(QStringLiteral("userSig")))) userSig_ = sig;
        if (const auto app = callFrameInt(data.value(QStringLiteral("sdkAppId")))) sdkAppId_ = app;
        acceptFallbackTimer_->stop();
        sendAccept();
        setState(calls::CallState::connecting);
        enterRoom();
        connectTimer_->start(Clock::current().delayMs(kConnectMs));
        co_return;
    }
    if (state_ == calls::CallState::idle) {
        // Without a caller or a room nothing could answer or end this call.
        if (!r || !caller || caller->isEmpty()) {
            logLine(kTag, QStringLiteral("Ignoring incoming_call without callerId or roomId"));
            co_return;
        }
        // The one room engine is in a meeting: this call cannot be taken.
        if (busyCheck_ && busyCheck_()) {
            sendBusy(data);
            co_return;
        }
        // The wait comes before any call field is written, so a call that takes over meanwhile is
        // not overwritten.
        if (userId_.isEmpty()) {
            QPointer<CallService> self(this);
            co_await restoreUserId();
            if (!self) co_return;
            if (state_ != calls::CallState::idle) {
                // Another call took the service meanwhile: this one is judged
                // against it (a repeat of it, or busy).
                handleIncomingCall(frame);
                co_return;
            }
        }
        // The fields are filled before setState, since its signal can make listeners read the peer
        // and call type at once. A missing call type counts as 0.
        roomId_ = r;
        callType_ = callFrameInt(data.value(QStringLiteral("callType"))).value_or(0);
        callerId_ = *caller;
        peerName_ = callFrameText(data.value(QStringLiteral("callerName"))).value_or(QString());
        peerAvatar_ = callFrameText(data.value(QStringLiteral("callerAvatar"))).value_or(QString());
        userSig_ = callFrameText(data.value(QStringLiteral("userSig")));
        sdkAppId_ = callFrameInt(data.value(QStringLiteral("sdkAppId")));
        peerId_ = callerId_;
        setEndText(QString());
        setState(calls::CallState::incoming);
        incomingTimer_->start(Clock::current().delayMs(kIncomingRingMs));
        enableWakeLock();
        calls::reportCallToSystem(peerName_, callType_ == 1);
        calls::RingtoneService::instance().start();
        openCallPage();
        co_return;
    }
    // A repeat must not be answered with busy, as that would go to the caller of the very call in
    // progress. With room 42 current, another frame for 42 is dropped, while one for 43 gets
    // call_busy.
    if (r && r == roomId_) {
        logLine(kTag, QStringLiteral("Ignoring duplicate incoming_call for roomId=") +
                          QString::number(*r));
        co_return;
    }
    sendBusy(data);
}

void CallService::handleCallAccepted(const QJsonObject& data) {
    const std::optional<QString> a = callFrameText(data.value(QStringLiteral("acceptedDeviceId")));
    switch (state_) {
        case calls::CallState::accepting:
            acceptFallbackTimer_->stop();
            // The answer can name the device that won the call. With own id A and accepted id B,
            // the call ends here; if either id is missing, the accept counts as this device's own.
            if (a && !a->isEmpty() && !deviceId_.isEmpty() && *a != deviceId_) {
                endCall(calls::CallEndReason::acceptRejected);
                return;
            }
            connectCall();
            return;
        // This device leaves incoming before it sends its accept, so an accept seen while still
        // ringing was made elsewhere.
        case calls::CallState::incoming:
            endCall(calls::CallEndReason::acceptRejected);
            return;
        case calls::CallState::outgoing:
            noAnswerTimer_->stop();
            calls::RingtoneService::instance().stop();
            connectCall();
            return;
        default:
            return;
    }
}

void CallService::remoteEnd(const QJsonObject& data, calls::CallEndReason reason) {
    if (state_ == calls::CallState::idle || state_ == calls::CallState::ended) return;
    const std::optional<int> room = callFrameInt(data.value(QStringLiteral("roomId")));
    // Rooms are compared only when both are known. With room 7 current, an end for room 5 is
    // ignored, but an end without a room ends the current call.
    if (room && roomId_ && *room != *roomId_) {
        logLine(kTag, QStringLiteral("Ignoring end event for roomId=") + QString::number(*room) +
                          QStringLiteral(" (current=") + QString::number(*roomId_) +
                          QLatin1Char(')'));
        return;
    }
    endCall(reason);
}

// --- operations --------------------------------------------------------------------

QCoro::Task<void> CallService::startCall(int callType, QString peerAvatar, QString peerName,
                                         QString peerUserId) {
    // Only an idle service can start a call; even the end view of the last one blocks it. The text
    // parameters are values because they are read after the waits below.
    if (state_ != calls::CallState::idle || peerUserId.isEmpty()) co_return;
    if (busyCheck_ && busyCheck_()) {
        if (key_ && key_->context())
            showToast(key_->context(), QStringLiteral("会议进行中，无法发起通话"));
        co_return;
    }
    QPointer<CallService> self(this);
    if (userId_.isEmpty()) {
        co_await restoreUserId();
        // Something else started meanwhile (an incoming call rings): it wins.
        if (!self || state_ != calls::CallState::idle) co_return;
    }
    const bool granted = permissionCheck_ ? co_await permissionCheck_() : true;
    // The permission question can stay open for long. A call that began meanwhile keeps the
    // service, and this one is dropped without a message.
    if (!self || !granted || state_ != calls::CallState::idle) co_return;
    peerId_ = peerUserId;
    callType_ = callType;
    peerName_ = peerName;
    peerAvatar_ = peerAvatar;
    // Leftovers of an earlier call must go, or the cancel frame could name the wrong room. The new
    // values come with call_invite_ack.
    roomId_.reset();
    userSig_.reset();
    sdkAppId_.reset();
    callerId_.clear();
    setEndText(QString());
    setState(calls::CallState::outgoing);
    enableWakeLock();
    calls::reportCallToSystem(peerName, callType == 1);
    calls::RingtoneService::instance().start();
    noAnswerTimer_->start(Clock::current().delayMs(kNoAnswerMs));
    calls::IncomingCallNotifier::instance().reportOutgoingCall(callType == 1);
    logLine(kTag, QStringLiteral("startCall type=") + QString::number(callType));
    send({{"type", "call_invite"}, {"targetUserId", peerUserId}, {"callType", callType}});
    openCallPage();
}

QCoro::Task<void> CallService::acceptCall() {
    if (state_ != calls::CallState::incoming || peerId_.isEmpty()) co_return;
    // The mark identifies the call as it is now. It is compared after each wait, so the answer is
    // never given to a different call.
    const CallMark before = mark();
    QPointer<CallService> self(this);
    const bool granted = permissionCheck_ ? co_await permissionCheck_() : true;
    // The caller may have cancelled meanwhile: that call is over.
    if (!self || mark() != before) co_return;
    if (!granted) {
        rejectIncoming();
        co_return;
    }
    // The id is fetched before the accept is sent, because handleCallAccepted needs it to tell
    // this device's accept from another's.
    if (deviceId_.isEmpty()) {
        co_await loadDeviceId();
        if (!self || mark() != before) co_return;
    }
    calls::RingtoneService::instance().stop();
    incomingTimer_->stop();
    // The state changes before the accept is sent. A reply that found the state still at incoming
    // would be taken for another device's accept and end the call.
    setState(calls::CallState::accepting);
    sendAccept();
    acceptFallbackTimer_->start(Clock::current().delayMs(kAcceptFallbackMs));
}

void CallService::rejectIncoming() {
    if (state_ != calls::CallState::incoming || peerId_.isEmpty()) return;
    send({{"type", "call_reject"}, {"targetUserId", peerId_}, {"roomId", roomValue()}});
    endCall(calls::CallEndReason::localReject);
}

void CallService::cancelOutgoing() {
    if (state_ != calls::CallState::outgoing || peerId_.isEmpty()) return;
    noAnswerTimer_->stop();
    send({{"type", "call_cancel"}, {"targetUserId", peerId_}, {"roomId", roomValue()}});
    endCall(calls::CallEndReason::localCancel);
}

// Picks the frame that fits the state: cancel for an unanswered outgoing call, reject for one not
// yet connected, hangup from connecting on. In idle and ended it does nothing, so repeated calls
// are harmless.
void CallService::hangUp() {
    switch (state_) {
        case calls::CallState::idle:
        case calls::CallState::ended:
            return;
        case calls::CallState::outgoing:
            cancelOutgoing();
            return;
        case calls::CallState::incoming:
            rejectIncoming();
            return;
        case calls::CallState::accepting:
            if (peerId_.isEmpty()) return;
            acceptFallbackTimer_->stop();
            send({{"type", "call_reject"}, {"targetUserId", peerId_}, {"roomId", roomValue()}});
            endCall(calls::CallEndReason::localReject);
            return;
        case calls::CallState::connecting:
        case calls::CallState::active:
            if (peerId_.isEmpty()) return;
            send({{"type", "call_hangup"}, {"targetUserId", peerId_}, {"roomId", roomValue()}});
            endCall(calls::CallEndReason::localHangup);
            return;
    }
}

// The reason travels through endReason_, which finish reads and sets back to none.
void CallService::endCall(calls::CallEndReason reason) {
    endReason_ = reason;
    finish();
}

// connecting must be set before the room is entered, because the failure paths of the entry act
// only in that state.
void CallService::connectCall() {
    setState(calls::CallState::connecting);
    enterRoom();
    connectTimer_->start(Clock::current().delayMs(kConnectMs));
}

void CallService::failConnection() {
    // The peer may already be in the room or on the way, so it is told before the fields are
    // cleared.
    if (!peerId_.isEmpty())
        send({{"type", "call_hangup"}, {"targetUserId", peerId_}, {"roomId", roomValue()}});
    endCall(calls::CallEndReason::connectFailed);
}

void CallService::startDurationCounter() {
    // The duration is a count of timer ticks, not a measured time. It starts at 0 when the peer
    // enters, so ringing and connecting are not included.
    setElapsed(0);
    tickTimer_->stop();
    tickTimer_->start(Clock::current().delayMs(kTickMs));
}

void CallService::onRemoteEntered(const QString& userId) {
    // Only the peer makes the call run.
    if (state_ != calls::CallState::connecting || userId != peerId_) return;
    connectTimer_->stop();
    setState(calls::CallState::active);
    startDurationCounter();
    dismissIncomingCallUi();
}

// Leaving counts as a hangup by the peer, so no frame is sent back. After a local end the state is
// already idle or ended, and the event is ignored.
void CallService::onRemoteLeft(const QString& userId) {
    // Empty: the connection stayed lost (nobody can be seen any more).
    if (!userId.isEmpty() && userId != peerId_) return;
    if (state_ == calls::CallState::idle || state_ == calls::CallState::ended) return;
    endCall(calls::CallEndReason::remoteHangup);
}

void CallService::finish() {
    acceptFallbackTimer_->stop();
    noAnswerTimer_->stop();
    connectTimer_->stop();
    incomingTimer_->stop();
    endedTimer_->stop();
    calls::RingtoneService::instance().stop();
    disableWakeLock();
    dismissIncomingCallUi();
    // Both values are copied first, because the steps below reset them and the end text is made
    // from them.
    const int s = elapsedSeconds_;
    const calls::CallEndReason reason = endReason_;
    lastEndReason_ = reason;
    endReason_ = calls::CallEndReason::none;
    tickTimer_->stop();
    trtc_->reset();
    const QString text = calls::callEndText(reason, s);
    // The end view needs a text and somewhere to show it, the page or the floating bar. If either
    // is lacking, the call goes straight to idle; otherwise it stays in ended until endedTimer_
    // fires.
    if (text.isEmpty() || (!minimized_ && !pageOpen_)) {
        removeFloatingCallBar();
        // Remembered before setMinimized clears it. A minimized call has already closed its page,
        // so there is none to close below.
        const bool wasMinimized = minimized_;
        setState(calls::CallState::idle);
        setMinimized(false);
        setElapsed(0);
        setEndText(QString());
        clearCallFields();
        if (!wasMinimized) closeCallPage();
        pageOpen_ = false;
        return;
    }
    setEndText(text);
    setState(calls::CallState::ended);
    endedTimer_->start(Clock::current().delayMs(kEndedMs));
}

// Leaves the end view, either when its timer fires or early for a new call. It does not stop
// sound, wake lock or room; finish has to do that before.
void CallService::resetToIdle() {
    endedTimer_->stop();
    removeFloatingCallBar();
    setState(calls::CallState::idle);
    setMinimized(false);
    setElapsed(0);
    setEndText(QString());
    clearCallFields();
    closeCallPage();
    pageOpen_ = false;
}

// Only what belongs to one call is cleared. userId_ and deviceId_ stay, since they hold for the
// next call too.
void CallService::clearCallFields() {
    roomId_.reset();
    userSig_.reset();
    sdkAppId_.reset();
    peerId_.clear();
    callerId_.clear();
    peerName_.clear();
    peerAvatar_.clear();
}

QCoro::Task<void> CallService::enterRoom() {
    const CallMark before = mark();
    QPointer<CallService> self(this);
    if (userId_.isEmpty()) {
        co_await restoreUserId();
        if (!self || mark() != before) co_return;
    }
    // Without a user id the room cannot be entered. Failing at once spares the user the wait for
    // connectTimer_.
    if (userId_.isEmpty()) {
        logLine(kTag, QStringLiteral("ERROR: userId 仍然为空，无法进房"));
        if (state_ == calls::CallState::connecting) failConnection();
        co_return;
    }
    try {
        // Values the server has not sent are passed as 0 or as empty text.
        co_await trtc_->enterRoom(callType_, userId_, roomId_.value_or(0), sdkAppId_.value_or(0),
                                  userSig_.value_or(QString()));
    } catch (const std::exception& e) {
        logLine(kTag, QStringLiteral("ERROR entering TRTC room: ") + QString::fromUtf8(e.what()) +
                          QStringLiteral("\n"));
        // self is tested first, as mark and state_ may not be read once the service is gone. The
        // mark keeps a late error of an old call from ending a newer one.
        if (self && mark() == before && state_ == calls::CallState::connecting) failConnection();
    }
}

// --- page and bar ------------------------------------------------------------------------

void CallService::openCallPage() {
    if (!showsPages_ || pageOpen_ || !key_ || !key_->navigator()) return;
    // Set before the push, so a second request while the page is opening does not create another
    // one.
    pageOpen_ = true;
    auto* page = new calls::CallPage(*this);
    pageRoute_ = page;
    QPointer<CallService> self(this);
    // The page can also be destroyed without closeCallPage, and then the flags must follow. The
    // comparison protects a newer page: after a quick minimize and restore, the late destruction
    // of the old page must not mark the new one closed.
    connect(page, &QObject::destroyed, this, [this, page] {
        if (pageRoute_ == page || pageRoute_.isNull()) {
            pageOpen_ = false;
            pageRoute_ = nullptr;
        }
    });
    key_->navigator()->push(calls::buildSlideUpRoute(page));
}

void CallService::closeCallPage() {
    if (!pageOpen_ || !key_ || !key_->navigator()) return;
    Navigator* nav = key_->navigator();
    // The known page is removed by itself, so a route above it is not popped by mistake. Popping
    // the top is only the fallback when the pointer is gone.
    if (pageRoute_)
        nav->remove(pageRoute_);
    else if (nav->canPop())
        nav->pop();
    // Cleared here without waiting for the page to be destroyed, so openCallPage works right
    // after.
    pageOpen_ = false;
    pageRoute_ = nullptr;
}

QCoro::Task<void> CallService::minimize() {
    if (state_ == calls::CallState::idle || state_ == calls::CallState::ended) co_return;
    // Set before the page closes, so the call still counts as shown and an end in between can keep
    // its text.
    setMinimized(true);
    closeCallPage();
    showFloatingCallBar();
}

void CallService::restorePage() {
    setMinimized(false);
    removeFloatingCallBar();
    openCallPage();
}

void CallService::showFloatingCallBar() {
    // An earlier bar goes first, so there is at most one, and none is left if the checks below
    // return.
    removeFloatingCallBar();
    if (!showsPages_ || !key_ || !key_->navigator()) return;
    OverlayHost* host = OverlayHost::of(key_->navigator());
    if (!host) return;
    auto* bar = new calls::FloatingCallBar(*this);
    floatingBar_ = bar;
    host->insert(bar);
    bar->show();
    bar->raise();
}

void CallService::removeFloatingCallBar() {
    if (!floatingBar_) return;
    // The member is cleared before the bar is removed, so a nested call finds nothing left to
    // remove.
    QWidget* bar = floatingBar_;
    floatingBar_ = nullptr;
    if (OverlayHost* host = qobject_cast<OverlayHost*>(bar->parentWidget()))
        host->remove(bar);
    else
        bar->deleteLater();
}

// --- life cycle --------------------------------------------------------------------------

void CallService::onAppResumed() {
    if (state_ == calls::CallState::active || state_ == calls::CallState::connecting) {
        logLine(kTag,
                QStringLiteral("App resumed during active/connecting call, recovering audio"));
        // Sound is recovered only in the two states that use the room. The states before it are
        // just logged.
        trtc_->resumeAudio();
    } else if (state_ == calls::CallState::outgoing || state_ == calls::CallState::incoming ||
               state_ == calls::CallState::accepting) {
        logLine(kTag, QStringLiteral("App resumed, callState=") + enumText(state_) +
                          QStringLiteral(", checking validity..."));
    }
}

// Must run while the sender is still set, or the peer is not told.
void CallService::onSessionEnding() {
    // The peer hears of it through the socket that is still there.
    hangUp();
    // hangUp can stop at the end view, or return early when no peer is known. Both cases are
    // forced down to idle here, so no call outlives the session.
    if (state_ != calls::CallState::idle) {
        endReason_ = calls::CallEndReason::none;
        finish();
    }
    if (state_ != calls::CallState::idle) resetToIdle();
    trtc_->reset();
}

void CallService::onAboutToQuit() {
    // The state may remain at ended here; the process is closing, so the end view is not cleared.
    hangUp();
    trtc_->reset();
}

// Callers in this class do not await the task, so ending a call is not held up by the system
// display.
QCoro::Task<void> CallService::dismissIncomingCallUi() {
    co_await calls::IncomingCallNotifier::instance().dismissIncomingCallUi();
}

// Taken as soon as a call rings in either direction and released in finish, so a new way to end a
// call has to pass through there.
void CallService::enableWakeLock() {
    WakeLock::instance().enable();
    logLine(kTag, QStringLiteral("WakeLock enabled"));
}

void CallService::disableWakeLock() {
    WakeLock::instance().disable();
    logLine(kTag, QStringLiteral("WakeLock disabled"));
}

}  // namespace zelvora
