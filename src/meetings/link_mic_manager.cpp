/*
 * Keeps both sides of a link-mic exchange in step with the room: the host's lists of requests and
 * linked users, and the local user's status and invitation. Local operations send a frame first
 * and then change the state at once, without waiting for an answer; frames from the room come in
 * through one handler that changes the same state. Both go through small helpers that emit a
 * signal only when something really changed. Signals serve the views, while the separate listener
 * callbacks are called only for chosen changes.
 */
#include "meetings/link_mic_manager.h"

#include "meetings/meeting_join.h"
#include "meetings/meeting_state.h"
#include "meetings/meetings_install.h"
#include "platform/preferences.h"
#include "store/value_coercion.h"

namespace zelvora::meetings {
namespace {

// A text of the payload; "" when absent or not a scalar.
QString linkMicText(const QJsonObject& data, QLatin1StringView key) {
    // Scalars other than strings are turned into text too, so an id sent as a number can still be
    // compared with the stored text.
    const QJsonValue v = data.value(key);
    if (v.isUndefined() || v.isNull() || v.isObject() || v.isArray()) return {};
    return store::scalarText(v);
}

LinkMicManager::Environment processLinkMicEnvironment() {
    // The singletons are looked up when a function is called, not when the environment is built,
    // so later changes of meeting or preferences are seen.
    return {[](const QJsonObject& frame) { return MeetingSocket::instance().send(frame); },
            []() -> std::optional<QString> {
                const std::optional<MeetingInfo>& meeting =
                    MeetingState::instance().currentMeeting();
                if (!meeting) return std::nullopt;
                return meeting->id;
            },
            [](const QString& key) {
                // When the join environment supplies a user id function, its answer is final, even
                // an empty one; the stored preference is read only without it.
                if (key == QLatin1String("userId") && meetingJoinEnvironment().myUserId)
                    return meetingJoinEnvironment().myUserId();
                return Preferences::isOpen()
                           ? Preferences::instance().getString(key).value_or(QString())
                           : QString();
            }};
}

}  // namespace

LinkMicManager::LinkMicManager() : LinkMicManager(MeetingSocket::instance(), {}) {}

LinkMicManager::LinkMicManager(MeetingSocket& socket, Environment environment)
    : env_(std::move(environment)) {
    const Environment fallback = processLinkMicEnvironment();
    // Each function falls back on its own, so a caller may replace just one. An empty
    // std::function would throw when called, and the other methods call these without checking.
    if (!env_.send) env_.send = fallback.send;
    if (!env_.currentMeetingId) env_.currentMeetingId = fallback.currentMeetingId;
    if (!env_.preference) env_.preference = fallback.preference;
    // With this object as the context, Qt also drops the connection when the manager is destroyed
    // without dispose().
    subscription_ = connect(&socket, &MeetingSocket::inRoomFrame, this,
                            [this](const QJsonObject& frame) { handleLinkMicFrame(frame); });
}

LinkMicManager::~LinkMicManager() = default;

std::optional<QString> LinkMicManager::meetingId() const {
    return env_.currentMeetingId();
}

QString LinkMicManager::preference(const QString& key) const {
    return env_.preference(key);
}

bool LinkMicManager::sendFrame(QJsonObject frame) {
    frame.insert(QStringLiteral("type"), QStringLiteral("link_mic"));
    return env_.send(frame);
}

void LinkMicManager::sendEnd(const QString& meetingId, const QString& targetUserId) {
    sendFrame({{QStringLiteral("action"), QStringLiteral("end")},
               {QStringLiteral("meetingId"), meetingId},
               {QStringLiteral("targetUserId"), targetUserId}});
}

// The signal and the listener follow different rules: the signal needs a real change, the listener
// only `tell`. A rejection that arrives when the status is already none emits no signal but still
// calls the listener.
void LinkMicManager::setStatus(MyLinkMicStatus status, bool tell) {
    if (status_ != status) {
        status_ = status;
        Q_EMIT myStatusChanged(status);
    }
    if (tell && onStatusChanged) onStatusChanged(status);
}

void LinkMicManager::setInvite(std::optional<LinkMicUser> invite) {
    if (invite_ == invite) return;
    invite_ = std::move(invite);
    Q_EMIT inviteChanged();
}

// The new list is built aside and stored before the signal, because slots read pendingRequests()
// while it is being emitted. An id that is not in the list causes no signal.
void LinkMicManager::removePending(const QString& userId) {
    QList<LinkMicRequest> next = pending_;
    next.removeIf([&](const LinkMicRequest& r) { return r.userId == userId; });
    if (next.size() == pending_.size()) return;
    pending_ = std::move(next);
    Q_EMIT pendingRequestsChanged();
}

void LinkMicManager::removeLinked(const QStringList& ids) {
    QList<LinkMicUser> next = linked_;
    next.removeIf([&](const LinkMicUser& u) { return ids.contains(u.userId); });
    if (next.size() == linked_.size()) return;
    linked_ = std::move(next);
    Q_EMIT linkedUsersChanged();
}

// A user id occurs once at most: a second append is ignored and the name stored first stays.
void LinkMicManager::appendLinked(const LinkMicUser& user) {
    for (const LinkMicUser& u : linked_)
        if (u.userId == user.userId) return;
    QList<LinkMicUser> next = linked_;
    next.append(user);
    linked_ = std::move(next);
    Q_EMIT linkedUsersChanged();
}

void LinkMicManager::requestLinkMic() {
    const std::optional<QString> id = meetingId();
    if (!id) return;
    sendFrame({{QStringLiteral("action"), QStringLiteral("request")},
               {QStringLiteral("meetingId"), *id},
               {QStringLiteral("userName"), preference(QStringLiteral("displayName"))},
               {QStringLiteral("userAvatar"), preference(QStringLiteral("avatarUrl"))}});
    // The listener is not told, since a request alone does not put the user on stage.
    setStatus(MyLinkMicStatus::requesting, false);
}

// The host is not informed, so its approval may still arrive later; handleLinkMicFrame() then
// finds no standing request and answers with an end.
void LinkMicManager::cancelLinkMicRequest() {
    setStatus(MyLinkMicStatus::none, false);
}

void LinkMicManager::acceptInvite() {
    const std::optional<QString> id = meetingId();
    if (!id) return;
    sendFrame({{QStringLiteral("action"), QStringLiteral("accept_invite")},
               {QStringLiteral("meetingId"), *id},
               {QStringLiteral("userName"), preference(QStringLiteral("displayName"))},
               {QStringLiteral("userAvatar"), preference(QStringLiteral("avatarUrl"))}});
    // The invitation goes before the status changes, so whoever hears of the linked status finds
    // no open invitation. Views hear inviteChanged first, while the status is still the old one.
    setInvite(std::nullopt);
    setStatus(MyLinkMicStatus::linked, true);
}

void LinkMicManager::declineInvite() {
    setInvite(std::nullopt);
    setStatus(MyLinkMicStatus::none, false);
}

void LinkMicManager::endLinkMic(const QString& targetUserId) {
    const std::optional<QString> id = meetingId();
    if (!id) return;
    const QString me = preference(QStringLiteral("userId"));
    // The frame always names a user: an empty argument is replaced by the own id before sending.
    const QString target = targetUserId.isEmpty() ? me : targetUserId;
    sendEnd(*id, target);
    removeLinked({target});
    // Ending another user's link, as a host does, leaves the own status and invitation alone.
    // Passing the own id explicitly has the same effect as passing nothing.
    if (targetUserId.isEmpty() || targetUserId == me) {
        setInvite(std::nullopt);
        setStatus(MyLinkMicStatus::none, true);
    }
}

void LinkMicManager::approveRequest(const QString& userId) {
    const std::optional<QString> id = meetingId();
    if (!id) return;
    sendFrame({{QStringLiteral("action"), QStringLiteral("approve")},
               {QStringLiteral("meetingId"), *id},
               {QStringLiteral("targetUserId"), userId}});
    // The name is copied before removePending() drops the record that holds it. For an id with no
    // pending request it stays empty, and the user is linked without a name.
    QString name;
    for (const LinkMicRequest& r : pending_) {
        if (r.userId == userId) {
            name = r.userName;
            break;
        }
    }
    removePending(userId);
    appendLinked({userId, name});
}

void LinkMicManager::rejectRequest(const QString& userId) {
    const std::optional<QString> id = meetingId();
    if (!id) return;
    sendFrame({{QStringLiteral("action"), QStringLiteral("reject")},
               {QStringLiteral("meetingId"), *id},
               {QStringLiteral("targetUserId"), userId}});
    removePending(userId);
}

void LinkMicManager::handleLinkMicFrame(const QJsonObject& frame) {
    if (disposed_ || frame.value(QLatin1StringView("type")).toString() != QLatin1String("link_mic"))
        return;
    const QJsonValue dataValue = frame.value(QLatin1StringView("data"));
    if (!dataValue.isObject()) return;
    const QJsonObject data = dataValue.toObject();
    const std::optional<QString> current = meetingId();
    // An empty current id is refused explicitly, since a frame without a meeting id reads as ""
    // and would otherwise match it.
    if (!current || current->isEmpty() ||
        linkMicText(data, QLatin1StringView("meetingId")) != *current)
        return;
    const QString action = data.value(QLatin1StringView("action")).toString();
    const QString me = preference(QStringLiteral("userId"));
    // Answers meant for one viewer act only on that viewer.
    const bool targeted = data.contains(QLatin1StringView("targetUserId"));
    // A frame without a target counts as meant for everyone. With the own id "5", a target of "7"
    // is not for this client, and neither is a target of null, which reads as "".
    const bool forMe = !targeted || linkMicText(data, QLatin1StringView("targetUserId")) == me;

    if (action == QLatin1String("request")) {
        const LinkMicRequest request{linkMicText(data, QLatin1StringView("userId")),
                                     linkMicText(data, QLatin1StringView("userName")),
                                     linkMicText(data, QLatin1StringView("userAvatar"))};
        // A repeated request from a user still waiting is dropped whole: the first name and avatar
        // stay, and onRequest is not called again.
        for (const LinkMicRequest& r : pending_)
            if (r.userId == request.userId) return;
        QList<LinkMicRequest> next = pending_;
        next.append(request);
        pending_ = std::move(next);
        Q_EMIT pendingRequestsChanged();
        if (onRequest) onRequest(request);
    } else if (action == QLatin1String("approved")) {
        if (!forMe) return;
        // Only a request still standing goes on stage: after a cancel (or with
        // no request at all) the user never agreed, and the host hears the link
        // is over. A link already running stays as it is.
        if (status_ == MyLinkMicStatus::requesting)
            setStatus(MyLinkMicStatus::linked, true);
        else if (status_ != MyLinkMicStatus::linked)
            sendEnd(*current, me);
    } else if (action == QLatin1String("rejected")) {
        if (!forMe) return;
        setStatus(MyLinkMicStatus::none, true);
        if (onRejected) onRejected();
    } else if (action == QLatin1String("invite")) {
        // A user on stage already has nothing to accept.
        if (!forMe || status_ == MyLinkMicStatus::linked) return;
        // The invitation is stored before the status, so a view or listener that reacts to the
        // invited status can already read who invites.
        setInvite(LinkMicUser{linkMicText(data, QLatin1StringView("userId")),
                              linkMicText(data, QLatin1StringView("userName"))});
        setStatus(MyLinkMicStatus::invited, true);
    } else if (action == QLatin1String("accept_invite")) {
        const LinkMicUser user{linkMicText(data, QLatin1StringView("userId")),
                               linkMicText(data, QLatin1StringView("userName"))};
        // The user may also have asked on their own; accepting the invitation settles that
        // request, so nobody is both waiting and linked.
        removePending(user.userId);
        appendLinked(user);
    } else if (action == QLatin1String("ended")) {
        const QString target = linkMicText(data, QLatin1StringView("targetUserId"));
        const QString ender = linkMicText(data, QLatin1StringView("userId"));
        // Either end may have closed the link, so both ids leave the list. If host H ends viewer
        // V, the frame has target V and ender H: V's client goes on to reset its own status below,
        // while H's client stops after this line.
        removeLinked({target, ender});
        // The echo of an end this client sent itself changes nothing more: the
        // own side was settled when it was sent (an open invitation stays).
        if (!target.isEmpty() && target == me && ender != me) {
            setInvite(std::nullopt);
            setStatus(MyLinkMicStatus::none, true);
        }
    }
}

// Signals still fire for whatever was not empty, so open views clear themselves.
void LinkMicManager::reset() {
    if (!pending_.isEmpty()) {
        pending_ = {};
        Q_EMIT pendingRequestsChanged();
    }
    if (!linked_.isEmpty()) {
        linked_ = {};
        Q_EMIT linkedUsersChanged();
    }
    setInvite(std::nullopt);
    setStatus(MyLinkMicStatus::none, false);
}

void LinkMicManager::dispose() {
    if (disposed_) return;
    disconnect(subscription_);
    subscription_ = {};
    // The reset runs while the listeners are still set, which is harmless to them because it
    // changes the status without telling; only the signals reach the views.
    reset();
    onStatusChanged = nullptr;
    onRequest = nullptr;
    onRejected = nullptr;
    disposed_ = true;
}

}  // namespace zelvora::meetings
