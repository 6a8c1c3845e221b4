// Layout of a new file, migrations of older files, and refusal of newer ones.
#include <sqlite3.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include "store/database_error.h"
#include "store_fixture.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

struct Column {
    const char* name;
    const char* type;
    int notNull;
    // Otherwise the default as SQL text, quotes included, the way SQLite reports it: "''" is an
    // empty string and "0" a number.
    const char* dflt;  // nullptr: no default
    // Place in the primary key counted from 1, or 0 outside it. In group_members conv_id has 1 and
    // user_id has 2.
    int pk;
};

using Layout = QMap<QString, QList<Column>>;

// The version-22 layout, table by table, in column order.
const Layout& expectedLayout() {
    // Built on the first call and then shared by reference. The map sorts tables by name, so their
    // order here is free, but the order of columns within a table counts when a caller compares
    // with ordered set to true.
    static const Layout layout = {
        {"messages",
         {{"id", "TEXT", 0, nullptr, 1},
          {"conversation_id", "TEXT", 1, nullptr, 0},
          {"sender_id", "TEXT", 1, nullptr, 0},
          {"content", "TEXT", 1, "''", 0},
          {"content_type", "INTEGER", 1, "0", 0},
          {"seq_id", "INTEGER", 1, "0", 0},
          {"is_recalled", "INTEGER", 1, "0", 0},
          {"is_deleted", "INTEGER", 1, "0", 0},
          {"created_at", "INTEGER", 1, "0", 0},
          {"reply_to_json", "TEXT", 0, nullptr, 0},
          {"voice_listened", "INTEGER", 0, "0", 0}}},
        {"conversations",
         {{"id", "TEXT", 0, nullptr, 1},
          {"type", "INTEGER", 1, "0", 0},
          {"peer_user_id", "TEXT", 0, nullptr, 0},
          {"peer_user_name", "TEXT", 0, nullptr, 0},
          {"peer_user_avatar", "TEXT", 0, nullptr, 0},
          {"last_message_time", "INTEGER", 0, "0", 0},
          {"unread_count", "INTEGER", 1, "0", 0},
          {"group_name", "TEXT", 0, nullptr, 0},
          {"group_avatar", "TEXT", 0, nullptr, 0},
          {"owner_id", "TEXT", 0, nullptr, 0},
          {"member_count", "INTEGER", 0, "0", 0},
          {"mute_all", "INTEGER", 0, "0", 0},
          {"block_links", "INTEGER", 0, "0", 0},
          {"announcement", "TEXT", 0, "''", 0},
          {"my_nickname", "TEXT", 0, nullptr, 0},
          {"group_remark", "TEXT", 0, nullptr, 0},
          {"saved_to_contacts", "INTEGER", 0, "0", 0},
          {"mentioned_seq_ids", "TEXT", 0, "'[]'", 0},
          {"pinned", "INTEGER", 1, "0", 0},
          {"muted", "INTEGER", 1, "0", 0},
          {"peer_remark", "TEXT", 0, nullptr, 0},
          {"read_seq_id", "INTEGER", 0, "0", 0},
          {"pinned_message_id", "TEXT", 0, nullptr, 0},
          {"pinned_message_json", "TEXT", 0, nullptr, 0},
          {"pinned_message_seq_id", "INTEGER", 0, "0", 0},
          {"pinned_by", "TEXT", 0, nullptr, 0},
          {"pinned_messages_json", "TEXT", 0, nullptr, 0},
          {"last_message_content", "TEXT", 0, nullptr, 0},
          {"last_message_content_type", "INTEGER", 0, "0", 0},
          {"cleared_before_seq_id", "INTEGER", 0, "0", 0},
          {"join_mode", "INTEGER", 0, "0", 0},
          {"add_friend_mode", "INTEGER", 0, "0", 0},
          {"searchable", "INTEGER", 0, "1", 0},
          {"history_visible", "INTEGER", 0, "1", 0},
          {"announcement_read", "INTEGER", 0, "1", 0},
          {"draft", "TEXT", 0, nullptr, 0}}},
        {"group_members",
         {{"conv_id", "TEXT", 1, nullptr, 1},
          {"user_id", "TEXT", 1, nullptr, 2},
          {"display_name", "TEXT", 0, nullptr, 0},
          {"avatar_url", "TEXT", 0, nullptr, 0},
          {"my_nickname", "TEXT", 0, nullptr, 0},
          {"role", "INTEGER", 0, "0", 0},
          {"last_active_at", "INTEGER", 0, "0", 0},
          {"fetched_at", "INTEGER", 0, "0", 0}}},
        {"group_read_cache",
         {{"conv_id", "TEXT", 1, nullptr, 1},
          {"user_id", "TEXT", 1, nullptr, 2},
          {"read_seq_id", "INTEGER", 0, "0", 0}}},
        {"group_join_requests",
         {{"id", "TEXT", 0, nullptr, 1},
          {"conv_id", "TEXT", 1, nullptr, 0},
          {"applicant_id", "TEXT", 0, nullptr, 0},
          {"applicant_name", "TEXT", 0, nullptr, 0},
          {"applicant_avatar", "TEXT", 0, nullptr, 0},
          {"message", "TEXT", 0, nullptr, 0},
          {"status", "INTEGER", 0, "0", 0},
          {"created_at", "INTEGER", 0, "0", 0}}},
        {"pending_messages",
         {{"client_message_id", "TEXT", 0, nullptr, 1},
          {"conversation_id", "TEXT", 1, nullptr, 0},
          {"content", "TEXT", 1, nullptr, 0},
          {"content_type", "INTEGER", 0, "0", 0},
          {"sent_at", "INTEGER", 1, nullptr, 0},
          {"retry_count", "INTEGER", 0, "0", 0},
          {"payload", "TEXT", 1, nullptr, 0},
          {"send_status", "INTEGER", 0, "0", 0},
          {"sender_id", "TEXT", 0, nullptr, 0},
          {"reply_to_json", "TEXT", 0, nullptr, 0}}},
        {"stickers",
         {{"id", "TEXT", 0, nullptr, 1},
          {"original_url", "TEXT", 1, nullptr, 0},
          {"local_path", "TEXT", 0, nullptr, 0},
          {"is_favorite", "INTEGER", 1, "1", 0},
          {"sort_order", "INTEGER", 1, "0", 0},
          {"created_at", "INTEGER", 1, "0", 0}}},
        {"friends",
         {{"user_id", "TEXT", 0, nullptr, 1},
          {"username", "TEXT", 0, nullptr, 0},
          {"display_name", "TEXT", 0, nullptr, 0},
          {"avatar_url", "TEXT", 0, nullptr, 0},
          {"conversation_id", "TEXT", 0, nullptr, 0},
          {"friendship_id", "TEXT", 0, nullptr, 0},
          {"raw_json", "TEXT", 0, nullptr, 0},
          {"updated_at", "INTEGER", 0, "0", 0},
          {"version", "INTEGER", 0, "0", 0},
          {"is_deleted", "INTEGER", 0, "0", 0}}},
        {"sync_state", {{"key", "TEXT", 0, nullptr, 1}, {"value", "INTEGER", 0, "0", 0}}},
        {"moments_cache",
         {{"id", "TEXT", 0, nullptr, 1},
          {"user_id", "TEXT", 1, nullptr, 0},
          {"user_display_name", "TEXT", 0, nullptr, 0},
          {"user_avatar_url", "TEXT", 0, nullptr, 0},
          {"content", "TEXT", 1, "''", 0},
          {"medias_json", "TEXT", 0, "'[]'", 0},
          {"likes_json", "TEXT", 0, "'[]'", 0},
          {"comments_json", "TEXT", 0, "'[]'", 0},
          {"visibility_type", "TEXT", 0, "'PUBLIC'", 0},
          {"created_at", "INTEGER", 1, "0", 0},
          {"cached_at", "INTEGER", 1, "0", 0}}},
    };
    return layout;
}

