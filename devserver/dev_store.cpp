#include "dev_store.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace zelvora {

namespace {

constexpr int kPbkdf2Rounds = 4096;

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

QByteArray randomBytes(int n) {
    QByteArray out(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) out[i] = char(QRandomGenerator::system()->bounded(256));
    return out;
}

QByteArray hashPassword(const QString& password, const QByteArray& salt) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              kPbkdf2Rounds, 32);
}

bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Tokens are kept only as digests so a copy of the database signs nobody in.
QString tokenDigest(const QString& token) {
    return QString::fromLatin1(
        QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

const char* const kSchema[] = {
    "PRAGMA journal_mode=WAL",
    "PRAGMA synchronous=NORMAL",
    "CREATE TABLE IF NOT EXISTS users(id INTEGER PRIMARY KEY, username TEXT NOT NULL UNIQUE,"
    " display_name TEXT, avatar_url TEXT, salt BLOB, hash BLOB, deleted INTEGER DEFAULT 0,"
    " created_at INTEGER)",
    "CREATE TABLE IF NOT EXISTS tokens(digest TEXT PRIMARY KEY, user_id TEXT NOT NULL,"
    " device_id TEXT, created_at INTEGER)",
    "CREATE TABLE IF NOT EXISTS friends(user_id TEXT, friend_id TEXT, friendship_id TEXT,"
    " conversation_id TEXT, version INTEGER, created_at INTEGER, PRIMARY KEY(user_id, friend_id))",
    "CREATE TABLE IF NOT EXISTS friend_requests(id INTEGER PRIMARY KEY, from_id TEXT, to_id TEXT,"
    " message TEXT, status INTEGER DEFAULT 0, created_at INTEGER)",
    "CREATE TABLE IF NOT EXISTS conversations(id TEXT PRIMARY KEY, type INTEGER, name TEXT,"
    " avatar TEXT, owner_id TEXT, created_at INTEGER, last_seq INTEGER DEFAULT 0,"
    " last_message_time INTEGER DEFAULT 0, direct_key TEXT UNIQUE)",
    // Own deletions: gone from that user's history and sync only.
    "CREATE TABLE IF NOT EXISTS hidden_messages(user_id TEXT, message_id TEXT,"
    " PRIMARY KEY(user_id, message_id))",
    "CREATE TABLE IF NOT EXISTS members(conversation_id TEXT, user_id TEXT, role INTEGER DEFAULT 0,"
    " nickname TEXT, read_seq_id INTEGER DEFAULT 0, muted INTEGER DEFAULT 0,"
    " pinned INTEGER DEFAULT 0, peer_remark TEXT, joined_at INTEGER,"
    " PRIMARY KEY(conversation_id, user_id))",
    "CREATE INDEX IF NOT EXISTS members_by_user ON members(user_id)",
    "CREATE INDEX IF NOT EXISTS conversations_by_time ON conversations(last_message_time)",
    "CREATE TABLE IF NOT EXISTS messages(id INTEGER PRIMARY KEY, conversation_id TEXT NOT NULL,"
    " seq_id INTEGER NOT NULL, sender_id TEXT, content TEXT, content_type INTEGER,"
    " client_message_id TEXT, mentions TEXT, reply_to_id TEXT, created_at INTEGER,"
    " is_recalled INTEGER DEFAULT 0, UNIQUE(conversation_id, seq_id))",
    "CREATE UNIQUE INDEX IF NOT EXISTS messages_by_client_id ON messages(sender_id,"
    " client_message_id) WHERE client_message_id <> ''",
    "CREATE TABLE IF NOT EXISTS objects(key TEXT PRIMARY KEY, content_type TEXT, file TEXT,"
    " etag TEXT)",
    "CREATE TABLE IF NOT EXISTS pins(conversation_id TEXT, message_id TEXT, pinned_by TEXT,"
    " pinned_at INTEGER, PRIMARY KEY(conversation_id, message_id))",
    "CREATE TABLE IF NOT EXISTS moments_badges(user_id TEXT PRIMARY KEY, latest_timestamp"
    " INTEGER, unread_count INTEGER)",
    "CREATE TABLE IF NOT EXISTS uploads(upload_id TEXT PRIMARY KEY, key TEXT, user_id TEXT,"
    " content_type TEXT, part_count INTEGER, file_size INTEGER)",
    "CREATE TABLE IF NOT EXISTS stickers(id TEXT PRIMARY KEY, user_id TEXT, original_url TEXT,"
    " sort_order INTEGER, created_at INTEGER, UNIQUE(user_id, original_url))",
    // Each change of a user's friend list raises that user's version; the changed
    // friend's row is stamped with it, so the incremental sync pages by version.
    "CREATE TABLE IF NOT EXISTS friend_versions(user_id TEXT PRIMARY KEY, version INTEGER)",
    "CREATE INDEX IF NOT EXISTS friends_by_version ON friends(user_id, version)",
    "CREATE TABLE IF NOT EXISTS blocks(user_id TEXT, blocked_id TEXT, blocked_at INTEGER,"
    " PRIMARY KEY(user_id, blocked_id))",
    "CREATE TABLE IF NOT EXISTS moments_relations(user_id TEXT, target_id TEXT,"
    " hide_my INTEGER DEFAULT 0, hide_his INTEGER DEFAULT 0, PRIMARY KEY(user_id, target_id))",
    "CREATE TABLE IF NOT EXISTS group_join_requests(id TEXT PRIMARY KEY, conversation_id TEXT,"
    " user_id TEXT, message TEXT, status INTEGER DEFAULT 0, created_at INTEGER)",
    "CREATE TABLE IF NOT EXISTS member_activity(conversation_id TEXT, user_id TEXT, at INTEGER,"
    " PRIMARY KEY(conversation_id, user_id))",
    "CREATE TABLE IF NOT EXISTS group_invite_codes(code TEXT PRIMARY KEY, conversation_id TEXT,"
    " generator_id TEXT, expires_at INTEGER)",
    // Moments: posts (medias and location as JSON), their likes and comments, and
    // per user the range others may look back, the cover and the last badge clear.
    "CREATE TABLE IF NOT EXISTS moments(id TEXT PRIMARY KEY, user_id TEXT, content TEXT,"
    " medias TEXT, location TEXT, visibility TEXT, created_at INTEGER)",
    "CREATE INDEX IF NOT EXISTS moments_by_time ON moments(created_at)",
    "CREATE TABLE IF NOT EXISTS moment_likes(id TEXT PRIMARY KEY, moment_id TEXT, user_id TEXT,"
    " created_at INTEGER, UNIQUE(moment_id, user_id))",
    "CREATE TABLE IF NOT EXISTS moment_comments(id TEXT PRIMARY KEY, moment_id TEXT,"
    " user_id TEXT, reply_to TEXT, content TEXT, created_at INTEGER)",
    "CREATE TABLE IF NOT EXISTS moments_settings(user_id TEXT PRIMARY KEY, range TEXT,"
    " cover TEXT, cleared_at INTEGER DEFAULT 0)",
};

}  // namespace

DevStore::DevStore()
    : connectionName_(QStringLiteral("devserver-") +
                      QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

DevStore::~DevStore() {
    statements_.clear();
    db_ = QSqlDatabase();
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        if (db.isValid()) db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

bool DevStore::open(const QString& path) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    db.setDatabaseName(path.isEmpty() ? QStringLiteral(":memory:") : path);
    if (!path.isEmpty()) {
        objectDir_ = path + QStringLiteral(".objects");
        if (!QDir().mkpath(objectDir_)) {
            lastError_ = QStringLiteral("cannot create ") + objectDir_;
            return false;
        }
    }
    if (!db.open()) {
        lastError_ = db.lastError().text();
        return false;
    }
    db_ = db;
    for (const char* sql : kSchema) {
        QSqlQuery q(db);
        if (!q.exec(QString::fromLatin1(sql))) {
            lastError_ = q.lastError().text();
            return false;
        }
    }
    // Columns that databases of older servers lack. Objects without an entity tag get
    // one on first read.
    const struct {
        const char* table;
        const char* column;
        const char* declaration;
    } added[] = {
        {"objects", "etag", "TEXT"},
        {"uploads", "file_size", "INTEGER"},
        {"messages", "is_deleted", "INTEGER DEFAULT 0"},
        {"conversations", "mute_all", "INTEGER DEFAULT 0"},
        {"conversations", "block_links", "INTEGER DEFAULT 0"},
        {"conversations", "muted_members", "TEXT DEFAULT '[]'"},
        {"conversations", "add_friend_mode", "INTEGER DEFAULT 0"},
        {"conversations", "join_mode", "INTEGER DEFAULT 0"},
        {"conversations", "history_visible", "INTEGER DEFAULT 1"},
        {"conversations", "announcement", "TEXT DEFAULT ''"},
        {"members", "group_remark", "TEXT"},
        {"members", "saved_to_contacts", "INTEGER DEFAULT 0"},
        {"users", "gender", "INTEGER DEFAULT 0"},
        {"users", "bio", "TEXT DEFAULT ''"},
        {"users", "invite_code", "TEXT"},
    };
    for (const auto& a : added) {
        if (!addColumn(QString::fromLatin1(a.table), QString::fromLatin1(a.column),
                       QString::fromLatin1(a.declaration)))
            return false;
    }
    // Friend rows of servers from before the friend versions each get their own
    // version, so that the sync can page through them.
    Rows versioned = run(QStringLiteral("SELECT 1 FROM friend_versions LIMIT 1"));
    if (!versioned.next()) {
        const Transaction transaction(*this);
        Rows owners = run(QStringLiteral("SELECT DISTINCT user_id FROM friends"));
        for (const QVariantList& owner : owners.rows) {
            Rows rows = run(QStringLiteral("SELECT friend_id FROM friends WHERE user_id = ?"
                                           " ORDER BY created_at, friend_id"),
                            {owner.value(0)});
            for (const QVariantList& row : rows.rows)
                run(QStringLiteral("UPDATE friends SET version = ? WHERE user_id = ? AND"
                                   " friend_id = ?"),
                    {bumpFriendVersion(owner.value(0).toString()), owner.value(0), row.value(0)});
        }
    }
    Rows latest = run(
        QStringLiteral("SELECT MAX((SELECT COALESCE(MAX(last_message_time), 0) FROM conversations),"
                       " (SELECT COALESCE(MAX(created_at), 0) FROM conversations),"
                       " (SELECT COALESCE(MAX(created_at), 0) FROM messages))"));
    lastStamp_ = latest.next() ? latest.value(0).toLongLong() : 0;
    return true;
}

DevStore::Transaction::Transaction(DevStore& store) : store_(store) {
    if (store_.transactionDepth_++ == 0) store_.db_.transaction();
}

DevStore::Transaction::~Transaction() {
    if (--store_.transactionDepth_ == 0) store_.db_.commit();
}

qint64 DevStore::stamp() {
    lastStamp_ = std::max(nowMs(), lastStamp_ + 1);
    return lastStamp_;
}

bool DevStore::addColumn(const QString& table, const QString& column, const QString& declaration) {
    QSqlQuery columns(db_);
    columns.prepare(QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE name = ?"));
    columns.addBindValue(table);
    columns.addBindValue(column);
    if (!columns.exec()) {
        lastError_ = columns.lastError().text();
        return false;
    }
    if (columns.next()) return true;
    QSqlQuery alter(db_);
    if (!alter.exec(QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD COLUMN ") +
                    column + ' ' + declaration)) {
        lastError_ = alter.lastError().text();
        return false;
    }
    return true;
}

bool DevStore::exec(QSqlQuery& q) const {
    if (q.exec()) return true;
    lastError_ = q.lastError().text();
    qWarning("[DevServer] SQL error: %s", qPrintable(lastError_));
    return false;
}

// Statements are prepared once per text; every result is read whole and the
// statement reset at once, so nothing stays open between calls.
DevStore::Rows DevStore::run(const QString& sql, const QVariantList& binds) const {
    Rows out;
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        QSqlQuery q(db_);
        if (!q.prepare(sql)) {
            lastError_ = q.lastError().text();
            qWarning("[DevServer] SQL error: %s", qPrintable(lastError_));
            return out;
        }
        it = statements_.insert(sql, q);
    }
    QSqlQuery& q = *it;
    for (int i = 0; i < binds.size(); ++i) q.bindValue(i, binds[i]);
    if (!exec(q)) return out;
    if (q.isSelect()) {
        const int columns = q.record().count();
        while (q.next()) {
            QVariantList row;
            row.reserve(columns);
            for (int c = 0; c < columns; ++c) row.append(q.value(c));
            out.rows.append(std::move(row));
        }
    }
    out.affected = q.numRowsAffected();
    out.insertId = q.lastInsertId();
    q.finish();
    return out;
}

// ---- users -----------------------------------------------------------------

QString DevStore::createUser(const QString& username, const QString& password,
                             const QString& displayName, const QString& avatarUrl) {
    if (!userIdByName(username).isEmpty()) return {};
    const QByteArray salt = password.isEmpty() ? QByteArray() : randomBytes(16);
    const QByteArray hash = password.isEmpty() ? QByteArray() : hashPassword(password, salt);
    Rows q = run(
        QStringLiteral("INSERT INTO users(id, username, display_name, avatar_url, salt, hash,"
                       " created_at) VALUES((SELECT COALESCE(MAX(id), 10000) + 1 FROM users),"
                       " ?, ?, ?, ?, ?, ?)"),
        {username, displayName.isEmpty() ? username : displayName, avatarUrl, salt, hash, nowMs()});
    return q.numRowsAffected() == 1 ? q.lastInsertId().toString() : QString();
}

QString DevStore::userIdByName(const QString& username) const {
    Rows q =
        run(QStringLiteral("SELECT id FROM users WHERE username = ? AND deleted = 0"), {username});
    return q.next() ? q.value(0).toString() : QString();
}

QString DevStore::checkLogin(const QString& username, const QString& password) const {
    const QString id = userIdByName(username);
    return !id.isEmpty() && checkPassword(id, password) ? id : QString();
}

bool DevStore::checkPassword(const QString& userId, const QString& password) const {
    Rows q =
        run(QStringLiteral("SELECT salt, hash FROM users WHERE id = ? AND deleted = 0"), {userId});
    if (!q.next() || q.value(1).toByteArray().isEmpty()) return false;
    return sameBytes(hashPassword(password, q.value(0).toByteArray()), q.value(1).toByteArray());
}

QJsonObject DevStore::user(const QString& userId) const {
    Rows q = run(QStringLiteral("SELECT id, username, display_name, avatar_url, created_at,"
                                " gender, bio, invite_code FROM users WHERE id = ? AND deleted = 0"),
                 {userId});
    if (!q.next()) return {};
    const QString id = q.value(0).toString();
    const QString inviteCode = q.value(7).toString();
    const QString cover = momentsCover(id);
    return QJsonObject{{"id", id},
                       {"userId", id},
                       {"username", q.value(1).toString()},
                       {"displayName", q.value(2).toString()},
                       {"avatarUrl", q.value(3).toString()},
                       {"createdAt", q.value(4).toLongLong()},
                       {"gender", q.value(5).toInt()},
                       {"bio", q.value(6).toString()},
                       {"myInviteCode", inviteCode.isEmpty() ? QStringLiteral("ZV") + id : inviteCode},
                       {"momentsVisibility", momentsRange(id)},
                       {"momentsBgUrl", cover.isEmpty() ? QJsonValue(QJsonValue::Null) : cover}};
}

void DevStore::deleteUser(const QString& userId) {
    // The name is freed for a new registration; the id stays for old messages.
    run(QStringLiteral("UPDATE users SET deleted = 1, username = username || '#deleted-' || id"
                       " WHERE id = ?"),
        {userId});
    revokeTokens(userId);
    // The former friends' lists changed: their sync must see the removal.
    const QStringList former = friendIds(userId);
    run(QStringLiteral("DELETE FROM friends WHERE user_id = ? OR friend_id = ?"), {userId, userId});
    for (const QString& id : former) bumpFriendVersion(id);
}

QString DevStore::issueToken(const QString& userId, const QString& deviceId) {
    const QString token = QString::fromLatin1(randomBytes(32).toHex());
    run(QStringLiteral("INSERT INTO tokens(digest, user_id, device_id, created_at)"
                       " VALUES(?, ?, ?, ?)"),
        {tokenDigest(token), userId, deviceId, nowMs()});
    return token;
}

QString DevStore::userForToken(const QString& token) const {
    if (token.isEmpty()) return {};
    Rows q = run(QStringLiteral("SELECT t.user_id FROM tokens t JOIN users u ON u.id ="
                                " t.user_id WHERE t.digest = ? AND u.deleted = 0"),
                 {tokenDigest(token)});
    return q.next() ? q.value(0).toString() : QString();
}

void DevStore::revokeTokens(const QString& userId) {
    run(QStringLiteral("DELETE FROM tokens WHERE user_id = ?"), {userId});
}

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
    return QJsonObject{
        {"userId", row.value(0).toString()},         {"username", row.value(1).toString()},
        {"displayName", row.value(2).toString()},    {"avatarUrl", devAvatarValue(row.value(3))},
        {"conversationId", row.value(4).toString()}, {"id", row.value(5).toString()},
        {"version", row.value(6).toLongLong()},      {"createdAt", row.value(7).toLongLong()}};
}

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

const QString kRequestColumns = QStringLiteral(
    "SELECT r.id, r.from_id, u.username, u.display_name, u.avatar_url, r.message, r.status,"
    " r.created_at, r.to_id FROM friend_requests r JOIN users u ON u.id = r.from_id");

}  // namespace

