/*
 * Turns parsed JSON objects into the store's Message, Conversation and GroupMember records.
 * Messages go through MessageValues, which notes the position of each known key once and then
 * answers by index; conversations and members look their keys up one by one. The list functions
 * call the single-object functions, so a value is coerced the same way on both paths. A
 * conversation keeps the difference between a key that is missing and one that is null, while a
 * member's text fields treat both alike.
 */
#include "store/records/wire_reader.h"

#include <algorithm>

#include "store/value_coercion.h"

namespace zelvora::store {

namespace {

using L = QLatin1StringView;

// A missing key reads as undefined and an explicit JSON null as null, so both have to be tested.
bool isPresent(const QJsonValue& value) {
    return !value.isUndefined() && !value.isNull();
}

// A scalar's text (ids may come as numbers); nullopt for absent, null,
// objects and lists.
std::optional<QString> optionalScalarText(const QJsonValue& value) {
    const QString text = scalarText(value);
    // Tests isNull, not isEmpty: a text that is empty but not null is kept as a value.
    if (text.isNull()) return std::nullopt;
    return text;
}

}  // namespace

namespace {

// The keys a message is read from, each in its camelCase and snake_case
// spelling (the latter only for the keys older senders spell that way).
enum MessageKey {
    kKeyId,
    kKeyConversationId,
    kKeySenderId,
    kKeyContent,
    kKeyContentType,
    kKeySeqId,
    kKeyIsRecalled,
    kKeyCreatedAt,
    kKeyReplyTo,
    kKeyClientMessageId,
    kKeySenderName,
    kKeySenderAvatar,
    kKeySenderRole,
    kKeyMentions,
    // Has to stay last: its value is the number of keys and sizes the index arrays of
    // MessageValues.
    kMessageKeyCount
};

// One spelling of a key. Two rows may share a MessageKey when one of them is marked snake; they
// then fill different index arrays.
struct KeyName {
    QLatin1StringView name;
    MessageKey key;
    bool snake;
};

// A key without a snake row here is read with camel() in messageFromWire. Adding an older spelling
// takes a row here and a change from camel() to pick() there.
constexpr KeyName kMessageKeys[] = {
    {QLatin1StringView("id"), kKeyId, false},
    {QLatin1StringView("conversationId"), kKeyConversationId, false},
    {QLatin1StringView("conversation_id"), kKeyConversationId, true},
    {QLatin1StringView("senderId"), kKeySenderId, false},
    {QLatin1StringView("sender_id"), kKeySenderId, true},
    {QLatin1StringView("content"), kKeyContent, false},
    {QLatin1StringView("contentType"), kKeyContentType, false},
    {QLatin1StringView("content_type"), kKeyContentType, true},
    {QLatin1StringView("seqId"), kKeySeqId, false},
    {QLatin1StringView("seq_id"), kKeySeqId, true},
    {QLatin1StringView("isRecalled"), kKeyIsRecalled, false},
    {QLatin1StringView("is_recalled"), kKeyIsRecalled, true},
    {QLatin1StringView("createdAt"), kKeyCreatedAt, false},
    {QLatin1StringView("created_at"), kKeyCreatedAt, true},
    {QLatin1StringView("replyTo"), kKeyReplyTo, false},
    {QLatin1StringView("reply_to"), kKeyReplyTo, true},
    {QLatin1StringView("clientMessageId"), kKeyClientMessageId, false},
    {QLatin1StringView("senderName"), kKeySenderName, false},
    {QLatin1StringView("senderAvatar"), kKeySenderAvatar, false},
    {QLatin1StringView("senderRole"), kKeySenderRole, false},
    {QLatin1StringView("mentions"), kKeyMentions, false},
};

// Where each key of one message object is, found in one pass over its keys
// (pages of hundreds of messages make per-key lookups add up).
class MessageValues {
public:
    // Index -1 marks a key the object does not have. For an object with just "id" and "sender_id",
    // in that iteration order, camel_[kKeyId] is 0, snake_[kKeySenderId] is 1 and
    // camel_[kKeySenderId] stays -1.
    explicit MessageValues(const QJsonObject& o) : o_(o) {
        std::fill(std::begin(camel_), std::end(camel_), -1);
        std::fill(std::begin(snake_), std::end(snake_), -1);
        int index = 0;
        for (auto it = o.constBegin(); it != o.constEnd(); ++it, ++index) {
            const QString key = it.key();
            for (const KeyName& k : kMessageKeys) {
                // The lengths are compared first, so a name of another length is passed over
                // without looking at its characters.
                if (key.size() != k.name.size() || key != k.name) continue;
                (k.snake ? snake_ : camel_)[k.key] = index;
                break;
            }
        }
    }
    QJsonValue camel(MessageKey key) const { return at(camel_[key]); }
    // The camelCase value when present and not null, else the snake_case
    // one, else the (null) camelCase one: pick() without the lookups.
    QJsonValue pick(MessageKey key) const {
        // Only null or absence gives way to the older spelling, not a zero or empty value: seqId 0
        // with seq_id 7 gives 0, while seqId null with seq_id 7 gives 7.
        const QJsonValue c = at(camel_[key]);
        if (!c.isUndefined() && !c.isNull()) return c;
        if (snake_[key] >= 0) return at(snake_[key]);
        return c;
    }

private:
    // A missing key gives undefined, as QJsonObject::value() does, so the coercion helpers see the
    // same input either way.
    QJsonValue at(int index) const {
        return index < 0 ? QJsonValue(QJsonValue::Undefined)
                         : QJsonValue(*(o_.constBegin() + index));
    }

