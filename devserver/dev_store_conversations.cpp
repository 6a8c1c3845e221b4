// Conversations: one-to-one and group creation, members and the per-user
// conversation list.

#include <QDateTime>
#include <QUuid>

#include "dev_store.h"

namespace zelvora {

// ---- conversations -------------------------------------------------------------

// Server deletions for everyone; own deletions for the user the list is for.
const QString DevStore::kVisibleTo = QStringLiteral(
    " AND m.is_deleted = 0 AND NOT EXISTS(SELECT 1 FROM hidden_messages h WHERE h.user_id = ?"
    " AND h.message_id = m.id)");

QString DevStore::directConversation(const QString& a, const QString& b) {
    if (a == b || user(a).isEmpty() || user(b).isEmpty()) return {};
    const QString key = a < b ? a + ':' + b : b + ':' + a;
    Rows found = run(QStringLiteral("SELECT id FROM conversations WHERE direct_key = ?"), {key});
    if (found.next()) return found.value(0).toString();
    const QString id = QStringLiteral("c") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    const qint64 now = stamp();
    const Transaction transaction(*this);
    run(QStringLiteral("INSERT INTO conversations(id, type, created_at, last_message_time,"
                       " direct_key) VALUES(?, 0, ?, ?, ?)"),
        {id, now, now, key});
    for (const QString& u : {a, b}) {
        run(QStringLiteral("INSERT INTO members(conversation_id, user_id, joined_at)"
                           " VALUES(?, ?, ?)"),
            {id, u, now});
    }
    return id;
}

QString DevStore::createGroup(const QString& name, const QString& ownerId,
                              const QStringList& memberIds) {
    if (user(ownerId).isEmpty()) return {};
    const QString id = QStringLiteral("g") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    const qint64 now = stamp();
    const Transaction transaction(*this);
    run(QStringLiteral("INSERT INTO conversations(id, type, name, avatar, owner_id, created_at,"
                       " last_message_time) VALUES(?, 1, ?, '', ?, ?, ?)"),
        {id, name, ownerId, now, now});
    QStringList all{ownerId};
    for (const QString& m : memberIds)
        if (!all.contains(m) && !user(m).isEmpty()) all.append(m);
    for (const QString& u : all) {
        run(QStringLiteral("INSERT INTO members(conversation_id, user_id, role, joined_at)"
                           " VALUES(?, ?, ?, ?)"),
            {id, u, u == ownerId ? 2 : 0, now});
    }
    return id;
}

QString DevStore::groupIdByName(const QString& name) const {
    Rows q = run(QStringLiteral("SELECT id FROM conversations WHERE type = 1 AND name = ?"
                                " ORDER BY created_at, id LIMIT 1"),
                 {name});
    return q.next() ? q.value(0).toString() : QString();
}

QStringList DevStore::members(const QString& conversationId) const {
    Rows q = run(QStringLiteral("SELECT user_id FROM members WHERE conversation_id = ?"
                                " ORDER BY joined_at, user_id"),
                 {conversationId});
    QStringList out;
    while (q.next()) out.append(q.value(0).toString());
    return out;
}

bool DevStore::isMember(const QString& conversationId, const QString& userId) const {
    Rows q = run(QStringLiteral("SELECT 1 FROM members WHERE conversation_id = ? AND user_id = ?"),
                 {conversationId, userId});
    return q.next();
}

int DevStore::conversationType(const QString& conversationId) const {
    Rows q = run(QStringLiteral("SELECT type FROM conversations WHERE id = ?"), {conversationId});
    return q.next() ? q.value(0).toInt() : -1;
}

bool DevStore::setConversationType(const QString& conversationId, int type) {
    const int now = conversationType(conversationId);
    if ((now != 0 && now != 2) || (type != 0 && type != 2)) return false;
    run(QStringLiteral("UPDATE conversations SET type = ? WHERE id = ?"), {type, conversationId});
    return true;
}

QString DevStore::peerOf(const QString& conversationId, const QString& userId) const {
    Rows q = run(
        QStringLiteral("SELECT user_id FROM members WHERE conversation_id = ? AND user_id <> ?"),
        {conversationId, userId});
    return q.next() ? q.value(0).toString() : QString();
}

QJsonObject DevStore::conversation(const QString& conversationId, const QString& forUser) const {
    Rows q =
        run(QStringLiteral("SELECT c.type, c.name, c.avatar, c.owner_id, c.created_at,"
                           " c.last_message_time, c.last_seq, m.read_seq_id, m.muted, m.pinned,"
                           " m.peer_remark, m.nickname, (SELECT COUNT(*) FROM members x WHERE"
                           " x.conversation_id = c.id) FROM conversations c JOIN members m ON"
                           " m.conversation_id = c.id AND m.user_id = ? WHERE c.id = ?"),
            {forUser, conversationId});
    if (!q.next()) return {};
    const int type = q.value(0).toInt();
    const qint64 readSeq = q.value(7).toLongLong();
    QJsonObject c{{"id", conversationId},
                  {"type", type},
                  {"createdAt", q.value(4).toLongLong()},
                  {"lastMessageTime", q.value(5).toLongLong()},
                  // The newest sequence number, so a client can tell what it lacks.
                  {"lastSeqId", q.value(6).toLongLong()},
                  {"readSeqId", readSeq},
                  {"muted", q.value(8).toInt() != 0},
                  {"pinned", q.value(9).toInt() != 0},
                  {"lastMessageContent", QString()},
                  {"lastMessageContentType", 0}};
    if (!q.value(10).isNull()) c.insert("peerRemark", q.value(10).toString());
    if (type == 1) {
        c.insert("groupName", q.value(1).toString());
        c.insert("groupAvatar", q.value(2).toString());
        c.insert("ownerId", q.value(3).toString());
        c.insert("memberCount", q.value(12).toInt());
        c.insert("myNickname", q.value(11).toString());
        c.insert("searchable", true);
        const QJsonObject settings = groupSettings(conversationId);
        for (auto it = settings.begin(); it != settings.end(); ++it) c.insert(it.key(), *it);
        c.insert("adminIds", adminIds(conversationId));
        const QJsonObject mine = groupMemberFields(conversationId, forUser);
        for (auto it = mine.begin(); it != mine.end(); ++it) c.insert(it.key(), *it);
    } else {
        const QJsonObject peer = user(peerOf(conversationId, forUser));
        c.insert("peerUserId", peer.value("id"));
        c.insert("peerUserName", peer.value("displayName"));
        c.insert("peerUserAvatar", peer.value("avatarUrl"));
    }
    Rows last =
        run(QStringLiteral("SELECT m.content, m.content_type, m.sender_id, u.display_name,"
                           " m.is_recalled FROM messages m LEFT JOIN users u ON u.id = m.sender_id"
                           " WHERE m.conversation_id = ? AND m.is_deleted = 0"
                           " ORDER BY m.seq_id DESC LIMIT 1"),
            {conversationId});
    if (last.next()) {
        c.insert("lastMessageContent", last.value(0).toString());
        c.insert("lastMessageContentType", last.value(1).toInt());
        c.insert("lastMessageSenderId", last.value(2).toString());
        c.insert("lastMessageSenderName", last.value(3).toString());
    }
    Rows unread = run(QStringLiteral("SELECT COUNT(*) FROM messages WHERE conversation_id = ?"
                                     " AND seq_id > ? AND sender_id <> ? AND is_deleted = 0"),
                      {conversationId, readSeq, forUser});
    c.insert("unreadCount", unread.next() ? unread.value(0).toInt() : 0);
    // Unread messages that name this user, or everyone, among their mentions.
    Rows mentioned =
        run(QStringLiteral("SELECT m.seq_id FROM messages m WHERE m.conversation_id = ? AND"
                           " m.seq_id > ? AND m.sender_id <> ?") +
                kVisibleTo +
                QStringLiteral(
                    " AND EXISTS(SELECT 1 FROM json_each(CASE WHEN json_valid(m.mentions) THEN"
                    " m.mentions ELSE '[]' END) j WHERE j.type = 'text' AND j.value IN (?, 'all'))"
                    " ORDER BY m.seq_id"),
            {conversationId, readSeq, forUser, forUser, forUser});
    QJsonArray mentionedSeqIds;
    while (mentioned.next()) mentionedSeqIds.append(mentioned.value(0).toLongLong());
    c.insert("mentionedSeqIds", mentionedSeqIds);
    return c;
}

QJsonArray DevStore::conversationsFor(const QString& userId, int limit, qint64 beforeTs,
                                      qint64 afterTs, bool* hasMore) const {
    QString sql = QStringLiteral(
        "SELECT c.id FROM conversations c JOIN members m ON m.conversation_id = c.id"
        " WHERE m.user_id = ?");
    QVariantList binds{userId};
    if (beforeTs > 0) {
        sql += QStringLiteral(" AND c.last_message_time < ?");
        binds.append(beforeTs);
    }
    if (afterTs > 0) {
        sql += QStringLiteral(" AND (c.last_message_time > ? OR c.info_updated_at > ?)");
        binds.append(afterTs);
        binds.append(afterTs);
    }
    sql += QStringLiteral(" ORDER BY c.last_message_time DESC, c.id LIMIT ?");
    binds.append(limit + 1);
    Rows q = run(sql, binds);
    QJsonArray out;
    int rows = 0;
    while (q.next()) {
        if (++rows > limit) break;
        out.append(conversation(q.value(0).toString(), userId));
    }
    if (hasMore) *hasMore = rows > limit;
    return out;
}

bool DevStore::setMemberFlag(const QString& conversationId, const QString& userId,
                             const QString& column, const QVariant& value) {
    static const QStringList allowed{QStringLiteral("muted"), QStringLiteral("pinned"),
                                     QStringLiteral("peer_remark")};
    if (!allowed.contains(column)) return false;
    Rows q = run(QStringLiteral("UPDATE members SET ") + column +
                     QStringLiteral(" = ? WHERE conversation_id = ? AND user_id = ?"),
                 {value, conversationId, userId});
    return q.numRowsAffected() > 0;
}

void DevStore::setConversationTimes(const QString& conversationId, qint64 createdAt,
                                    qint64 lastMessageTime) {
    run(QStringLiteral("UPDATE conversations SET created_at = ?, last_message_time = ?"
                       " WHERE id = ?"),
        {createdAt, lastMessageTime, conversationId});
}

bool DevStore::lastMessageTimeTaken(qint64 time) const {
    return run(QStringLiteral("SELECT 1 FROM conversations WHERE last_message_time = ? LIMIT 1"),
               {time})
        .next();
}

}  // namespace zelvora