qint64 DevStore::bumpFriendVersion(const QString& userId) {
    run(QStringLiteral("INSERT INTO friend_versions(user_id, version) VALUES(?, 1)"
                       " ON CONFLICT(user_id) DO UPDATE SET version = version + 1"),
        {userId});
    return friendVersion(userId);
}

qint64 DevStore::friendVersion(const QString& userId) const {
    Rows q = run(QStringLiteral("SELECT version FROM friend_versions WHERE user_id = ?"), {userId});
    return q.next() ? q.value(0).toLongLong() : 0;
}

QString DevStore::addFriendship(const QString& a, const QString& b) {
    const QString conversationId = directConversation(a, b);
    if (conversationId.isEmpty()) return {};
    const QString friendshipId = QUuid::createUuid().toString(QUuid::Id128);
    const qint64 now = nowMs();
    const Transaction transaction(*this);
    for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
        if (areFriends(x, y)) continue;
        const qint64 version = bumpFriendVersion(x);
        run(QStringLiteral("INSERT INTO friends(user_id, friend_id, friendship_id,"
                           " conversation_id, version, created_at) VALUES(?, ?, ?, ?, ?, ?)"),
            {x, y, friendshipId, conversationId, version, now});
    }
    return conversationId;
}

QString DevStore::removeFriendship(const QString& a, const QString& b) {
    Rows q = run(QStringLiteral("SELECT conversation_id FROM friends WHERE user_id = ? AND"
                                " friend_id = ?"),
                 {a, b});
    QString conversationId = q.next() ? q.value(0).toString() : QString();
    const Transaction transaction(*this);
    for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
        Rows gone =
            run(QStringLiteral("DELETE FROM friends WHERE user_id = ? AND friend_id = ?"), {x, y});
        if (gone.numRowsAffected() > 0) bumpFriendVersion(x);
    }
    return conversationId;
}

