/*
 * Reads and writes the local tables of group members and read positions, join requests, pending
 * messages, stickers, friends and the friend sync version. Methods copy their arguments into a job
 * for worker_, which runs the SQL on the connection it is handed, and the awaiting coroutine
 * resumes with the result. Changes to group members, pending messages and friends are posted to
 * the change feed only once the job is done, so a listener that reads again finds the new rows.
 * The feed is held in a local guarded pointer from before the await, so the code after it does not
 * touch the DAO, which may be gone by then.
 */
#include "store/auxiliary_dao.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include "platform/clock.h"
#include "store/database_worker.h"
#include "store/records/wire_reader.h"
#include "store/sql_util.h"
#include "store/value_coercion.h"

namespace zelvora {

using store::execBound;
using store::execSql;
using store::pick;
using store::readRows;
using store::StoreConnection;
using store::textOrNull;
using store::toBoolColumn;
using store::toIntOr;
using store::toStringOrEmpty;

namespace {

// Shared by the getter and the setter of the friend sync version; with a changed key a version
// saved earlier would no longer be found and would read as 0.
const QString kFriendSyncVersionKey = QStringLiteral("friend_sync_version");

QVariant nullText() {
    // A null that still carries the string type, to be bound as SQL NULL.
    return QVariant(QMetaType::fromType<QString>());
}

// Friend items keep any scalar as text rather than failing the whole list.
QVariant looseText(const QVariant& value) {
    // A missing or null value stays NULL in the table and does not turn into an empty text.
    if (!value.isValid() || value.isNull()) return nullText();
    return toStringOrEmpty(value);
}

QVariant optionalText(const std::optional<QString>& text) {
    // An unset optional and a null QString both become NULL, while an empty string that is not
    // null is stored as it is.
    return text && !text->isNull() ? QVariant(*text) : nullText();
}

// Writes the members through one prepared statement and leaves the transaction, and any clearing
// of old rows, to the caller. A row that is replaced is replaced whole, so an unset optional wipes
// the stored value and does not keep it. The conversation comes from the argument; the member's
// own conversationId is not looked at.
void writeMembers(QSqlDatabase& db, const QString& conversationId,
                  const QList<store::GroupMember>& members) {
    QSqlQuery statement = store::prepare(
        db,
        QStringLiteral("INSERT OR REPLACE INTO group_members (conv_id, user_id, display_name, "
                       "avatar_url, my_nickname, role, last_active_at) VALUES (?,?,?,?,?,?,?)"));
    for (const store::GroupMember& m : members) {
        // The values must stay in the order of the column list above. A null user id is written as
        // empty text so that the column does not get NULL.
        execBound(statement, {conversationId, m.userId.isNull() ? store::emptyText() : m.userId,
                              optionalText(m.displayName), optionalText(m.avatarUrl),
                              optionalText(m.myNickname), m.role, m.lastActiveAt});
    }
}

// The way back from optionalText(): NULL becomes nullopt, and an empty text stays a set but empty
// string.
std::optional<QString> textColumn(const QVariant& value) {
    if (value.isNull()) return std::nullopt;
    return toStringOrEmpty(value);
}

// The conversations of the given outbox rows, read before they change.
QStringList pendingConversations(QSqlDatabase& db, const QString& clientMessageId) {
    QSqlQuery query = execSql(
        db,
        QStringLiteral("SELECT conversation_id FROM pending_messages WHERE client_message_id = ?"),
        {clientMessageId});
    QStringList ids;
    while (query.next()) ids << toStringOrEmpty(query.value(0));
    return ids;
}

// A friend comes back as the JSON object it was saved from, including keys that have no column of
// their own. When raw_json does not parse to an object, the map is built from the six plain
// columns. NULL counts as an empty object. The indexes follow the SELECT in getFriends(), so the
// two must change together.
QVariantMap friendFromRow(const QSqlQuery& q) {
    const QVariant raw = q.value(6);
    const QByteArray text = raw.isNull() ? QByteArray("{}") : raw.toString().toUtf8();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject())
        return doc.object().toVariantMap();
    return {
        {QStringLiteral("userId"), q.value(0)},         {QStringLiteral("username"), q.value(1)},
        {QStringLiteral("displayName"), q.value(2)},    {QStringLiteral("avatarUrl"), q.value(3)},
        {QStringLiteral("conversationId"), q.value(4)}, {QStringLiteral("id"), q.value(5)},
    };
}

}  // namespace

