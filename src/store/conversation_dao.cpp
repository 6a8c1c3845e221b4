#include "store/conversation_dao.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include "store/conversation_rows.h"
#include "store/database_error.h"
#include "store/database_worker.h"
#include "store/sql_util.h"
#include "store/value_coercion.h"

namespace zelvora {

using store::execSql;
using store::readFirstRow;
using store::readRows;
using store::StoreConnection;
using store::toIntOr;

namespace {

QVariantList readPinnedList(QSqlDatabase& db, const QString& conversationId) {
    QSqlQuery query = execSql(
        db, QStringLiteral("SELECT pinned_messages_json FROM conversations WHERE id = ? LIMIT 1"),
        {conversationId});
    if (!query.next()) return {};
    const QString text = query.value(0).toString();
    if (text.isEmpty()) return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return {};
    QVariantList out;
    for (const QJsonValue& value : doc.array()) {
        if (!value.isObject()) return {};
        out << value.toObject().toVariantMap();
    }
    return out;
}

void writePinnedList(QSqlDatabase& db, const QString& conversationId, const QVariantList& list) {
    execSql(db, QStringLiteral("UPDATE conversations SET pinned_messages_json = ? WHERE id = ?"),
            {store::jsonText(list.isEmpty() ? QVariant(QVariantList{}) : QVariant(list)),
             conversationId});
}

}  // namespace

QCoro::Task<void> ConversationDao::upsertConversations(QVariantList items) {
    if (items.isEmpty()) co_return;
    // Copied before suspending: the group may be gone when the write ends.
    const auto notify = notifyChanged_;
    auto task = worker_.run<void>(
        [items](StoreConnection& c) { store::upsertConversationRows(c.ensureOpen(), items); });
    co_await task;
    notify();
}

QCoro::Task<void> ConversationDao::updateConversation(QString conversationId, QVariantMap values) {
    if (values.isEmpty()) co_return;
    const QStringList& known = store::conversationColumns();
    QStringList sets;
    QVariantList args;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        // Column names cannot be bound: only the table's own names are taken.
        if (!known.contains(it.key()) || it.key() == QLatin1String("id"))
            throw DatabaseError(QStringLiteral("unknown conversations column: ") + it.key());
        sets << it.key() + QStringLiteral(" = ?");
        args << it.value();
    }
    args << conversationId;
    const QString sql = QStringLiteral("UPDATE conversations SET ") + sets.join(QLatin1Char(',')) +
                        QStringLiteral(" WHERE id = ?");
    const auto notify = notifyChanged_;
    auto task =
        worker_.run<void>([sql, args](StoreConnection& c) { execSql(c.ensureOpen(), sql, args); });
    co_await task;
    if (values.contains(QStringLiteral("unread_count"))) notify();
}

QCoro::Task<std::optional<QVariantMap>> ConversationDao::getConversation(QString conversationId) {
    auto task = worker_.run<std::optional<QVariantMap>>([conversationId](StoreConnection& c) {
        QSqlQuery query = execSql(
            c.ensureOpen(), QStringLiteral("SELECT * FROM conversations WHERE id = ? LIMIT 1"),
            {conversationId});
        return readFirstRow(query);
    });
    co_return co_await task;
}

QCoro::Task<void> ConversationDao::updateReadSeqId(QString conversationId, qint64 seq) {
    auto task = worker_.run<void>([conversationId, seq](StoreConnection& c) {
        execSql(c.ensureOpen(),
                QStringLiteral("UPDATE conversations SET read_seq_id = "
                               "MAX(COALESCE(read_seq_id, 0), ?) WHERE id = ?"),
                {seq, conversationId});
    });
    co_await task;
}

QCoro::Task<void> ConversationDao::clearUnreadCount(QString conversationId) {
    const auto notify = notifyChanged_;
    auto task = worker_.run<void>([conversationId](StoreConnection& c) {
        execSql(c.ensureOpen(),
                QStringLiteral("UPDATE conversations SET unread_count = 0 WHERE id = ?"),
                {conversationId});
    });
    co_await task;
    notify();
}