bool DevStore::areFriends(const QString& a, const QString& b) const {
    Rows q =
        run(QStringLiteral("SELECT 1 FROM friends WHERE user_id = ? AND friend_id = ?"), {a, b});
    return q.next();
}

QJsonArray DevStore::friendList(const QString& userId) const {
    Rows q = run(kFriendColumns + QStringLiteral(" ORDER BY f.created_at, f.friend_id"), {userId});
    QJsonArray out;
    while (q.next()) out.append(devFriendRecord(q.rows.at(q.pos)));
    return out;
}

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
    Rows q = run(kFriendColumns + QStringLiteral(" AND f.version > ? ORDER BY f.version LIMIT ?"),
                 {userId, afterVersion, limit + 1});
    QJsonArray friends;
    qint64 last = afterVersion;
    const bool hasMore = q.rows.size() > limit;
    for (int i = 0; i < std::min<qsizetype>(q.rows.size(), limit); ++i) {
        friends.append(devFriendRecord(q.rows.at(i)));
        last = q.rows.at(i).value(6).toLongLong();
    }
    // The last page reaches the user's version, which removals raise too.
    const qint64 latest = hasMore ? last : std::max(last, friendVersion(userId));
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
    if (pending.next()) {
        const QString id = pending.value(0).toString();
        run(QStringLiteral("UPDATE friend_requests SET message = ?, created_at = ? WHERE id = ?"),
            {message, nowMs(), id});
        return id;
    }
    Rows q = run(QStringLiteral("INSERT INTO friend_requests(from_id, to_id, message,"
                                " created_at) VALUES(?, ?, ?, ?)"),
                 {from, to, message, nowMs()});
    return q.lastInsertId().toString();
}