// Swaps the whole member list of a conversation. An empty list means "nothing known" and leaves
// the stored members alone; it does not clear them.
QCoro::Task<void> AuxiliaryDao::replaceGroupMembers(QString conversationId,
                                                    QList<store::GroupMember> members) {
    if (members.isEmpty()) co_return;
    const QPointer<store::ChangeFeed> feed = feed_;
    auto task = worker_.run<void>([conversationId, members](StoreConnection& c) {
        QSqlDatabase& db = c.ensureOpen();
        // The delete and the inserts share one transaction, so the table does not end up with the
        // old members gone and the new ones not yet written.
        store::Transaction tx(db);
        execSql(db, QStringLiteral("DELETE FROM group_members WHERE conv_id = ?"),
                {conversationId});
        writeMembers(db, conversationId, members);
        tx.commit();
    });
    co_await task;
    if (feed) feed->postGroupMembers(conversationId);
}

// Does the same as replaceGroupMembers(), but decodes the wire items inside the job, which keeps
// that work with the database work and off the caller.
QCoro::Task<void> AuxiliaryDao::replaceGroupMembersFromWire(QString conversationId,
                                                            QJsonArray wire) {
    if (wire.isEmpty()) co_return;
    const QPointer<store::ChangeFeed> feed = feed_;
    auto task = worker_.run<bool>([conversationId, wire](StoreConnection& c) {
        const QList<store::GroupMember> members = store::groupMembersFromWire(wire);
        // Checked again after decoding, since a wire array with items in it can still yield no
        // members. Stopping before the delete keeps the stored list, and the false result keeps
        // the feed quiet.
        if (members.isEmpty()) return false;
        QSqlDatabase& db = c.ensureOpen();
        store::Transaction tx(db);
        execSql(db, QStringLiteral("DELETE FROM group_members WHERE conv_id = ?"),
                {conversationId});
        writeMembers(db, conversationId, members);
        tx.commit();
        return true;
    });
    const bool written = co_await task;
    if (written && feed) feed->postGroupMembers(conversationId);
}

// Adds or overwrites the given members and leaves the others in place, as there is no delete
// first. With a and b stored, adding b and c leaves a, the new b and c.
QCoro::Task<void> AuxiliaryDao::addGroupMembers(QString conversationId,
                                                QList<store::GroupMember> members) {
    if (members.isEmpty()) co_return;
    const QPointer<store::ChangeFeed> feed = feed_;
    auto task = worker_.run<void>([conversationId, members](StoreConnection& c) {
        QSqlDatabase& db = c.ensureOpen();
        store::Transaction tx(db);
        writeMembers(db, conversationId, members);
        tx.commit();
    });
    co_await task;
    if (feed) feed->postGroupMembers(conversationId);
}

// Changes the one column, where writeMembers() would replace the whole row. A user who is not
// stored is not added, but the feed is told all the same.
QCoro::Task<void> AuxiliaryDao::updateGroupMemberNickname(QString conversationId, QString userId,
                                                          QString nickname) {
    const QPointer<store::ChangeFeed> feed = feed_;
    auto task = worker_.run<void>([conversationId, userId, nickname](StoreConnection& c) {
        execSql(c.ensureOpen(),
                QStringLiteral(
                    "UPDATE group_members SET my_nickname = ? WHERE conv_id = ? AND user_id = ?"),
                {nickname, conversationId, userId});
    });
    co_await task;
    if (feed) feed->postGroupMembers(conversationId);
}

QCoro::Task<void> AuxiliaryDao::deleteGroupMember(QString conversationId, QString userId) {
    const QPointer<store::ChangeFeed> feed = feed_;
    auto task = worker_.run<void>([conversationId, userId](StoreConnection& c) {
        execSql(c.ensureOpen(),
                QStringLiteral("DELETE FROM group_members WHERE conv_id = ? AND user_id = ?"),
                {conversationId, userId});
    });
    co_await task;
    if (feed) feed->postGroupMembers(conversationId);
}