QString describe(const QString& table, const QVariantMap& c) {
    return QStringLiteral("%1.%2 %3 notnull=%4 default=%5 pk=%6")
        .arg(table, c["name"].toString(), c["type"].toString(), c["notnull"].toString(),
             c["dflt_value"].isNull() ? QStringLiteral("none") : c["dflt_value"].toString(),
             c["pk"].toString());
}

// The expected counterpart of the overload above; change both formats together. The user_id entry
// of group_members gives "group_members.user_id TEXT notnull=1 default=none pk=2".
QString describe(const QString& table, const Column& c) {
    return QStringLiteral("%1.%2 %3 notnull=%4 default=%5 pk=%6")
        .arg(table, QLatin1String(c.name), QLatin1String(c.type), QString::number(c.notNull),
             c.dflt ? QString::fromLatin1(c.dflt) : QStringLiteral("none"), QString::number(c.pk));
}

// Column descriptions of every table; `ordered` keeps column order.
QStringList actualColumns(RawDb& raw, const QString& table, bool ordered) {
    QStringList out;
    for (const auto& c : raw.rows(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        out << describe(table, c);
    // ALTER TABLE ADD COLUMN appends, so a migrated table can hold the right columns in another
    // order: peer_user_id is third in the expected layout, but step 10 puts it behind peer_remark
    // from step 7. Sorting hides that difference and still shows a missing, extra or duplicate
    // column.
    if (!ordered) out.sort();
    return out;
}

// Builds the expected side for actualColumns and has to be called with the same value of ordered,
// or equal layouts would compare as different. A table absent from the layout gives an empty list.
QStringList expectedColumns(const QString& table, bool ordered) {
    QStringList out;
    for (const Column& c : expectedLayout().value(table)) out << describe(table, c);
    if (!ordered) out.sort();
    return out;
}

// Leaves out SQLite's internal tables, whose names start with sqlite_, and sorts by name so that
// the result can be compared with a sorted list of expected names.
QStringList userTables(RawDb& raw) {
    QStringList out;
    for (const auto& r : raw.rows(QStringLiteral(
             "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
             "ORDER BY name")))
        out << r["name"].toString();
    return out;
}

// "index on table(col [DESC], ...)" for every named index.
QStringList indexes(RawDb& raw) {
    QStringList out;
    // The sqlite_autoindex entries are the ones SQLite makes itself for primary keys such as a
    // TEXT id. They follow from the table definitions, which are compared separately, so just the
    // named indexes are listed.
    for (const auto& idx :
         raw.rows(QStringLiteral("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' "
                                 "AND name NOT LIKE 'sqlite_autoindex%' ORDER BY name"))) {
        QStringList cols;
        // index_xinfo is used because index_info does not report the sort direction.
        for (const auto& c :
             raw.rows(QStringLiteral("PRAGMA index_xinfo(%1)").arg(idx["name"].toString()))) {
            // index_xinfo also lists the rowid that SQLite stores at the end of each index entry,
            // with key 0. Without this check it would appear as one more column.
            if (c["key"].toInt() != 1) continue;
            // For idx_msg_seq the two key columns become "conversation_id" and "seq_id DESC", so a
            // lost DESC shows up as a difference in the text.
            cols << c["name"].toString() +
                        (c["desc"].toInt() ? QStringLiteral(" DESC") : QString());
        }
        out << QStringLiteral("%1 on %2(%3)")
                   .arg(idx["name"].toString(), idx["tbl_name"].toString(), cols.join(", "));
    }
    return out;
}

// Kept in name order, because indexes() sorts by name and the two lists are compared element by
// element.
const QStringList kExpectedIndexes = {
    "idx_moments_time on moments_cache(created_at DESC)",
    "idx_msg_conv on messages(conversation_id)",
    "idx_msg_seq on messages(conversation_id, seq_id DESC)",
    "idx_msg_time on messages(created_at DESC)",
};

// Compares the whole layout of an open file: tables, columns, named indexes and version number.
// Pass ordered as true for a newly created file and false for a migrated one, whose added columns
// stand at the end. The checks do not stop at the first mismatch, so one run reports every table
// that differs.
void expectVersion22Layout(RawDb& raw, bool ordered) {
    QStringList tables = expectedLayout().keys();
    tables.sort();
    // The loop below walks just the expected tables, so this comparison is what catches a surplus
    // table in the file.
    EXPECT_EQ(userTables(raw), tables);
    for (const QString& table : tables)
        EXPECT_EQ(actualColumns(raw, table, ordered), expectedColumns(table, ordered))
            << table.toStdString();
    EXPECT_EQ(indexes(raw), kExpectedIndexes);
    EXPECT_EQ(raw.value("PRAGMA user_version").toInt(), 22);
}

// Files of older versions, built from what each version's step adds. The
// version-1 layout is the base; each later version adds its step's changes.
const QStringList kVersion1 = {
    "CREATE TABLE messages (id TEXT PRIMARY KEY, conversation_id TEXT NOT NULL, "
    "sender_id TEXT NOT NULL, content TEXT NOT NULL DEFAULT '', "
    "content_type INTEGER NOT NULL DEFAULT 0, seq_id INTEGER NOT NULL DEFAULT 0, "
    "is_recalled INTEGER NOT NULL DEFAULT 0, is_deleted INTEGER NOT NULL DEFAULT 0, "
    "created_at INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX idx_msg_conv ON messages(conversation_id)",
    "CREATE INDEX idx_msg_seq ON messages(conversation_id, seq_id DESC)",
    "CREATE INDEX idx_msg_time ON messages(created_at DESC)",
    "CREATE TABLE conversations (id TEXT PRIMARY KEY, type INTEGER NOT NULL DEFAULT 0, "
    "peer_user_name TEXT, peer_user_avatar TEXT, last_message_time INTEGER DEFAULT 0)",
};

// Returns the SQL that builds a file of the given version: the version-1 statements, then the
// steps up to and including that version. Version 1 gives the five base statements, version 2 adds
// one ALTER. The highest step is 21, so pinned_messages_json, which the expected layout has, can
// get into a built file just through the store's own upgrade.
QStringList stepsUpTo(int version) {
    // Keep the steps in ascending order, as they are appended in list order and later ones need
    // tables of earlier ones: step 9 alters pending_messages from step 4, and step 13 alters
    // friends from step 8 and group_members from step 3.
    const QList<QPair<int, QStringList>> steps = {
        {2, {"ALTER TABLE conversations ADD COLUMN unread_count INTEGER NOT NULL DEFAULT 0"}},
        {3,
         {"ALTER TABLE conversations ADD COLUMN group_name TEXT",
          "ALTER TABLE conversations ADD COLUMN group_avatar TEXT",
          "ALTER TABLE conversations ADD COLUMN owner_id TEXT",
          "ALTER TABLE conversations ADD COLUMN member_count INTEGER DEFAULT 0",
          "ALTER TABLE conversations ADD COLUMN mute_all INTEGER DEFAULT 0",
          "ALTER TABLE conversations ADD COLUMN block_links INTEGER DEFAULT 0",
          "ALTER TABLE conversations ADD COLUMN announcement TEXT DEFAULT ''",
          "ALTER TABLE conversations ADD COLUMN my_nickname TEXT",
          "ALTER TABLE conversations ADD COLUMN group_remark TEXT",
          "ALTER TABLE conversations ADD COLUMN saved_to_contacts INTEGER DEFAULT 0",
          "ALTER TABLE conversations ADD COLUMN mentioned_seq_ids TEXT DEFAULT '[]'",
          "CREATE TABLE group_members (conv_id TEXT NOT NULL, user_id TEXT NOT NULL, "
          "display_name TEXT, avatar_url TEXT, my_nickname TEXT, role INTEGER DEFAULT 0, "
          "last_active_at INTEGER DEFAULT 0, PRIMARY KEY (conv_id, user_id))",
          "CREATE TABLE group_read_cache (conv_id TEXT NOT NULL, user_id TEXT NOT NULL, "
          "read_seq_id INTEGER DEFAULT 0, PRIMARY KEY (conv_id, user_id))",
          "CREATE TABLE group_join_requests (id TEXT PRIMARY KEY, conv_id TEXT NOT NULL, "
          "applicant_id TEXT, applicant_name TEXT, applicant_avatar TEXT, message TEXT, "
          "status INTEGER DEFAULT 0, created_at INTEGER DEFAULT 0)"}},
        {4,
         {"CREATE TABLE pending_messages (client_message_id TEXT PRIMARY KEY, "
          "conversation_id TEXT NOT NULL, content TEXT NOT NULL, content_type INTEGER DEFAULT 0, "
          "sent_at INTEGER NOT NULL, retry_count INTEGER DEFAULT 0, payload TEXT NOT NULL)"}},
        {5,
         {"CREATE TABLE stickers (id TEXT PRIMARY KEY, original_url TEXT NOT NULL, "
          "local_path TEXT, is_favorite INTEGER NOT NULL DEFAULT 1, "
          "sort_order INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL DEFAULT 0)"}},
        {6,
         {"ALTER TABLE conversations ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0",
          "ALTER TABLE conversations ADD COLUMN muted INTEGER NOT NULL DEFAULT 0"}},
        {7, {"ALTER TABLE conversations ADD COLUMN peer_remark TEXT"}},
        {8,
         {"CREATE TABLE friends (user_id TEXT PRIMARY KEY, username TEXT, display_name TEXT, "
          "avatar_url TEXT, conversation_id TEXT, friendship_id TEXT, raw_json TEXT, "
          "updated_at INTEGER DEFAULT 0)"}},
        {9,
         {"ALTER TABLE pending_messages ADD COLUMN send_status INTEGER DEFAULT 0",
          "ALTER TABLE pending_messages ADD COLUMN sender_id TEXT",
          "ALTER TABLE pending_messages ADD COLUMN reply_to_json TEXT"}},
        {10, {"ALTER TABLE conversations ADD COLUMN peer_user_id TEXT"}},
        {11, {"ALTER TABLE conversations ADD COLUMN read_seq_id INTEGER DEFAULT 0"}},
        {12,
         {"ALTER TABLE conversations ADD COLUMN pinned_message_id TEXT",
          "ALTER TABLE conversations ADD COLUMN pinned_message_json TEXT",
          "ALTER TABLE conversations ADD COLUMN pinned_message_seq_id INTEGER DEFAULT 0",
          "ALTER TABLE conversations ADD COLUMN pinned_by TEXT"}},
        {13,
         {"CREATE TABLE sync_state (key TEXT PRIMARY KEY, value INTEGER DEFAULT 0)",
          "ALTER TABLE friends ADD COLUMN version INTEGER DEFAULT 0",
          "ALTER TABLE friends ADD COLUMN is_deleted INTEGER DEFAULT 0",
          "ALTER TABLE group_members ADD COLUMN fetched_at INTEGER DEFAULT 0"}},
        {14,
         {"ALTER TABLE conversations ADD COLUMN last_message_content TEXT",
          "ALTER TABLE conversations ADD COLUMN last_message_content_type INTEGER DEFAULT 0"}},
        {15,
         {"CREATE TABLE moments_cache (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
          "user_display_name TEXT, user_avatar_url TEXT, content TEXT NOT NULL DEFAULT '', "
          "medias_json TEXT DEFAULT '[]', likes_json TEXT DEFAULT '[]', "
          "comments_json TEXT DEFAULT '[]', visibility_type TEXT DEFAULT 'PUBLIC', "
          "created_at INTEGER NOT NULL DEFAULT 0, cached_at INTEGER NOT NULL DEFAULT 0)",
          "CREATE INDEX idx_moments_time ON moments_cache(created_at DESC)"}},
        {16, {"ALTER TABLE conversations ADD COLUMN cleared_before_seq_id INTEGER DEFAULT 0"}},
        {17,
         {"ALTER TABLE conversations ADD COLUMN join_mode INTEGER DEFAULT 0",
          "ALTER TABLE conversations ADD COLUMN add_friend_mode INTEGER DEFAULT 0",
          "ALTER TABLE conversations ADD COLUMN searchable INTEGER DEFAULT 1",
          "ALTER TABLE conversations ADD COLUMN history_visible INTEGER DEFAULT 1"}},
        {18, {"ALTER TABLE conversations ADD COLUMN announcement_read INTEGER DEFAULT 1"}},
        {19, {"ALTER TABLE messages ADD COLUMN reply_to_json TEXT"}},
        {20, {"ALTER TABLE messages ADD COLUMN voice_listened INTEGER DEFAULT 0"}},
        {21, {"ALTER TABLE conversations ADD COLUMN draft TEXT"}},
    };
    QStringList out = kVersion1;
    for (const auto& [v, statements] : steps)
        if (v <= version) out += statements;
    return out;
}

// Adds to the store fixture what the migration tests need: the place of a user's file and a way to
// build an old one there. The order is to build and fill the file first and then call switchUser,
// which opens and upgrades it.
class SchemaTest : public StoreTest {
protected:
    // Uses the store's own naming function, so a file built at this path is the one that
    // switchUser finds for the same user.
    QString userFile(const QString& user) {
        return QDir(dir_.path()).filePath(DatabaseService::fileNameFor(user));
    }
    // Runs the steps, then the extra statements, and writes the version last. The extra statements
    // do not raise the number, so they can imitate a file that already has columns of later steps.
    // The connection is local and gone on return, before the store opens the file.
    void buildFile(const QString& path, int version, const QStringList& extra = {}) {
        RawDb raw(path);
        // The sum is a new list, so extra runs after all steps and can alter the tables they made.
        for (const QString& sql : stepsUpTo(version) + extra) raw.exec(sql);
        raw.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
    }
};

TEST_F(SchemaTest, NewFileHasExactlyTheVersion22Layout) {
    sync(store().switchUser("alice"));
    RawDb raw(path());
    // Column order is checked as well here, since no ALTER on an older table is involved.
    expectVersion22Layout(raw, /*ordered=*/true);
    // WAL mode is recorded in the database file, so this separate connection sees what the store
    // has set.
    EXPECT_EQ(raw.value("PRAGMA journal_mode").toString(), "wal");
}

TEST_F(SchemaTest, NewFileDefaultsOfSparseRows) {
    sync(store().switchUser("alice"));
    RawDb raw(path());
    // Names just the id, so each other value read below comes from a column default and not from
    // code that fills in rows.
    raw.exec("INSERT INTO conversations (id) VALUES ('c')");
    const auto conv = raw.rows("SELECT * FROM conversations").first();
    EXPECT_EQ(conv["searchable"].toInt(), 1);
    EXPECT_EQ(conv["history_visible"].toInt(), 1);
    EXPECT_EQ(conv["announcement_read"].toInt(), 1);
    EXPECT_EQ(conv["mentioned_seq_ids"].toString(), "[]");
    // Needed besides the next check, because toString() gives an empty string for NULL too and
    // could not tell the two apart.
    EXPECT_FALSE(conv["announcement"].isNull());
    EXPECT_EQ(conv["announcement"].toString(), "");
    raw.exec("INSERT INTO moments_cache (id, user_id) VALUES ('m', 'u')");
    EXPECT_EQ(raw.value("SELECT visibility_type FROM moments_cache").toString(), "PUBLIC");
    // original_url has to be given: it is NOT NULL without a default, so the insert would fail
    // without it.
    raw.exec("INSERT INTO stickers (id, original_url) VALUES ('s', 'http://x')");
    EXPECT_EQ(raw.value("SELECT is_favorite FROM stickers").toInt(), 1);
}

// Joins the fixture with an int parameter, the version of the file to start from, so that the same
// test body runs once for each value listed in the instantiation below.
class MigrationTest : public SchemaTest, public ::testing::WithParamInterface<int> {};

// Every older version ends with the version-22 layout (columns possibly in
// another order) and keeps its rows.
TEST_P(MigrationTest, OlderFileReachesVersion22WithRowsIntact) {
    const int version = GetParam();
    const QString file = userFile("bob");
    buildFile(file, version);
    {
        RawDb raw(file);
        // Names just columns that exist since version 1, so the same inserts work for each
        // starting version. The columns of later steps get their defaults, either here or when the
        // upgrade adds them.
        raw.exec(
            "INSERT INTO messages (id, conversation_id, sender_id, content, seq_id, "
            "created_at) VALUES ('m1', 'c1', 'u2', 'hello', 7, 1000)");
        raw.exec(
            "INSERT INTO conversations (id, type, peer_user_name, last_message_time) "
            "VALUES ('c1', 0, 'Carol', 1000)");
    }
    // The upgrade happens inside this call; the rows above were written while the file still had
    // its old version.
    sync(store().switchUser("bob"));
    RawDb raw(file);
    expectVersion22Layout(raw, /*ordered=*/false);
    const auto m = raw.rows("SELECT * FROM messages").first();
    EXPECT_EQ(m["content"].toString(), "hello");
    EXPECT_EQ(m["seq_id"].toInt(), 7);
    EXPECT_EQ(m["voice_listened"].toInt(), 0);
    const auto c = raw.rows("SELECT * FROM conversations").first();
    EXPECT_EQ(c["peer_user_name"].toString(), "Carol");
    EXPECT_EQ(c["last_message_time"].toLongLong(), 1000);
    // Starting from version 1, this column does not exist when the row is inserted. Step 17 adds
    // it with default 1, which SQLite then also reports for rows already there, so an old
    // conversation stays searchable.
    EXPECT_EQ(c["searchable"].toInt(), 1);
    EXPECT_EQ(c["announcement_read"].toInt(), 1);

    // The store works on the migrated file.
    const auto page = sync(store().messages().loadMessagesPage("c1", 10));
    ASSERT_EQ(page.size(), 1);
    EXPECT_EQ(page.first().id, "m1");
}

// Version 1 goes through every step and 21 through the last one alone. 12 and 13 lie on either
// side of the step that creates sync_state and extends both friends and group_members.
INSTANTIATE_TEST_SUITE_P(Versions, MigrationTest, ::testing::Values(1, 2, 7, 12, 13, 17, 21));

// The last step wraps the pinned message's JSON in a one-element list if the row has both an id
// and a non-empty JSON text. Of the four rows just 'a' qualifies: 'b' has an empty text, 'c' no id
// and 'd' a NULL text, so their list stays NULL and does not become "[]" or "[null]".
TEST_F(SchemaTest, Version21MovesTheSinglePinnedMessageIntoTheList) {
    const QString file = userFile("bob");
    buildFile(file, 21);
    {
        RawDb raw(file);
        raw.exec(
            "INSERT INTO conversations (id, pinned_message_id, pinned_message_json) VALUES "
            "('a', 'm1', '{\"messageId\":\"m1\",\"content\":\"hi\"}'), "
            "('b', 'm2', ''), ('c', NULL, '{\"messageId\":\"m3\"}'), ('d', 'm4', NULL)");
    }
    sync(store().switchUser("bob"));
    RawDb raw(file);
    // Returns the QVariant itself, so the checks can tell NULL from an empty string.
    auto pinned = [&](const char* id) {
        return raw.value("SELECT pinned_messages_json FROM conversations WHERE id = ?", {id});
    };
    // The object's text goes into the brackets unchanged, with its key order kept, which is why an
    // exact string comparison works.
    EXPECT_EQ(pinned("a").toString(), "[{\"messageId\":\"m1\",\"content\":\"hi\"}]");
    EXPECT_TRUE(pinned("b").isNull());
    EXPECT_TRUE(pinned("c").isNull());
    EXPECT_TRUE(pinned("d").isNull());
    // The old columns keep their values.
    EXPECT_EQ(raw.value("SELECT pinned_message_id FROM conversations WHERE id = 'a'").toString(),
              "m1");
    // Reads the new column back through the store, which shows that the text built in SQL parses
    // as a list of objects.
    const QVariantList list = sync(store().conversations().getPinnedMessages("a"));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().toMap()["content"].toString(), "hi");
}

// A file whose version was not raised already has columns of later steps;
// the duplicate columns are ignored, also the unread column of step 2.
TEST_F(SchemaTest, DuplicateColumnsDoNotMakeTheFileUnopenable) {
    const QString file = userFile("bob");
    // The file claims version 1 but holds columns of steps 2, 6 and 20, so the ALTER for each of
    // them meets a column that is already there.
    buildFile(file, 1,
              {"ALTER TABLE conversations ADD COLUMN unread_count INTEGER NOT NULL DEFAULT 0",
               "ALTER TABLE conversations ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0",
               "ALTER TABLE messages ADD COLUMN voice_listened INTEGER DEFAULT 0"});
    {
        RawDb raw(file);
        // 4 differs from the column's default of 0, so the check at the end would notice if the
        // upgrade had dropped and re-added the column.
        raw.exec("INSERT INTO conversations (id, unread_count) VALUES ('c1', 4)");
    }
    sync(store().switchUser("bob"));
    RawDb raw(file);
    // Also shows that a duplicate does not cut its step short: step 6 finds pinned in place but
    // still has to add muted.
    expectVersion22Layout(raw, /*ordered=*/false);
    EXPECT_EQ(raw.value("SELECT unread_count FROM conversations WHERE id = 'c1'").toInt(), 4);
}

// A failing step leaves the file at its old version with nothing half-done.
TEST_F(SchemaTest, FailedUpgradeLeavesTheOldVersion) {
    const QString file = userFile("bob");
    // A version-1 file without a conversations table: step 2 cannot run.
    {
        RawDb raw(file);
        // Just the messages table is created. Step 2 alters conversations, so it fails on the
        // first statement that needs that table.
        raw.exec(kVersion1[0]);
        raw.exec("PRAGMA user_version = 1");
    }
    EXPECT_THROW(sync(store().switchUser("bob")), DatabaseError);
    RawDb raw(file);
    // The version has to stay at 1 along with the tables. A raised number would make a later
    // opening skip steps that never took effect.
    EXPECT_EQ(raw.value("PRAGMA user_version").toInt(), 1);
    // Neither conversations nor a table of a later step, such as group_members from step 3, may be
    // left behind.
    EXPECT_EQ(userTables(raw), QStringList{"messages"});
}

// Version 23 is one above the 22 the store knows. The refusal has to come before any write, so the
// test compares the bytes of the file and not just its tables.
TEST_F(SchemaTest, NewerFileIsRefusedAndLeftUntouched) {
    const QString file = userFile("bob");
    {
        RawDb raw(file);
        raw.exec("CREATE TABLE future (x TEXT)");
        raw.exec("INSERT INTO future VALUES ('keep')");
        raw.exec("PRAGMA user_version = 23");
    }
    // Hashes the complete file. The check inside is an EXPECT because ASSERT returns without a
    // value and cannot stand in a lambda that returns one.
    auto digest = [&] {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    };
    const QByteArray before = digest();
    // A try block takes the place of EXPECT_THROW because the message is examined too: it has to
    // name the version that was found.
    try {
        sync(store().switchUser("bob"));
        ADD_FAILURE() << "a version-23 file was opened";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.message().contains("23")) << e.what();
    }
    // Every later call fails the same way; nothing is cached.
    EXPECT_THROW(sync(store().conversations().getConversations()), DatabaseError);
    // Compared before the connection below is opened, so that connection cannot influence the
    // result.
    EXPECT_EQ(digest(), before);
    RawDb raw(file);
    EXPECT_EQ(raw.value("PRAGMA user_version").toInt(), 23);
    EXPECT_EQ(userTables(raw), QStringList{"future"});
}