QJsonArray DevStore::friendRequests(const QString& userId) const {
    Rows q = run(kRequestColumns + QStringLiteral(" WHERE r.to_id = ? AND r.status = 0"
                                                  " ORDER BY r.id DESC"),
                 {userId});
    QJsonArray out;
    while (q.next()) out.append(devRequestRecord(q.rows.at(q.pos)));
    return out;
}

QJsonArray DevStore::allFriendRequests(const QString& userId) const {
    Rows q =
        run(kRequestColumns + QStringLiteral(" WHERE r.to_id = ? ORDER BY r.id DESC"), {userId});
    QJsonArray out;
    while (q.next()) out.append(devRequestRecord(q.rows.at(q.pos)));
    return out;
}

std::optional<QJsonObject> DevStore::friendRequest(const QString& requestId,
                                                   QString* toUserId) const {
    Rows q = run(kRequestColumns + QStringLiteral(" WHERE r.id = ?"), {requestId});
    if (!q.next()) return std::nullopt;
    if (toUserId) *toUserId = q.value(8).toString();
    return devRequestRecord(q.rows.at(q.pos));
}

bool DevStore::setFriendRequestStatus(const QString& requestId, int status) {
    Rows q = run(QStringLiteral("UPDATE friend_requests SET status = ? WHERE id = ?"),
                 {status, requestId});
    return q.numRowsAffected() > 0;
}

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
    if (blocked)
        run(QStringLiteral("INSERT OR IGNORE INTO blocks(user_id, blocked_id, blocked_at)"
                           " VALUES(?, ?, ?)"),
            {userId, blockedId, nowMs()});
    else
        run(QStringLiteral("DELETE FROM blocks WHERE user_id = ? AND blocked_id = ?"),
            {userId, blockedId});
}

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
    if (!q.next()) return {};
    return MomentsRelation{q.value(0).toInt() != 0, q.value(1).toInt() != 0};
}

