/*
 * Reads and writes the conversations table through jobs handed to the database worker, each
 * awaited by the calling coroutine. Jobs capture their arguments by value and open the connection
 * themselves. Methods that notify copy the feed pointer before they suspend and post only after
 * the awaited write has ended, so a write that throws posts nothing. Reads turn a missing row into
 * nullopt, 0 or an empty list, depending on the return type. The pinned list is kept as JSON text
 * in one column and is read and written as a whole.
 */
#include "store/conversation_dao.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlQuery>

#include "store/conversation_rows.h"
#include "store/database_error.h"
#include "store/database_worker.h"
#include "store/sql_util.h"
#include "store/value_coercion.h"

namespace zelvora {

using store::execSql;
using store::StoreConnection;
using store::toIntOr;

namespace {

// Gives an empty list for a missing row, empty text, text that does not parse and JSON that is not
// an array, so callers cannot tell these cases from a conversation with nothing pinned.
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
        // One entry that is not an object discards the whole list, not just that entry:
        // [{"messageId":"a"}, 5] reads as empty.
        if (!value.isObject()) return {};
        out << value.toObject().toVariantMap();
    }
    return out;
}

// An UPDATE alone, so for an id without a row nothing is stored and no row is created.
void writePinnedList(QSqlDatabase& db, const QString& conversationId, const QVariantList& list) {
    execSql(db, QStringLiteral("UPDATE conversations SET pinned_messages_json = ? WHERE id = ?"),
            {store::jsonText(list.isEmpty() ? QVariant(QVariantList{}) : QVariant(list)),
             conversationId});
}

}  // namespace

QCoro::Task<void> ConversationDao::upsertConversations(QList<store::Conversation> items) {
    if (items.isEmpty()) co_return;
    // Copied before suspending: the group may be gone when the write ends.
    const QPointer<store::ChangeFeed> feed = feed_;
    QStringList ids;
    QSet<QString> seen;
    // Collects the ids to announce, each once and in order of first appearance: records "a", "",
    // "b", "a" give "a", "b". The full list still goes to upsertConversationRows, so a repeated
    // record is not dropped here. as_const keeps the loop from detaching a shared QList.
    for (const store::Conversation& item : std::as_const(items)) {
        if (item.id.isEmpty() || seen.contains(item.id)) continue;
        seen.insert(item.id);
        ids << item.id;
    }
    auto task = worker_.run<void>(
        [items](StoreConnection& c) { store::upsertConversationRows(c.ensureOpen(), items); });
    co_await task;
    if (feed) feed->postConversations(ids);
}

QCoro::Task<void> ConversationDao::updateConversation(store::Conversation values) {
    const QPointer<store::ChangeFeed> feed = feed_;
    // Tests whether the count is carried, not its value: setting it to 0 is a change to announce
    // as well.
    const bool unreadChanged = values.unreadCount.has_value();
    auto task = worker_.run<bool>([values](StoreConnection& c) {
        return store::updateConversationRow(c.ensureOpen(), values);
    });
    const bool written = co_await task;
    // Needs both a true result from updateConversationRow and a carried count; an update of other
    // fields alone stays silent.
    if (written && unreadChanged && feed) feed->postConversations({values.id});
}

QCoro::Task<std::optional<store::Conversation>> ConversationDao::getConversation(
    QString conversationId) {
    auto task = worker_.run<std::optional<store::Conversation>>(
        [conversationId](StoreConnection& c) -> std::optional<store::Conversation> {
            // The full-row queries in this class select conversationColumns() and hand the result
            // to readConversation or readConversations. Keep the two together when changing
            // either.
            QSqlQuery query =
                execSql(c.ensureOpen(),
                        QStringLiteral("SELECT ") + store::conversationColumns() +
                            QStringLiteral(" FROM conversations WHERE id = ? LIMIT 1"),
                        {conversationId});
            if (!query.next()) return std::nullopt;
            return store::readConversation(query);
        });
    co_return co_await task;
}

// The larger number wins inside the statement itself, so a late or repeated report cannot move the
// point back: stored 40 with 35 arriving stays 40. COALESCE is needed because the two-argument MAX
// gives NULL when either side is NULL, which would leave an unset read point unset for good.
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
    const QPointer<store::ChangeFeed> feed = feed_;
    auto task = worker_.run<void>([conversationId](StoreConnection& c) {
        execSql(c.ensureOpen(),
                QStringLiteral("UPDATE conversations SET unread_count = 0 WHERE id = ?"),
                {conversationId});
    });
    co_await task;
    // Posted without checking whether a row matched or the count was already 0, so listeners may
    // be told of a change that altered nothing.
    if (feed) feed->postConversations({conversationId});
}

