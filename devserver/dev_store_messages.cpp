// Messages and their history, read points and pinned messages.

#include <QDateTime>
#include <QJsonDocument>

#include "dev_store.h"

namespace zelvora {

// ---- messages -------------------------------------------------------------------

namespace {
// Stores chat messages in SQLite and turns them into JSON, and keeps per-member read points and
// pins. Reads that return whole messages share this SELECT: each caller appends its own WHERE
// clause, and messageFromQuery turns the row into an object by column position. A new message
// takes its sequence number from its conversation row, and that number then orders history, paging
// and read points. Deleting only marks a row, so a read that must skip deleted messages has to
// filter for them.
const QString kMessageColumns = QStringLiteral(
    "SELECT m.id, m.conversation_id, m.seq_id, m.sender_id, m.content, m.content_type,"
    " m.client_message_id, m.mentions, m.reply_to_id, m.created_at, m.is_recalled,"
    " u.display_name, u.avatar_url, c.type, c.name, c.avatar, mb.role FROM messages m"
    " JOIN conversations c ON c.id = m.conversation_id LEFT JOIN users u ON u.id = m.sender_id"
    " LEFT JOIN members mb ON mb.conversation_id = m.conversation_id AND mb.user_id ="
    " m.sender_id ");
}

// Depends on the exact column order of kMessageColumns: 0 to 10 come from the message, 11 and 12
// from the sender, 13 to 15 from the conversation and 16 from the membership. A column added in
// the middle shifts every later index here. The users and members joins are LEFT JOINs, so a
// sender who has left the conversation still yields a message, with senderRole 0.
QJsonObject DevStore::messageFromQuery(const Rows& q) const {
    const int convType = q.value(13).toInt();
    QJsonObject m{{"id", q.value(0).toString()},
                  {"conversationId", q.value(1).toString()},
                  {"seqId", q.value(2).toLongLong()},
                  {"senderId", q.value(3).toString()},
                  {"content", q.value(4).toString()},
                  {"contentType", q.value(5).toInt()},
                  {"createdAt", q.value(9).toLongLong()},
                  {"isRecalled", q.value(10).toInt() != 0},
                  {"senderName", q.value(11).toString()},
                  {"senderAvatar", q.value(12).toString()},
                  {"senderRole", q.value(16).toInt()},
                  {"type", convType},
                  {"mentions", QJsonDocument::fromJson(q.value(7).toByteArray()).array()}};
    // The key is left out when no client id was stored, so readers must test for its presence and
    // not for an empty string.
    const QString clientId = q.value(6).toString();
    if (!clientId.isEmpty()) m.insert("clientMessageId", clientId);
    // Type 1 carries the conversation's own name and avatar; every other type is handled as a talk
    // between two people.
    if (convType == 1) {
        m.insert("groupName", q.value(14).toString());
        m.insert("groupAvatar", q.value(15).toString());
    } else {
        // The peer is looked up from the sender's side, so the receiver fields depend on who wrote
        // the message and not on who is reading it.
        const QJsonObject receiver =
            user(peerOf(m.value("conversationId").toString(), m.value("senderId").toString()));
        m.insert("receiverId", receiver.value("id"));
        m.insert("receiverName", receiver.value("displayName"));
        m.insert("receiverAvatar", receiver.value("avatarUrl"));
    }
    const QString replyId = q.value(8).toString();
    if (!replyId.isEmpty()) {
        // The quoted message is read afresh each time, at the cost of one more query per reply. If
        // its row is not found, replyTo is simply absent.
        Rows r = run(QStringLiteral("SELECT m.id, m.sender_id, u.display_name, m.content,"
                                    " m.content_type FROM messages m LEFT JOIN users u ON"
                                    " u.id = m.sender_id WHERE m.id = ?"),
                     {replyId});
        if (r.next()) {
            m.insert("replyTo", QJsonObject{{"messageId", r.value(0).toString()},
                                            {"senderId", r.value(1).toString()},
                                            {"senderName", r.value(2).toString()},
                                            {"content", r.value(3).toString()},
                                            {"contentType", r.value(4).toInt()}});
        }
    }
    return m;
}

// Looks a message up by the id its sender's client gave it. There is no is_deleted filter, unlike
// in messageById, so a deleted message is still found.
std::optional<QJsonObject> DevStore::messageByClientId(const QString& senderId,
                                                       const QString& clientMessageId) const {
    // insertMessage stores an empty client id as it comes, so an empty id must never be used as a
    // search key: it would match unrelated messages.
    if (clientMessageId.isEmpty()) return std::nullopt;
    Rows q = run(
        kMessageColumns +
            QStringLiteral(
                "WHERE m.sender_id = ? AND m.client_message_id = ? AND m.client_message_id <> ''"),
        {senderId, clientMessageId});
    if (!q.next()) return std::nullopt;
    return messageFromQuery(q);
}

std::optional<QJsonObject> DevStore::messageById(const QString& messageId) const {
    Rows q =
        run(kMessageColumns + QStringLiteral("WHERE m.id = ? AND m.is_deleted = 0"), {messageId});
    if (!q.next()) return std::nullopt;
    return messageFromQuery(q);
}

QJsonObject DevStore::insertMessage(const QString& conversationId, const QString& senderId,
                                    const QString& content, int contentType,
                                    const QString& clientMessageId, const QJsonArray& mentions,
                                    const QString& replyToMessageId, qint64 createdAt) {
    // A positive createdAt is kept, which lets a caller insert messages with a chosen time; zero
    // or less means the store's own stamp.
    const qint64 now = createdAt > 0 ? createdAt : stamp();
    // Raising the counter, reading it back and inserting the row belong together: another writer
    // between them could lead to two messages with one seq_id.
    const Transaction transaction(*this);
    // The counter is raised before it is read, so the new message owns the value it reads. With
    // last_seq at 41, the update makes it 42 and the message is stored with seq_id 42.
    run(QStringLiteral("UPDATE conversations SET last_seq = last_seq + 1, last_message_time = ?"
                       " WHERE id = ?"),
        {now, conversationId});
    Rows seq =
        run(QStringLiteral("SELECT last_seq FROM conversations WHERE id = ?"), {conversationId});
    const qint64 seqId = seq.next() ? seq.value(0).toLongLong() : 1;
    Rows ins =
        run(QStringLiteral("INSERT INTO messages(conversation_id, seq_id, sender_id, content,"
                           " content_type, client_message_id, mentions, reply_to_id, created_at)"
                           " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {conversationId, seqId, senderId, content, contentType, clientMessageId,
             QJsonDocument(mentions).toJson(QJsonDocument::Compact), replyToMessageId, now});
    // Reading the row back through messageById gives the caller the same joined form as later
    // reads. The result is an empty object if the row can't be found.
    return messageById(ins.lastInsertId().toString()).value_or(QJsonObject());
}

// Returns the newest messages below beforeSeq, or the newest of all when beforeSeq is zero or
// negative. The bound values follow the order of the placeholders, so forUser, which belongs to
// kVisibleTo, has to stay just before the limit.
QJsonArray DevStore::history(const QString& conversationId, int limit, qint64 beforeSeq,
                             const QString& forUser) const {
    Rows q = beforeSeq > 0 ? run(kMessageColumns +
                                     QStringLiteral("WHERE m.conversation_id = ? AND"
                                                    " m.seq_id < ?") +
                                     kVisibleTo + QStringLiteral(" ORDER BY m.seq_id DESC LIMIT ?"),
                                 {conversationId, beforeSeq, forUser, limit})
                           : run(kMessageColumns + QStringLiteral("WHERE m.conversation_id = ?") +
                                     kVisibleTo + QStringLiteral(" ORDER BY m.seq_id DESC LIMIT ?"),
                                 {conversationId, forUser, limit});
    // The query runs newest first so that LIMIT keeps the latest rows, and prepending turns them
    // back to ascending order. With messages 1 to 100 visible, beforeSeq 51 and limit 20 give 31
    // to 50.
    QJsonArray out;
    while (q.next()) out.prepend(messageFromQuery(q));
    return out;
}

// Pages forward, the opposite of history: the lowest numbers come first, so afterSeq 50 with limit
// 20 gives 51 to 70 if all are visible. A caller can go on from the last seqId it received.
QJsonArray DevStore::messagesAfter(const QString& conversationId, qint64 afterSeq, int limit,
                                   const QString& forUser) const {
    Rows q = run(kMessageColumns + QStringLiteral("WHERE m.conversation_id = ? AND m.seq_id > ?") +
                     kVisibleTo + QStringLiteral(" ORDER BY m.seq_id LIMIT ?"),
                 {conversationId, afterSeq, forUser, limit});
    QJsonArray out;
    while (q.next()) out.append(messageFromQuery(q));
    return out;
}

QJsonArray DevStore::allMessages(const QString& conversationId) const {
    return messagesAfter(conversationId, 0, std::numeric_limits<int>::max());
}

// Recalling sets a flag and keeps the row with its seq_id. A second recall still returns true,
// because SQLite counts matched rows even when the value stays the same; an unknown or deleted
// message gives false.
bool DevStore::recallMessage(const QString& messageId) {
    return run(QStringLiteral("UPDATE messages SET is_recalled = 1 WHERE id = ? AND"
                              " is_deleted = 0"),
               {messageId})
               .numRowsAffected() > 0;
}

bool DevStore::deleteMessage(const QString& messageId) {
    // The pins must go as well, because pinnedMessages joins on the message row without looking at
    // is_deleted and would go on listing this one.
    run(QStringLiteral("DELETE FROM pins WHERE message_id = ?"), {messageId});
    // The row stays and is only marked. The is_deleted = 0 condition makes a second delete change
    // nothing and return false.
    return run(QStringLiteral("UPDATE messages SET is_deleted = 1 WHERE id = ? AND"
                              " is_deleted = 0"),
               {messageId})
               .numRowsAffected() > 0;
}

// Hides a message for one user only; the message row itself is untouched.
void DevStore::hideMessage(const QString& userId, const QString& messageId) {
    run(QStringLiteral("INSERT OR IGNORE INTO hidden_messages(user_id, message_id) VALUES(?, ?)"),
        {userId, messageId});
}

// The read point only moves forward, because the condition sits in the UPDATE itself. From 40, a
// call with 35 matches no row, sets raised to false and returns 40; a call with 45 sets it to true
// and returns 45. For a user who is not a member the result is 0.
qint64 DevStore::raiseReadPoint(const QString& conversationId, const QString& userId, qint64 seq,
                                bool* raised) {
    Rows q = run(QStringLiteral("UPDATE members SET read_seq_id = ? WHERE conversation_id = ?"
                                " AND user_id = ? AND read_seq_id < ?"),
                 {seq, conversationId, userId, seq});
    if (raised) *raised = q.numRowsAffected() > 0;
    return readPoint(conversationId, userId);
}

qint64 DevStore::readPoint(const QString& conversationId, const QString& userId) const {
    Rows q = run(QStringLiteral("SELECT read_seq_id FROM members WHERE conversation_id = ?"
                                " AND user_id = ?"),
                 {conversationId, userId});
    return q.next() ? q.value(0).toLongLong() : 0;
}

// ---- pins ----------------------------------------------------------------------------

bool DevStore::setPinned(const QString& conversationId, const QString& messageId,
                         const QString& userId, bool pinned) {
    // The result tells whether anything changed. An insert that is ignored as a duplicate returns
    // false and keeps the first pinner and time, and so does unpinning a message that was not
    // pinned.
    const Rows r =
        pinned ? run(QStringLiteral("INSERT OR IGNORE INTO pins(conversation_id,"
                                    " message_id, pinned_by, pinned_at) VALUES(?, ?, ?, ?)"),
                     {conversationId, messageId, userId, QDateTime::currentMSecsSinceEpoch()})
               : run(QStringLiteral("DELETE FROM pins WHERE conversation_id = ? AND"
                                    " message_id = ?"),
                     {conversationId, messageId});
    return r.numRowsAffected() > 0;
}

QJsonArray DevStore::pinnedMessages(const QString& conversationId) const {
    // Pins made in the same millisecond fall back to message order, which keeps the list stable
    // between calls.
    Rows q = run(QStringLiteral("SELECT m.id, m.seq_id, u.display_name, m.content_type, m.content,"
                                " m.sender_id, p.pinned_by, p.pinned_at FROM pins p JOIN messages m"
                                " ON m.id = p.message_id LEFT JOIN users u ON u.id = m.sender_id"
                                " WHERE p.conversation_id = ? ORDER BY p.pinned_at, m.seq_id"),
                 {conversationId});
    QJsonArray out;
    while (q.next()) {
        out.append(QJsonObject{{"messageId", q.value(0).toString()},
                               {"seqId", q.value(1).toLongLong()},
                               {"senderName", q.value(2).toString()},
                               {"contentType", q.value(3).toInt()},
                               {"content", q.value(4).toString()},
                               {"senderId", q.value(5).toString()},
                               {"pinnedBy", q.value(6).toString()},
                               {"pinnedAt", q.value(7).toLongLong()}});
    }
    return out;
}

}  // namespace zelvora