void DevStore::setMomentsRelation(const QString& userId, const QString& targetId,
                                  const MomentsRelation& relation) {
    run(QStringLiteral("INSERT OR REPLACE INTO moments_relations(user_id, target_id, hide_my,"
                       " hide_his) VALUES(?, ?, ?, ?)"),
        {userId, targetId, relation.hideMyMoments ? 1 : 0, relation.hideHisMoments ? 1 : 0});
}

// ---- conversations -------------------------------------------------------------

namespace {
// Server deletions for everyone; own deletions for the user the list is for.
const QString kVisibleTo = QStringLiteral(
    " AND m.is_deleted = 0 AND NOT EXISTS(SELECT 1 FROM hidden_messages h WHERE h.user_id = ?"
    " AND h.message_id = m.id)");
}  // namespace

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
        sql += QStringLiteral(" AND c.last_message_time > ?");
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

// ---- messages -------------------------------------------------------------------

namespace {
const QString kMessageColumns = QStringLiteral(
    "SELECT m.id, m.conversation_id, m.seq_id, m.sender_id, m.content, m.content_type,"
    " m.client_message_id, m.mentions, m.reply_to_id, m.created_at, m.is_recalled,"
    " u.display_name, u.avatar_url, c.type, c.name, c.avatar, mb.role FROM messages m"
    " JOIN conversations c ON c.id = m.conversation_id LEFT JOIN users u ON u.id = m.sender_id"
    " LEFT JOIN members mb ON mb.conversation_id = m.conversation_id AND mb.user_id ="
    " m.sender_id ");
}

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
    const QString clientId = q.value(6).toString();
    if (!clientId.isEmpty()) m.insert("clientMessageId", clientId);
    if (convType == 1) {
        m.insert("groupName", q.value(14).toString());
        m.insert("groupAvatar", q.value(15).toString());
    } else {
        const QJsonObject receiver =
            user(peerOf(m.value("conversationId").toString(), m.value("senderId").toString()));
        m.insert("receiverId", receiver.value("id"));
        m.insert("receiverName", receiver.value("displayName"));
        m.insert("receiverAvatar", receiver.value("avatarUrl"));
    }
    const QString replyId = q.value(8).toString();
    if (!replyId.isEmpty()) {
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

std::optional<QJsonObject> DevStore::messageByClientId(const QString& senderId,
                                                       const QString& clientMessageId) const {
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
    const qint64 now = createdAt > 0 ? createdAt : stamp();
    const Transaction transaction(*this);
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
    return messageById(ins.lastInsertId().toString()).value_or(QJsonObject());
}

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
    QJsonArray out;
    while (q.next()) out.prepend(messageFromQuery(q));
    return out;
}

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