// Lists the members with the highest role number first. Members of equal role come in no fixed
// order, so callers must not rely on one.
QCoro::Task<QList<store::GroupMember>> AuxiliaryDao::getGroupMembers(QString conversationId) {
    auto task = worker_.run<QList<store::GroupMember>>([conversationId](StoreConnection& c) {
        QSqlQuery query =
            execSql(c.ensureOpen(),
                    QStringLiteral("SELECT conv_id, user_id, display_name, avatar_url, "
                                   "my_nickname, role, last_active_at FROM group_members "
                                   "WHERE conv_id = ? ORDER BY role DESC"),
                    {conversationId});
        QList<store::GroupMember> members;
        while (query.next()) {
            // The indexes follow the SELECT above; a column added in its middle shifts those after
            // it.
            store::GroupMember m;
            m.conversationId = toStringOrEmpty(query.value(0));
            m.userId = toStringOrEmpty(query.value(1));
            m.displayName = textColumn(query.value(2));
            m.avatarUrl = textColumn(query.value(3));
            m.myNickname = textColumn(query.value(4));
            m.role = toIntOr(query.value(5));
            m.lastActiveAt = toIntOr(query.value(6));
            members.append(std::move(m));
        }
        return members;
    });
    co_return co_await task;
}

// Merges the given positions into the cache: users who are not in the map keep theirs. With a at
// 40 stored, saving b at 12 leaves both. A position is written as given, without a comparison with
// the stored one. No change is posted, so a listener does not hear of it.
QCoro::Task<void> AuxiliaryDao::saveGroupReadMap(QString conversationId, QVariantMap readMap) {
    if (readMap.isEmpty()) co_return;
    auto task = worker_.run<void>([conversationId, readMap](StoreConnection& c) {
        QSqlDatabase& db = c.ensureOpen();
        // One transaction for the whole map, so the positions land together and SQLite does not
        // commit once for each user.
        store::Transaction tx(db);
        QSqlQuery statement = store::prepare(
            db, QStringLiteral("INSERT OR REPLACE INTO group_read_cache (conv_id, user_id, "
                               "read_seq_id) VALUES (?,?,?)"));
        for (auto it = readMap.constBegin(); it != readMap.constEnd(); ++it)
            execBound(statement, {conversationId, it.key(), toIntOr(it.value())});
        tx.commit();
    });
    co_await task;
}

// A user without a cached row is absent from the result, not present with 0, and an unknown
// conversation gives an empty hash.
QCoro::Task<QHash<QString, qint64>> AuxiliaryDao::getGroupReadMap(QString conversationId) {
    auto task = worker_.run<QHash<QString, qint64>>([conversationId](StoreConnection& c) {
        QSqlQuery query = execSql(
            c.ensureOpen(),
            QStringLiteral("SELECT user_id, read_seq_id FROM group_read_cache WHERE conv_id = ?"),
            {conversationId});
        QHash<QString, qint64> out;
        while (query.next()) out.insert(toStringOrEmpty(query.value(0)), toIntOr(query.value(1)));
        return out;
    });
    co_return co_await task;
}

// Takes an item with either the camelCase or the short and underscored keys for its ids and
// creation time. Name, avatar, message and status are looked up under a single key each. A request
// saved again under the same id replaces the stored row, status included, and nothing is posted to
// the feed.
QCoro::Task<void> AuxiliaryDao::saveGroupJoinRequest(QVariantMap item) {
    auto task = worker_.run<void>([item](StoreConnection& c) {
        execSql(c.ensureOpen(),
                QStringLiteral("INSERT OR REPLACE INTO group_join_requests (id, conv_id, "
                               "applicant_id, applicant_name, applicant_avatar, message, status, "
                               "created_at) VALUES (?,?,?,?,?,?,?,?)"),
                {toStringOrEmpty(pick(item, QStringLiteral("requestId"), QStringLiteral("id"))),
                 toStringOrEmpty(
                     pick(item, QStringLiteral("conversationId"), QStringLiteral("conv_id"))),
                 toStringOrEmpty(
                     pick(item, QStringLiteral("applicantId"), QStringLiteral("applicant_id"))),
                 textOrNull(item.value(QStringLiteral("applicantName")), "applicantName"),
                 textOrNull(item.value(QStringLiteral("applicantAvatar")), "applicantAvatar"),
                 toStringOrEmpty(item.value(QStringLiteral("message"))),
                 toIntOr(item.value(QStringLiteral("status"))),
                 toIntOr(pick(item, QStringLiteral("createdAt"), QStringLiteral("created_at")))});
    });
    co_await task;
}