// A newer file whose last transactions are still in its write-ahead log is
// refused without a read-write connection: such a connection would fold the
// log into the file when it closes, and an older build must leave both files
// byte for byte as they were.
TEST_F(SchemaTest, NewerFileInWalModeKeepsItsLogAndBytes) {
    const QString file = userFile("bob");
    const QString wal = file + "-wal";
    {
        // The SQLite API directly: only it can close without a checkpoint,
        // which leaves committed frames in the log as a crash or a newer
        // build still running would.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
        // Reports a failing statement with its SQL and carries on. sqlite3_free does nothing when
        // error is still null.
        const auto exec = [&](const char* sql) {
            char* error = nullptr;
            EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << sql;
            sqlite3_free(error);
        };
        // Has to come before the other statements, so that their changes go into the log and not
        // straight into the database file.
        exec("PRAGMA journal_mode=WAL");
        // Turns off the automatic checkpoint, which could otherwise copy the log into the database
        // file during a commit.
        exec("PRAGMA wal_autocheckpoint=0");
        exec("CREATE TABLE future (x TEXT)");
        exec("INSERT INTO future VALUES ('in the log')");
        // user_version is stored in the first page of the database, and this change too is just in
        // the log. Looking at the main file alone would therefore not reveal version 23.
        exec("PRAGMA user_version = 23");
        // Closing the last connection normally runs a checkpoint and deletes the log. This switch,
        // set before the close, prevents both.
        EXPECT_EQ(sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
    }
    auto digest = [](const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    };
    // Without a log that has content the comparisons further down would prove nothing, so the test
    // stops here if the setup did not produce one.
    ASSERT_TRUE(QFile::exists(wal));
    ASSERT_GT(QFileInfo(wal).size(), 0);
    const QByteArray fileBefore = digest(file);
    const QByteArray walBefore = digest(wal);

    // The second attempt shows that the first refusal leaves nothing behind that would let the
    // same file open afterwards.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            sync(store().switchUser("bob"));
            ADD_FAILURE() << "a version-23 file was opened";
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.message().contains("23")) << e.what();
        }
    }
    EXPECT_THROW(sync(store().conversations().getConversations()), DatabaseError);
    // Destroys the store before the files are compared, so that anything it would write while
    // closing is covered too.
    store_.reset();

    ASSERT_TRUE(QFile::exists(wal));
    // Both digests are taken before the RawDb below exists, because an ordinary connection may
    // itself fold the log into the file when it closes.
    EXPECT_EQ(digest(file), fileBefore);
    EXPECT_EQ(digest(wal), walBefore);
    // The content is all there, read through the log.
    RawDb raw(file);
    // The main file and the log still belong together: version and row are both found again by a
    // connection that reads the log.
    EXPECT_EQ(raw.value("PRAGMA user_version").toInt(), 23);
    EXPECT_EQ(raw.value("SELECT x FROM future").toString(), "in the log");
}

// Files of version 22 or lower still open read-write and are upgraded.
TEST_F(SchemaTest, OlderFileInWalModeStillOpens) {
    // The counterpart of the refusal above: a file in WAL mode with a known version must not be
    // mistaken for a newer one and has to go through the last step.
    const QString file = userFile("bob");
    buildFile(file, 21);
    {
        RawDb raw(file);
        raw.exec("PRAGMA journal_mode=WAL");
        raw.exec("INSERT INTO conversations (id) VALUES ('c1')");
    }
    sync(store().switchUser("bob"));
    // The row was written before the upgrade, so finding it through the store shows that the
    // content survived.
    EXPECT_TRUE(sync(store().conversations().getConversation("c1")).has_value());
    RawDb raw(file);
    EXPECT_EQ(raw.value("PRAGMA user_version").toInt(), 22);
}

}  // namespace
