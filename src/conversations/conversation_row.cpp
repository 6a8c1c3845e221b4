/*
 * Builds, merges, orders and exports the rows of the chat list. A row starts from a stored record
 * or from a JSON update payload; later payloads are merged into it key by key, and the merge tells
 * its caller what else changed. Fields can be absent, so small readers such as rowTime and typeOf
 * supply the fallback that ordering, titles and route arguments share. No state is kept between
 * calls, and only the merge changes a row it was given.
 */
#include "conversations/conversation_row.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include "store/value_coercion.h"

namespace zelvora::conversations {
namespace {

// A key holding JSON null counts as carried, which lets the merge tell a field being cleared from
// one left out.
bool carried(const QJsonObject& data, const char* key) {
    return data.contains(QLatin1String(key));
}

QJsonValue valueOf(const QJsonObject& data, const char* key) {
    return data.value(QLatin1String(key));
}

// A payload value as text: null and absent give a null QString.
QString textOf(const QJsonValue& value) {
    return store::wireLooseText(value);
}

// Text with a fallback for absent and null.
QString textOr(const QJsonObject& data, const char* key, const QString& fallback) {
    const QJsonValue v = valueOf(data, key);
    if (v.isUndefined() || v.isNull()) return fallback;
    return textOf(v);
}

// "Read as an integer": truncated, 0 when missing or null.
qint64 intOf(const QJsonValue& value) {
    return store::wireIntOr(value, 0);
}

// Flags that the server may send as true or 1.
bool trueOrOne(const QJsonValue& value) {
    if (value.isBool()) return value.toBool();
    return value.isDouble() && value.toDouble() == 1.0;
}

// Stricter than trueOrOne: a numeric 1 is false here.
bool isTrue(const QJsonValue& value) {
    return value.isBool() && value.toBool();
}

// Absent and null text end up as the same non-null text, so callers can compare or export the
// result without a null check.
QString emptyIfNull(const std::optional<QString>& text) {
    return text && !text->isNull() ? *text : QString(QLatin1String(""));
}

// In Qt 6 a variant holding a null QString is not itself null, so null text becomes a string-typed
// variant without a value.
QVariant textVariant(const QString& text) {
    return text.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

}  // namespace

// Values passed through value_or are set from here on, so rowToMap exports their keys. Those
// copied as they are may stay absent, and their keys are then left out.
ChatRow conversationFromRow(const store::Conversation& s) {
    ChatRow r;
    r.id = s.id;
    r.type = s.type;
    r.peerUserId = s.peerUserId;
    r.peerUserName = s.peerUserName;
    r.peerUserAvatar = s.peerUserAvatar;
    r.lastMessageTime = s.lastMessageTime;
    r.lastMessageContent = s.lastMessageContent;
    r.lastMessageContentType = s.lastMessageContentType.value_or(0);
    r.lastMessageSenderName = s.lastMessageSenderName;
    r.lastMessageSenderId = s.lastMessageSenderId;
    r.unreadCount = s.unreadCount.value_or(0);
    r.groupName = s.groupName;
    r.groupAvatar = s.groupAvatar;
    r.groupRemark = s.groupRemark;
    r.mentionedSeqIds = s.mentionedSeqIds;
    r.pinned = s.pinned.value_or(false);
    r.muted = s.muted.value_or(false);
    r.peerRemark = s.peerRemark;
    r.savedToContacts = s.savedToContacts.value_or(false);
    r.ownerId = s.ownerId;
    r.memberCount = s.memberCount.value_or(0);
    r.muteAll = s.muteAll.value_or(false);
    r.blockLinks = s.blockLinks.value_or(false);
    r.announcement = emptyIfNull(s.announcement);
    r.announcementRead = s.announcementRead.value_or(false);
    r.myNickname = s.myNickname;
    r.draft = s.draft;
    r.joinMode = s.joinMode;
    r.addFriendMode = s.addFriendMode;
    r.historyVisible = s.historyVisible;
    return r;
}

QString updateId(const QJsonObject& data) {
    QString id = store::scalarText(valueOf(data, "id"));
    // An id whose text is empty is passed over just like a missing one.
    if (id.isEmpty()) id = store::scalarText(valueOf(data, "conversationId"));
    return id.isNull() ? QString(QLatin1String("")) : id;
}

// Unlike the merge, this gives fields a value even when the payload leaves their keys out: flags
// such as pinned become false and counts 0. Fields it does not read, such as the draft, keep their
// defaults.
ChatRow conversationFromUpdate(const QJsonObject& data, qint64 nowMs) {
    const QString empty = QStringLiteral("");
    ChatRow r;
    r.id = updateId(data);
    r.type = int(intOf(valueOf(data, "type")));
    r.peerUserId = textOf(valueOf(data, "peerUserId"));
    r.peerUserName = textOr(data, "peerUserName", empty);
    r.peerUserAvatar = textOr(data, "peerUserAvatar", empty);
    qint64 time = intOf(valueOf(data, "lastMessageTime"));
    // A missing, null or zero time falls back to createdAt, then created_at, then the caller's
    // clock. With lastMessageTime 0, createdAt null and created_at 1700, the null is skipped and
    // the row gets 1700.
    if (time == 0) {
        if (carried(data, "createdAt") && !valueOf(data, "createdAt").isNull())
            time = intOf(valueOf(data, "createdAt"));
        else if (carried(data, "created_at") && !valueOf(data, "created_at").isNull())
            time = intOf(valueOf(data, "created_at"));
        else
            time = nowMs;
    }
    r.lastMessageTime = time;
    r.lastMessageContent = textOr(data, "lastMessageContent", empty);
    r.lastMessageContentType = int(intOf(valueOf(data, "lastMessageContentType")));
    r.lastMessageSenderName = textOr(data, "lastMessageSenderName", empty);
    r.unreadCount = intOf(valueOf(data, "unreadCount"));
    r.groupName = textOf(valueOf(data, "groupName"));
    r.groupAvatar = textOf(valueOf(data, "groupAvatar"));
    r.groupRemark = textOf(valueOf(data, "groupRemark"));
    r.pinned = trueOrOne(valueOf(data, "pinned"));
    r.muted = trueOrOne(valueOf(data, "muted"));
    const QJsonValue remark = valueOf(data, "peerRemark");
    r.peerRemark =
        textOf(remark.isUndefined() || remark.isNull() ? valueOf(data, "peer_remark") : remark);
    r.savedToContacts = isTrue(valueOf(data, "savedToContacts"));
    r.ownerId = textOf(valueOf(data, "ownerId"));
    r.memberCount = intOf(valueOf(data, "memberCount"));
    r.muteAll = isTrue(valueOf(data, "muteAll"));
    r.blockLinks = isTrue(valueOf(data, "blockLinks"));
    r.announcement = textOr(data, "announcement", empty);
    // A row made from a payload starts as read, even with an announcement in it; the merge is what
    // marks a changed text unread.
    r.announcementRead = true;
    r.myNickname = textOf(valueOf(data, "myNickname"));
    return r;
}

MergeEffects mergeConversationUpdate(ChatRow& row, const QJsonObject& data,
                                     const QString& activeId) {
    MergeEffects fx;
    // Testing a key through this lambda also records it as a change. Code that merely looks at a
    // key, like the last-message check below, uses carried() so that the flag stays untouched.
    const auto has = [&](const char* key) {
        const bool c = carried(data, key);
        fx.changed = fx.changed || c;
        return c;
    };
    if (has("type")) row.type = int(intOf(valueOf(data, "type")));
    // An update that names the message the row already shows (a remark, a
    // flag) keeps the row's preview of it: the row may know better (recalled,
    // or deleted here and showing the message before it).
    const bool sameLastMessage = carried(data, "lastMessageTime") && rowTime(row) > 0 &&
                                 intOf(valueOf(data, "lastMessageTime")) == rowTime(row);
    // sameLastMessage was settled against the row's old time, before the time is moved below. With
    // the row at 500 and an update at 600 it is false and the preview is replaced; compared after
    // the move it would be true and the new preview would be lost. has() stands first so that the
    // key counts as a change even when the preview is kept.
    if (has("lastMessageContent") && !sameLastMessage)
        row.lastMessageContent = textOf(valueOf(data, "lastMessageContent"));
    if (has("lastMessageContentType") && !sameLastMessage)
        row.lastMessageContentType = int(intOf(valueOf(data, "lastMessageContentType")));
    if (has("lastMessageTime")) {
        const qint64 t = intOf(valueOf(data, "lastMessageTime"));
        if (t > rowTime(row)) row.lastMessageTime = t;
    }
    if (has("unreadCount")) {
        // With no chat open activeId is empty, and the payload's id may be empty too; the
        // emptiness test keeps the two from matching and zeroing the count.
        const QString id = updateId(data);
        row.unreadCount =
            !activeId.isEmpty() && id == activeId ? 0 : intOf(valueOf(data, "unreadCount"));
    }
    if (has("pinned")) row.pinned = trueOrOne(valueOf(data, "pinned"));
    if (has("muted")) row.muted = trueOrOne(valueOf(data, "muted"));
    if (has("groupName")) row.groupName = textOf(valueOf(data, "groupName"));
    if (has("groupAvatar")) row.groupAvatar = textOf(valueOf(data, "groupAvatar"));
    if (has("peerUserName")) row.peerUserName = textOf(valueOf(data, "peerUserName"));
    if (has("groupRemark")) row.groupRemark = textOf(valueOf(data, "groupRemark"));
    const bool camelRemark = has("peerRemark");
    const bool snakeRemark = has("peer_remark");
    // Either spelling is enough, and a payload whose only remark is null clears the row's remark
    // to null text.
    if (camelRemark || snakeRemark) {
        const QJsonValue camel = valueOf(data, "peerRemark");
        row.peerRemark =
            textOf(camel.isUndefined() || camel.isNull() ? valueOf(data, "peer_remark") : camel);
    }
    if (has("muteAll")) row.muteAll = isTrue(valueOf(data, "muteAll"));
    if (has("blockLinks")) row.blockLinks = isTrue(valueOf(data, "blockLinks"));
    if (has("savedToContacts")) row.savedToContacts = isTrue(valueOf(data, "savedToContacts"));
    if (has("announcement")) {
        const QString text = textOr(data, "announcement", QStringLiteral(""));
        // The old text is taken before the overwrite, with absent and null read as no text. Going
        // from "A" to "B" marks the announcement unread and reports it to the caller; repeating
        // "A" or clearing it leaves the read flag as it was.
        const QString previous = emptyIfNull(row.announcement);
        row.announcement = text;
        if (text != previous && !text.isEmpty()) {
            row.announcementRead = false;
            fx.announcementUnread = true;
        }
    }
    if (has("ownerId")) row.ownerId = textOf(valueOf(data, "ownerId"));
    if (has("memberCount")) row.memberCount = intOf(valueOf(data, "memberCount"));
    if (has("myNickname")) row.myNickname = textOf(valueOf(data, "myNickname"));
    if (has("joinMode")) {
        row.joinMode = int(intOf(valueOf(data, "joinMode")));
        fx.joinMode = row.joinMode;
    }
    if (has("adminIds")) {
        // The list replaces the old one whole. A null or non-array value gives an empty list,
        // which differs from the unset state of a row that no update has named administrators for.
        // An id without text stays as an empty entry.
        QStringList ids;
        for (const QJsonValue& v : valueOf(data, "adminIds").toArray()) {
            const QString id = store::scalarText(v);
            ids.append(id.isNull() ? QString(QLatin1String("")) : id);
        }
        row.adminIds = ids;
    }
    return fx;
}

bool isPinned(const ChatRow& row) {
    return row.pinned.value_or(false);
}

bool isMuted(const ChatRow& row) {
    return row.muted.value_or(false);
}

// A row without a time counts as 0, so it sorts behind dated rows of its pin group and takes the
// first positive time a merge brings.
qint64 rowTime(const ChatRow& row) {
    return row.lastMessageTime.value_or(0);
}

qint64 unreadOf(const ChatRow& row) {
    return row.unreadCount.value_or(0);
}

int typeOf(const ChatRow& row) {
    return row.type.value_or(0);
}

QList<qint64> mentionList(const std::optional<QString>& text) {
    QList<qint64> out;
    if (!text || text->isEmpty() || *text == QLatin1String("[]")) return out;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
    if (!doc.isArray()) return out;
    for (const QJsonValue& v : doc.array()) {
        // Entries that are not numbers are dropped and fractions truncated: [3,"4",5.9] gives 3
        // and 5. Passing through a double keeps integers exact up to 2^53.
        if (v.isDouble()) out.append(qint64(v.toDouble()));
    }
    return out;
}

QString mentionText(const QList<qint64>& seqs) {
    QJsonArray array;
    for (qint64 s : seqs) array.append(s);
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

bool rowBefore(const ChatRow& a, const ChatRow& b) {
    const bool pa = isPinned(a), pb = isPinned(b);
    // A pinned row at time 100 goes before an unpinned one at 900. Rows equal in both respects
    // give false either way round, as a sort comparator must.
    if (pa != pb) return pa;
    return rowTime(a) > rowTime(b);
}

QString conversationDisplayName(const ChatRow& row) {
    // Null and empty texts are both passed over: a group with an empty remark and the name "Team"
    // is titled "Team".
    const auto nonEmpty = [](const std::optional<QString>& t) { return t && !t->isEmpty(); };
    if (typeOf(row) == 1) {
        if (nonEmpty(row.groupRemark)) return *row.groupRemark;
        if (nonEmpty(row.groupName)) return *row.groupName;
        return QStringLiteral("群聊");
    }
    if (nonEmpty(row.peerRemark)) return *row.peerRemark;
    if (nonEmpty(row.peerUserName)) return *row.peerUserName;
    return QStringLiteral("该会话");
}

// An absent field adds no key, while a field holding null text adds a key with a null value, so
// the map keeps the difference. The three lambdas apply this rule to text, numbers and flags and
// write the optional twin key.
QVariantMap rowToMap(const ChatRow& r) {
    QVariantMap m;
    m.insert(QStringLiteral("id"), r.id);
    const auto text = [&](const char* key, const std::optional<QString>& v,
                          const char* twin = nullptr) {
        if (!v) return;
        m.insert(QLatin1String(key), textVariant(*v));
        if (twin) m.insert(QLatin1String(twin), textVariant(*v));
    };
    const auto number = [&](const char* key, const auto& v, const char* twin = nullptr) {
        if (!v) return;
        m.insert(QLatin1String(key), qint64(*v));
        if (twin) m.insert(QLatin1String(twin), qint64(*v));
    };
    const auto flag = [&](const char* key, const std::optional<bool>& v,
                          const char* twin = nullptr) {
        if (!v) return;
        m.insert(QLatin1String(key), *v);
        // The twin is a number, not a bool: a true muteAll gives muteAll true and mute_all 1.
        if (twin) m.insert(QLatin1String(twin), *v ? 1 : 0);
    };
    number("type", r.type);
    text("peerUserId", r.peerUserId);
    text("peerUserName", r.peerUserName);
    text("peerUserAvatar", r.peerUserAvatar);
    number("lastMessageTime", r.lastMessageTime);
    text("lastMessageContent", r.lastMessageContent);
    number("lastMessageContentType", r.lastMessageContentType);
    text("lastMessageSenderName", r.lastMessageSenderName);
    number("unreadCount", r.unreadCount);
    text("groupName", r.groupName);
    text("groupAvatar", r.groupAvatar);
    text("groupRemark", r.groupRemark, "group_remark");
    text("mentionedSeqIds", r.mentionedSeqIds);
    flag("pinned", r.pinned);
    flag("muted", r.muted);
    text("peer_remark", r.peerRemark);
    flag("savedToContacts", r.savedToContacts, "saved_to_contacts");
    text("ownerId", r.ownerId, "owner_id");
    number("memberCount", r.memberCount, "member_count");
    flag("muteAll", r.muteAll, "mute_all");
    flag("blockLinks", r.blockLinks, "block_links");
    text("announcement", r.announcement);
    flag("announcementRead", r.announcementRead);
    text("myNickname", r.myNickname, "my_nickname");
    text("draft", r.draft);
    number("joinMode", r.joinMode, "join_mode");
    number("addFriendMode", r.addFriendMode, "add_friend_mode");
    flag("historyVisible", r.historyVisible, "history_visible");
    if (r.adminIds) m.insert(QStringLiteral("adminIds"), *r.adminIds);
    return m;
}

QVariantMap chatRouteArguments(const ChatRow& row) {
    QVariantMap args = rowToMap(row);
    // A chat without a remark carries none: through the route's JSON a null
    // text would arrive as "" and hide the peer's name behind an empty remark.
    if (!row.peerRemark || row.peerRemark->isNull()) args.remove(QStringLiteral("peer_remark"));
    args.insert(QStringLiteral("name"), conversationDisplayName(row));
    // Both choices are fields of row, so the reference binds without a copy and is good for as
    // long as row is.
    const std::optional<QString>& avatar = typeOf(row) == 1 ? row.groupAvatar : row.peerUserAvatar;
    args.insert(QStringLiteral("avatar"), emptyIfNull(avatar));
    return args;
}

}  // namespace zelvora::conversations
