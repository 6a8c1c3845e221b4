#include "meetings/mute_control_service.h"

#include "meetings/meetings_install.h"

namespace zelvora::meetings {

MuteControlService& MuteControlService::instance() {
    static auto* service = [] {
        auto* s = new MuteControlService;
        s->setSender(
            [](const QJsonObject& frame) { return MeetingSocket::instance().send(frame); });
        return s;
    }();
    return *service;
}

bool MuteControlService::sendMuteControl(const QString& meetingId, MuteAction action,
                                         const QString& targetUserId) {
    if (meetingId.isEmpty() || targetUserId.isEmpty() || !sender_) return false;
    if (action != MuteAction::muteUser && action != MuteAction::unmuteUser) return false;
    const bool mute = action == MuteAction::muteUser;
    const bool sent =
        sender_(QJsonObject{{QStringLiteral("type"), QStringLiteral("mute_control")},
                            {QStringLiteral("meetingId"), meetingId},
                            {QStringLiteral("action"),
                             mute ? QStringLiteral("mute_user") : QStringLiteral("unmute_user")},
                            {QStringLiteral("targetUserId"), targetUserId},
                            {QStringLiteral("operatorName"), QString()}});
    // The muted set follows the room's frames when they come back, not the request.
    return sent;
}

void MuteControlService::setMutedByHost(bool muted) {
    if (mutedByHost_ == muted) return;
    mutedByHost_ = muted;
    Q_EMIT mutedByHostChanged(muted);
}

void MuteControlService::reset() {
    setMutedByHost(false);
    if (!mutedUsers_.isEmpty()) {
        mutedUsers_.clear();
        Q_EMIT mutedUsersChanged();
    }
}

}  // namespace zelvora::meetings