// Removes the conversation with its member and read-cache rows in one transaction, so no reader
// finds members of a conversation that is half deleted. The messages table is not touched by these
// statements. Both changes are posted whatever the conversation's type, also when it had no
// members.
QCoro::Task<void> ConversationDao::deleteConversation(QString conversationId) {
    const QPointer<store::ChangeFeed> feed = feed_;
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
    if (!feed) co_return;
    feed->postConversations({conversationId});
    feed->postGroupMembers(conversationId);
}

QCoro::Task<QList<store::Conversation>> ConversationDao::getConversations() {
    auto task = worker_.run<QList<store::Conversation>>(
        [](StoreConnection& c) { return store::queryConversationList(c.ensureOpen()); });
    co_return co_await task;
}

QCoro::Task<std::optional<store::LastMessagePreview>> ConversationDao::getLastMessagePreview(
    QString conversationId, QString skipMessageId) {
    auto task = worker_.run<std::optional<store::LastMessagePreview>>(
        [conversationId, skipMessageId](StoreConnection& c) {
            return store::queryLastMessagePreview(c.ensureOpen(), conversationId, skipMessageId);
        });
    co_return co_await task;
}

QCoro::Task<qint64> ConversationDao::getMaxLastMessageTime() {
    auto task = worker_.run<qint64>([](StoreConnection& c) {
        QSqlQuery query =
            execSql(c.ensureOpen(),
                    QStringLiteral("SELECT MAX(last_message_time) as max_time FROM conversations"));
        // MAX without GROUP BY returns one row even for an empty table, with NULL in it. That case
        // therefore passes through toIntOr and not through the 0 after the colon.
        return query.next() ? toIntOr(query.value(0)) : qint64(0);
    });
    co_return co_await task;
}

QCoro::Task<QList<store::ReadPoint>> ConversationDao::getReadPoints() {
    auto task = worker_.run<QList<store::ReadPoint>>([](StoreConnection& c) {
        // The comparison leaves out NULL as well as 0, so conversations without a read point do
        // not appear in the result.
        QSqlQuery query = execSql(
            c.ensureOpen(),
            QStringLiteral("SELECT id, read_seq_id FROM conversations WHERE read_seq_id > 0"));
        QList<store::ReadPoint> points;
        while (query.next())
            points.append({store::toStringOrEmpty(query.value(0)), toIntOr(query.value(1))});
        return points;
    });
    co_return co_await task;
}

QCoro::Task<qint64> ConversationDao::getTotalUnreadCount() {
    auto task = worker_.run<qint64>([](StoreConnection& c) {
        // A NULL `muted` counts as not muted; testing `muted = 0` alone would lose those rows.
        // Unread counts of 3 (muted 0), 5 (muted 1) and 2 (muted NULL) add up to 5. With no
        // matching row SUM gives NULL, which toIntOr handles.
        QSqlQuery query =
            execSql(c.ensureOpen(),
                    QStringLiteral("SELECT SUM(unread_count) as total FROM conversations "
                                   "WHERE unread_count > 0 AND (muted = 0 OR muted IS NULL)"));
        return query.next() ? toIntOr(query.value(0)) : qint64(0);
    });
    co_return co_await task;
}

QCoro::Task<QList<store::Conversation>> ConversationDao::getSavedGroups() {
    auto task = worker_.run<QList<store::Conversation>>([](StoreConnection& c) {
        // SQLite sorts NULL first in ascending order, so saved groups without a stored name lead
        // the list.
        QSqlQuery query = execSql(
            c.ensureOpen(), QStringLiteral("SELECT ") + store::conversationColumns() +
                                QStringLiteral(" FROM conversations WHERE type = 1 AND "
                                               "saved_to_contacts = 1 ORDER BY group_name ASC"));
        return store::readConversations(query);
    });
    co_return co_await task;
}

