// Friends, friend requests, user search, blocks and the moments relations
// between two users.

#include <QDateTime>
#include <QUuid>

#include "dev_store.h"

namespace zelvora {

// ---- friends -----------------------------------------------------------------

namespace {

// A user without a picture has none: null, not an empty address.
QJsonValue devAvatarValue(const QVariant& v) {
    const QString url = v.toString();
    return url.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(url);
}

// One friend record as the list and the sync send it, from the columns of
// kFriendColumns.
QJsonObject devFriendRecord(const QVariantList& row) {
    // The indexes follow the column order of the SELECT, so a column added in the middle would
    // shift each field after it. friendSync reads index 6 for the version as well.
    return QJsonObject{
        {"userId", row.value(0).toString()},         {"username", row.value(1).toString()},
        {"displayName", row.value(2).toString()},    {"avatarUrl", devAvatarValue(row.value(3))},
        {"conversationId", row.value(4).toString()}, {"id", row.value(5).toString()},
        {"version", row.value(6).toLongLong()},      {"createdAt", row.value(7).toLongLong()}};
}

// The text ends inside its WHERE clause with one placeholder, the list's owner. Callers append
// either a further AND condition or an ORDER BY, and bind the user id first. Friends whose account
// is marked deleted are filtered out here while their rows stay in the table.
const QString kFriendColumns = QStringLiteral(
    "SELECT f.friend_id, u.username, u.display_name, u.avatar_url, f.conversation_id,"
    " f.friendship_id, f.version, f.created_at FROM friends f JOIN users u ON u.id ="
    " f.friend_id WHERE f.user_id = ? AND u.deleted = 0");

// One friend request record, from the columns of kRequestColumns.
QJsonObject devRequestRecord(const QVariantList& row) {
    return QJsonObject{{"id", row.value(0).toString()},
                       {"fromUserId", row.value(1).toString()},
                       {"fromUserUsername", row.value(2).toString()},
                       {"fromUserDisplayName", row.value(3).toString()},
                       {"fromUserAvatarUrl", devAvatarValue(row.value(4))},
                       {"message", row.value(5).toString()},
                       {"status", row.value(6).toInt()},
                       {"createdAt", row.value(7).toLongLong()}};
}

// This text has no WHERE, so each caller adds its own. The ninth column, to_id, is not part of the
// record; friendRequest reads it by its index 8, so it has to stay last or that index must change
// too. The joined user is the sender.
const QString kRequestColumns = QStringLiteral(
    "SELECT r.id, r.from_id, u.username, u.display_name, u.avatar_url, r.message, r.status,"
    " r.created_at, r.to_id FROM friend_requests r JOIN users u ON u.id = r.from_id");

}  // namespace

// The upsert gives a user's first change version 1 and adds one for each later change, so 1
// becomes 2. The new value is read back with a second statement, which is why the callers here do
// it inside a transaction.
qint64 DevStore::bumpFriendVersion(const QString& userId) {
    run(QStringLiteral("INSERT INTO friend_versions(user_id, version) VALUES(?, 1)"
                       " ON CONFLICT(user_id) DO UPDATE SET version = version + 1"),
        {userId});
    return friendVersion(userId);
}

// A user whose friends never changed has no row and reads as 0. As the counter starts at 1,
// syncing after version 0 covers the whole list.
qint64 DevStore::friendVersion(const QString& userId) const {
    Rows q = run(QStringLiteral("SELECT version FROM friend_versions WHERE user_id = ?"), {userId});
    return q.next() ? q.value(0).toLongLong() : 0;
}

// A friendship is two rows, one for each side, sharing the friendship id, conversation id and
// creation time. The direct conversation's id is returned even when both rows were there already.
QString DevStore::addFriendship(const QString& a, const QString& b) {
    const QString conversationId = directConversation(a, b);
    // Without a conversation the rows would have nothing to point at, so nothing is written and
    // the caller gets an empty id.
    if (conversationId.isEmpty()) return {};
    const QString friendshipId = QUuid::createUuid().toString(QUuid::Id128);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Both rows and both version bumps belong together: a half-done change would leave one side a
    // friend of the other but not the reverse.
    const Transaction transaction(*this);
    for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
        // An existing direction is skipped before the bump, so adding the same friend again does
        // not raise that side's version or cause a needless sync.
        if (areFriends(x, y)) continue;
        // Each side's row takes its version from its own owner's counter. If a stands at 4 and b
        // has no counter yet, a's row gets 5 and b's row gets 1.
        const qint64 version = bumpFriendVersion(x);
        run(QStringLiteral("INSERT INTO friends(user_id, friend_id, friendship_id,"
                           " conversation_id, version, created_at) VALUES(?, ?, ?, ?, ?, ?)"),
            {x, y, friendshipId, conversationId, version, now});
    }
    return conversationId;
}