// Puts a message in the outbox, or puts it there afresh: saving a stored client id again replaces
// the row, which sets the retry count and send status back to 0 and gives it a new send time.
QCoro::Task<void> AuxiliaryDao::savePendingMessage(QString clientMessageId, QString conversationId,
                                                   QString content, int contentType,
                                                   QString payload,
                                                   std::optional<QString> replyToJson,
                                                   std::optional<QString> senderId) {
    // Taken before the job is queued, so the send time is that of the call and does not depend on
    // how long the worker is busy.
    const qint64 now = Clock::current().nowMs();
    const QPointer<store::ChangeFeed> feed = feed_;
    auto task = worker_.run<void>([=](StoreConnection& c) {
        // Ten columns but eight bound values: retry_count and send_status are the literal zeros in
        // the VALUES list. Null content and payload are stored as empty text, while an unset
        // sender or reply stays NULL, which getPendingMessages() hands back as nullopt.
        execSql(c.ensureOpen(),
                QStringLiteral("INSERT OR REPLACE INTO pending_messages (client_message_id, "
                               "conversation_id, content, content_type, sent_at, retry_count, "
                               "payload, send_status, sender_id, reply_to_json) "
                               "VALUES (?,?,?,?,?,0,?,0,?,?)"),
                {clientMessageId, conversationId, content.isNull() ? store::emptyText() : content,
                 contentType, now, payload.isNull() ? store::emptyText() : payload,
                 senderId ? QVariant(*senderId) : nullText(),
                 replyToJson ? QVariant(*replyToJson) : nullText()});
    });
    co_await task;
    if (feed) feed->postPendingMessages({conversationId});
}

// Common path of the delete, status and retry methods. `sql` has to act on the row of
// `clientMessageId`, because the conversations to report are looked up by that id and not taken
// from the statement.
QCoro::Task<void> AuxiliaryDao::changePending(QString clientMessageId, QString sql,
                                              QVariantList args) {
    const QPointer<store::ChangeFeed> feed = feed_;
    auto task = worker_.run<QStringList>([clientMessageId, sql, args](StoreConnection& c) {
        QSqlDatabase& db = c.ensureOpen();
        // Must come before the statement runs: after a DELETE the row that names the conversation
        // is gone, and there would be nothing to post.
        const QStringList conversations = pendingConversations(db, clientMessageId);
        execSql(db, sql, args);
        return conversations;
    });
    const QStringList conversations = co_await task;
    // No conversation means that no row had this id, so nothing changed and no listener needs to
    // read again.
    if (feed && !conversations.isEmpty()) feed->postPendingMessages(conversations);
}

// Hands on the task of changePending() without being a coroutine itself. That is sound because the
// arguments go by value into that coroutine's frame, so nothing here has to outlive the call.
QCoro::Task<void> AuxiliaryDao::deletePendingMessage(QString clientMessageId) {
    return changePending(clientMessageId,
                         QStringLiteral("DELETE FROM pending_messages WHERE client_message_id = ?"),
                         {clientMessageId});
}

// The arguments follow the placeholders, so the status comes before the id. Setting the status a
// row already has still posts a change.
QCoro::Task<void> AuxiliaryDao::setPendingSendStatus(QString clientMessageId, int status) {
    return changePending(
        clientMessageId,
        QStringLiteral("UPDATE pending_messages SET send_status = ? WHERE client_message_id = ?"),
        {status, clientMessageId});
}

// The database does the adding, so no count is read out and written back: a stored 2 becomes 3,
// whatever the caller last saw.
QCoro::Task<void> AuxiliaryDao::incrementPendingRetry(QString clientMessageId) {
    return changePending(clientMessageId,
                         QStringLiteral("UPDATE pending_messages SET retry_count = retry_count + 1 "
                                        "WHERE client_message_id = ?"),
                         {clientMessageId});
}

