#pragma once

#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

#include "meetings/meeting_enums.h"

namespace zelvora::meetings {

// The link-mic state of one meeting (owned by the meeting session from the
// entry to the leave). The requests and invitations themselves come with the
// in-room features; the session reacts to these callbacks.
class LinkMicManager : public QObject {
    Q_OBJECT
public:
    [[nodiscard]] MyLinkMicStatus status() const { return status_; }
    void setStatus(MyLinkMicStatus status);
    std::function<void(MyLinkMicStatus)> onStatusChanged;
    std::function<void(const QString& userName)> onRequest;
    std::function<void()> onRejected;
    void reset();
    void dispose();
    [[nodiscard]] bool disposed() const { return disposed_; }

private:
    MyLinkMicStatus status_ = MyLinkMicStatus::none;
    bool disposed_ = false;
};

// The lock state of one meeting.
class MeetingLockController : public QObject {
    Q_OBJECT
public:
    [[nodiscard]] bool locked() const { return locked_; }
    void setLocked(bool locked);
    void dispose();
    [[nodiscard]] bool disposed() const { return disposed_; }

Q_SIGNALS:
    void lockedChanged(bool locked);

private:
    bool locked_ = false;
    bool disposed_ = false;
};

// Raised hands of the meeting being attended.
class RaiseHandService : public QObject {
    Q_OBJECT
public:
    static RaiseHandService& instance();
    [[nodiscard]] const QSet<QString>& raisedHands() const { return raised_; }
    void setRaised(const QString& userId, bool raised);
    void reset();

Q_SIGNALS:
    void raisedHandsChanged();

private:
    QSet<QString> raised_;
};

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