bool DevStore::recallMessage(const QString& messageId) {
    return run(QStringLiteral("UPDATE messages SET is_recalled = 1 WHERE id = ? AND"
                              " is_deleted = 0"),
               {messageId})
               .numRowsAffected() > 0;
}

bool DevStore::deleteMessage(const QString& messageId) {
    run(QStringLiteral("DELETE FROM pins WHERE message_id = ?"), {messageId});
    return run(QStringLiteral("UPDATE messages SET is_deleted = 1 WHERE id = ? AND"
                              " is_deleted = 0"),
               {messageId})
               .numRowsAffected() > 0;
}

void DevStore::hideMessage(const QString& userId, const QString& messageId) {
    run(QStringLiteral("INSERT OR IGNORE INTO hidden_messages(user_id, message_id) VALUES(?, ?)"),
        {userId, messageId});
}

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
    const Rows r =
        pinned ? run(QStringLiteral("INSERT OR IGNORE INTO pins(conversation_id,"
                                    " message_id, pinned_by, pinned_at) VALUES(?, ?, ?, ?)"),
                     {conversationId, messageId, userId, nowMs()})
               : run(QStringLiteral("DELETE FROM pins WHERE conversation_id = ? AND"
                                    " message_id = ?"),
                     {conversationId, messageId});
    return r.numRowsAffected() > 0;
}

QJsonArray DevStore::pinnedMessages(const QString& conversationId) const {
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

QJsonArray DevStore::memberList(const QString& conversationId) const {
    const QJsonArray muted = groupSettings(conversationId).value("mutedMembers").toArray();
    Rows q =
        run(QStringLiteral("SELECT m.user_id, u.display_name, u.avatar_url, m.nickname, m.role,"
                           " m.joined_at FROM members m LEFT JOIN users u ON u.id = m.user_id"
                           " WHERE m.conversation_id = ? ORDER BY m.role DESC, m.joined_at,"
                           " m.user_id"),
            {conversationId});
    QJsonArray out;
    while (q.next()) {
        QJsonObject member{{"userId", q.value(0).toString()},
                           {"displayName", q.value(1).toString()},
                           {"avatarUrl", q.value(2).toString()},
                           {"role", q.value(4).toInt()},
                           {"isMuted", muted.contains(q.value(0).toString())},
                           {"lastActiveAt", memberLastActive(conversationId, q.value(0).toString(),
                                                             q.value(5).toLongLong())}};
        // No nickname set: the key is left out, so readers fall back to the name.
        if (!q.value(3).isNull()) member.insert("myNickname", q.value(3).toString());
        out.append(member);
    }
    return out;
}

// ---- group state ---------------------------------------------------------------------

namespace {
// Wire key, column, kind: 'b' bool stored 0/1, 'i' int, 'l' list of user ids as JSON text.
struct SettingColumn {
    const char* key;
    const char* column;
    char kind;
};
const SettingColumn kSettings[] = {
    {"muteAll", "mute_all", 'b'},           {"blockLinks", "block_links", 'b'},
    {"mutedMembers", "muted_members", 'l'}, {"addFriendMode", "add_friend_mode", 'i'},
    {"joinMode", "join_mode", 'i'},         {"historyVisible", "history_visible", 'b'},
};

bool isWholeNumber(const QJsonValue& v) {
    return v.isDouble() && v.toDouble() == double(v.toInteger());
}
}  // namespace

QJsonObject DevStore::groupSettings(const QString& conversationId) const {
    Rows q = run(QStringLiteral("SELECT mute_all, block_links, muted_members, add_friend_mode,"
                                " join_mode, history_visible, announcement FROM conversations"
                                " WHERE id = ? AND type = 1"),
                 {conversationId});
    if (!q.next()) return {};
    return QJsonObject{
        {"muteAll", q.value(0).toInt() != 0},
        {"blockLinks", q.value(1).toInt() != 0},
        {"mutedMembers", QJsonDocument::fromJson(q.value(2).toByteArray()).array()},
        {"addFriendMode", q.value(3).toInt()},
        {"joinMode", q.value(4).toInt()},
        {"historyVisible", q.value(5).toInt() != 0},
        {"announcement", q.value(6).toString()},
    };
}

std::optional<QJsonObject> DevStore::setGroupSettings(const QString& conversationId,
                                                      const QJsonObject& settings) {
    const QJsonObject current = groupSettings(conversationId);
    if (current.isEmpty()) return std::nullopt;
    // Every key is checked before anything is written.
    QList<QPair<const SettingColumn*, QJsonValue>> writes;
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        const SettingColumn* column = nullptr;
        for (const SettingColumn& c : kSettings)
            if (it.key() == QLatin1String(c.key)) column = &c;
        if (!column) return std::nullopt;
        const QJsonValue v = *it;
        const bool fits = column->kind == 'b'   ? v.isBool()
                          : column->kind == 'i' ? isWholeNumber(v)
                                                : v.isArray();
        if (!fits) return std::nullopt;
        if (column->kind == 'l') {
            for (const QJsonValue& id : v.toArray())
                if (!id.isString()) return std::nullopt;
        }
        if (current.value(it.key()) != v) writes.append({column, v});
    }
    QJsonObject changed;
    for (const auto& [column, v] : writes) {
        const QVariant stored =
            column->kind == 'b'   ? QVariant(v.toBool() ? 1 : 0)
            : column->kind == 'i' ? QVariant(v.toInteger())
                                  : QVariant(QString::fromUtf8(
                                        QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)));
        run(QStringLiteral("UPDATE conversations SET ") + QLatin1String(column->column) +
                QStringLiteral(" = ? WHERE id = ?"),
            {stored, conversationId});
        changed.insert(QLatin1String(column->key), v);
    }
    return changed;
}

