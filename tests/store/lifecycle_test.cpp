// File naming, user switches, logout and the change stream.
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <vector>

#include "store/auxiliary_dao.h"
#include "store/conversation_dao.h"
#include "store/database_error.h"
#include "store/message_dao.h"
#include "store/records/wire_reader.h"
#include "store_fixture.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// These tests drive DatabaseService through its public calls and check which file each user id
// leads to, what survives a switch or logout, and what the change feed reports. A user's file is
// opened by the switch or by the next data call, so several tests change the user first and then
// look at both rows and file names. Change signals arrive after the call that caused them, which
// is why the feed tests pump the event loop before comparing. The file name cases also require
// distinct names, so "a/b" and "a\\b" may not collapse into one.
TEST(StoreFileName, PlainIdsStayAndOthersAreEncoded) {
    struct Case {
        QString userId;
        QString expected;  // empty: must be encoded
    };
    const QList<Case> cases = {
        {"", "zelvora_v2.db"},
        {"alice", "zelvora_alice_v2.db"},
        {"A-b_9", "zelvora_A-b_9_v2.db"},
        {"../../etc/passwd", {}},
        {"a/b", {}},
        {"a\\b", {}},
        {"..", {}},
        {"a.b", {}},
        {QString::fromUtf8("用户"), {}},
        {"a b", {}},
        {QString(300, QLatin1Char('x')) + "/", {}},
    };
    QSet<QString> names;
    for (const Case& c : cases) {
        const QString name = DatabaseService::fileNameFor(c.userId);
        SCOPED_TRACE(c.userId.toStdString());
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(name, c.expected);
        } else {
            EXPECT_TRUE(name.startsWith("zelvora_~")) << name.toStdString();
            EXPECT_TRUE(name.endsWith("_v2.db"));
            EXPECT_FALSE(name.contains('/') || name.contains('\\') || name.contains(".."));
            EXPECT_LT(name.size(), 200);
        }
        EXPECT_FALSE(names.contains(name)) << "two ids share " << name.toStdString();
        names.insert(name);
    }
}

// The *.db filter leaves out SQLite's side files, whose names end in suffixes such as -wal or
// -journal, and sorting by name lets tests compare whole lists.
class LifecycleTest : public StoreTest {
protected:
    QStringList files() { return QDir(dir_.path()).entryList({"*.db"}, QDir::Files, QDir::Name); }
    QVariantList oneConversation(const QString& id) {
        return {QVariantMap{{"id", id}, {"type", 0}, {"unreadCount", 1}}};
    }
};

// The data folder is nested in a second temporary folder so that an escape would be visible:
// "../escaped" joined to outer/data would land in outer. The test therefore expects no database in
// outer and exactly one, under the encoded name, in data.
TEST_F(LifecycleTest, IdThatNamesAPathStaysInsideTheFolder) {
    QTemporaryDir outer;
    const QString inner = QDir(outer.path()).filePath("data");
    store_ = std::make_unique<DatabaseService>(inner);
    sync(store().switchUser("../escaped"));
    sync(store().conversations().upsertConversations(wireConversations(oneConversation("c1"))));
    EXPECT_EQ(QDir(outer.path()).entryList({"*.db"}, QDir::Files), QStringList{});
    const QStringList inside = QDir(inner).entryList({"*.db"}, QDir::Files);
    ASSERT_EQ(inside.size(), 1);
    EXPECT_EQ(inside.first(), DatabaseService::fileNameFor("../escaped"));
}

