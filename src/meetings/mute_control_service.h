#pragma once

#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

#include "meetings/meeting_enums.h"

namespace zelvora::meetings {

// The host's mute commands: sends "mute_control" for one user, and keeps
// whether the host muted the local user.
class MuteControlService : public QObject {
    Q_OBJECT
public:
    static MuteControlService& instance();
    using FrameSender = std::function<bool(const QJsonObject&)>;
    void setSender(FrameSender sender) { sender_ = std::move(sender); }

    // {"type": "mute_control", "meetingId", "action", "targetUserId",
    // "operatorName": ""}; false when it could not be sent.
    bool sendMuteControl(const QString& meetingId, MuteAction action, const QString& targetUserId);
    [[nodiscard]] bool mutedByHost() const { return mutedByHost_; }
    void setMutedByHost(bool muted);
    // Users the room says are muted by the host (from its mute_control frames).
    [[nodiscard]] const QSet<QString>& mutedUsers() const { return mutedUsers_; }
    void reset();

Q_SIGNALS:
    void mutedByHostChanged(bool muted);
    void mutedUsersChanged();

private:
    FrameSender sender_;
    bool mutedByHost_ = false;
    QSet<QString> mutedUsers_;
};

}  // namespace zelvora::meetings