// Returns the outbox oldest first, for one conversation or, without an id, for all of them
// together. An optional that holds an empty string still filters, by that empty id.
QCoro::Task<QList<store::PendingMessage>> AuxiliaryDao::getPendingMessages(
    std::optional<QString> conversationId) {
    auto task = worker_.run<QList<store::PendingMessage>>([conversationId](StoreConnection& c) {
        // Both queries share this column list, so the indexes in the loop below fit either of
        // them.
        const QString columns = QStringLiteral(
            "SELECT client_message_id, conversation_id, content, content_type, sent_at, "
            "retry_count, payload, send_status, sender_id, reply_to_json FROM pending_messages ");
        // rowid keeps rows of the same millisecond in the order they were written.
        QSqlQuery query =
            conversationId ? execSql(c.ensureOpen(),
                                     columns + QStringLiteral("WHERE conversation_id = ? "
                                                              "ORDER BY sent_at ASC, rowid ASC"),
                                     {*conversationId})
                           : execSql(c.ensureOpen(),
                                     columns + QStringLiteral("ORDER BY sent_at ASC, rowid ASC"));
        QList<store::PendingMessage> rows;
        while (query.next()) {
            store::PendingMessage p;
            p.clientMessageId = toStringOrEmpty(query.value(0));
            p.conversationId = toStringOrEmpty(query.value(1));
            p.content = toStringOrEmpty(query.value(2));
            p.contentType = int(toIntOr(query.value(3)));
            p.sentAt = toIntOr(query.value(4));
            p.retryCount = toIntOr(query.value(5));
            p.payload = toStringOrEmpty(query.value(6));
            p.sendStatus = int(toIntOr(query.value(7)));
            p.senderId = textColumn(query.value(8));
            p.replyToJson = textColumn(query.value(9));
            rows.append(std::move(p));
        }
        return rows;
    });
    co_return co_await task;
}

// Adds a sticker or replaces the one with the same id, taking camelCase or underscored keys. The
// row is written whole, so a caller that changes one value has to pass the others too.
QCoro::Task<void> AuxiliaryDao::saveSticker(QVariantMap sticker) {
    // Stands in when the item brings no creation time. Saving such a sticker again gives it a
    // newer time, which moves it ahead of favourites with the same sort order.
    const qint64 now = Clock::current().nowMs();
    auto task = worker_.run<void>([sticker, now](StoreConnection& c) {
        execSql(
            c.ensureOpen(),
            QStringLiteral("INSERT OR REPLACE INTO stickers (id, original_url, local_path, "
                           "is_favorite, sort_order, created_at) VALUES (?,?,?,?,?,?)"),
            {toStringOrEmpty(sticker.value(QStringLiteral("id"))),
             toStringOrEmpty(
                 pick(sticker, QStringLiteral("originalUrl"), QStringLiteral("original_url"))),
             textOrNull(pick(sticker, QStringLiteral("localPath"), QStringLiteral("local_path")),
                        "localPath"),
             toBoolColumn(
                 pick(sticker, QStringLiteral("isFavorite"), QStringLiteral("is_favorite"))),
             toIntOr(pick(sticker, QStringLiteral("sortOrder"), QStringLiteral("sort_order"))),
             toIntOr(pick(sticker, QStringLiteral("createdAt"), QStringLiteral("created_at")),
                     now)});
    });
    co_await task;
}

// Higher sort orders come first, and the newer sticker wins a tie: order 5 precedes order 2, and
// of two with order 2 the one created last leads.
QCoro::Task<QList<QVariantMap>> AuxiliaryDao::getFavoriteStickers() {
    auto task = worker_.run<QList<QVariantMap>>([](StoreConnection& c) {
        QSqlQuery query =
            execSql(c.ensureOpen(), QStringLiteral("SELECT * FROM stickers WHERE is_favorite = 1 "
                                                   "ORDER BY sort_order DESC, created_at DESC"));
        return readRows(query);
    });
    co_return co_await task;
}

QCoro::Task<void> AuxiliaryDao::deleteSticker(QString id) {
    auto task = worker_.run<void>([id](StoreConnection& c) {
        execSql(c.ensureOpen(), QStringLiteral("DELETE FROM stickers WHERE id = ?"), {id});
    });
    co_await task;
}

// A version that was never saved reads as 0, so a caller cannot tell it from a saved 0.
QCoro::Task<qint64> AuxiliaryDao::getFriendSyncVersion() {
    auto task = worker_.run<qint64>([](StoreConnection& c) {
        QSqlQuery query = execSql(
            c.ensureOpen(), QStringLiteral("SELECT value FROM sync_state WHERE key = ? LIMIT 1"),
            {kFriendSyncVersionKey});
        return query.next() ? toIntOr(query.value(0)) : qint64(0);
    });
    co_return co_await task;
}

// Runs as a job of its own, outside the transaction of saveFriends(), so the friends and their
// version do not land as one step. The caller decides which is written first.
QCoro::Task<void> AuxiliaryDao::saveFriendSyncVersion(qint64 value) {
    auto task = worker_.run<void>([value](StoreConnection& c) {
        execSql(c.ensureOpen(),
                QStringLiteral("INSERT OR REPLACE INTO sync_state (key, value) VALUES (?, ?)"),
                {kFriendSyncVersionKey, value});
    });
    co_await task;
}