TEST_F(LifecycleTest, CallsBeforeAnyUserUseTheNoUserFileUntilASwitch) {
    // No switchUser has run, so this write itself has to open a file, and the no-user one is
    // chosen.
    sync(store().conversations().upsertConversations(wireConversations(oneConversation("anon"))));
    EXPECT_EQ(files(), QStringList{"zelvora_v2.db"});

    sync(store().switchUser("alice"));
    // The row written before the switch must stay behind; finding it here would mean that one
    // user's data leaked into another's file.
    EXPECT_FALSE(sync(store().conversations().getConversation("anon")).has_value());
    sync(store().conversations().upsertConversations(wireConversations(oneConversation("mine"))));
    EXPECT_EQ(files(), (QStringList{"zelvora_alice_v2.db", "zelvora_v2.db"}));

    // Switching to the same user keeps the file; another user gets their own.
    sync(store().switchUser("alice"));
    EXPECT_TRUE(sync(store().conversations().getConversation("mine")).has_value());
    sync(store().switchUser("bob"));
    EXPECT_FALSE(sync(store().conversations().getConversation("mine")).has_value());
    // An empty id is a valid switch target that leads back to the no-user file, where the first
    // row is still stored.
    sync(store().switchUser(""));
    EXPECT_TRUE(sync(store().conversations().getConversation("anon")).has_value());
}

// Logout clears the friends and their sync version in alice's file but leaves conversations and
// messages there. The test proves it by logging out, touching the no-user file, and then switching
// back to alice to read what remained.
TEST_F(LifecycleTest, LogoutEmptiesFriendsWithTheirSyncVersionAndKeepsTheRest) {
    sync(store().switchUser("alice"));
    sync(store().conversations().upsertConversations(wireConversations(oneConversation("c1"))));
    sync(store().messages().upsertMessages(wireMessages({msg("m1", "c1", 1)})));
    sync(store().auxiliary().saveFriends({QVariantMap{{"userId", "f1"}, {"displayName", "F"}}}));
    sync(store().auxiliary().saveFriendSyncVersion(9));
    sync(store().closeForLogout());

    // The next call without a user opens the no-user file.
    EXPECT_FALSE(sync(store().conversations().getConversation("c1")).has_value());
    EXPECT_TRUE(files().contains("zelvora_v2.db"));

    sync(store().switchUser("alice"));
    EXPECT_TRUE(sync(store().conversations().getConversation("c1")).has_value());
    EXPECT_EQ(sync(store().messages().countMessages()), 1);
    EXPECT_TRUE(sync(store().auxiliary().getFriends()).isEmpty());
    // The next sync must bring every friend back, not "no changes since 9".
    EXPECT_EQ(sync(store().auxiliary().getFriendSyncVersion()), 0);
}

TEST_F(LifecycleTest, LogoutWithNothingOpenOnlyForgetsTheUser) {
    sync(store().closeForLogout());
    // Logout must not create a database just to empty it. The folder is listed before the path is
    // asked for, so the check covers the logout alone.
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(sync(store().currentDatabasePath()).endsWith("/zelvora_v2.db"));
}

