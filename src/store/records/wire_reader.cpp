#include "store/records/wire_reader.h"

#include "store/value_coercion.h"

namespace zelvora::store {

namespace {

using L = QLatin1StringView;

bool isPresent(const QJsonValue& value) {
    return !value.isUndefined() && !value.isNull();
}

// A scalar's text (ids may come as numbers); nullopt for absent, null,
// objects and lists.
std::optional<QString> optionalScalarText(const QJsonValue& value) {
    const QString text = scalarText(value);
    if (text.isNull()) return std::nullopt;
    return text;
}

}  // namespace

Message messageFromWire(const QJsonObject& o) {
    Message m;
    m.id = wireStringOrEmpty(o.value(L("id")));
    m.conversationId = wireStringOrEmpty(pick(o, L("conversationId"), L("conversation_id")));
    m.senderId = wireStringOrEmpty(pick(o, L("senderId"), L("sender_id")));
    m.content = wireStringOrEmpty(o.value(L("content")));
    m.contentType = int(wireIntOr(pick(o, L("contentType"), L("content_type"))));
    m.seqId = wireIntOr(pick(o, L("seqId"), L("seq_id")));
    m.isRecalled = wireBoolColumn(pick(o, L("isRecalled"), L("is_recalled"))) == 1;
    const QJsonValue created = pick(o, L("createdAt"), L("created_at"));
    if (isPresent(created)) m.createdAt = wireIntOr(created);
    // Only an object or its text is a quoted message; anything else is none.
    const QJsonValue reply = pick(o, L("replyTo"), L("reply_to"));
    if (reply.isObject() || reply.isString()) m.replyTo = reply;

    m.clientMessageId = optionalScalarText(o.value(L("clientMessageId")));
    m.senderName = optionalScalarText(o.value(L("senderName")));
    m.senderAvatar = optionalScalarText(o.value(L("senderAvatar")));
    m.senderRole = int(wireIntOr(o.value(L("senderRole"))));
    const QJsonValue mentions = o.value(L("mentions"));
    if (mentions.isArray()) m.mentions = mentions.toArray();
    return m;
}

QList<Message> messagesFromWire(const QJsonArray& array) {
    QList<Message> out;
    out.reserve(array.size());
    for (const QJsonValue& element : array)
        if (element.isObject()) out.append(messageFromWire(element.toObject()));
    return out;
}

Conversation conversationFromWire(const QJsonObject& o) {
    Conversation c;
    c.id = wireStringOrEmpty(o.value(L("id")));
    if (c.id.isEmpty()) return c;

    // Read in column order, so that of two bad fields the same one is named
    // on every run.
    const auto text = [&](std::optional<QString>& field, const char* key) {
        const L k(key);
        const auto it = o.constFind(k);
        if (it != o.constEnd()) field = wireTextOrNull(*it, key);
    };
    const auto integer = [&](auto& field, const char* camel, const char* snake = nullptr) {
        const L c(camel);
        const L s = snake ? L(snake) : L();
        if (carries(o, c, s)) field = wireIntOr(pick(o, c, s));
    };
    // Null counts as absent; `absentValue` is the column's default.
    const auto flag = [&](std::optional<bool>& field, const char* camel,
                          const char* snake = nullptr, bool absentValue = false) {
        const L c(camel);
        const L s = snake ? L(snake) : L();
        if (!carries(o, c, s)) return;
        const QJsonValue v = pick(o, c, s);
        field = isPresent(v) ? wireBoolColumn(v) == 1 : absentValue;
    };

    integer(c.type, "type");
    text(c.peerUserId, "peerUserId");
    text(c.peerUserName, "peerUserName");
    text(c.peerUserAvatar, "peerUserAvatar");
    integer(c.lastMessageTime, "lastMessageTime", "last_message_time");
    integer(c.readSeqId, "readSeqId", "read_seq_id");
    integer(c.unreadCount, "unreadCount", "unread_count");
    text(c.groupName, "groupName");
    text(c.groupAvatar, "groupAvatar");
    text(c.ownerId, "ownerId");
    integer(c.memberCount, "memberCount");
    flag(c.muteAll, "muteAll");
    flag(c.blockLinks, "blockLinks");
    const auto announcement = o.constFind(L("announcement"));
    if (announcement != o.constEnd()) c.announcement = wireStringOrEmpty(*announcement);
    text(c.myNickname, "myNickname");
    text(c.groupRemark, "groupRemark");
    flag(c.savedToContacts, "savedToContacts");
    const auto mentions = o.constFind(L("mentionedSeqIds"));
    if (mentions != o.constEnd())
        c.mentionedSeqIds = isPresent(*mentions) ? jsonText(*mentions) : QStringLiteral("[]");
    flag(c.pinned, "pinned");
    flag(c.muted, "muted");
    text(c.peerRemark, "peerRemark");
    text(c.lastMessageContent, "lastMessageContent");
    integer(c.lastMessageContentType, "lastMessageContentType", "last_message_content_type");
    integer(c.joinMode, "joinMode", "join_mode");
    integer(c.addFriendMode, "addFriendMode", "add_friend_mode");
    flag(c.searchable, "searchable", nullptr, true);
    flag(c.historyVisible, "historyVisible", "history_visible", true);
    // The clear mark, the announcement's read mark, the draft and the pinned
    // list are the client's own: never taken from the wire.
    return c;
}

QList<Conversation> conversationsFromWire(const QJsonArray& array) {
    QList<Conversation> out;
    out.reserve(array.size());
    for (const QJsonValue& element : array)
        out.append(element.isObject() ? conversationFromWire(element.toObject()) : Conversation{});
    return out;
}

GroupMember groupMemberFromWire(const QJsonObject& o) {
    GroupMember m;
    m.userId = wireStringOrEmpty(o.value(L("userId")));
    const auto text = [&](std::optional<QString>& field, const char* key) {
        const QString value = wireTextOrNull(o.value(L(key)), key);
        if (!value.isNull()) field = value;
    };
    text(m.displayName, "displayName");
    text(m.avatarUrl, "avatarUrl");
    text(m.myNickname, "myNickname");
    m.role = wireIntOr(o.value(L("role")));
    m.lastActiveAt = wireIntOr(o.value(L("lastActiveAt")));
    return m;
}

QList<GroupMember> groupMembersFromWire(const QJsonArray& array) {
    QList<GroupMember> out;
    out.reserve(array.size());
    for (const QJsonValue& element : array)
        if (element.isObject()) out.append(groupMemberFromWire(element.toObject()));
    return out;
}

}  // namespace zelvora::store
