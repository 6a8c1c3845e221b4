/*
 * Runs the reads and writes of the messages table as jobs on the database worker. A method copies
 * its arguments into a job, awaits the result and, after a write, posts the affected conversation
 * ids to the change feed. Deleting a message only sets a flag, so most reads filter on is_deleted,
 * while clearing a conversation removes its rows. Pages are ordered by seq_id, newest first, and
 * search orders by creation time.
 */
#include "store/message_dao.h"

#include <QSet>
#include <QSqlQuery>

#include "platform/log.h"
#include "store/database_error.h"
#include "store/database_worker.h"
#include "store/message_rows.h"
#include "store/sql_util.h"
#include "store/value_coercion.h"

namespace zelvora {

using store::execSql;
using store::StoreConnection;
using store::toIntOr;

namespace {

// Keeps NULL apart from empty text: NULL becomes nullopt, while an empty string stays a carried
// value.
std::optional<QString> optionalText(const QVariant& value) {
    if (value.isNull()) return std::nullopt;
    return value.toString();
}

// "%" and "_" of the user's keyword match themselves.
QString likePattern(const QString& keyword) {
    QString escaped = keyword;
    // The backslash must be doubled first; done later, it would also double the ones added for the
    // wildcards. The keyword 5%_a becomes %5\%\_a%, which matches that text anywhere in the
    // content. The query has to name the backslash in its ESCAPE clause for this to work.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('%'), QLatin1String("\\%"));
    escaped.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

}  // namespace

namespace {

// Lists each conversation once, in order of first appearance, so a batch of 50 messages from two
// conversations gives two ids. Messages without an id are passed over and do not cause a notice by
// themselves.
QStringList conversationsOf(const QList<store::Message>& messages) {
    QStringList ids;
    QSet<QString> seen;
    for (const store::Message& m : messages) {
        if (m.id.isEmpty() || seen.contains(m.conversationId)) continue;
        seen.insert(m.conversationId);
        ids << m.conversationId;
    }
    return ids;
}

}  // namespace

QCoro::Task<void> MessageDao::upsertMessage(store::Message message) {
    if (message.id.isEmpty()) co_return;
    // Copied into the coroutine frame because this object may be gone when the await returns. Code
    // after the co_await uses only locals, and the guarded pointer is null if the feed has been
    // destroyed.
    const QPointer<store::ChangeFeed> feed = feed_;
    auto task = worker_.run<void>([message](StoreConnection& c) {
        store::writeMessageRows(c.ensureOpen(), QList<store::Message>{message});
    });
    // A failed write throws here, so the notice below is posted only for data that was stored.
    co_await task;
    if (feed) feed->postMessages({message.conversationId});
}

QCoro::Task<void> MessageDao::upsertMessages(QList<store::Message> messages) {
    if (messages.isEmpty()) co_return;
    const QPointer<store::ChangeFeed> feed = feed_;
    const QStringList conversations = conversationsOf(messages);
    auto task = worker_.run<void>([messages](StoreConnection& c) {
        QSqlDatabase& db = c.ensureOpen();
        // One transaction for the whole batch: the commit comes after the last row, and SQLite
        // does not have to sync once per message.
        store::Transaction tx(db);
        store::writeMessageRows(db, messages);
        tx.commit();
    });
    co_await task;
    // The list is empty when no message in the batch had an id; no notice is posted then.
    if (feed && !conversations.isEmpty()) feed->postMessages(conversations);
}

// Sets one flag column to 1 and reports the conversation the message belongs to. The column name
// is joined into the SQL because a name cannot be bound as a parameter, so it must be a fixed name
// from code, as the callers here pass, and never outside text.
QCoro::Task<void> MessageDao::markMessage(QString messageId, QString column) {
    const QPointer<store::ChangeFeed> feed = feed_;
    auto task = worker_.run<std::optional<QString>>(
        [messageId, column](StoreConnection& c) -> std::optional<QString> {
            QSqlDatabase& db = c.ensureOpen();
            QSqlQuery owner = execSql(
                db, QStringLiteral("SELECT conversation_id FROM messages WHERE id = ? LIMIT 1"),
                {messageId});
            std::optional<QString> conversation;
            // Stays nullopt when the message is not stored. The update then matches no row, and no
            // notice is posted.
            if (owner.next()) conversation = store::toStringOrEmpty(owner.value(0));
            execSql(db,
                    QStringLiteral("UPDATE messages SET ") + column +
                        QStringLiteral(" = 1 WHERE id = ?"),
                    {messageId});
            return conversation;
        });
    const std::optional<QString> conversation = co_await task;
    if (feed && conversation) feed->postMessages({*conversation});
}

QCoro::Task<void> MessageDao::markMessageRecalled(QString messageId) {
    return markMessage(messageId, QStringLiteral("is_recalled"));
}

// Keeps the row and sets its flag; reads with is_deleted = 0 then pass over it, though
// getMessageConversationId still finds it.
QCoro::Task<void> MessageDao::markMessageDeleted(QString messageId) {
    return markMessage(messageId, QStringLiteral("is_deleted"));
}

// Removes the rows themselves, flagged ones included. The notice goes out even if the conversation
// had no messages.
QCoro::Task<void> MessageDao::deleteConversationMessages(QString conversationId) {
    const QPointer<store::ChangeFeed> feed = feed_;
    auto task = worker_.run<void>([conversationId](StoreConnection& c) {
        execSql(c.ensureOpen(), QStringLiteral("DELETE FROM messages WHERE conversation_id = ?"),
                {conversationId});
    });
    co_await task;
    if (feed) feed->postMessages({conversationId});
}

// Gives the highest seq_id per conversation among messages not flagged as deleted. If 9 is deleted
// and 8 is kept, the result is 8.
QCoro::Task<QHash<QString, qint64>> MessageDao::getMaxSeqIds() {
    auto task = worker_.run<QHash<QString, qint64>>([](StoreConnection& c) {
        QSqlQuery query =
            execSql(c.ensureOpen(), QStringLiteral("SELECT conversation_id, MAX(seq_id) AS max_seq "
                                                   "FROM messages WHERE is_deleted = 0 "
                                                   "GROUP BY conversation_id"));
        QHash<QString, qint64> out;
        while (query.next()) {
            const qint64 seq = toIntOr(query.value(1));
            // A conversation whose highest value is not above zero gets no entry, so callers must
            // treat a missing key as having no known sequence. Rows without a conversation id are
            // dropped as well.
            if (!query.value(0).isNull() && seq > 0) out.insert(query.value(0).toString(), seq);
        }
        return out;
    });
    co_return co_await task;
}

// Returns up to `limit` messages, newest first, strictly between the two bounds. With beforeSeqId
// 50, limit 20 and unbroken numbering, the page runs from 49 down to 30; passing 30 next continues
// with 29.
QCoro::Task<QList<store::Message>> MessageDao::loadMessagesPage(QString conversationId, int limit,
                                                                std::optional<qint64> beforeSeqId,
                                                                qint64 afterSeqId) {
    auto task = worker_.run<QList<store::Message>>([conversationId, beforeSeqId, afterSeqId,
                                                    limit](StoreConnection& c) {
        QString sql = QStringLiteral("SELECT ") + store::messageColumns() +
                      QStringLiteral(" FROM messages WHERE conversation_id = ? AND is_deleted = 0");
        QVariantList args{conversationId};
        // Zero or a negative value means no lower bound. Each optional condition appends its
        // argument together with its placeholder, which keeps the two in the same order.
        if (afterSeqId >= 1) {
            sql += QStringLiteral(" AND seq_id > ?");
            args << afterSeqId;
        }
        if (beforeSeqId) {
            sql += QStringLiteral(" AND seq_id < ?");
            args << *beforeSeqId;
        }
        sql += QStringLiteral(" ORDER BY seq_id DESC LIMIT ?");
        args << limit;
        QSqlQuery query = execSql(c.ensureOpen(), sql, args);
        return store::readMessages(query);
    });
    co_return co_await task;
}

QCoro::Task<QList<store::Message>> MessageDao::queryMessagesAround(QString conversationId,
                                                                   qint64 targetSeq,
                                                                   qint64 clearedBeforeSeq) {
    // Both lower limits are exclusive, and adding 1 turns them into the inclusive bound that
    // BETWEEN takes. If the span were 10, target 100 with a clear mark of 95 would give 96 to 110,
    // and with a mark of 0 it would give 91 to 110. When the mark reaches the upper bound, the
    // range is empty and so is the result.
    const qint64 low = qMax(targetSeq - kAroundSpan, clearedBeforeSeq) + 1;
    const qint64 high = targetSeq + kAroundSpan;
    auto task = worker_.run<QList<store::Message>>([conversationId, low, high](StoreConnection& c) {
        QSqlQuery query = execSql(c.ensureOpen(),
                                  QStringLiteral("SELECT ") + store::messageColumns() +
                                      QStringLiteral(" FROM messages WHERE conversation_id = ? AND "
                                                     "is_deleted = 0 AND seq_id BETWEEN ? AND ? "
                                                     "ORDER BY seq_id DESC"),
                                  {conversationId, low, high});
        return store::readMessages(query);
    });
    co_return co_await task;
}

// nullopt covers an empty argument, a message that is not stored, one flagged as deleted or
// belonging to another conversation, and a sequence that is not positive.
QCoro::Task<std::optional<qint64>> MessageDao::getMessageSeqId(QString conversationId,
                                                               QString messageId) {
    if (conversationId.isEmpty() || messageId.isEmpty()) co_return std::nullopt;
    auto task = worker_.run<std::optional<qint64>>(
        [conversationId, messageId](StoreConnection& c) -> std::optional<qint64> {
            QSqlQuery query = execSql(
                c.ensureOpen(),
                QStringLiteral("SELECT seq_id FROM messages WHERE conversation_id = ? AND id = ? "
                               "AND is_deleted = 0 LIMIT 1"),
                {conversationId, messageId});
            if (!query.next()) return std::nullopt;
            const qint64 seq = toIntOr(query.value(0));
            if (seq > 0) return seq;
            return std::nullopt;
        });
    co_return co_await task;
}

// Pages backwards like loadMessagesPage, but also leaves out recalled messages and has a fixed
// page size. The next page is asked for with the smallest seq_id of the one before.
QCoro::Task<QList<store::Message>> MessageDao::getMediaMessages(QString conversationId,
                                                                std::optional<qint64> beforeSeqId) {
    auto task =
        worker_.run<QList<store::Message>>([conversationId, beforeSeqId](StoreConnection& c) {
            // The placeholders are counted from this list and its values are bound from it, so a
            // further type needs only an entry here.
            const QVariantList types{1, 3};
            QString sql = QStringLiteral("SELECT ") + store::messageColumns() +
                          QStringLiteral(
                              " FROM messages WHERE conversation_id = ? AND "
                              "content_type IN (") +
                          store::placeholders(int(types.size())) +
                          QStringLiteral(") AND is_deleted = 0 AND is_recalled = 0");
            QVariantList args{conversationId};
            // The types must directly follow the conversation id, since their placeholders come
            // before the sequence bound and the limit.
            args += types;
            if (beforeSeqId) {
                sql += QStringLiteral(" AND seq_id < ?");
                args << *beforeSeqId;
            }
            sql += QStringLiteral(" ORDER BY seq_id DESC LIMIT ?");
            args << kMediaPageSize;
            QSqlQuery query = execSql(c.ensureOpen(), sql, args);
            return store::readMessages(query);
        });
    co_return co_await task;
}

QCoro::Task<bool> MessageDao::isVoiceListened(QString messageId) {
    auto task = worker_.run<bool>([messageId](StoreConnection& c) {
        QSqlQuery query =
            execSql(c.ensureOpen(),
                    QStringLiteral("SELECT voice_listened FROM messages WHERE id = ? LIMIT 1"),
                    {messageId});
        // A message that is not stored counts as not listened to.
        return query.next() && toIntOr(query.value(0)) == 1;
    });
    co_return co_await task;
}

// Goes through markMessage, so it also posts a notice for the conversation.
QCoro::Task<void> MessageDao::markVoiceListened(QString messageId) {
    return markMessage(messageId, QStringLiteral("voice_listened"));
}

// Takes the newest message that is not flagged as deleted and does not skip a recalled one: that
// yields the recall text with type 0 instead of the older message behind it.
QCoro::Task<std::optional<store::MessagePreview>> MessageDao::getLastDisplayMessage(
    QString conversationId) {
    auto task = worker_.run<std::optional<store::MessagePreview>>(
        [conversationId](StoreConnection& c) -> std::optional<store::MessagePreview> {
            QSqlQuery query =
                execSql(c.ensureOpen(),
                        QStringLiteral("SELECT content, content_type, is_recalled FROM messages "
                                       "WHERE conversation_id = ? AND is_deleted = 0 "
                                       "ORDER BY seq_id DESC LIMIT 1"),
                        {conversationId});
            if (!query.next()) return std::nullopt;
            if (toIntOr(query.value(2)) == 1)
                return store::MessagePreview{store::recalledPreview(), 0};
            return store::MessagePreview{store::toStringOrEmpty(query.value(0)),
                                         int(toIntOr(query.value(1)))};
        });
    co_return co_await task;
}

// Has no filter on is_deleted, so the owner of a message can still be found after it was marked as
// deleted.
QCoro::Task<std::optional<QString>> MessageDao::getMessageConversationId(QString messageId) {
    if (messageId.isEmpty()) co_return std::nullopt;
    auto task = worker_.run<std::optional<QString>>(
        [messageId](StoreConnection& c) -> std::optional<QString> {
            QSqlQuery query =
                execSql(c.ensureOpen(),
                        QStringLiteral("SELECT conversation_id FROM messages WHERE id = ? LIMIT 1"),
                        {messageId});
            if (!query.next()) return std::nullopt;
            const QString id = query.value(0).toString();
            // A NULL or empty conversation id is reported like a missing message.
            if (id.isEmpty()) return std::nullopt;
            return id;
        });
    co_return co_await task;
}

// Counts across all conversations of the open database; recalled messages are included, those
// flagged as deleted are not.
QCoro::Task<qint64> MessageDao::countMessages() {
    auto task = worker_.run<qint64>([](StoreConnection& c) {
        QSqlQuery query =
            execSql(c.ensureOpen(),
                    QStringLiteral("SELECT COUNT(*) AS cnt FROM messages WHERE is_deleted = 0"));
        return query.next() ? toIntOr(query.value(0)) : qint64(0);
    });
    co_return co_await task;
}

// The method name is passed along only to label the log line if the query fails.
QCoro::Task<QList<MessageSearchHit>> MessageDao::searchMessagesInConversation(
    QString conversationId, QString keyword) {
    return search(conversationId, keyword, QStringLiteral("searchMessagesInConversation"));
}

QCoro::Task<QList<MessageSearchHit>> MessageDao::searchMessages(QString keyword) {
    return search(std::nullopt, keyword, QStringLiteral("searchMessages"));
}

// Shared by both searches; nullopt as the conversation searches all of them. The inner query picks
// the newest matches up to the limit, and the outer one adds names through outer joins, so a hit
// stays in the result even when its conversation, member or friend row is missing.
QCoro::Task<QList<MessageSearchHit>> MessageDao::search(std::optional<QString> conversationId,
                                                        QString keyword, QString logName) {
    const QString trimmed = keyword.trimmed();
    // A blank keyword would give the pattern %% and match every text, so it returns no hits and
    // posts no job.
    if (trimmed.isEmpty()) co_return QList<MessageSearchHit>{};
    auto task = worker_.run<QList<MessageSearchHit>>(
        [conversationId, trimmed, logName](StoreConnection& c) {
            // A failure to open is the caller's; a failing query is only logged.
            QSqlDatabase& db = c.ensureOpen();
            // The newest hits come from one pass over the candidate rows
            // (not a walk of the time index, which reads the table in random
            // order); only those hits are joined for names.
            QString inner = QStringLiteral(
                "SELECT id, conversation_id, sender_id, content, content_type, seq_id, "
                "created_at FROM messages WHERE ");
            QVariantList args;
            if (conversationId) {
                inner += QStringLiteral("conversation_id = ? AND ");
                args << *conversationId;
            }
            // The unary plus makes the sort key an expression, which keeps SQLite from using an
            // index on created_at for the order.
            inner += QStringLiteral(
                "content LIKE ? ESCAPE '\\' AND content_type IN (0, 10, 11, 12) "
                "AND is_deleted = 0 AND is_recalled = 0 ORDER BY +created_at DESC LIMIT ?");
            // A group shows its remark, else its name, and a sender the group nickname, else the
            // member name, else the friend name; empty strings are skipped by NULLIF. The sort is
            // repeated outside because a join does not guarantee the order of its subquery.
            const QString sql =
                QStringLiteral(
                    "SELECT m.id, m.conversation_id, m.sender_id, m.content, m.content_type, "
                    "m.seq_id, m.created_at, "
                    "CASE WHEN c.type = 1 THEN COALESCE(NULLIF(c.group_remark, ''), c.group_name) "
                    "ELSE c.peer_user_name END AS peer_user_name, "
                    "CASE WHEN c.type = 1 THEN c.group_avatar ELSE c.peer_user_avatar END "
                    "AS peer_user_avatar, "
                    "COALESCE(c.type, 0) AS conv_type, "
                    "COALESCE(NULLIF(gm.my_nickname, ''), NULLIF(gm.display_name, ''), "
                    "NULLIF(f.display_name, '')) AS sender_name FROM (") +
                inner +
                QStringLiteral(
                    ") m "
                    "LEFT JOIN conversations c ON c.id = m.conversation_id "
                    "LEFT JOIN group_members gm ON gm.user_id = m.sender_id "
                    "AND gm.conv_id = m.conversation_id "
                    "LEFT JOIN friends f ON f.user_id = m.sender_id "
                    "ORDER BY m.created_at DESC");
            // Bound after the optional conversation id, as their placeholders come later in the
            // inner query. The outer query adds no parameters.
            args << likePattern(trimmed) << kSearchLimit;
            QList<MessageSearchHit> hits;
            try {
                QSqlQuery query = execSql(db, sql, args);
                while (query.next()) {
                    MessageSearchHit hit;
                    // Positions follow the outer select list, so a column inserted there shifts
                    // those after it.
                    hit.conversationId = store::toStringOrEmpty(query.value(1));
                    hit.content = store::toStringOrEmpty(query.value(3));
                    hit.contentType = int(toIntOr(query.value(4)));
                    hit.seqId = toIntOr(query.value(5));
                    hit.createdAt = toIntOr(query.value(6));
                    hit.peerName = optionalText(query.value(7));
                    hit.peerAvatar = optionalText(query.value(8));
                    hit.conversationType = int(toIntOr(query.value(9)));
                    hit.senderName = optionalText(query.value(10));
                    hits.append(std::move(hit));
                }
            } catch (const DatabaseError& error) {
                logLine(QStringLiteral("[DB]"),
                        QStringLiteral("%1 error: %2\n%3").arg(logName, error.message(), sql));
                // Returns a fresh list, so hits read before the failure are dropped too. To the
                // caller, a failed query looks the same as one without matches.
                return QList<MessageSearchHit>{};
            }
            return hits;
        });
    co_return co_await task;
}

}  // namespace zelvora
