// Every frame type the persister knows, dispatched through the service into
// a real SQLite store, and read back with plain SQL.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include "graph/service_graph.h"
#include "net/websocket_service.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "store/auxiliary_dao.h"
#include "store/database_service.h"
#include "support/async.h"
#include "sync/sync_service.h"

using namespace zelvora;
using zelvora::test::pump;
using zelvora::test::waitUntil;

namespace {

// Frames go straight into dispatchServerFrame, so the tests need no connection to a server.
// Results are read through a second SQLite connection to the same file, which sees a write only
// once it is committed. Since a write may still be running when the dispatch returns, a test has
// to wait for a value before relying on it.
class StoreOnly : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the graph is built, so code that asks Clock during construction already
        // gets the manual clock.
        Clock::setCurrent(&clock);
        test::ServiceGraph::Options options;
        options.dir = dir.path();
        options.prefsPrefix = QStringLiteral("p_");
        options.userId = QStringLiteral("me");
        graph = std::make_unique<test::ServiceGraph>(options);
        // These raw pointers borrow from the graph, which stays the owner. They dangle once
        // TearDown resets it.
        prefs = graph->prefs.get();
        db = graph->db.get();
        ws = graph->ws.get();
        sync = graph->sync.get();
        // Both calls are awaited in this order, so the path belongs to the database of user "me"
        // and the reader below opens the file the service writes to.
        test::await(db->switchUser("me"));
        path = test::await(db->currentDatabasePath());
        // Qt keeps connection names in a process-wide registry, and adding a name that is in use
        // replaces the older connection. A fresh UUID keeps each test's reader apart.
        connection = QUuid::createUuid().toString();
        QSqlDatabase reader = QSqlDatabase::addDatabase("QSQLITE", connection);
        reader.setDatabaseName(path);
        // A fatal failure here makes gtest skip the test body, but TearDown still runs.
        ASSERT_TRUE(reader.open());
    }
    void TearDown() override {
        pump(100);  // lets in-flight store writes finish
        // The handle is a temporary that is gone at the end of this statement. Qt expects no
        // handle or query to be alive when removeDatabase runs, which is also why the fixture
        // keeps the connection's name and not a QSqlDatabase member.
        QSqlDatabase::database(connection).close();
        QSqlDatabase::removeDatabase(connection);
        // The graph goes while its clock is still installed and its directory still exists; the
        // directory is deleted later, with the fixture itself.
        graph.reset();
        Clock::setCurrent(nullptr);
    }

    // First column of the first row, as text ("<none>" without a row).
    QString scalar(const QString& sql) const {
        // A new query for each call, destroyed on return, so a polling caller starts a fresh read
        // each time and no open SELECT holds on to an older state of the file.
        QSqlQuery q(QSqlDatabase::database(connection));
        if (!q.exec(sql) || !q.next()) return QStringLiteral("<none>");
        // NULL gets a text of its own because toString would turn it into an empty string. Numbers
        // come back as decimal text, which is why the expected values are strings.
        return q.value(0).isNull() ? QStringLiteral("<null>") : q.value(0).toString();
    }

    void seed(const QString& type, const QJsonObject& data) {
        // Suits only frames whose payload is an object under "data". Frames with an array payload,
        // or with fields beside "type" such as read_point_updated, are built in full by the
        // caller.
        ws->dispatchServerFrame(QJsonObject{{"type", type}, {"data", data}});
    }

    // Members are destroyed in reverse order, so the clock and the directory, declared before the
    // graph, outlive it even without the reset in TearDown.
    ManualClock clock{1'700'000'000'000, 100};
    QTemporaryDir dir;
    std::unique_ptr<test::ServiceGraph> graph;
    Preferences* prefs = nullptr;
    DatabaseService* db = nullptr;
    WebSocketService* ws = nullptr;
    sync::SyncService* sync = nullptr;
    QString path, connection;
};

// The time grows with the sequence number (seq 3 gives createdAt 1003), so both orders agree. The
// sender is "u2", never the fixture's own user "me".
QJsonObject msg(const QString& id, const QString& conv, int seq) {
    return QJsonObject{
        {"id", id},         {"conversationId", conv}, {"senderId", "u2"},       {"content", "text"},
        {"contentType", 0}, {"seqId", seq},           {"createdAt", 1000 + seq}};
}