bool DevStore::setGroupAnnouncement(const QString& conversationId, const QString& text) {
    return run(QStringLiteral("UPDATE conversations SET announcement = ? WHERE id = ? AND"
                              " type = 1"),
               {text, conversationId})
               .numRowsAffected() > 0;
}

bool DevStore::setMemberRole(const QString& conversationId, const QString& userId, int role) {
    if (role < 0 || role > 2 || conversationType(conversationId) != 1 ||
        !isMember(conversationId, userId))
        return false;
    Rows owner =
        run(QStringLiteral("SELECT owner_id FROM conversations WHERE id = ?"), {conversationId});
    const QString ownerId = owner.next() ? owner.value(0).toString() : QString();
    if (userId == ownerId) return role == 2;  // a group keeps its owner until handed over
    const Transaction transaction(*this);
    if (role == 2) {
        // Handing the group over: the previous owner becomes an ordinary member.
        run(QStringLiteral("UPDATE members SET role = 0 WHERE conversation_id = ? AND"
                           " user_id = ?"),
            {conversationId, ownerId});
        run(QStringLiteral("UPDATE conversations SET owner_id = ? WHERE id = ?"),
            {userId, conversationId});
    }
    run(QStringLiteral("UPDATE members SET role = ? WHERE conversation_id = ? AND user_id = ?"),
        {role, conversationId, userId});
    return true;
}

QJsonArray DevStore::adminIds(const QString& conversationId) const {
    Rows q = run(QStringLiteral("SELECT user_id FROM members WHERE conversation_id = ? AND"
                                " role = 1 ORDER BY joined_at, user_id"),
                 {conversationId});
    QJsonArray out;
    while (q.next()) out.append(q.value(0).toString());
    return out;
}

// ---- moments badge -------------------------------------------------------------------

void DevStore::setMomentsBadge(const QString& userId, const MomentsBadge& badge) {
    run(QStringLiteral("INSERT OR REPLACE INTO moments_badges(user_id, latest_timestamp,"
                       " unread_count) VALUES(?, ?, ?)"),
        {userId, badge.latestTimestamp, badge.unreadCount});
}

bool DevStore::hasMomentsBadge(const QString& userId) const {
    Rows q = run(QStringLiteral("SELECT 1 FROM moments_badges WHERE user_id = ?"), {userId});
    return q.next();
}

DevStore::MomentsBadge DevStore::momentsBadge(const QString& userId) const {
    Rows q = run(QStringLiteral("SELECT latest_timestamp, unread_count FROM moments_badges"
                                " WHERE user_id = ?"),
                 {userId});
    if (!q.next()) return {};
    return {q.value(0).toLongLong(), q.value(1).toLongLong()};
}

// ---- objects ------------------------------------------------------------------------

