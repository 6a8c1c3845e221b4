#include "store/schema.h"

#include <QSqlQuery>
#include <QStringList>

#include "store/database_error.h"
#include "store/sql_util.h"

namespace zelvora::store {

namespace {

// Used for new files only. No upgrade step creates this table or conversations, so a file of
// version 1 must already have both; later steps only add columns to them.
const char* const kMessagesTable =
    "CREATE TABLE messages ("
    "id TEXT PRIMARY KEY, "
    "conversation_id TEXT NOT NULL, "
    "sender_id TEXT NOT NULL, "
    "content TEXT NOT NULL DEFAULT '', "
    "content_type INTEGER NOT NULL DEFAULT 0, "
    "seq_id INTEGER NOT NULL DEFAULT 0, "
    "is_recalled INTEGER NOT NULL DEFAULT 0, "
    "is_deleted INTEGER NOT NULL DEFAULT 0, "
    "created_at INTEGER NOT NULL DEFAULT 0, "
    "reply_to_json TEXT, "
    "voice_listened INTEGER DEFAULT 0)";

// Shared by createSchema and step 5. A column added to this text would not reach files already at
// version 5 or above, which need an ALTER TABLE step.
const char* const kStickersTable =
    "CREATE TABLE IF NOT EXISTS stickers ("
    "id TEXT PRIMARY KEY, "
    "original_url TEXT NOT NULL, "
    "local_path TEXT, "
    "is_favorite INTEGER NOT NULL DEFAULT 1, "
    "sort_order INTEGER NOT NULL DEFAULT 0, "
    "created_at INTEGER NOT NULL DEFAULT 0)";

// The column order holds for new files only. ALTER TABLE appends, so an upgraded file can have
// peer_user_id, third here, near the end: read rows by column name, not by position.
const char* const kConversationsTable =
    "CREATE TABLE conversations ("
    "id TEXT PRIMARY KEY, "
    "type INTEGER NOT NULL DEFAULT 0, "
    "peer_user_id TEXT, "
    "peer_user_name TEXT, "
    "peer_user_avatar TEXT, "
    "last_message_time INTEGER DEFAULT 0, "
    "unread_count INTEGER NOT NULL DEFAULT 0, "
    "group_name TEXT, "
    "group_avatar TEXT, "
    "owner_id TEXT, "
    "member_count INTEGER DEFAULT 0, "
    "mute_all INTEGER DEFAULT 0, "
    "block_links INTEGER DEFAULT 0, "
    "announcement TEXT DEFAULT '', "
    "my_nickname TEXT, "
    "group_remark TEXT, "
    "saved_to_contacts INTEGER DEFAULT 0, "
    "mentioned_seq_ids TEXT DEFAULT '[]', "
    "pinned INTEGER NOT NULL DEFAULT 0, "
    "muted INTEGER NOT NULL DEFAULT 0, "
    "peer_remark TEXT, "
    "read_seq_id INTEGER DEFAULT 0, "
    "pinned_message_id TEXT, "
    "pinned_message_json TEXT, "
    "pinned_message_seq_id INTEGER DEFAULT 0, "
    "pinned_by TEXT, "
    "pinned_messages_json TEXT, "
    "last_message_content TEXT, "
    "last_message_content_type INTEGER DEFAULT 0, "
    "cleared_before_seq_id INTEGER DEFAULT 0, "
    "join_mode INTEGER DEFAULT 0, "
    "add_friend_mode INTEGER DEFAULT 0, "
    "searchable INTEGER DEFAULT 1, "
    "history_visible INTEGER DEFAULT 1, "
    "announcement_read INTEGER DEFAULT 1, "
    "draft TEXT)";

// The composite key allows one row per user and conversation.
const char* const kGroupMembersTable =
    "CREATE TABLE group_members ("
    "conv_id TEXT NOT NULL, "
    "user_id TEXT NOT NULL, "
    "display_name TEXT, "
    "avatar_url TEXT, "
    "my_nickname TEXT, "
    "role INTEGER DEFAULT 0, "
    "last_active_at INTEGER DEFAULT 0, "
    "fetched_at INTEGER DEFAULT 0, "
    "PRIMARY KEY (conv_id, user_id))";

// The layout as step 3 creates it, without fetched_at. Step 13 adds that column, which brings the
// table to the columns of kGroupMembersTable.
const char* const kGroupMembersTableV3 =
    "CREATE TABLE IF NOT EXISTS group_members ("
    "conv_id TEXT NOT NULL, "
    "user_id TEXT NOT NULL, "
    "display_name TEXT, "
    "avatar_url TEXT, "
    "my_nickname TEXT, "
    "role INTEGER DEFAULT 0, "
    "last_active_at INTEGER DEFAULT 0, "
    "PRIMARY KEY (conv_id, user_id))";

// A fragment, not a statement: createSchema puts CREATE TABLE before it and upgradeSchema the IF
// NOT EXISTS form. The leading space keeps the table name apart from those words.
const char* const kGroupReadCacheColumns =
    " group_read_cache ("
    "conv_id TEXT NOT NULL, "
    "user_id TEXT NOT NULL, "
    "read_seq_id INTEGER DEFAULT 0, "
    "PRIMARY KEY (conv_id, user_id))";

const char* const kGroupJoinRequestsColumns =
    " group_join_requests ("
    "id TEXT PRIMARY KEY, "
    "conv_id TEXT NOT NULL, "
    "applicant_id TEXT, "
    "applicant_name TEXT, "
    "applicant_avatar TEXT, "
    "message TEXT, "
    "status INTEGER DEFAULT 0, "
    "created_at INTEGER DEFAULT 0)";

// Step 4 also uses this text, which already has send_status, sender_id and reply_to_json. For a
// file coming from version 3, the ALTER statements of step 9 then fail as duplicates and are
// ignored; a table without those columns gets them there.
const char* const kPendingMessagesTable =
    "CREATE TABLE IF NOT EXISTS pending_messages ("
    "client_message_id TEXT PRIMARY KEY, "
    "conversation_id TEXT NOT NULL, "
    "content TEXT NOT NULL, "
    "content_type INTEGER DEFAULT 0, "
    "sent_at INTEGER NOT NULL, "
    "retry_count INTEGER DEFAULT 0, "
    "payload TEXT NOT NULL, "
    "send_status INTEGER DEFAULT 0, "
    "sender_id TEXT, "
    "reply_to_json TEXT)";

const char* const kFriendsTable =
    "CREATE TABLE IF NOT EXISTS friends ("
    "user_id TEXT PRIMARY KEY, "
    "username TEXT, "
    "display_name TEXT, "
    "avatar_url TEXT, "
    "conversation_id TEXT, "
    "friendship_id TEXT, "
    "raw_json TEXT, "
    "updated_at INTEGER DEFAULT 0, "
    "version INTEGER DEFAULT 0, "
    "is_deleted INTEGER DEFAULT 0)";

// The layout as step 8 creates it. The version and is_deleted columns of kFriendsTable follow in
// step 13.
const char* const kFriendsTableV8 =
    "CREATE TABLE IF NOT EXISTS friends ("
    "user_id TEXT PRIMARY KEY, "
    "username TEXT, "
    "display_name TEXT, "
    "avatar_url TEXT, "
    "conversation_id TEXT, "
    "friendship_id TEXT, "
    "raw_json TEXT, "
    "updated_at INTEGER DEFAULT 0)";

// Named integers. StoreConnection::closeForLogout deletes the friend_sync_version row together
// with the friends it describes.
const char* const kSyncStateTable =
    "CREATE TABLE IF NOT EXISTS sync_state ("
    "key TEXT PRIMARY KEY, "
    "value INTEGER DEFAULT 0)";

const char* const kMomentsCacheTable =
    "CREATE TABLE IF NOT EXISTS moments_cache ("
    "id TEXT PRIMARY KEY, "
    "user_id TEXT NOT NULL, "
    "user_display_name TEXT, "
    "user_avatar_url TEXT, "
    "content TEXT NOT NULL DEFAULT '', "
    "medias_json TEXT DEFAULT '[]', "
    "likes_json TEXT DEFAULT '[]', "
    "comments_json TEXT DEFAULT '[]', "
    "visibility_type TEXT DEFAULT 'PUBLIC', "
    "created_at INTEGER NOT NULL DEFAULT 0, "
    "cached_at INTEGER NOT NULL DEFAULT 0)";

const char* const kMomentsIndex =
    "CREATE INDEX IF NOT EXISTS idx_moments_time ON moments_cache(created_at DESC)";

// Errors come out of execSql as DatabaseError. Inside prepareDatabase that unwinds the
// transaction, so a failed step leaves no half-built schema behind.
void run(QSqlDatabase& db, const QString& sql) {
    execSql(db, sql);
}
void run(QSqlDatabase& db, const char* sql) {
    execSql(db, QString::fromLatin1(sql));
}

// Each statement on its own; an error (typically a duplicate column) is
// ignored and the next statement runs.
void tolerant(QSqlDatabase& db, const QStringList& statements) {
    // SQLite undoes just the failed statement here and keeps the surrounding transaction open, so
    // the columns that follow can still be added.
    for (const QString& sql : statements) {
        QSqlQuery query(db);
        query.exec(sql);
    }
}

// SQLite adds one column per ALTER TABLE, hence one statement per definition: "draft TEXT" for
// conversations becomes "ALTER TABLE conversations ADD COLUMN draft TEXT". A NOT NULL definition
// must bring a non-null default, or SQLite rejects it.
QStringList addColumns(const char* table, const QStringList& definitions) {
    QStringList out;
    for (const QString& def : definitions)
        out << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(QLatin1String(table), def);
    return out;
}

// The unread column predates every tolerant step; a file that already has it
// (its version was not raised) must still open.
void addUnreadCountColumn(QSqlDatabase& db) {
    try {
        run(db, "ALTER TABLE conversations ADD COLUMN unread_count INTEGER NOT NULL DEFAULT 0");
    } catch (const DatabaseError& error) {
        // Recognised by SQLite's message text. Any other error is thrown on, so that the upgrade
        // rolls back.
        if (!error.message().contains(QLatin1String("duplicate column"), Qt::CaseInsensitive))
            throw;
    }
}

// Wraps the single pinned message of a conversation into a one-element list by text: {"id":"a"}
// becomes [{"id":"a"}]. The JSON is not parsed, and the old columns stay as they are.
void movePinnedMessages(QSqlDatabase& db) {
    QSqlQuery select =
        execSql(db, QStringLiteral("SELECT id, pinned_message_json FROM conversations "
                                   "WHERE pinned_message_id IS NOT NULL"));
    // All rows are read before the first UPDATE, so the table is not changed while the SELECT is
    // still stepping through it.
    const QList<QVariantMap> rows = readRows(select);
    QSqlQuery update = prepare(
        db, QStringLiteral("UPDATE conversations SET pinned_messages_json = ? WHERE id = ?"));
    for (const QVariantMap& row : rows) {
        const QVariant json = row.value(QStringLiteral("pinned_message_json"));
        // Without this check, a missing or empty text would be stored as an empty list; skipped
        // rows keep NULL.
        if (json.isNull() || json.toString().isEmpty()) continue;
        execBound(update, {QString(QStringLiteral("[") + json.toString() + QStringLiteral("]")),
                           row.value(QStringLiteral("id"))});
    }
}

}  // namespace

// Several of these statements lack IF NOT EXISTS, so a file that reports version 0 but already has
// a messages table fails at the first one and is rolled back. Each index comes after its table.
void createSchema(QSqlDatabase& db) {
    run(db, kMessagesTable);
    run(db, "CREATE INDEX idx_msg_conv ON messages(conversation_id)");
    // With the conversation fixed, entries lie in descending seq_id, so the newest messages can be
    // read without a sort.
    run(db, "CREATE INDEX idx_msg_seq ON messages(conversation_id, seq_id DESC)");
    run(db, "CREATE INDEX idx_msg_time ON messages(created_at DESC)");
    run(db, kStickersTable);
    run(db, kConversationsTable);
    run(db, kGroupMembersTable);
    run(db, QStringLiteral("CREATE TABLE") + QLatin1String(kGroupReadCacheColumns));
    run(db, QStringLiteral("CREATE TABLE") + QLatin1String(kGroupJoinRequestsColumns));
    run(db, kPendingMessagesTable);
    run(db, kFriendsTable);
    run(db, kSyncStateTable);
    run(db, kMomentsCacheTable);
    run(db, kMomentsIndex);
}

// The steps add up and are not alternatives: a file of version 12 skips the steps up to 12 and
// runs 13 to 22. Their order matters, as step 9 alters the table of step 4, step 13 those of steps
// 3 and 8, and step 22 reads columns added in step 12. The caller raises the version.
void upgradeSchema(QSqlDatabase& db, int v) {
    if (v < 2) addUnreadCountColumn(db);
    if (v < 3) {
        tolerant(
            db, addColumns("conversations",
                           {QStringLiteral("group_name TEXT"), QStringLiteral("group_avatar TEXT"),
                            QStringLiteral("owner_id TEXT"),
                            QStringLiteral("member_count INTEGER DEFAULT 0"),
                            QStringLiteral("mute_all INTEGER DEFAULT 0"),
                            QStringLiteral("block_links INTEGER DEFAULT 0"),
                            QStringLiteral("announcement TEXT DEFAULT ''"),
                            QStringLiteral("my_nickname TEXT"), QStringLiteral("group_remark TEXT"),
                            QStringLiteral("saved_to_contacts INTEGER DEFAULT 0"),
                            QStringLiteral("mentioned_seq_ids TEXT DEFAULT '[]'")}));
        run(db, kGroupMembersTableV3);
        run(db,
            QStringLiteral("CREATE TABLE IF NOT EXISTS") + QLatin1String(kGroupReadCacheColumns));
        run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS") +
                    QLatin1String(kGroupJoinRequestsColumns));
    }
    if (v < 4) run(db, kPendingMessagesTable);
    if (v < 5) run(db, kStickersTable);
    if (v < 6)
        tolerant(db,
                 addColumns("conversations", {QStringLiteral("pinned INTEGER NOT NULL DEFAULT 0"),
                                              QStringLiteral("muted INTEGER NOT NULL DEFAULT 0")}));
    if (v < 7) tolerant(db, addColumns("conversations", {QStringLiteral("peer_remark TEXT")}));
    if (v < 8) run(db, kFriendsTableV8);
    if (v < 9)
        tolerant(db,
                 addColumns("pending_messages", {QStringLiteral("send_status INTEGER DEFAULT 0"),
                                                 QStringLiteral("sender_id TEXT"),
                                                 QStringLiteral("reply_to_json TEXT")}));
    if (v < 10) tolerant(db, addColumns("conversations", {QStringLiteral("peer_user_id TEXT")}));
    if (v < 11)
        tolerant(db,
                 addColumns("conversations", {QStringLiteral("read_seq_id INTEGER DEFAULT 0")}));
    if (v < 12)
        tolerant(db, addColumns("conversations",
                                {QStringLiteral("pinned_message_id TEXT"),
                                 QStringLiteral("pinned_message_json TEXT"),
                                 QStringLiteral("pinned_message_seq_id INTEGER DEFAULT 0"),
                                 QStringLiteral("pinned_by TEXT")}));
    if (v < 13) {
        run(db, kSyncStateTable);
        tolerant(db,
                 addColumns("friends", {QStringLiteral("version INTEGER DEFAULT 0"),
                                        QStringLiteral("is_deleted INTEGER DEFAULT 0")}) +
                     addColumns("group_members", {QStringLiteral("fetched_at INTEGER DEFAULT 0")}));
    }
    if (v < 14)
        tolerant(db, addColumns("conversations",
                                {QStringLiteral("last_message_content TEXT"),
                                 QStringLiteral("last_message_content_type INTEGER DEFAULT 0")}));
    if (v < 15) {
        run(db, kMomentsCacheTable);
        run(db, kMomentsIndex);
    }
    if (v < 16)
        tolerant(db, addColumns("conversations",
                                {QStringLiteral("cleared_before_seq_id INTEGER DEFAULT 0")}));
    // Rows already in the file take the column defaults, so existing conversations come out with
    // searchable and history_visible set to 1.
    if (v < 17)
        tolerant(
            db, addColumns("conversations", {QStringLiteral("join_mode INTEGER DEFAULT 0"),
                                             QStringLiteral("add_friend_mode INTEGER DEFAULT 0"),
                                             QStringLiteral("searchable INTEGER DEFAULT 1"),
                                             QStringLiteral("history_visible INTEGER DEFAULT 1")}));
    if (v < 18)
        tolerant(db, addColumns("conversations",
                                {QStringLiteral("announcement_read INTEGER DEFAULT 1")}));
    if (v < 19) tolerant(db, addColumns("messages", {QStringLiteral("reply_to_json TEXT")}));
    if (v < 20)
        tolerant(db, addColumns("messages", {QStringLiteral("voice_listened INTEGER DEFAULT 0")}));
    if (v < 21) tolerant(db, addColumns("conversations", {QStringLiteral("draft TEXT")}));
    if (v < 22) {
        // The column has to exist before movePinnedMessages prepares its UPDATE, which names it.
        tolerant(db, addColumns("conversations", {QStringLiteral("pinned_messages_json TEXT")}));
        movePinnedMessages(db);
    }
}

