/*
 * Keeps the server's accounts, chats and other records in one SQLite database, which open()
 * creates or brings up to date. open() must succeed before the other methods are used, since it
 * sets db_. The user and token methods hand their SQL to run(), which reuses prepared statements
 * and returns complete Rows, noting failures in lastError_. Passwords and tokens pass through the
 * helpers in the unnamed namespace first, so the tables hold salts, hashes and digests. Writes
 * that belong together can share a Transaction, and stamp() gives out strictly rising times.
 */
#include "dev_store.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace zelvora {

namespace {

// Not stored with the hashes, and neither are the digest and the 32-byte length in hashPassword.
// Change one of them and the password hashes already in users stop matching.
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

// Collects the differing bits of all positions instead of stopping at the first mismatch, so the
// time taken does not tell how many leading bytes agree. For example 0x41 against 0x43 leaves 0x02
// in diff, and no later pair can clear that bit.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Tokens are kept only as digests so a copy of the database signs nobody in.
QString tokenDigest(const QString& token) {
    // Unsalted, unlike the passwords: the same token must give the same 64 hex characters each
    // time, because userForToken finds the row by its digest.
    return QString::fromLatin1(
        QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// open() runs these in order on each start, so they must also succeed on a database that has the
// tables. IF NOT EXISTS leaves an existing table as it is: a column added here reaches old
// databases only through the list in open(), and an index on it would run too early here.
// messages_by_client_id lets a sender use a client id once, while empty or NULL ids are outside
// the index and may repeat.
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
    // Wallet: amounts in hundredths; the payment password as salt and PBKDF2 hash
    // with the wrong attempts of the current window; the ledger newest last; red
    // packets with the shares still to claim (a JSON list) and their claims.
    "CREATE TABLE IF NOT EXISTS wallet_accounts(user_id TEXT PRIMARY KEY,"
    " balance INTEGER DEFAULT 0, frozen INTEGER DEFAULT 0, salt BLOB, hash BLOB,"
    " failed_attempts INTEGER DEFAULT 0, failures_since INTEGER DEFAULT 0,"
    " locked_until INTEGER DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS wallet_ledger(seq INTEGER PRIMARY KEY, user_id TEXT,"
    " income INTEGER, record TEXT)",
    "CREATE INDEX IF NOT EXISTS wallet_ledger_by_user ON wallet_ledger(user_id, seq)",
    "CREATE TABLE IF NOT EXISTS red_packets(id TEXT PRIMARY KEY, sender_id TEXT,"
    " sender_name TEXT, conversation_id TEXT, type INTEGER, count INTEGER, total INTEGER,"
    " greeting TEXT, target_user_id TEXT, target_user_name TEXT, shares TEXT,"
    " created_at INTEGER, expired INTEGER DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS red_packet_claims(seq INTEGER PRIMARY KEY, packet_id TEXT,"
    " user_id TEXT, user_name TEXT, amount INTEGER, claimed_at INTEGER,"
    " UNIQUE(packet_id, user_id))",
};

}  // namespace

// Qt keeps connections in a process-wide table by name. With a shared name, a second store's
// addDatabase would replace the first one's connection.
DevStore::DevStore()
    : connectionName_(QStringLiteral("devserver-") +
                      QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

// No query or QSqlDatabase copy may be left when removeDatabase runs, or Qt warns that the
// connection is still in use and its queries stop working. Hence the order: cached statements, the
// member, then the local copy.
DevStore::~DevStore() {
    statements_.clear();
    db_ = QSqlDatabase();
    {
        // The inner braces end this copy before removeDatabase. Passing false looks the connection
        // up without opening it; the result is invalid if open() was never called.
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        if (db.isValid()) db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

// An empty path gives a database in memory that is gone with the connection, and sets no object
// directory. A path "dev.db" gets the directory "dev.db.objects" beside it.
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
        // Not sent through run(), which would cache these one-time statements and show a failure
        // only as an empty result.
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
        // When the name or avatar last changed: a list asked for "after" a time
        // carries the groups renamed since, not only those with newer messages.
        {"conversations", "info_updated_at", "INTEGER DEFAULT 0"},
        {"members", "group_remark", "TEXT"},
        {"members", "saved_to_contacts", "INTEGER DEFAULT 0"},
        {"users", "gender", "INTEGER DEFAULT 0"},
        {"users", "bio", "TEXT DEFAULT ''"},
        {"users", "invite_code", "TEXT"},
    };
    // Columns such as is_deleted are named only in this list, so a new database gets them here
    // too. Existing rows take the declared DEFAULT; without one, as for etag, they read NULL.
    for (const auto& a : added) {
        if (!addColumn(QString::fromLatin1(a.table), QString::fromLatin1(a.column),
                       QString::fromLatin1(a.declaration)))
            return false;
    }
    // Friend rows of servers from before the friend versions each get their own
    // version, so that the sync can page through them.
    Rows versioned = run(QStringLiteral("SELECT 1 FROM friend_versions LIMIT 1"));
    // No row means either a new database, where the loops below find no friends, or one whose
    // friends have no versions yet. Once a version is recorded, later starts skip this block.
    if (!versioned.next()) {
        // A process that ends midway leaves no half-numbered friend rows, and SQLite commits once
        // instead of once per UPDATE.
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
    // MAX with several arguments is SQLite's scalar form, which gives NULL as soon as one argument
    // is NULL. COALESCE turns the NULL of an empty table into 0: with conversations at 500 and 400
    // and no messages, the result is 500.
    Rows latest = run(
        QStringLiteral("SELECT MAX((SELECT COALESCE(MAX(last_message_time), 0) FROM conversations),"
                       " (SELECT COALESCE(MAX(created_at), 0) FROM conversations),"
                       " (SELECT COALESCE(MAX(created_at), 0) FROM messages))"));
    // Starting from the newest stored time keeps stamp() rising across restarts, even if the clock
    // was set back in between.
    lastStamp_ = latest.next() ? latest.value(0).toLongLong() : 0;
    return true;
}

// Only the outermost object begins: it takes the depth from 0 to 1, while one nested inside goes
// to 2 and does nothing. A method can thus hold a Transaction without knowing whether its caller
// has one.
DevStore::Transaction::Transaction(DevStore& store) : store_(store) {
    if (store_.transactionDepth_++ == 0) store_.db_.transaction();
}

// A nested object goes from 2 to 1 and leaves its writes pending until the outer one reaches 0.
// Leaving the scope early commits too, with whatever was written up to then.
DevStore::Transaction::~Transaction() {
    if (--store_.transactionDepth_ == 0) store_.db_.commit();
}

qint64 DevStore::stamp() {
    // With lastStamp_ and the clock both at 1000 the result is 1001; if the clock then falls back
    // to 990, the next is 1002. A clock that is ahead is used as it is.
    lastStamp_ = std::max(nowMs(), lastStamp_ + 1);
    return lastStamp_;
}

// SQLite's ADD COLUMN has no IF NOT EXISTS and fails on a column that is there, so the table is
// asked first. That makes the call repeatable on each start.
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
    // The text is the cache key, so values belong in binds: writing them into the SQL would add a
    // statement for each new value. A text that fails to prepare is not kept.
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
    // Both must be read before finish(), after which Qt reports -1 and an invalid id. The count is
    // meant for writes; Qt leaves it undefined for a SELECT.
    out.affected = q.numRowsAffected();
    out.insertId = q.lastInsertId();
    q.finish();
    return out;
}

// ---- users -----------------------------------------------------------------

QString DevStore::createUser(const QString& username, const QString& password,
                             const QString& displayName, const QString& avatarUrl) {
    if (!userIdByName(username).isEmpty()) return {};
    // An empty password makes an account without salt and hash, which checkPassword refuses
    // whatever password is tried, the empty one included.
    const QByteArray salt = password.isEmpty() ? QByteArray() : randomBytes(16);
    const QByteArray hash = password.isEmpty() ? QByteArray() : hashPassword(password, salt);
    // The INSERT itself picks the id, one above the highest: the first user gets 10001. Deleted
    // users keep their rows and still count, so an old id does not pass to a new user.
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
    // Ids travel as text while users.id is an integer; SQLite converts a bound "10001" before
    // comparing.
    Rows q =
        run(QStringLiteral("SELECT salt, hash FROM users WHERE id = ? AND deleted = 0"), {userId});
    if (!q.next() || q.value(1).toByteArray().isEmpty()) return false;
    return sameBytes(hashPassword(password, q.value(0).toByteArray()), q.value(1).toByteArray());
}

QJsonObject DevStore::user(const QString& userId) const {
    Rows q =
        run(QStringLiteral("SELECT id, username, display_name, avatar_url, created_at,"
                           " gender, bio, invite_code FROM users WHERE id = ? AND deleted = 0"),
            {userId});
    if (!q.next()) return {};
    const QString id = q.value(0).toString();
    const QString inviteCode = q.value(7).toString();
    const QString cover = momentsCover(id);
    // Without a stored code the invite code comes from the id, so user 10001 shows "ZV10001". An
    // unset cover becomes JSON null, not an empty string.
    return QJsonObject{
        {"id", id},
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

// "anna" with id 10001 becomes "anna#deleted-10001"; the id keeps the names distinct when "anna"
// is registered and deleted again.
void DevStore::deleteUser(const QString& userId) {
    // The name is freed for a new registration; the id stays for old messages.
    run(QStringLiteral("UPDATE users SET deleted = 1, username = username || '#deleted-' || id"
                       " WHERE id = ?"),
        {userId});
    revokeTokens(userId);
    // The former friends' lists changed: their sync must see the removal.
    const QStringList former = friendIds(userId);
    // A friendship has a row for each side, so both directions go. The list in former must be read
    // before this, as no row names the friends afterwards.
    run(QStringLiteral("DELETE FROM friends WHERE user_id = ? OR friend_id = ?"), {userId, userId});
    for (const QString& id : former) bumpFriendVersion(id);
}

// The plain token, 64 hex characters, exists only in the return value and cannot be read back
// later. Earlier tokens of the user stay valid, so several devices can be signed in at once.
QString DevStore::issueToken(const QString& userId, const QString& deviceId) {
    const QString token = QString::fromLatin1(randomBytes(32).toHex());
    run(QStringLiteral("INSERT INTO tokens(digest, user_id, device_id, created_at)"
                       " VALUES(?, ?, ?, ?)"),
        {tokenDigest(token), userId, deviceId, nowMs()});
    return token;
}

QString DevStore::userForToken(const QString& token) const {
    if (token.isEmpty()) return {};
    // The join refuses a token as soon as its user is marked deleted. created_at is not looked at,
    // so age alone does not end a token.
    Rows q = run(QStringLiteral("SELECT t.user_id FROM tokens t JOIN users u ON u.id ="
                                " t.user_id WHERE t.digest = ? AND u.deleted = 0"),
                 {tokenDigest(token)});
    return q.next() ? q.value(0).toString() : QString();
}

void DevStore::revokeTokens(const QString& userId) {
    run(QStringLiteral("DELETE FROM tokens WHERE user_id = ?"), {userId});
}

}  // namespace zelvora
