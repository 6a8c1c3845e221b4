/*
 * Moves messages between their record form and rows of the messages table, on a database the
 * caller passes in. Writing binds ten values by position to one upsert, while reading takes eleven
 * columns by position from a query built on the shared column list. The eleventh, voice_listened,
 * is absent from the upsert, so the two lists cannot stand in for each other.
 */
#include "store/message_rows.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "store/sql_util.h"
#include "store/value_coercion.h"

namespace zelvora::store {

namespace {

// Text as it came, an object as its compact JSON text; anything else NULL.
QVariant replyToColumn(const QJsonValue& replyTo) {
    if (replyTo.isString()) {
        const QString text = replyTo.toString();
        return text.isNull() ? emptyText() : text;
    }
    if (replyTo.isObject())
        return QString::fromUtf8(QJsonDocument(replyTo.toObject()).toJson(QJsonDocument::Compact));
    return QVariant(QMetaType::fromType<QString>());
}

// NOT NULL text columns take the empty text for a null QString.
QString notNull(const QString& text) {
    return text.isNull() ? emptyText() : text;
}

// The update list leaves out is_deleted, so the 0 bound for it counts only when the id is new: a
// stored row with is_deleted 1 still has 1 after the same message arrives again. The column order
// must match the bind positions in writeMessageRows.
const QString kUpsertSql = QStringLiteral(
    "INSERT INTO messages (id, conversation_id, sender_id, content, content_type, seq_id, "
    "is_recalled, is_deleted, created_at, reply_to_json) VALUES (?,?,?,?,?,?,?,?,?,?) "
    "ON CONFLICT(id) DO UPDATE SET conversation_id = excluded.conversation_id, "
    "sender_id = excluded.sender_id, content = excluded.content, "
    "content_type = excluded.content_type, seq_id = excluded.seq_id, "
    "is_recalled = excluded.is_recalled, created_at = excluded.created_at, "
    "reply_to_json = excluded.reply_to_json");

}  // namespace

void writeMessageRows(QSqlDatabase& db, const QList<Message>& messages) {
    QSqlQuery statement = prepare(db, kUpsertSql);
    for (const Message& m : messages) {
        if (m.id.isEmpty()) continue;
        statement.bindValue(0, m.id);
        statement.bindValue(1, notNull(m.conversationId));
        statement.bindValue(2, notNull(m.senderId));
        statement.bindValue(3, notNull(m.content));
        statement.bindValue(4, m.contentType);
        statement.bindValue(5, m.seqId);
        statement.bindValue(6, m.isRecalled ? 1 : 0);
        statement.bindValue(7, 0);
        statement.bindValue(8, m.createdAt.value_or(0));
        statement.bindValue(9, replyToColumn(m.replyTo));
        execPrepared(statement);
    }
}

const QString& messageColumns() {
    static const QString columns = QStringLiteral(
        "id, conversation_id, sender_id, content, content_type, seq_id, is_recalled, "
        "is_deleted, created_at, reply_to_json, voice_listened");
    return columns;
}

// The indexes follow the order of messageColumns(), so a change there has to be made here too.
Message readMessage(const QSqlQuery& q) {
    Message m;
    m.id = toStringOrEmpty(q.value(0));
    m.conversationId = toStringOrEmpty(q.value(1));
    m.senderId = toStringOrEmpty(q.value(2));
    m.content = toStringOrEmpty(q.value(3));
    m.contentType = int(toIntOr(q.value(4)));
    m.seqId = toIntOr(q.value(5));
    m.isRecalled = toIntOr(q.value(6)) == 1;
    m.isDeleted = toIntOr(q.value(7)) == 1;
    m.createdAt = toIntOr(q.value(8));
    const QVariant reply = q.value(9);
    // A NULL column leaves replyTo undefined. Stored text comes back as a JSON string even if an
    // object was written; saving that record again passes the text through unchanged.
    if (!reply.isNull()) m.replyTo = toStringOrEmpty(reply);
    m.voiceListened = toIntOr(q.value(10)) == 1;
    return m;
}

QList<Message> readMessages(QSqlQuery& query) {
    QList<Message> out;
    while (query.next()) out.append(readMessage(query));
    return out;
}

const QString& recalledPreview() {
    static const QString text = QStringLiteral("[消息已撤回]");
    return text;
}

}  // namespace zelvora::store