// Must run outside a transaction: SQLite cannot switch to WAL or change the synchronous level
// inside one. WAL mode stays with the file, while the other two settings last only as long as the
// connection.
void applyPragmas(QSqlDatabase& db) {
    // journal_mode answers with a row; each runs as a query.
    run(db, "PRAGMA journal_mode=WAL");
    // A negative size counts KiB rather than pages, so this is about 2 MB whatever the page size.
    run(db, "PRAGMA cache_size=-2000");
    // In WAL mode this syncs at checkpoints instead of at every commit: a power loss may drop the
    // latest commits but does not corrupt the file.
    run(db, "PRAGMA synchronous=NORMAL");
}

// SQLite reports 0 for a file whose version was never set, which prepareDatabase takes as a new
// file.
int userVersion(QSqlDatabase& db) {
    QSqlQuery query = execSql(db, QStringLiteral("PRAGMA user_version"));
    return query.next() ? query.value(0).toInt() : 0;
}

// Builds the error without throwing it, so that StoreConnection::open can raise the same refusal
// after its read-only look.
DatabaseError newerFileError(int version) {
    return DatabaseError(QStringLiteral("database schema version %1 is newer than %2; "
                                        "the file was left unchanged")
                             .arg(version)
                             .arg(kSchemaVersion));
}

void prepareDatabase(QSqlDatabase& db) {
    const int version = userVersion(db);
    if (version > kSchemaVersion) throw newerFileError(version);
    if (version < kSchemaVersion) {
        // If a step throws, the destructor rolls back the tables and the version together, and the
        // next open starts again from the old version.
        Transaction tx(db);
        if (version == 0)
            createSchema(db);
        else
            upgradeSchema(db, version);
        run(db, QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
        tx.commit();
    }
    applyPragmas(db);
}

}  // namespace zelvora::store