    // Held by reference, with positions that count from its first key: the object must outlive
    // this reader and must not change meanwhile.
    const QJsonObject& o_;
    int camel_[kMessageKeyCount];
    int snake_[kMessageKeyCount];
};

}  // namespace

Message messageFromWire(const QJsonObject& o) {
    const MessageValues v(o);
    Message m;
    m.id = wireStringOrEmpty(v.camel(kKeyId));
    m.conversationId = wireStringOrEmpty(v.pick(kKeyConversationId));
    m.senderId = wireStringOrEmpty(v.pick(kKeySenderId));
    m.content = wireStringOrEmpty(v.camel(kKeyContent));
    m.contentType = int(wireIntOr(v.pick(kKeyContentType)));
    m.seqId = wireIntOr(v.pick(kKeySeqId));
    m.isRecalled = wireBoolColumn(v.pick(kKeyIsRecalled)) == 1;
    const QJsonValue created = v.pick(kKeyCreatedAt);
    // Assigned only when a value was sent, so that otherwise createdAt keeps the default of
    // Message instead of the fallback of wireIntOr.
    if (isPresent(created)) m.createdAt = wireIntOr(created);
    // Only an object or its text is a quoted message; anything else is none.
    const QJsonValue reply = v.pick(kKeyReplyTo);
    if (reply.isObject() || reply.isString()) m.replyTo = reply;

    m.clientMessageId = optionalScalarText(v.camel(kKeyClientMessageId));
    m.senderName = optionalScalarText(v.camel(kKeySenderName));
    m.senderAvatar = optionalScalarText(v.camel(kKeySenderAvatar));
    m.senderRole = int(wireIntOr(v.camel(kKeySenderRole)));
    const QJsonValue mentions = v.camel(kKeyMentions);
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

// The lambdas write a field only when its key is there. A field whose key is missing stays as the
// default constructor left it.
Conversation conversationFromWire(const QJsonObject& o) {
    Conversation c;
    c.id = wireStringOrEmpty(o.value(L("id")));
    // Returns before any text field is read, so a bad field in a record without an id cannot
    // throw.
    if (c.id.isEmpty()) return c;

    // Read in column order, so that of two bad fields the same one is named
    // on every run.
    const auto text = [&](std::optional<QString>& field, const char* key) {
        const L k(key);
        const auto it = o.constFind(k);
        // Also assigned for an explicit null: the optional then holds a null string, which differs
        // from the empty optional of a missing key.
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
        // A null "searchable" gives true and a null "pinned" gives false, whereas a missing key
        // has already returned and leaves the optional unset.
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
    // Read with wireStringOrEmpty instead of text(), in line with the column, whose default is
    // empty text and not NULL.
    if (announcement != o.constEnd()) c.announcement = wireStringOrEmpty(*announcement);
    text(c.myNickname, "myNickname");
    text(c.groupRemark, "groupRemark");
    flag(c.savedToContacts, "savedToContacts");
    const auto mentions = o.constFind(L("mentionedSeqIds"));
    // Kept as JSON text, not as a list. An explicit null becomes the empty list, which is also the
    // column's default.
    if (mentions != o.constEnd())
        c.mentionedSeqIds = isPresent(*mentions) ? jsonText(*mentions) : QStringLiteral("[]");
    flag(c.pinned, "pinned");
    flag(c.muted, "muted");
    text(c.peerRemark, "peerRemark");
    text(c.lastMessageContent, "lastMessageContent");
    integer(c.lastMessageContentType, "lastMessageContentType", "last_message_content_type");
    integer(c.joinMode, "joinMode", "join_mode");
    integer(c.addFriendMode, "addFriendMode", "add_friend_mode");
    // These two pass true for a null value because their columns default to 1; the other flag
    // columns read here default to 0.
    flag(c.searchable, "searchable", nullptr, true);
    flag(c.historyVisible, "historyVisible", "history_visible", true);
    // The clear mark, the announcement's read mark, the draft and the pinned
    // list are the client's own: never taken from the wire.
    return c;
}

// Result positions match those of the array. An exception from one element abandons the whole
// list.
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
        // Here a missing key and an explicit null end alike, with the optional left unset, unlike
        // the text fields of a conversation.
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