QCoro::Task<QList<store::Conversation>> ConversationDao::getOfficialAccounts() {
    auto task = worker_.run<QList<store::Conversation>>([](StoreConnection& c) {
        // Newest first; in descending order SQLite puts accounts with a NULL last_message_time at
        // the end.
        QSqlQuery query =
            execSql(c.ensureOpen(),
                    QStringLiteral("SELECT ") + store::conversationColumns() +
                        QStringLiteral(
                            " FROM conversations WHERE type = 2 ORDER BY last_message_time DESC"));
        return store::readConversations(query);
    });
    co_return co_await task;
}

QCoro::Task<std::optional<store::Conversation>> ConversationDao::getConversationByPeer(
    QString userId) {
    auto task = worker_.run<std::optional<store::Conversation>>(
        [userId](StoreConnection& c) -> std::optional<store::Conversation> {
            // Without an ORDER BY the statement does not say which row is returned if several
            // share the peer.
            QSqlQuery query =
                execSql(c.ensureOpen(),
                        QStringLiteral("SELECT ") + store::conversationColumns() +
                            QStringLiteral(" FROM conversations WHERE peer_user_id = ? LIMIT 1"),
                        {userId});
            if (!query.next()) return std::nullopt;
            return store::readConversation(query);
        });
    co_return co_await task;
}

QCoro::Task<std::optional<QString>> ConversationDao::findPeerRemarkOfUser(QString userId) {
    auto task = worker_.run<std::optional<QString>>(
        [userId](StoreConnection& c) -> std::optional<QString> {
            // LIMIT 1 applies before the blank test below, so a blank remark on the row found
            // gives nullopt even if another row of the same peer has one.
            QSqlQuery query = execSql(
                c.ensureOpen(),
                QStringLiteral("SELECT peer_remark FROM conversations WHERE peer_user_id = ? LIMIT 1"),
                {userId});
            if (!query.next()) return std::nullopt;
            const QVariant remark = query.value(0);
            // Trimming serves only the test; the remark is returned with its spaces, so " abc "
            // comes back unchanged.
            if (remark.isNull() || remark.toString().trimmed().isEmpty()) return std::nullopt;
            return remark.toString();
        });
    co_return co_await task;
}

// Goes through getConversation and so reads the full row, then applies the same blank test as
// findPeerRemarkOfUser. An unset peerRemark and a blank one both end as nullopt.
QCoro::Task<std::optional<QString>> ConversationDao::findPeerRemark(QString conversationId) {
    auto task = getConversation(conversationId);
    const std::optional<store::Conversation> row = co_await task;
    if (!row || !row->peerRemark) co_return std::nullopt;
    const QString remark = *row->peerRemark;
    if (remark.isNull() || remark.trimmed().isEmpty()) co_return std::nullopt;
    co_return remark;
}

// Returns those of the given ids that have at least one message not marked deleted. The result
// follows the database's order, not the caller's, and holds an id once even if it was passed
// twice.
QCoro::Task<QStringList> ConversationDao::conversationsWithMessages(QStringList conversationIds) {
    if (conversationIds.isEmpty()) co_return QStringList{};
    auto task = worker_.run<QStringList>([conversationIds](StoreConnection& c) {
        QVariantList args;
        for (const QString& id : conversationIds) args << id;
        // The number of placeholders must equal the number of bound ids, so both come from the
        // same list. The LIMIT cuts nothing off, since there cannot be more distinct matches than
        // ids; it lets the query stop once that many are found.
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
        // A missing row and a stored 0 look the same to the caller.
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
            // The empty QString is still a value inside the optional, which keeps a row without a
            // draft apart from a missing row.
            return draft.isNull() ? QString() : draft.toString();
        });
    co_return co_await task;
}

QCoro::Task<void> ConversationDao::saveDraft(QString conversationId, QString draft) {
    const QPointer<store::ChangeFeed> feed = feed_;
    auto task = worker_.run<void>([conversationId, draft](StoreConnection& c) {
        execSql(c.ensureOpen(), QStringLiteral("UPDATE conversations SET draft = ? WHERE id = ?"),
                {draft, conversationId});
    });
    co_await task;
    // Listeners get "" for a null draft, while the statement above binds the draft as it was
    // given. The post does not depend on whether a row with this id exists.
    if (feed) feed->postDraft(conversationId, draft.isNull() ? QStringLiteral("") : draft);
}

// Replaces the whole stored list, so the caller must pass the entries to keep along with new ones.
// No change is posted.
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
        // Drops each entry whose messageId equals the given one and keeps the others in order: a,
        // b, c without b is stored as a, c. When nothing matches, the list that was read is
        // written back.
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
