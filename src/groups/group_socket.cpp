/*
 * Builds the JSON frames for group commands and hands them to the websocket service. A named
 * method supplies the frame type and its own fields, sendGroupFrame() adds the type and the group
 * id, and send() passes the result on. The methods return nothing and change no page state, so a
 * caller sees the outcome only through what comes back later.
 */
#include "groups/group_socket.h"

#include "net/websocket_service.h"

namespace zelvora::groups {
namespace {

// Lets a cleared remark or nickname go out as JSON null instead of an empty string.
QJsonValue textOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

}  // namespace

void GroupSocket::send(const QJsonObject& frame) const {
    // Without a socket the frame is dropped silently; it is neither queued nor reported to the
    // caller.
    if (socket_) socket_->send(frame);
}

void GroupSocket::sendGroupFrame(const QString& type, const QString& conversationId,
                                 const QJsonObject& fields) const {
    // Type and group id are inserted last, so they replace any entries of the same name in fields.
    QJsonObject frame = fields;
    frame.insert(QStringLiteral("type"), type);
    frame.insert(QStringLiteral("conversationId"), conversationId);
    send(frame);
}

// GroupSettingsState accepts an answer without a group id only while a request is counted, so a
// page calling this must also call noteMembersRequested().
void GroupSocket::requestGroupMembers(const QString& conversationId) const {
    sendGroupFrame(QStringLiteral("get_group_members"), conversationId);
}

void GroupSocket::sendGetJoinRequests(const QString& conversationId) const {
    sendGroupFrame(QStringLiteral("get_join_requests"), conversationId);
}

void GroupSocket::sendGroupUpdate(const QString& conversationId, const std::optional<QString>& name,
                                  const std::optional<QString>& avatarUrl) const {
    QJsonObject fields;
    // An absent value leaves its key out, so name and picture can be changed separately. A present
    // but empty text is still sent as "".
    if (name) fields.insert(QStringLiteral("name"), *name);
    if (avatarUrl) fields.insert(QStringLiteral("avatarUrl"), *avatarUrl);
    sendGroupFrame(QStringLiteral("group_update"), conversationId, fields);
}

// Empty content stays an empty string here, since it doesn't pass through textOrNull().
void GroupSocket::sendSetAnnouncement(const QString& conversationId, const QString& content) const {
    sendGroupFrame(QStringLiteral("group_set_announcement"), conversationId,
                   {{QStringLiteral("content"), content}});
}

void GroupSocket::sendDeleteAnnouncement(const QString& conversationId,
                                         const QString& announcementId) const {
    sendGroupFrame(QStringLiteral("group_delete_announcement"), conversationId,
                   {{QStringLiteral("announcementId"), announcementId}});
}

void GroupSocket::sendRemark(const QString& conversationId, const QString& remark) const {
    sendGroupFrame(QStringLiteral("group_update_remark"), conversationId,
                   {{QStringLiteral("remark"), textOrNull(remark)}});
}

void GroupSocket::sendMyNickname(const QString& conversationId, const QString& nickname) const {
    sendGroupFrame(QStringLiteral("group_update_my_nickname"), conversationId,
                   {{QStringLiteral("nickname"), textOrNull(nickname)}});
}

// The field names differ by frame type, "muted" here and "mute" in sendMuteAll(), and can't be
// swapped.
void GroupSocket::sendMuted(const QString& conversationId, bool muted) const {
    sendGroupFrame(QStringLiteral("set_conversation_mute"), conversationId,
                   {{QStringLiteral("muted"), muted}});
}

void GroupSocket::sendSaveToContacts(const QString& conversationId, bool save) const {
    sendGroupFrame(QStringLiteral("group_save_to_contacts"), conversationId,
                   {{QStringLiteral("save"), save}});
}

void GroupSocket::sendMuteAll(const QString& conversationId, bool mute) const {
    sendGroupFrame(QStringLiteral("group_set_mute_all"), conversationId,
                   {{QStringLiteral("mute"), mute}});
}

void GroupSocket::sendBlockLinks(const QString& conversationId, bool block) const {
    sendGroupFrame(QStringLiteral("group_set_block_links"), conversationId,
                   {{QStringLiteral("block"), block}});
}

void GroupSocket::sendHistoryVisible(const QString& conversationId, bool value) const {
    sendGroupFrame(QStringLiteral("group_set_history_visible"), conversationId,
                   {{QStringLiteral("value"), value}});
}

// The number goes out unchanged; 2 is the mode in which inviteAllowed() admits only admins.
void GroupSocket::sendJoinMode(const QString& conversationId, int mode) const {
    sendGroupFrame(QStringLiteral("group_set_join_mode"), conversationId,
                   {{QStringLiteral("mode"), mode}});
}

void GroupSocket::sendAddFriendMode(const QString& conversationId, int mode) const {
    sendGroupFrame(QStringLiteral("group_set_add_friend_mode"), conversationId,
                   {{QStringLiteral("mode"), mode}});
}

// Sending doesn't close the page: GroupSettingsState asks to leave only when "group_quit_success"
// arrives.
void GroupSocket::sendQuit(const QString& conversationId) const {
    sendGroupFrame(QStringLiteral("group_quit"), conversationId);
}

// The page's cue to leave is likewise the later "group_disband_success" frame.
void GroupSocket::sendDisband(const QString& conversationId) const {
    sendGroupFrame(QStringLiteral("group_disband"), conversationId);
}

}  // namespace zelvora::groups
