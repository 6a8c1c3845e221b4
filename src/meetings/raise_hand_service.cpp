/*
 * Keeps the raised hands of one meeting and the names that came with them. Requests go out through
 * the installed sender and change nothing locally; the room's frames come in through the socket's
 * signal, pass the checks in handleFrame and end in setHands. Each change of the list goes through
 * setHands, which also works out whether the own hand is up and emits the signals. start() must
 * run before frames are taken, since it subscribes and reads the own id.
 */
#include "meetings/raise_hand_service.h"

#include "meetings/meeting_join.h"
#include "meetings/meetings_install.h"
#include "store/value_coercion.h"

namespace zelvora::meetings {

RaiseHandService::RaiseHandService(MeetingSocket& socket, std::function<QString()> ownUserId)
    : socket_(socket), ownUserIdReader_(std::move(ownUserId)) {
    // An empty reader is replaced here so that start() can call it unchecked; calling an empty
    // std::function throws.
    if (!ownUserIdReader_) ownUserIdReader_ = [] { return meetingJoinEnvironment().myUserId(); };
}

RaiseHandService& RaiseHandService::instance() {
    // Built on first use and never deleted, so the reference stays valid until the process ends.
    static auto* service = [] {
        auto* s = new RaiseHandService(MeetingSocket::instance());
        s->setSender(
            [](const QJsonObject& frame) { return MeetingSocket::instance().send(frame); });
        return s;
    }();
    return *service;
}

void RaiseHandService::start(const QString& meetingId) {
    if (meetingId != meetingId_) setHands({}, {});
    meetingId_ = meetingId;
    ownUserId_ = ownUserIdReader_();
    // Without this a second start would add a second connection: each frame would be handled
    // twice, and reset() could drop only the newer one.
    QObject::disconnect(subscription_);
    subscription_ =
        connect(&socket_, &MeetingSocket::inRoomFrame, this, &RaiseHandService::handleFrame);
    setHands(raised_, names_);  // the own id may have changed
}

// False when no sender is installed, otherwise the sender's own answer.
bool RaiseHandService::send(const QJsonObject& frame) const {
    return sender_ && sender_(frame);
}

bool RaiseHandService::raiseHand(const QString& meetingId) {
    return send(QJsonObject{{QStringLiteral("type"), QStringLiteral("raise_hand")},
                            {QStringLiteral("meetingId"), meetingId},
                            {QStringLiteral("action"), QStringLiteral("raise")},
                            {QStringLiteral("userName"), QString()}});
}

bool RaiseHandService::lowerHand(const QString& meetingId) {
    return send(QJsonObject{{QStringLiteral("type"), QStringLiteral("raise_hand")},
                            {QStringLiteral("meetingId"), meetingId},
                            {QStringLiteral("action"), QStringLiteral("lower")}});
}

bool RaiseHandService::allowSpeak(const QString& meetingId, const QString& userId) {
    return send(QJsonObject{{QStringLiteral("type"), QStringLiteral("raise_hand")},
                            {QStringLiteral("meetingId"), meetingId},
                            {QStringLiteral("action"), QStringLiteral("allow")},
                            {QStringLiteral("targetUserId"), userId}});
}

void RaiseHandService::handleFrame(const QJsonObject& frame) {
    if (frame.value(QStringLiteral("type")).toString() != QLatin1String("raise_hand")) return;
    if (isForOtherMeeting(frame, meetingId_)) return;
    const QString userId = store::scalarText(frame.value(QStringLiteral("userId")));
    const QString action = frame.value(QStringLiteral("action")).toString();
    if (userId.isEmpty() || action.isEmpty()) return;
    if (action == QLatin1String("raise")) {
        if (raised_.contains(userId)) return;  // the first name stays
        // Edits a copy, because setHands compares the new list with raised_; a change made in
        // place would go unnoticed and no signal would go out.
        QStringList raised = raised_;
        raised.append(userId);
        QHash<QString, QString> names = names_;
        names.insert(userId, frame.value(QStringLiteral("userName")).toString());
        setHands(std::move(raised), std::move(names));
    } else if (action == QLatin1String("lower") || action == QLatin1String("allow")) {
        // Being allowed to speak ends the raise just as lowering does. A user without a raised
        // hand is skipped, so a repeated frame emits nothing.
        if (!raised_.contains(userId)) return;
        QStringList raised = raised_;
        raised.removeAll(userId);
        QHash<QString, QString> names = names_;
        names.remove(userId);
        setHands(std::move(raised), std::move(names));
    }
}

void RaiseHandService::setRaised(const QString& userId, bool raised) {
    if (userId.isEmpty() || raised_.contains(userId) == raised) return;
    QStringList next = raised_;
    QHash<QString, QString> names = names_;
    if (raised) {
        next.append(userId);
        names.insert(userId, QString());
    } else {
        next.removeAll(userId);
        names.remove(userId);
    }
    setHands(std::move(next), std::move(names));
}

void RaiseHandService::setHands(QStringList raised, QHash<QString, QString> names) {
    const bool changed = raised != raised_ || names != names_;
    raised_ = std::move(raised);
    names_ = std::move(names);
    // Without an own id the user's hand is never counted as up.
    const bool mine = !ownUserId_.isEmpty() && raised_.contains(ownUserId_);
    // With own id "7", going from ["3"] to ["3", "7"] emits both signals; going on to ["3", "7",
    // "9"] emits only raisedHandsChanged.
    const bool mineChanged = mine != myHandRaised_;
    myHandRaised_ = mine;
    // Both values are new before anyone hears of either.
    if (changed) Q_EMIT raisedHandsChanged();
    if (mineChanged) Q_EMIT myHandRaisedChanged(mine);
}

void RaiseHandService::reset() {
    // Runs before the meeting id is cleared, so listeners told that the hands are down can still
    // read which meeting ended.
    setHands({}, {});
    QObject::disconnect(subscription_);
    subscription_ = {};
    meetingId_.clear();
}

}  // namespace zelvora::meetings