QCoro::Task<void> ConversationDao::deleteConversation(QString conversationId) {
    const auto notify = notifyChanged_;
    auto task = worker_.run<void>([conversationId](StoreConnection& c) {
        QSqlDatabase& db = c.ensureOpen();
        store::Transaction tx(db);
        execSql(db, QStringLiteral("DELETE FROM conversations WHERE id = ?"), {conversationId});
        execSql(db, QStringLiteral("DELETE FROM group_members WHERE conv_id = ?"),
                {conversationId});
        execSql(db, QStringLiteral("DELETE FROM group_read_cache WHERE conv_id = ?"),
                {conversationId});
        tx.commit();
    });
    co_await task;
    notify();
}

QCoro::Task<QList<QVariantMap>> ConversationDao::getConversations() {
    auto task = worker_.run<QList<QVariantMap>>(
        [](StoreConnection& c) { return store::queryConversationList(c.ensureOpen()); });
    co_return co_await task;
}

QCoro::Task<qint64> ConversationDao::getMaxLastMessageTime() {
    auto task = worker_.run<qint64>([](StoreConnection& c) {
        QSqlQuery query =
            execSql(c.ensureOpen(),
                    QStringLiteral("SELECT MAX(last_message_time) as max_time FROM conversations"));
        return query.next() ? toIntOr(query.value(0)) : qint64(0);
    });
    co_return co_await task;
}

QCoro::Task<QList<QVariantMap>> ConversationDao::getReadPoints() {
    auto task = worker_.run<QList<QVariantMap>>([](StoreConnection& c) {
        QSqlQuery query = execSql(
            c.ensureOpen(),
            QStringLiteral("SELECT id, read_seq_id FROM conversations WHERE read_seq_id > 0"));
        return readRows(query);
    });
    co_return co_await task;
}

QCoro::Task<qint64> ConversationDao::getTotalUnreadCount() {
    auto task = worker_.run<qint64>([](StoreConnection& c) {
        QSqlQuery query =
            execSql(c.ensureOpen(),
                    QStringLiteral("SELECT SUM(unread_count) as total FROM conversations "
                                   "WHERE unread_count > 0 AND (muted = 0 OR muted IS NULL)"));
        return query.next() ? toIntOr(query.value(0)) : qint64(0);
    });
    co_return co_await task;
}

QCoro::Task<QList<QVariantMap>> ConversationDao::getSavedGroups() {
    auto task = worker_.run<QList<QVariantMap>>([](StoreConnection& c) {
        QSqlQuery query = execSql(c.ensureOpen(),
                                  QStringLiteral("SELECT * FROM conversations WHERE type = 1 AND "
                                                 "saved_to_contacts = 1 ORDER BY group_name ASC"));
        return readRows(query);
    });
    co_return co_await task;
}

QCoro::Task<QList<QVariantMap>> ConversationDao::getOfficialAccounts() {
    auto task = worker_.run<QList<QVariantMap>>([](StoreConnection& c) {
        QSqlQuery query = execSql(
            c.ensureOpen(),
            QStringLiteral(
                "SELECT * FROM conversations WHERE type = 2 ORDER BY last_message_time DESC"));
        return readRows(query);
    });
    co_return co_await task;
}

QCoro::Task<std::optional<QVariantMap>> ConversationDao::getConversationByPeer(QString userId) {
    auto task = worker_.run<std::optional<QVariantMap>>([userId](StoreConnection& c) {
        QSqlQuery query = execSql(
            c.ensureOpen(),
            QStringLiteral("SELECT * FROM conversations WHERE peer_user_id = ? LIMIT 1"), {userId});
        return readFirstRow(query);
    });
    co_return co_await task;
}

