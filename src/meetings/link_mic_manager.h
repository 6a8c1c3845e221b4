#pragma once

#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "meetings/meeting_enums.h"

namespace zelvora::meetings {

class MeetingSocket;

// A viewer's request as the host sees it (absent values are "").
struct LinkMicRequest {
    QString userId;
    QString userName;
    QString userAvatar;
    bool operator==(const LinkMicRequest&) const = default;
};

// A linked user, or the host whose invitation is open.
struct LinkMicUser {
    QString userId;
    QString userName;
    bool operator==(const LinkMicUser&) const = default;
};

// The link-mic state of one meeting in a live room (owned by the meeting
// session from the entry to the leave): the host's pending requests and
// linked users, the user's own status and an open invitation. It talks to the
// room through "link_mic" frames only; the session switches the room role
// from `onStatusChanged`.
class LinkMicManager : public QObject {
    Q_OBJECT
public:
    // How the manager sends, which meeting is current, and the preferences
    // ("userId", "displayName", "avatarUrl"; "" when absent).
    struct Environment {
        std::function<bool(const QJsonObject&)> send;
        std::function<std::optional<QString>()> currentMeetingId;
        std::function<QString(const QString& key)> preference;
    };
    // The process's socket, meeting state and preferences.
    LinkMicManager();
    // Frames arrive on `socket`'s inRoomFrame from now until dispose().
    LinkMicManager(MeetingSocket& socket, Environment environment);
    ~LinkMicManager() override;

    [[nodiscard]] const QList<LinkMicRequest>& pendingRequests() const { return pending_; }
    [[nodiscard]] const QList<LinkMicUser>& linkedUsers() const { return linked_; }
    [[nodiscard]] MyLinkMicStatus myStatus() const { return status_; }
    [[nodiscard]] const std::optional<LinkMicUser>& invite() const { return invite_; }

    // The page's listeners (installed in live rooms only).
    std::function<void(MyLinkMicStatus)> onStatusChanged;
    std::function<void(const LinkMicRequest&)> onRequest;
    std::function<void()> onRejected;

    // Each of the five sending operations does nothing without a current meeting.
    void requestLinkMic();
    void acceptInvite();
    // Ends the link of `targetUserId`, the own one when it is empty.
    void endLinkMic(const QString& targetUserId = {});
    void approveRequest(const QString& userId);
    void rejectRequest(const QString& userId);
    // Local only: nothing is sent.
    void cancelLinkMicRequest();
    void declineInvite();

    // One in-room frame; only "link_mic" frames of the current meeting act.
    void handleLinkMicFrame(const QJsonObject& frame);

    // Back to the initial state; no listener is called, the subscription stays.
    void reset();
    // Ends the subscription and drops the listeners.
    void dispose();
    [[nodiscard]] bool disposed() const { return disposed_; }
    [[nodiscard]] bool subscribed() const { return bool(subscription_); }

Q_SIGNALS:
    void pendingRequestsChanged();
    void linkedUsersChanged();
    void myStatusChanged(zelvora::meetings::MyLinkMicStatus status);
    void inviteChanged();

private:
    [[nodiscard]] std::optional<QString> meetingId() const;
    [[nodiscard]] QString preference(const QString& key) const;
    bool sendFrame(QJsonObject frame);
    void sendEnd(const QString& meetingId, const QString& targetUserId);
    // Changes the status; tells the listener when `tell`.
    void setStatus(MyLinkMicStatus status, bool tell);
    void setInvite(std::optional<LinkMicUser> invite);
    void removePending(const QString& userId);
    // Removes every linked user whose id is in `ids`.
    void removeLinked(const QStringList& ids);
    void appendLinked(const LinkMicUser& user);

    Environment env_;
    QMetaObject::Connection subscription_;
    QList<LinkMicRequest> pending_;
    QList<LinkMicUser> linked_;
    MyLinkMicStatus status_ = MyLinkMicStatus::none;
    std::optional<LinkMicUser> invite_;
    bool disposed_ = false;
};

}  // namespace zelvora::meetings
