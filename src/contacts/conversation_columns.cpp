/*
 * Flattens one stored conversation into a JSON object keyed by column name. The optional fields
 * pass through a set of overloaded helpers that write the value when there is one and JSON null
 * when there is not, so a reader finds the key either way. Nothing is kept between calls.
 */
#include "contacts/conversation_columns.h"

namespace zelvora::contacts {
namespace {

// An optional that is set can still hold a null QString, which QJsonValue would store as an empty
// string; testing isNull() too turns both cases into JSON null. A text that is empty but not null
// stays "".
QJsonValue columnValue(const std::optional<QString>& v) {
    return v && !v->isNull() ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
QJsonValue columnValue(const std::optional<qint64>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
// std::optional converts between value types, so the overloads match int, qint64 and bool exactly
// to keep the calls unambiguous.
QJsonValue columnValue(const std::optional<int>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
// Passing the bool itself would store JSON true or false; the int makes it 1 or 0. Readers must
// test the number, because QJsonValue::toBool() on a number just returns its default.
QJsonValue columnValue(const std::optional<bool>& v) {
    return v ? QJsonValue(*v ? 1 : 0) : QJsonValue(QJsonValue::Null);
}

}  // namespace

QJsonObject conversationColumns(const store::Conversation& c) {
    // The id is written directly, without the null mapping the other fields get.
    return QJsonObject{
        {QStringLiteral("id"), c.id},
        {QStringLiteral("type"), columnValue(c.type)},
        {QStringLiteral("peer_user_id"), columnValue(c.peerUserId)},
        {QStringLiteral("peer_user_name"), columnValue(c.peerUserName)},
        {QStringLiteral("peer_user_avatar"), columnValue(c.peerUserAvatar)},
        {QStringLiteral("last_message_time"), columnValue(c.lastMessageTime)},
        {QStringLiteral("unread_count"), columnValue(c.unreadCount)},
        {QStringLiteral("group_name"), columnValue(c.groupName)},
        {QStringLiteral("group_avatar"), columnValue(c.groupAvatar)},
        {QStringLiteral("owner_id"), columnValue(c.ownerId)},
        {QStringLiteral("member_count"), columnValue(c.memberCount)},
        {QStringLiteral("mute_all"), columnValue(c.muteAll)},
        {QStringLiteral("block_links"), columnValue(c.blockLinks)},
        {QStringLiteral("announcement"), columnValue(c.announcement)},
        {QStringLiteral("my_nickname"), columnValue(c.myNickname)},
        {QStringLiteral("group_remark"), columnValue(c.groupRemark)},
        {QStringLiteral("saved_to_contacts"), columnValue(c.savedToContacts)},
        {QStringLiteral("mentioned_seq_ids"), columnValue(c.mentionedSeqIds)},
        {QStringLiteral("pinned"), columnValue(c.pinned)},
        {QStringLiteral("muted"), columnValue(c.muted)},
        {QStringLiteral("peer_remark"), columnValue(c.peerRemark)},
        {QStringLiteral("read_seq_id"), columnValue(c.readSeqId)},
        {QStringLiteral("pinned_messages_json"), columnValue(c.pinnedMessagesJson)},
        {QStringLiteral("last_message_content"), columnValue(c.lastMessageContent)},
        {QStringLiteral("last_message_content_type"), columnValue(c.lastMessageContentType)},
        {QStringLiteral("cleared_before_seq_id"), columnValue(c.clearedBeforeSeqId)},
        {QStringLiteral("join_mode"), columnValue(c.joinMode)},
        {QStringLiteral("add_friend_mode"), columnValue(c.addFriendMode)},
        {QStringLiteral("searchable"), columnValue(c.searchable)},
        {QStringLiteral("history_visible"), columnValue(c.historyVisible)},
        {QStringLiteral("announcement_read"), columnValue(c.announcementRead)},
        {QStringLiteral("draft"), columnValue(c.draft)},
    };
}

}  // namespace zelvora::contacts