QCoro::Task<std::optional<QString>> ConversationDao::findPeerRemark(QString conversationId) {
    auto task = getConversation(conversationId);
    const std::optional<QVariantMap> row = co_await task;
    if (!row) co_return std::nullopt;
    const QVariant remark = row->value(QStringLiteral("peer_remark"));
    if (remark.isNull() || remark.toString().trimmed().isEmpty()) co_return std::nullopt;
    co_return remark.toString();
}

QCoro::Task<QStringList> ConversationDao::conversationsWithMessages(QStringList conversationIds) {
    if (conversationIds.isEmpty()) co_return QStringList{};
    auto task = worker_.run<QStringList>([conversationIds](StoreConnection& c) {
        QVariantList args;
        for (const QString& id : conversationIds) args << id;
        QSqlQuery query = execSql(
            c.ensureOpen(),
            QStringLiteral(
                "SELECT DISTINCT conversation_id FROM messages WHERE conversation_id IN (") +
                store::placeholders(int(conversationIds.size())) +
                QStringLiteral(") AND is_deleted = 0 LIMIT ") +
                QString::number(conversationIds.size()),
            args);
        QStringList out;
        while (query.next()) out << query.value(0).toString();
        return out;
    });
    co_return co_await task;
}

QCoro::Task<qint64> ConversationDao::getClearedBeforeSeqId(QString conversationId) {
    auto task = worker_.run<qint64>([conversationId](StoreConnection& c) {
        QSqlQuery query = execSql(
            c.ensureOpen(),
            QStringLiteral("SELECT cleared_before_seq_id FROM conversations WHERE id = ? LIMIT 1"),
            {conversationId});
        return query.next() ? toIntOr(query.value(0)) : qint64(0);
    });
    co_return co_await task;
}

QCoro::Task<std::optional<QString>> ConversationDao::getDraft(QString conversationId) {
    auto task = worker_.run<std::optional<QString>>(
        [conversationId](StoreConnection& c) -> std::optional<QString> {
            QSqlQuery query =
                execSql(c.ensureOpen(),
                        QStringLiteral("SELECT draft FROM conversations WHERE id = ? LIMIT 1"),
                        {conversationId});
            if (!query.next()) return std::nullopt;
            const QVariant draft = query.value(0);
            return draft.isNull() ? QString() : draft.toString();
        });
    co_return co_await task;
}

QCoro::Task<void> ConversationDao::saveDraft(QString conversationId, QString draft) {
    auto task = worker_.run<void>([conversationId, draft](StoreConnection& c) {
        execSql(c.ensureOpen(), QStringLiteral("UPDATE conversations SET draft = ? WHERE id = ?"),
                {draft, conversationId});
    });
    co_await task;
}

QCoro::Task<void> ConversationDao::savePinnedMessages(QString conversationId, QVariantList pinned) {
    auto task = worker_.run<void>([conversationId, pinned](StoreConnection& c) {
        writePinnedList(c.ensureOpen(), conversationId, pinned);
    });
    co_await task;
}

QCoro::Task<QVariantList> ConversationDao::getPinnedMessages(QString conversationId) {
    auto task = worker_.run<QVariantList>([conversationId](StoreConnection& c) {
        return readPinnedList(c.ensureOpen(), conversationId);
    });
    co_return co_await task;
}

QCoro::Task<void> ConversationDao::removePinnedMessage(QString conversationId, QString messageId) {
    // Read and rewrite in one job so that no pinned-list write slips between.
    auto task = worker_.run<void>([conversationId, messageId](StoreConnection& c) {
        QSqlDatabase& db = c.ensureOpen();
        store::Transaction tx(db);
        QVariantList kept;
        for (const QVariant& entry : readPinnedList(db, conversationId)) {
            if (store::toStringOrEmpty(entry.toMap().value(QStringLiteral("messageId"))) !=
                messageId)
                kept << entry;
        }
        writePinnedList(db, conversationId, kept);
        tx.commit();
    });
    co_await task;
}

}  // namespace zelvora