QString DevStore::removeFriendship(const QString& a, const QString& b) {
    // The conversation id has to be read before the delete, since the row that holds it is about
    // to go. If a has no row for b the result is empty, though both directions are still tried
    // below.
    Rows q = run(QStringLiteral("SELECT conversation_id FROM friends WHERE user_id = ? AND"
                                " friend_id = ?"),
                 {a, b});
    QString conversationId = q.next() ? q.value(0).toString() : QString();
    const Transaction transaction(*this);
    for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
        Rows gone =
            run(QStringLiteral("DELETE FROM friends WHERE user_id = ? AND friend_id = ?"), {x, y});
        // A removed row can no longer appear in a sync, so the raised version is the trace it
        // leaves. Nothing is raised when no row went, which makes a repeated removal harmless to
        // the counters.
        if (gone.numRowsAffected() > 0) bumpFriendVersion(x);
    }
    return conversationId;
}

// Looks at a's row alone. addFriendship uses this to test each direction separately, so it must
// not be widened to match either side.
bool DevStore::areFriends(const QString& a, const QString& b) const {
    Rows q =
        run(QStringLiteral("SELECT 1 FROM friends WHERE user_id = ? AND friend_id = ?"), {a, b});
    return q.next();
}

// Oldest friendship first; the friend id settles equal times so that the order stays the same
// between calls.
QJsonArray DevStore::friendList(const QString& userId) const {
    Rows q = run(kFriendColumns + QStringLiteral(" ORDER BY f.created_at, f.friend_id"), {userId});
    QJsonArray out;
    while (q.next()) out.append(devFriendRecord(q.rows.at(q.pos)));
    return out;
}

// Uses the same filter and order as friendList, so the ids line up with its records. friendSync
// sends them as the full set, and a changed filter in one place would make the two disagree.
QStringList DevStore::friendIds(const QString& userId) const {
    Rows q = run(QStringLiteral("SELECT f.friend_id FROM friends f JOIN users u ON u.id ="
                                " f.friend_id WHERE f.user_id = ? AND u.deleted = 0"
                                " ORDER BY f.created_at, f.friend_id"),
                 {userId});
    QStringList out;
    while (q.next()) out.append(q.value(0).toString());
    return out;
}

QJsonObject DevStore::friendSync(const QString& userId, qint64 afterVersion, int limit) const {
    // One row more than the limit is fetched to learn whether another page follows, without a
    // separate count. With a limit of 2 and three changed friends, two are sent, hasMore is true
    // and latestVersion is the second one's version, from which the next call continues.
    Rows q = run(kFriendColumns + QStringLiteral(" AND f.version > ? ORDER BY f.version LIMIT ?"),
                 {userId, afterVersion, limit + 1});
    QJsonArray friends;
    // Starts at the caller's version, so a page without records never moves the position
    // backwards.
    qint64 last = afterVersion;
    const bool hasMore = q.rows.size() > limit;
    for (int i = 0; i < std::min<qsizetype>(q.rows.size(), limit); ++i) {
        friends.append(devFriendRecord(q.rows.at(i)));
        last = q.rows.at(i).value(6).toLongLong();
    }
    // The last page reaches the user's version, which removals raise too.
    const qint64 latest = hasMore ? last : std::max(last, friendVersion(userId));
    // Removed friends are found through allFriendIds: what a reader holds but the list lacks is
    // gone. For example, with friends at versions 3 and 5 and a removal that raised the counter to
    // 6, a sync after 5 returns no records, the two ids and latestVersion 6.
    return QJsonObject{{"friends", friends},
                       {"allFriendIds", QJsonArray::fromStringList(friendIds(userId))},
                       {"latestVersion", latest},
                       {"hasMore", hasMore}};
}

QString DevStore::addFriendRequest(const QString& from, const QString& to, const QString& message) {
    // A second request while one waits renews it instead of adding another.
    Rows pending = run(QStringLiteral("SELECT id FROM friend_requests WHERE from_id = ? AND"
                                      " to_id = ? AND status = 0"),
                       {from, to});
    // Just a waiting request in the same direction counts. An answered one, or one from the other
    // user, does not stop a new row. The renewed request keeps its id, so ids handed out earlier
    // stay usable.
    if (pending.next()) {
        const QString id = pending.value(0).toString();
        run(QStringLiteral("UPDATE friend_requests SET message = ?, created_at = ? WHERE id = ?"),
            {message, QDateTime::currentMSecsSinceEpoch(), id});
        return id;
    }
    // The status is not named here, so the row takes the column's default.
    Rows q = run(QStringLiteral("INSERT INTO friend_requests(from_id, to_id, message,"
                                " created_at) VALUES(?, ?, ?, ?)"),
                 {from, to, message, QDateTime::currentMSecsSinceEpoch()});
    return q.lastInsertId().toString();
}

// Requests sent to the user that still have status 0, highest id first.
QJsonArray DevStore::friendRequests(const QString& userId) const {
    Rows q = run(kRequestColumns + QStringLiteral(" WHERE r.to_id = ? AND r.status = 0"
                                                  " ORDER BY r.id DESC"),
                 {userId});
    QJsonArray out;
    while (q.next()) out.append(devRequestRecord(q.rows.at(q.pos)));
    return out;
}

