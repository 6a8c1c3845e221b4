/*
 * Keeps the local mute state in step with the room's frames. start picks the meeting, the room
 * engine and the own id, then subscribes; handleFrame applies the frames it accepts through the
 * setters, which signal only real changes, and then reports commands that concern the user.
 * Sending is a separate path that touches no state, so a command shows here only once its frame
 * comes back. reset undoes start by clearing the state and dropping the subscription.
 */
#include "meetings/mute_control_service.h"

#include "meetings/meeting_join.h"
#include "meetings/meeting_trtc.h"
#include "meetings/meetings_install.h"
#include "store/value_coercion.h"

namespace zelvora::meetings {

MuteControlService::MuteControlService(MeetingSocket& socket, std::function<QString()> ownUserId)
    : socket_(socket), ownUserIdReader_(std::move(ownUserId)) {
    // An empty std::function would throw when start calls it, so the default reader goes in here.
    if (!ownUserIdReader_) ownUserIdReader_ = [] { return meetingJoinEnvironment().myUserId(); };
}

MuteControlService& MuteControlService::instance() {
    // Built on first use and never deleted. The sender is set here because sendMuteControl returns
    // false without one.
    static auto* service = [] {
        auto* s = new MuteControlService(MeetingSocket::instance());
        s->setSender(
            [](const QJsonObject& frame) { return MeetingSocket::instance().send(frame); });
        return s;
    }();
    return *service;
}

void MuteControlService::start(MeetingTRTC& trtc, const QString& meetingId) {
    // Compares with the previous id, so this must run before meetingId_ is overwritten. A restart
    // for "12" keeps the flags; going from "12" to "15" clears them.
    if (meetingId != meetingId_) clearState();
    trtc_ = &trtc;
    meetingId_ = meetingId;
    ownUserId_ = ownUserIdReader_();
    // Without dropping the old connection, a second start would make handleFrame run twice per
    // frame.
    QObject::disconnect(subscription_);
    subscription_ =
        connect(&socket_, &MeetingSocket::inRoomFrame, this, &MuteControlService::handleFrame);
}

bool MuteControlService::sendMuteControl(const QString& meetingId, MuteAction action,
                                         const QString& targetUserId) {
    if (meetingId.isEmpty() || targetUserId.isEmpty() || !sender_) return false;
    // Only the per-user actions go out; muteAll and unmuteAll are refused with false.
    if (action != MuteAction::muteUser && action != MuteAction::unmuteUser) return false;
    const bool mute = action == MuteAction::muteUser;
    return sender_(QJsonObject{{QStringLiteral("type"), QStringLiteral("mute_control")},
                               {QStringLiteral("meetingId"), meetingId},
                               {QStringLiteral("action"),
                                mute ? QStringLiteral("mute_user") : QStringLiteral("unmute_user")},
                               {QStringLiteral("targetUserId"), targetUserId},
                               {QStringLiteral("operatorName"), QString()}});
}

void MuteControlService::handleFrame(const QJsonObject& frame) {
    if (frame.value(QStringLiteral("type")).toString() != QLatin1String("mute_control")) return;
    if (isForOtherMeeting(frame, meetingId_)) return;
    const QString action = frame.value(QStringLiteral("action")).toString();
    if (action.isEmpty()) return;
    // Without an own id nothing is "by me" (an empty operator matches no one).
    const QString operatorId = store::scalarText(frame.value(QStringLiteral("operatorId")));
    const bool byMe = !ownUserId_.isEmpty() && operatorId == ownUserId_;
    const QString targetId = store::scalarText(frame.value(QStringLiteral("targetUserId")));
    const bool mine = !ownUserId_.isEmpty() && targetId == ownUserId_;

    if (action == QLatin1String("mute_all") || action == QLatin1String("unmute_all")) {
        const bool mute = action == QLatin1String("mute_all");
        setAllMuted(mute);
        setOperatorName(frame.value(QStringLiteral("operatorName")).toString());
        // With own id "7", a mute_all from "9" sets mutedByHost and turns the microphone off; one
        // from "7" sets allMuted and leaves those two alone. A frame without an operator counts as
        // someone else's.
        if (!byMe) {
            setMutedByHost(mute);
            if (mute) forceMicrophoneOff();
        }
        // Emitted last, so a listener that reads the service finds the new state.
        Q_EMIT muteEvents({mute ? MuteAction::muteAll : MuteAction::unmuteAll, byMe});
    } else if (action == QLatin1String("mute_user")) {
        if (targetId.isEmpty()) return;
        // Works on a copy so the setter can compare old with new: a user already in the set causes
        // no signal.
        QSet<QString> next = mutedUserIds_;
        next.insert(targetId);
        setMutedUserIds(std::move(next));
        // A mute of another user changes the set and nothing else.
        if (!mine) return;
        setMutedByHost(true);
        forceMicrophoneOff();
        Q_EMIT muteEvents({MuteAction::muteUser, false});
    } else if (action == QLatin1String("unmute_user")) {
        if (targetId.isEmpty()) return;
        QSet<QString> next = mutedUserIds_;
        next.remove(targetId);
        setMutedUserIds(std::move(next));
        if (!mine) return;
        // Lifts the flag only; the microphone is not turned back on here.
        setMutedByHost(false);
        Q_EMIT muteEvents({MuteAction::unmuteUser, false});
    }
}

// The engine call is a toggle, so without the micMuted check a muted microphone would be switched
// on. trtc_ is a QPointer and also turns null when the room object is destroyed.
void MuteControlService::forceMicrophoneOff() {
    // toggleMute mutes the local audio in the room engine too.
    if (trtc_ && !trtc_->micMuted()) trtc_->toggleMute();
}

void MuteControlService::setAllMuted(bool muted) {
    if (allMuted_ == muted) return;
    allMuted_ = muted;
    Q_EMIT allMutedChanged(muted);
}

void MuteControlService::setMutedByHost(bool muted) {
    if (mutedByHost_ == muted) return;
    mutedByHost_ = muted;
    Q_EMIT mutedByHostChanged(muted);
}

void MuteControlService::setOperatorName(std::optional<QString> name) {
    if (operatorName_ == name) return;
    operatorName_ = std::move(name);
    Q_EMIT operatorNameChanged();
}

void MuteControlService::setMutedUserIds(QSet<QString> next) {
    if (next == mutedUserIds_) return;
    mutedUserIds_ = std::move(next);
    Q_EMIT mutedUserIdsChanged();
}

// Uses the setters rather than plain assignments, so listeners hear of the values that really
// change.
void MuteControlService::clearState() {
    setAllMuted(false);
    setMutedByHost(false);
    setOperatorName(std::nullopt);
    setMutedUserIds({});
}

void MuteControlService::reset() {
    clearState();
    QObject::disconnect(subscription_);
    subscription_ = {};
    meetingId_.clear();
    trtc_ = nullptr;
}

}  // namespace zelvora::meetings