// Sorted by the display_name column, even though the maps returned are normally rebuilt from
// raw_json. SQLite puts NULL first, so friends without a display name lead the list.
QCoro::Task<QVariantList> AuxiliaryDao::getFriends() {
    auto task = worker_.run<QVariantList>([](StoreConnection& c) {
        QSqlQuery query = execSql(
            c.ensureOpen(), QStringLiteral("SELECT user_id, username, display_name, avatar_url, "
                                           "conversation_id, friendship_id, raw_json "
                                           "FROM friends ORDER BY display_name ASC"));
        QVariantList out;
        while (query.next()) out << friendFromRow(query);
        return out;
    });
    co_return co_await task;
}

// Adds or replaces the given friends and removes none: a friend missing from `items` stays stored
// until deleteFriends() names it. An empty list does nothing and posts nothing.
QCoro::Task<void> AuxiliaryDao::saveFriends(QVariantList items) {
    if (items.isEmpty()) co_return;
    // One time for the whole batch, so its rows share the same updated_at.
    const qint64 now = Clock::current().nowMs();
    const QPointer<store::ChangeFeed> feed = feed_;
    auto task = worker_.run<void>([items, now](StoreConnection& c) {
        QSqlDatabase& db = c.ensureOpen();
        store::Transaction tx(db);
        QSqlQuery statement = store::prepare(
            db, QStringLiteral("INSERT OR REPLACE INTO friends (user_id, username, display_name, "
                               "avatar_url, conversation_id, friendship_id, raw_json, updated_at, "
                               "version) VALUES (?,?,?,?,?,?,?,?,?)"));
        for (const QVariant& element : items) {
            // An element that is not a map, or has no user id, is passed over, and the rest of the
            // batch is still saved.
            if (element.typeId() != QMetaType::QVariantMap) continue;
            const QVariantMap item = element.toMap();
            // "id" serves as a fallback for the user id and is also what friendship_id is filled
            // from, so an item that holds only the id "7" gets 7 in both columns.
            const QString userId =
                toStringOrEmpty(pick(item, QStringLiteral("userId"), QStringLiteral("id")));
            if (userId.isEmpty()) continue;
            // The plain columns serve for sorting and as a fallback, while raw_json keeps the full
            // item that friendFromRow() gives back. An item key without a column is therefore not
            // lost.
            execBound(statement,
                      {userId, looseText(item.value(QStringLiteral("username"))),
                       looseText(item.value(QStringLiteral("displayName"))),
                       looseText(item.value(QStringLiteral("avatarUrl"))),
                       looseText(item.value(QStringLiteral("conversationId"))),
                       looseText(item.value(QStringLiteral("id"))), store::jsonText(item), now,
                       toIntOr(item.value(QStringLiteral("version")))});
        }
        tx.commit();
    });
    co_await task;
    if (feed) feed->postFriends();
}

// Removes the friends with the given user ids; ids that are not stored match nothing. The feed
// gets one post for the whole call, not one for each chunk.
QCoro::Task<void> AuxiliaryDao::deleteFriends(QStringList userIds) {
    if (userIds.isEmpty()) co_return;
    const QPointer<store::ChangeFeed> feed = feed_;
    auto task = worker_.run<void>([userIds](StoreConnection& c) {
        QSqlDatabase& db = c.ensureOpen();
        store::Transaction tx(db);
        // SQLite limits the bound values of a statement, so long lists are split: 1200 ids go as
        // 500, 500 and 200. The transaction around the loop makes the chunks take effect together.
        constexpr int kChunk = 500;
        for (int start = 0; start < userIds.size(); start += kChunk) {
            // mid() stops at the end of the list, so the last chunk may be shorter. The
            // placeholders are counted from the chunk and not from kChunk, to match the bound
            // arguments.
            const QStringList chunk = userIds.mid(start, kChunk);
            QVariantList args;
            for (const QString& id : chunk) args << id;
            execSql(db,
                    QStringLiteral("DELETE FROM friends WHERE user_id IN (") +
                        store::placeholders(int(chunk.size())) + QStringLiteral(")"),
                    args);
        }
        tx.commit();
    });
    co_await task;
    if (feed) feed->postFriends();
}

}  // namespace zelvora