// The same list without the status filter, so answered requests come back too, told apart by their
// status field.
QJsonArray DevStore::allFriendRequests(const QString& userId) const {
    Rows q =
        run(kRequestColumns + QStringLiteral(" WHERE r.to_id = ? ORDER BY r.id DESC"), {userId});
    QJsonArray out;
    while (q.next()) out.append(devRequestRecord(q.rows.at(q.pos)));
    return out;
}

// The recipient is handed out through the pointer because the record itself names the sender only.
// The pointer may be null, and it is left untouched when no request is found.
std::optional<QJsonObject> DevStore::friendRequest(const QString& requestId,
                                                   QString* toUserId) const {
    Rows q = run(kRequestColumns + QStringLiteral(" WHERE r.id = ?"), {requestId});
    if (!q.next()) return std::nullopt;
    if (toUserId) *toUserId = q.value(8).toString();
    return devRequestRecord(q.rows.at(q.pos));
}

// The current status is not checked, so an answered request can be changed again. SQLite counts
// matched rows, so setting the status a request already has also returns true; false means there
// is no such request.
bool DevStore::setFriendRequestStatus(const QString& requestId, int status) {
    Rows q = run(QStringLiteral("UPDATE friend_requests SET status = ? WHERE id = ?"),
                 {status, requestId});
    return q.numRowsAffected() > 0;
}

// One request with status 3 in this direction is enough, whatever became of other requests between
// the two. The opposite direction is not looked at.
bool DevStore::rejectedPermanently(const QString& from, const QString& to) const {
    Rows q = run(QStringLiteral("SELECT 1 FROM friend_requests WHERE from_id = ? AND to_id = ?"
                                " AND status = 3"),
                 {from, to});
    return q.next();
}

QJsonArray DevStore::searchUsers(const QString& keyword, int limit) const {
    // instr() rather than LIKE: the keyword is matched as typed, "%" and "_" too.
    Rows q = run(QStringLiteral("SELECT id, username, display_name, avatar_url FROM users"
                                " WHERE deleted = 0 AND (instr(lower(username), lower(?)) > 0"
                                " OR instr(lower(display_name), lower(?)) > 0) ORDER BY id"
                                " LIMIT ?"),
                 {keyword, keyword, limit});
    QJsonArray out;
    while (q.next()) {
        out.append(QJsonObject{{"id", q.value(0).toString()},
                               {"username", q.value(1).toString()},
                               {"displayName", q.value(2).toString()},
                               {"avatarUrl", devAvatarValue(q.value(3))}});
    }
    return out;
}

void DevStore::setBlocked(const QString& userId, const QString& blockedId, bool blocked) {
    // Blocks have a direction: the row belongs to the user who blocks. A row that clashes with an
    // existing one is ignored, which leaves the earlier blocked_at in place, and unblocking
    // without a row does nothing.
    if (blocked)
        run(QStringLiteral("INSERT OR IGNORE INTO blocks(user_id, blocked_id, blocked_at)"
                           " VALUES(?, ?, ?)"),
            {userId, blockedId, QDateTime::currentMSecsSinceEpoch()});
    else
        run(QStringLiteral("DELETE FROM blocks WHERE user_id = ? AND blocked_id = ?"),
            {userId, blockedId});
}

// Returns the time of the block, or nullopt when this user has not blocked the other, so one call
// answers both whether and since when.
std::optional<qint64> DevStore::blockedAt(const QString& userId, const QString& blockedId) const {
    Rows q = run(QStringLiteral("SELECT blocked_at FROM blocks WHERE user_id = ? AND"
                                " blocked_id = ?"),
                 {userId, blockedId});
    if (!q.next()) return std::nullopt;
    return q.value(0).toLongLong();
}

DevStore::MomentsRelation DevStore::momentsRelation(const QString& userId,
                                                    const QString& targetId) const {
    Rows q = run(QStringLiteral("SELECT hide_my, hide_his FROM moments_relations WHERE"
                                " user_id = ? AND target_id = ?"),
                 {userId, targetId});
    // No stored row means a default-constructed relation, which callers can't tell from one that
    // was saved with the same values.
    if (!q.next()) return {};
    return MomentsRelation{q.value(0).toInt() != 0, q.value(1).toInt() != 0};
}

// Both flags are written together. To change one of them, read momentsRelation first and pass the
// other back, or it is overwritten.
void DevStore::setMomentsRelation(const QString& userId, const QString& targetId,
                                  const MomentsRelation& relation) {
    run(QStringLiteral("INSERT OR REPLACE INTO moments_relations(user_id, target_id, hide_my,"
                       " hide_his) VALUES(?, ?, ?, ?)"),
        {userId, targetId, relation.hideMyMoments ? 1 : 0, relation.hideHisMoments ? 1 : 0});
}

}  // namespace zelvora