// A plain file sits where the data folder should be, so the folder cannot be created and opening
// fails. Once that file is removed, the next call succeeds without another switchUser, and the
// file name shows that alice was remembered although her switch threw.
TEST_F(LifecycleTest, FailedOpenIsReportedAndRetriedOnTheNextCall) {
    const QString blocked = QDir(dir_.path()).filePath("blocked");
    {
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    store_ = std::make_unique<DatabaseService>(blocked);
    EXPECT_THROW(sync(store().switchUser("alice")), DatabaseError);
    // A failed open is not hidden from later calls: this one tries again and reports the error
    // itself instead of returning an empty list.
    EXPECT_THROW(sync(store().conversations().getConversations()), DatabaseError);

    ASSERT_TRUE(QFile::remove(blocked));
    EXPECT_TRUE(sync(store().conversations().getConversations()).isEmpty());
    EXPECT_TRUE(QFile::exists(QDir(blocked).filePath("zelvora_alice_v2.db")));
}

TEST_F(LifecycleTest, ChangeEventsFollowOnlyListChangesAndArriveLater) {
    sync(store().switchUser("alice"));
    int events = 0;
    int eventsInsideCall = 0;
    bool inCall = false;
    QObject::connect(&store().changeFeed(), &store::ChangeFeed::conversationsChanged, [&] {
        ++events;
        // The flag is raised around a call that is known to cause a signal, so a signal delivered
        // before that call has returned is counted separately.
        if (inCall) ++eventsInsideCall;
    });
    // Resetting the counter makes each expectation cover just the writes since the previous one.
    auto expectEvents = [&](int expected, const char* what) {
        pump(30);
        EXPECT_EQ(events, expected) << what;
        events = 0;
    };

    inCall = true;
    sync(store().conversations().upsertConversations(wireConversations(oneConversation("c1"))));
    inCall = false;
    expectEvents(1, "upsertConversations");
    // The item has a type but no id, so nothing is stored, yet the event still fires because the
    // list was not empty. The next step shows that an empty list stays silent.
    sync(
        store().conversations().upsertConversations(wireConversations({QVariantMap{{"type", 1}}})));
    expectEvents(1, "upsertConversations of skipped items");
    sync(store().conversations().upsertConversations(wireConversations({})));
    expectEvents(0, "empty upsert");
    // An update record carries the id plus the fields to change. Setting unreadCount is what makes
    // this one count as a list change; the record with only muted set causes no event.
    store::Conversation unread;
    unread.id = "c1";
    unread.unreadCount = 5;
    sync(store().conversations().updateConversation(unread));
    expectEvents(1, "updateConversation with unread_count");
    store::Conversation muted;
    muted.id = "c1";
    muted.muted = true;
    sync(store().conversations().updateConversation(muted));
    expectEvents(0, "updateConversation without unread_count");
    sync(store().conversations().clearUnreadCount("c1"));
    expectEvents(1, "markConversationRead");
    // Four writes share one expectation of zero, so a failure here does not tell which of them
    // signalled.
    sync(store().conversations().updateReadSeqId("c1", 4));
    sync(store().conversations().saveDraft("c1", "hi"));
    sync(store().conversations().savePinnedMessages("c1", {QVariantMap{{"messageId", "m"}}}));
    sync(store().messages().upsertMessages(wireMessages({msg("m1", "c1", 1)})));
    expectEvents(0, "writes that do not change the list");
    sync(store().conversations().deleteConversation("c1"));
    expectEvents(1, "deleteConversation");
    EXPECT_EQ(eventsInsideCall, 0);
}

// Step i stores message i and then marks message i - 1 as deleted, without awaiting either. If a
// mark overtook its message it would find no row, and that message would survive. In order, m1 to
// m49 end up deleted and m50 alone is left.
TEST_F(LifecycleTest, CallsApplyInTheOrderTheyWereIssued) {
    sync(store().switchUser("alice"));
    // Issued without waiting: each later write must see the earlier ones.
    std::vector<QCoro::Task<void>> tasks;
    for (int i = 1; i <= 50; ++i) {
        tasks.push_back(
            store().messages().upsertMessages(wireMessages({msg(QString("m%1").arg(i), "c1", i)})));
        // For i = 1 this marks m0, which does not exist, and must pass without an error.
        tasks.push_back(store().messages().markMessageDeleted(QString("m%1").arg(i - 1)));
    }
    // Tasks can be moved but not copied, so each is handed over to sync, which waits for it and
    // passes on its exception.
    for (auto& t : tasks) sync(std::move(t));
    const auto page = sync(store().messages().loadMessagesPage("c1", 100));
    ASSERT_EQ(page.size(), 1);
    EXPECT_EQ(page.first().id, "m50");
}

// Each kind of write says what it changed, from the event loop, and only
// when the write happened.
TEST_F(LifecycleTest, ChangeFeedSaysWhatChanged) {
    sync(store().switchUser("alice"));
    store::ChangeFeed& feed = store().changeFeed();
    QStringList seen;
    bool inCall = false;
    int insideCall = 0;
    // Signals are turned into text lines in one list, so a comparison checks kind, ids, number and
    // order together, and an unexpected signal of another kind fails it too.
    const auto record = [&](const QString& what) {
        seen << what;
        if (inCall) ++insideCall;
    };
    QObject::connect(&feed, &store::ChangeFeed::conversationsChanged,
                     [&](const QStringList& ids) { record("conversations " + ids.join(',')); });
    QObject::connect(&feed, &store::ChangeFeed::messagesChanged,
                     [&](const QStringList& ids) { record("messages " + ids.join(',')); });
    QObject::connect(&feed, &store::ChangeFeed::friendsChanged, [&] { record("friends"); });
    QObject::connect(&feed, &store::ChangeFeed::groupMembersChanged,
                     [&](const QString& id) { record("members " + id); });
    QObject::connect(&feed, &store::ChangeFeed::pendingMessagesChanged,
                     [&](const QStringList& ids) { record("pending " + ids.join(',')); });
    const auto expect = [&](const QStringList& expected, const char* what) {
        pump(30);
        EXPECT_EQ(seen, expected) << what;
        seen.clear();
    };
    const auto message = [](const QString& id, const QString& conv, qint64 seq) {
        return store::messageFromWire(QJsonObject::fromVariantMap(msg(id, conv, seq)));
    };
    const auto group = [](const QString& id) {
        store::Conversation c;
        c.id = id;
        c.type = 1;
        return c;
    };

    inCall = true;
    // The third conversation has no id and is skipped, so the signal names g and h alone.
    sync(store().conversations().upsertConversations({group("g"), group("h"), {}}));
    inCall = false;
    expect({"conversations g,h"}, "upsert");
    // Two of the three messages belong to g, but the batch gives one signal that names each
    // conversation once.
    sync(store().messages().upsertMessages(
        {message("m1", "g", 1), message("m2", "h", 1), message("m3", "g", 2)}));
    expect({"messages g,h"}, "messages of two conversations");
    // Marks are given a message id, while the signal names its conversation: m2 reports h and m1
    // reports g. The unknown id matches no row and reports nothing.
    sync(store().messages().markMessageRecalled("m2"));
    sync(store().messages().markMessageRecalled("unknown"));
    sync(store().messages().markVoiceListened("m1"));
    expect({"messages h", "messages g"}, "marks of stored messages only");
    store::GroupMember member;
    member.userId = "u";
    sync(store().auxiliary().replaceGroupMembers("g", {member}));
    sync(store().auxiliary().deleteGroupMember("g", "u"));
    expect({"members g", "members g"}, "member cache");
    sync(store().auxiliary().saveFriends({QVariantMap{{"userId", "f"}}}));
    sync(store().auxiliary().deleteFriends({"f"}));
    expect({"friends", "friends"}, "friends");
    // Saving, changing the status and deleting give one signal each, and the last two report g
    // although they receive only the row id. The second delete finds no row, so there are three
    // signals for four calls.
    sync(store().auxiliary().savePendingMessage("p1", "g", "hi", 0, "{}", {}, {}));
    sync(store().auxiliary().setPendingSendStatus("p1", 1));
    sync(store().auxiliary().deletePendingMessage("p1"));
    sync(store().auxiliary().deletePendingMessage("p1"));
    expect({"pending g", "pending g", "pending g"}, "outbox rows that exist");
    store::Conversation read;
    read.id = "g";
    // Zero is a real value here, not an absent one: setting it still counts as an unread change
    // and causes the signal.
    read.unreadCount = 0;
    sync(store().conversations().updateConversation(read));
    store::Conversation muted;
    muted.id = "g";
    muted.muted = true;
    sync(store().conversations().updateConversation(muted));
    expect({"conversations g"}, "only an unread change of an update");
    // Deleting a group also reports its members, so views of the member list are told as well.
    sync(store().conversations().deleteConversation("g"));
    expect({"conversations g", "members g"}, "a deleted group");
    sync(store().closeForLogout());
    expect({"friends"}, "logout empties the friends");
    EXPECT_EQ(insideCall, 0);
}

}  // namespace