// One step of the table: dispatch the frame, then poll the query until its first column equals the
// expected UTF-8 text.
struct PersistCase {
    const char* name;
    QJsonObject frame;
    const char* sql;
    const char* expected;
};

}  // namespace

// The cases share one store and run in table order, and later ones build on earlier ones: m1 must
// be stored before it is recalled, h2 is pinned and then unpinned, and g9 is disbanded only after
// its member cases. Keep that order when adding or moving a case.
TEST_F(StoreOnly, EveryPersistedFrameTypeLandsInTheStore) {
    // A group and a one-to-one conversation with a few messages to act on.
    seed("conversation_list_response", QJsonObject{});  // not a list: stores nothing
    // The starting values differ from what the cases expect, so a pass proves a change: g1 goes
    // from read point 50 to 60, and d1 from 0 unread to 4.
    ws->dispatchServerFrame(QJsonObject{
        {"type", "conversation_list_response"},
        {"data",
         QJsonArray{QJsonObject{{"id", "g1"}, {"type", 1}, {"groupName", "G"}, {"readSeqId", 50}},
                    QJsonObject{{"id", "d1"}, {"type", 0}, {"unreadCount", 0}}}}});
    // Exactly two rows also shows that the object-shaped list above added no conversation.
    ASSERT_TRUE(waitUntil([&] { return scalar("SELECT COUNT(*) FROM conversations") == "2"; }));
    seed(
        "group_created",
        QJsonObject{{"conversationId", "g9"},
                    {"name", "新群"},
                    {"members",
                     QJsonArray{QJsonObject{{"userId", "a"}, {"displayName", "A"}, {"role", 2}},
                                QJsonObject{{"userId", "b"}, {"displayName", "B"}, {"role", 0}}}}});
    // The member cases count from these two: c joining gives three members, and b leaving must
    // then remove an existing row.
    ASSERT_TRUE(waitUntil(
        [&] { return scalar("SELECT COUNT(*) FROM group_members WHERE conv_id='g9'") == "2"; }));

    // Several queries join columns with || to check them in one text: muteAll 1, blockLinks true
    // and joinMode 2 read back as "112". A NULL in any part makes the whole result NULL, so an
    // unset column fails the case. The LIKE queries yield 1 or 0, so the unpin case needs a
    // non-NULL value without h2, and the batch history case puts a non-array entry "x" beside the
    // valid one.
    const QList<PersistCase> cases{
        {"new_message", QJsonObject{{"type", "new_message"}, {"data", msg("m1", "d1", 1)}},
         "SELECT seq_id FROM messages WHERE id='m1'", "1"},
        {"message_sent_ack",
         QJsonObject{{"type", "message_sent_ack"}, {"data", msg("m2", "d1", 2)}},
         "SELECT seq_id FROM messages WHERE id='m2'", "2"},
        {"history_response",
         QJsonObject{{"type", "history_response"},
                     {"data", QJsonArray{msg("h1", "g1", 1), msg("h2", "g1", 2)}}},
         "SELECT COUNT(*) FROM messages WHERE conversation_id='g1'", "2"},
        {"sync_response",
         QJsonObject{{"type", "sync_response"}, {"data", QJsonArray{msg("s3", "g1", 3)}}},
         "SELECT seq_id FROM messages WHERE id='s3'", "3"},
        {"batch_history_response",
         QJsonObject{{"type", "batch_history_response"},
                     {"data", QJsonObject{{"d7", QJsonArray{msg("b1", "d7", 1)}}, {"x", 5}}}},
         "SELECT conversation_id FROM messages WHERE id='b1'", "d7"},
        {"conversation_list_response",
         QJsonObject{
             {"type", "conversation_list_response"},
             {"data", QJsonArray{QJsonObject{{"id", "d2"}, {"type", 0}, {"unreadCount", 3}}}}},
         "SELECT unread_count FROM conversations WHERE id='d2'", "3"},
        {"conversation_updated",
         QJsonObject{
             {"type", "conversation_updated"},
             {"data",
              QJsonObject{
                  {"id", "d1"}, {"type", 0}, {"unreadCount", 4}, {"lastMessageTime", 5000}}}},
         "SELECT unread_count FROM conversations WHERE id='d1'", "4"},
        {"message_recalled",
         QJsonObject{{"type", "message_recalled"}, {"data", QJsonObject{{"messageId", "m1"}}}},
         "SELECT is_recalled FROM messages WHERE id='m1'", "1"},
        {"message_deleted",
         QJsonObject{{"type", "message_deleted"}, {"data", QJsonObject{{"messageId", "m2"}}}},
         "SELECT is_deleted FROM messages WHERE id='m2'", "1"},
        {"message_deleted_local",
         QJsonObject{{"type", "message_deleted_local"}, {"data", QJsonObject{{"messageId", "h1"}}}},
         "SELECT is_deleted FROM messages WHERE id='h1'", "1"},
        {"group_read_update",
         QJsonObject{
             {"type", "group_read_update"},
             {"data", QJsonObject{{"conversationId", "g1"}, {"readMap", QJsonObject{{"u7", 9}}}}}},
         "SELECT read_seq_id FROM group_read_cache WHERE conv_id='g1' AND user_id='u7'", "9"},
        {"read_point_updated",
         QJsonObject{{"type", "read_point_updated"},
                     {"userId", "u2"},
                     {"conversationId", "g1"},
                     {"readSeqId", 60}},
         "SELECT read_seq_id FROM conversations WHERE id='g1'", "60"},
        {"group_settings_updated",
         QJsonObject{{"type", "group_settings_updated"},
                     {"data", QJsonObject{{"conversationId", "g1"},
                                          {"muteAll", 1},
                                          {"blockLinks", true},
                                          {"joinMode", 2}}}},
         "SELECT mute_all || block_links || join_mode FROM conversations WHERE id='g1'", "112"},
        {"group_announcement_updated",
         QJsonObject{{"type", "group_announcement_updated"},
                     {"data", QJsonObject{{"conversationId", "g1"}, {"announcement", "公告"}}}},
         "SELECT announcement FROM conversations WHERE id='g1'", "公告"},
        {"group_member_joined",
         QJsonObject{
             {"type", "group_member_joined"},
             {"data", QJsonObject{{"conversationId", "g9"},
                                  {"memberCount", 3},
                                  {"newMembers", QJsonArray{QJsonObject{{"userId", "c"},
                                                                        {"displayName", "C"}}}}}}},
         "SELECT COUNT(*) || '/' || (SELECT member_count FROM conversations WHERE id='g9') "
         "FROM group_members WHERE conv_id='g9'",
         "3/3"},
        {"group_member_left",
         QJsonObject{{"type", "group_member_left"},
                     {"data", QJsonObject{{"conversationId", "g9"}, {"userId", "b"}}}},
         "SELECT COUNT(*) FROM group_members WHERE conv_id='g9' AND user_id='b'", "0"},
        {"group_member_info_updated",
         QJsonObject{
             {"type", "group_member_info_updated"},
             {"data",
              QJsonObject{{"conversationId", "g9"}, {"userId", "a"}, {"myNickname", "阿"}}}},
         "SELECT my_nickname FROM group_members WHERE conv_id='g9' AND user_id='a'", "阿"},
        {"group_info_updated",
         QJsonObject{{"type", "group_info_updated"},
                     {"data", QJsonObject{{"conversationId", "g1"},
                                          {"name", "改名"},
                                          {"avatarUrl", "http://a/x.png"}}}},
         "SELECT group_name || ' ' || group_avatar FROM conversations WHERE id='g1'",
         "改名 http://a/x.png"},
        {"group_join_request_notification",
         QJsonObject{{"type", "group_join_request_notification"},
                     {"data", QJsonObject{{"requestId", "r1"},
                                          {"conversationId", "g1"},
                                          {"applicantId", "u9"},
                                          {"applicantName", "N"},
                                          {"status", 0},
                                          {"createdAt", 5}}}},
         "SELECT applicant_id FROM group_join_requests WHERE id='r1'", "u9"},
        {"group_created",
         QJsonObject{{"type", "group_created"},
                     {"data", QJsonObject{{"conversationId", "g2"}, {"name", "二群"}}}},
         "SELECT last_message_content || '|' || last_message_content_type FROM conversations WHERE "
         "id='g2'",
         "群聊创建成功，我们来聊天吧|6"},
        {"group_join_approved",
         QJsonObject{
             {"type", "group_join_approved"},
             {"data",
              QJsonObject{{"conversationId", "g3"}, {"groupName", "三群"}, {"memberCount", 4}}}},
         "SELECT group_name || member_count FROM conversations WHERE id='g3'", "三群4"},
        {"message_pinned",
         QJsonObject{{"type", "message_pinned"},
                     {"data", QJsonObject{{"conversationId", "g1"},
                                          {"allPinned", QJsonArray{QJsonObject{{"messageId", "h2"},
                                                                               {"seqId", 2}}}}}}},
         "SELECT pinned_messages_json LIKE '%h2%' FROM conversations WHERE id='g1'", "1"},
        {"message_unpinned",
         QJsonObject{{"type", "message_unpinned"}, {"data", QJsonObject{{"conversationId", "g1"}}}},
         "SELECT pinned_messages_json LIKE '%h2%' FROM conversations WHERE id='g1'", "0"},
        {"group_disbanded",
         QJsonObject{{"type", "group_disbanded"}, {"data", QJsonObject{{"conversationId", "g9"}}}},
         "SELECT COUNT(*) FROM conversations WHERE id='g9'", "0"},
    };
    // Makes a lost or added case visible; change the number together with the table.
    ASSERT_EQ(cases.size(), 24);
    for (const PersistCase& c : cases) {
        ws->dispatchServerFrame(c.frame);
        // Each effect is awaited before the next frame goes out, because the next case may need
        // it. A failed case does not stop the loop, so one failure can bring down the cases that
        // depend on it; look at the first one reported.
        EXPECT_TRUE(
            waitUntil([&] { return scalar(c.sql) == QString::fromUtf8(c.expected); }, 30'000))
            << c.name << ": got " << qPrintable(scalar(c.sql));
    }
}

// These rules mostly say that a frame must change nothing, so the test sends all frames, waits a
// fixed time and then compares.
TEST_F(StoreOnly, PersisterRulesThatGuardStoredState) {
    // The read point 50 lies between the two values sent later, so a wrong result tells which rule
    // broke: 99 means the own user's point was taken, 40 that a value was lowered.
    ws->dispatchServerFrame(
        QJsonObject{{"type", "conversation_list_response"},
                    {"data", QJsonArray{QJsonObject{{"id", "g1"}, {"type", 1}, {"readSeqId", 50}},
                                        QJsonObject{{"id", "open"}, {"type", 0}}}}});
    ASSERT_TRUE(waitUntil([&] { return scalar("SELECT COUNT(*) FROM conversations") == "2"; }));

    // The open conversation never gets an unread count from an update.
    sync->setActiveConversationId("open");
    // Dispatched after the conversation was made active, since that state is what must hold back
    // the count of 5.
    ws->dispatchServerFrame(
        QJsonObject{{"type", "conversation_updated"},
                    {"data", QJsonObject{{"id", "open"}, {"type", 0}, {"unreadCount", 5}}}});
    // Read points: the own user is ignored, a lower value never lowers.
    ws->dispatchServerFrame(QJsonObject{{"type", "read_point_updated"},
                                        {"userId", "me"},
                                        {"conversationId", "g1"},
                                        {"readSeqId", 99}});
    ws->dispatchServerFrame(QJsonObject{{"type", "read_point_updated"},
                                        {"userId", "u2"},
                                        {"conversationId", "g1"},
                                        {"readSeqId", 40}});
    // A group setting of 0 or false is off.
    ws->dispatchServerFrame(QJsonObject{
        {"type", "group_settings_updated"},
        {"data", QJsonObject{{"conversationId", "g1"}, {"muteAll", 0}, {"searchable", false}}}});
    // Polling would prove nothing here: the read point is already 50 before the frames are
    // handled, so a wait for it would succeed at once.
    pump(300);
    EXPECT_EQ(scalar("SELECT unread_count FROM conversations WHERE id='open'"), "0");
    EXPECT_EQ(scalar("SELECT read_seq_id FROM conversations WHERE id='g1'"), "50");
    // Two zeros joined as text; a NULL in either column would read as "<null>" instead.
    EXPECT_EQ(scalar("SELECT mute_all || searchable FROM conversations WHERE id='g1'"), "00");
}

TEST_F(StoreOnly, StreamsFilledByThePersisterFireAfterTheWrite) {
    // The spies are attached before the first dispatch, as a signal emitted during the call would
    // otherwise be missed.
    QSignalSpy groupEvents(sync, &sync::SyncService::groupEvents);
    QSignalSpy reads(sync, &sync::SyncService::groupReadEvents);
    QSignalSpy settings(sync, &sync::SyncService::groupSettingsEvents);
    QSignalSpy pins(sync, &sync::SyncService::pinEvents);
    // What a listener reads from the file at the moment the data arrives (the
    // write may finish before the dispatch returns or long after it).
    QString readWhenEmitted;
    // The lambda runs inside the emission, so it records what the file held at that moment. A
    // query after the wait could not tell a write that came first from one that came just after
    // the signal.
    QObject::connect(sync, &sync::SyncService::groupReadEvents, [&] {
        readWhenEmitted = scalar("SELECT read_seq_id FROM group_read_cache WHERE user_id='u1'");
    });
    ws->dispatchServerFrame(QJsonObject{
        {"type", "group_read_update"},
        {"data", QJsonObject{{"conversationId", "g1"}, {"readMap", QJsonObject{{"u1", 3}}}}}});
    // Checked without waiting: this stream carries the frame during the dispatch itself, while the
    // read data below may come later.
    EXPECT_EQ(groupEvents.count(), 1);  // the whole frame at once
    ASSERT_TRUE(waitUntil([&] { return reads.count() == 1; }));
    EXPECT_EQ(readWhenEmitted, "3");  // the data after the write

    // Empty id: nothing stored, the data still published.
    ws->dispatchServerFrame(
        QJsonObject{{"type", "group_settings_updated"}, {"data", QJsonObject{{"muteAll", true}}}});
    ASSERT_TRUE(waitUntil([&] { return settings.count() == 1; }));
    ws->dispatchServerFrame(QJsonObject{{"type", "message_unpinned"}, {"data", "not a map"}});
    // No signal is expected, so there is nothing to wait for but time.
    pump(100);
    EXPECT_EQ(pins.count(), 0);
}

// Two waiting rows meet opposite answers: the refusal must keep cm-9 and mark it, the
// acknowledgement must remove cm-10.
TEST_F(StoreOnly, RefusedSendKeepsItsOutboxRowMarkedFailed) {
    // Saved directly through the DAO and awaited, so both rows exist before the answers arrive.
    // The client message id is what ties an answer to its row.
    test::await(db->auxiliary().savePendingMessage("cm-9", "d1", "hello", 0,
                                                   "{\"type\":\"chat_message\"}"));
    test::await(db->auxiliary().savePendingMessage("cm-10", "d1", "world", 0,
                                                   "{\"type\":\"chat_message\"}"));
    ws->dispatchServerFrame(QJsonObject{{"type", "message_send_failed"},
                                        {"data", QJsonObject{{"clientMessageId", "cm-9"},
                                                             {"conversationId", "d1"},
                                                             {"reason", "不是好友"}}}});
    // Carries nothing but the client id, which must be enough to clear the row.
    ws->dispatchServerFrame(QJsonObject{{"type", "message_sent_ack"},
                                        {"data", QJsonObject{{"clientMessageId", "cm-10"}}}});
    ASSERT_TRUE(waitUntil([&] {
        return scalar("SELECT COUNT(*) FROM pending_messages WHERE client_message_id='cm-10'") ==
               "0";
    }));
    EXPECT_TRUE(waitUntil([&] {
        return scalar("SELECT send_status FROM pending_messages WHERE client_message_id='cm-9'") ==
               "1";
    }));
}
