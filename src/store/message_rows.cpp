#include "store/message_rows.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include "store/sql_util.h"
#include "store/value_coercion.h"

namespace zelvora::store {

namespace {

QVariant replyToColumn(const QVariant& value) {
    if (value.typeId() == QMetaType::QString) return value;
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantHash ||
        value.typeId() == QMetaType::QJsonObject) {
        const QJsonObject object = QJsonObject::fromVariantMap(value.toMap());
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    return QVariant(QMetaType::fromType<QString>());
}

const QString kUpsertSql = QStringLiteral(
    "INSERT INTO messages (id, conversation_id, sender_id, content, content_type, seq_id, "
    "is_recalled, is_deleted, created_at, reply_to_json) VALUES (?,?,?,?,?,?,?,?,?,?) "
    "ON CONFLICT(id) DO UPDATE SET conversation_id = excluded.conversation_id, "
    "sender_id = excluded.sender_id, content = excluded.content, "
    "content_type = excluded.content_type, seq_id = excluded.seq_id, "
    "is_recalled = excluded.is_recalled, created_at = excluded.created_at, "
    "reply_to_json = excluded.reply_to_json");

}  // namespace

std::optional<QVariantList> messageRowFromJson(const QVariantMap& m) {
    const QString id = toStringOrEmpty(m.value(QStringLiteral("id")));
    if (id.isEmpty()) return std::nullopt;
    return QVariantList{
        id,
        toStringOrEmpty(
            pick(m, QStringLiteral("conversationId"), QStringLiteral("conversation_id"))),
        toStringOrEmpty(pick(m, QStringLiteral("senderId"), QStringLiteral("sender_id"))),
        toStringOrEmpty(m.value(QStringLiteral("content"))),
        toIntOr(pick(m, QStringLiteral("contentType"), QStringLiteral("content_type"))),
        toIntOr(pick(m, QStringLiteral("seqId"), QStringLiteral("seq_id"))),
        toBoolColumn(pick(m, QStringLiteral("isRecalled"), QStringLiteral("is_recalled"))),
        0,
        toIntOr(pick(m, QStringLiteral("createdAt"), QStringLiteral("created_at"))),
        replyToColumn(pick(m, QStringLiteral("replyTo"), QStringLiteral("reply_to"))),
    };
}

void writeMessageRows(QSqlDatabase& db, const QVariantList& messages) {
    QSqlQuery statement = prepare(db, kUpsertSql);
    for (const QVariant& element : messages) {
        if (element.typeId() != QMetaType::QVariantMap) continue;
        const std::optional<QVariantList> row = messageRowFromJson(element.toMap());
        if (row) execBound(statement, *row);
    }
}

const QString& recalledPreview() {
    static const QString text = QStringLiteral("[消息已撤回]");
    return text;
}

}  // namespace zelvora::store