// Object bytes stay out of SQLite (large blobs there cost several copies): in memory
// for an in-memory store, else one file per object beside the database.
QString DevStore::objectFile(const QString& key) const {
    return objectDir_ + '/' +
           QString::fromLatin1(
               QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QByteArray entityTag(const QByteArray& data) {
    return '"' + QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex() + '"';
}

bool DevStore::putObject(const QString& key, const QByteArray& contentType, const QByteArray& data,
                         QByteArray* etag) {
    const QByteArray tag = entityTag(data);
    if (etag) *etag = tag;
    if (objectDir_.isEmpty()) {
        memoryObjects_.insert(key, {contentType, data, tag});
        return true;
    }
    QSaveFile file(objectFile(key));
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        lastError_ = QStringLiteral("cannot write an object file");
        return false;
    }
    run(QStringLiteral("INSERT OR REPLACE INTO objects(key, content_type, file, etag)"
                       " VALUES(?, ?, ?, ?)"),
        {key, QString::fromLatin1(contentType), objectFile(key), QString::fromLatin1(tag)});
    return true;
}

std::optional<QByteArray> DevStore::object(const QString& key, QByteArray* contentType,
                                           QByteArray* etag) const {
    if (objectDir_.isEmpty()) {
        const auto it = memoryObjects_.constFind(key);
        if (it == memoryObjects_.cend()) return std::nullopt;
        if (contentType) *contentType = it->contentType;
        if (etag) *etag = it->etag;
        return it->data;
    }
    Rows q = run(QStringLiteral("SELECT content_type, etag FROM objects WHERE key = ?"), {key});
    if (!q.next()) return std::nullopt;
    QFile file(objectFile(key));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    if (contentType) *contentType = q.value(0).toString().toLatin1();
    QByteArray data = file.readAll();
    if (etag) {
        *etag = q.value(1).toString().toLatin1();
        if (etag->isEmpty()) {
            *etag = entityTag(data);
            run(QStringLiteral("UPDATE objects SET etag = ? WHERE key = ?"),
                {QString::fromLatin1(*etag), key});
        }
    }
    return data;
}

std::optional<qint64> DevStore::objectSize(const QString& key, QByteArray* etag) const {
    if (objectDir_.isEmpty()) {
        const auto it = memoryObjects_.constFind(key);
        if (it == memoryObjects_.cend()) return std::nullopt;
        if (etag) *etag = it->etag;
        return it->data.size();
    }
    Rows q = run(QStringLiteral("SELECT etag FROM objects WHERE key = ?"), {key});
    if (!q.next()) return std::nullopt;
    const QFileInfo info(objectFile(key));
    if (!info.exists()) return std::nullopt;
    if (etag) {
        *etag = q.value(0).toString().toLatin1();
        if (etag->isEmpty()) object(key, nullptr, etag);  // an older row: tagged on first read
    }
    return info.size();
}

bool DevStore::putObjectFromParts(const QString& key, const QByteArray& contentType,
                                  const QStringList& partKeys) {
    if (objectDir_.isEmpty()) {
        qsizetype total = 0;
        for (const QString& part : partKeys) total += memoryObjects_.value(part).data.size();
        QByteArray whole;
        whole.reserve(total);
        for (const QString& part : partKeys) whole.append(memoryObjects_.value(part).data);
        return putObject(key, contentType, whole);
    }
    QSaveFile out(objectFile(key));
    if (!out.open(QIODevice::WriteOnly)) {
        lastError_ = QStringLiteral("cannot write an object file");
        return false;
    }
    QCryptographicHash md5(QCryptographicHash::Md5);
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    for (const QString& part : partKeys) {
        QFile in(objectFile(part));
        if (!in.open(QIODevice::ReadOnly)) {
            lastError_ = QStringLiteral("cannot read an object file");
            return false;  // QSaveFile discards what was written
        }
        for (qint64 n; (n = in.read(buffer.data(), buffer.size())) > 0;) {
            md5.addData(QByteArrayView(buffer.constData(), n));
            if (out.write(buffer.constData(), n) != n) {
                lastError_ = QStringLiteral("cannot write an object file");
                return false;
            }
        }
    }
    if (!out.commit()) {
        lastError_ = QStringLiteral("cannot write an object file");
        return false;
    }
    const QByteArray tag = '"' + md5.result().toHex() + '"';
    run(QStringLiteral("INSERT OR REPLACE INTO objects(key, content_type, file, etag)"
                       " VALUES(?, ?, ?, ?)"),
        {key, QString::fromLatin1(contentType), objectFile(key), QString::fromLatin1(tag)});
    return true;
}

void DevStore::removeObject(const QString& key) {
    if (objectDir_.isEmpty()) {
        memoryObjects_.remove(key);
        return;
    }
    run(QStringLiteral("DELETE FROM objects WHERE key = ?"), {key});
    QFile::remove(objectFile(key));
}

void DevStore::createUpload(const QString& uploadId, const Upload& upload) {
    run(QStringLiteral("INSERT INTO uploads(upload_id, key, user_id, content_type, part_count,"
                       " file_size) VALUES(?, ?, ?, ?, ?, ?)"),
        {uploadId, upload.key, upload.userId, upload.contentType, upload.partCount,
         upload.fileSize});
}

std::optional<DevStore::Upload> DevStore::upload(const QString& uploadId) const {
    Rows q = run(QStringLiteral("SELECT key, user_id, content_type, part_count, file_size FROM"
                                " uploads WHERE upload_id = ?"),
                 {uploadId});
    if (!q.next()) return std::nullopt;
    Upload u;
    u.key = q.value(0).toString();
    u.userId = q.value(1).toString();
    u.contentType = q.value(2).toString();
    u.partCount = q.value(3).toInt();
    u.fileSize = q.value(4).isNull() ? -1 : q.value(4).toLongLong();
    return u;
}

void DevStore::removeUpload(const QString& uploadId) {
    const std::optional<Upload> u = upload(uploadId);
    if (!u) return;
    run(QStringLiteral("DELETE FROM uploads WHERE upload_id = ?"), {uploadId});
    for (int i = 1; i <= u->partCount; ++i)
        removeObject(QStringLiteral("parts/") + uploadId + '/' + QString::number(i));
}

}  // namespace zelvora
