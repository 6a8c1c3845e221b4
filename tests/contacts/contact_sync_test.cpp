// The incremental contact sync against the devserver's versioned friend sync.

#include <QSignalSpy>

#include "contacts/contact_sync_service.h"
#include "contacts_fixture.h"
#include "conversations/log_capture.h"

namespace zelvora::test {
namespace {

// Runs the contact sync service against the test server and compares three things after a run: the
// friends table, the stored sync version and the log lines. A run asks for changes after the
// stored version, page by page, writes what comes back and drops local friends that the server's
// id list no longer names. The service works on its own, so a test starts a run through
// restartAndWait or runAndWait and learns of its end from runFinished. restartContactSync has to
// come first, as it binds the service to the session.
class ContactSyncTest : public ContactsFixture {
protected:
    // The service goes first because it is bound to session objects that belong to the base
    // fixture.
    void TearDown() override {
        service.reset();
        ContactsFixture::TearDown();
    }

    // Binds the service to the session and waits for the run that starts.
    void restartAndWait() {
        // The spy listens before the run starts, so a run that ends early is still counted. A
        // failed ASSERT leaves only this helper; the calling test goes on.
        QSignalSpy finished(service.get(), &contacts::ContactSyncService::runFinished);
        service->restartContactSync(*sync);
        ASSERT_TRUE(waitUntil([&] { return finished.count() >= 1; })) << "no sync run ended";
    }
    void runAndWait() {
        QSignalSpy finished(service.get(), &contacts::ContactSyncService::runFinished);
        // The returned handle is kept until the wait is over; the end of the run is read from the
        // signal.
        [[maybe_unused]] auto run = service->syncContacts();
        ASSERT_TRUE(waitUntil([&] { return finished.count() >= 1; })) << "no sync run ended";
    }
    qint64 storedVersion() { return await(db->auxiliary().getFriendSyncVersion()); }
    int syncRequests() const { return int(requestsTo("/api/friend/sync").size()); }
    // Friends named so that alice has `total` in all (bob is one already).
    QStringList addFriendsUpTo(int total) {
        QStringList names;
        // Starts at 1 to leave room for bob: a total of 120 adds 119 names.
        for (int i = 1; i < total; ++i) names.append(QStringLiteral("朋友%1").arg(i));
        return server->addFriends(alice, names);
    }

    std::unique_ptr<contacts::ContactSyncService> service =
        std::make_unique<contacts::ContactSyncService>();
};

TEST_F(ContactSyncTest, PagesThroughEveryFriendAndStoresTheVersionReached) {
    LogCapture log;
    addFriendsUpTo(120);
    restartAndWait();
    EXPECT_EQ(syncRequests(), 3);  // 50 + 50 + 20
    EXPECT_EQ(storedFriendIds().size(), 120);
    EXPECT_GT(storedVersion(), 0);
    EXPECT_EQ(log.lines("[ContactSync] incremental synced 120 friends").size(), 1);
    EXPECT_TRUE(service->timerActive());
    EXPECT_FALSE(service->isBusy());
    const QList<RecordedRequest> pages = requestsTo("/api/friend/sync");
    EXPECT_EQ(pages.first().query, "afterVersion=0&limit=50");

    // Nothing changed: one small request and the "no changes" line.
    const qint64 version = storedVersion();
    server->clearRecords();
    runAndWait();
    EXPECT_EQ(syncRequests(), 1);
    EXPECT_EQ(requestsTo("/api/friend/sync").first().query,
              QStringLiteral("afterVersion=%1&limit=50").arg(version));
    EXPECT_EQ(
        log.lines(QStringLiteral("[ContactSync] no changes since version %1").arg(version)).size(),
        1);

    // A friend deleted on the server leaves the local table by the id list.
    ASSERT_TRUE(await(friendApi().deleteFriend(bob)).success);
    // The server now names 119 friends and the table holds 120, so the one left over, bob, is
    // removed.
    runAndWait();
    EXPECT_FALSE(storedFriendIds().contains(bob));
    EXPECT_EQ(storedFriendIds().size(), 119);
    EXPECT_EQ(log.lines("[ContactSync] removed 1 deleted friends").size(), 1);
}

TEST_F(ContactSyncTest, RepliesOfEveryShapeKeepTheStoreSound) {
    LogCapture log;
    // Bob is stored along with the version because a version without friends makes a run start
    // over from the beginning. The first run, answered by the server itself, must leave both as
    // they are, since the cases build on them.
    await(db->auxiliary().saveFriends({QVariantMap{{"userId", bob}, {"displayName", "鲍勃"}}}));
    await(db->auxiliary().saveFriendSyncVersion(500));
    service->restartContactSync(*sync);
    ASSERT_TRUE(waitUntil([&] { return !service->isBusy(); }));
    server->clearRecords();

    struct Case {
        const char* name;
        QJsonObject body;
        QString logged;
        QStringList friendsAfter;
        qint64 versionAfter;
    };
    const QJsonObject keepBob{{"friends", QJsonArray()},
                              {"allFriendIds", QJsonArray{bob}},
                              {"latestVersion", 5},
                              {"hasMore", false}};
    // The cases share one store and run in order. The one that adds a friend and raises the
    // version to 600 comes last, since those before it count on 500.
    const QList<Case> cases{
        // A lower version never lowers the stored one.
        {"lower version",
         QJsonObject{{"success", true}, {"data", keepBob}},
         "[ContactSync] no changes since version 500",
         {bob},
         500},
        // An empty id list deletes nothing.
        {"empty id list",
         QJsonObject{{"success", true},
                     {"data", QJsonObject{{"allFriendIds", QJsonArray()}, {"hasMore", false}}}},
         "[ContactSync] no changes since version 500",
         {bob},
         500},
        {"failure",
         QJsonObject{{"success", false}, {"message", "稍后再试"}},
         "[ContactSync] sync failed: 稍后再试",
         {bob},
         500},
        {"no data",
         QJsonObject{{"success", true}},
         "[ContactSync] no changes since version 500",
         {bob},
         500},
        {"data of the wrong shape",
         QJsonObject{{"success", true}, {"data", QJsonArray{1}}},
         "[ContactSync] sync error: ",
         {bob},
         500},
        // Repeats count in the total; the version is taken from text too.
        {"repeats",
         QJsonObject{{"success", true},
                     {"data", QJsonObject{{"friends", QJsonArray{QJsonObject{{"userId", "x1"}},
                                                                 QJsonObject{{"userId", "x1"}}}},
                                          {"allFriendIds", QJsonArray{bob, "x1"}},
                                          {"latestVersion", "600"},
                                          {"hasMore", "true"}}}},
         "[ContactSync] incremental synced 2 friends",
         {bob, "x1"},
         600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases log the same line, so the check is for one more than before, not for one
        // in all.
        const qsizetype before = log.lines(c.logged).size();
        scriptAnswer("/api/friend/sync", c.body);
        runAndWait();
        EXPECT_EQ(log.lines(c.logged).size(), before + 1);
        // Sorted because the table's order is not part of the check; the expected lists are
        // written in sorted order too.
        QStringList stored = storedFriendIds();
        stored.sort();
        EXPECT_EQ(stored, c.friendsAfter);
        EXPECT_EQ(storedVersion(), c.versionAfter);
        EXPECT_FALSE(service->isBusy());
    }
}

TEST_F(ContactSyncTest, ACallWhileARunWaitsReturnsAtOnce) {
    // Holding the answer back for 400 ms keeps the first run open while the second call is made.
    server->setRequestDelay(400, "/appserver/api/friend/sync");
    QSignalSpy finished(service.get(), &contacts::ContactSyncService::runFinished);
    service->restartContactSync(*sync);
    ASSERT_TRUE(service->isBusy());
    // Dropped, not queued: done at once, the flag still the first run's.
    auto second = service->syncContacts();
    EXPECT_TRUE(second.isReady());
    EXPECT_TRUE(service->isBusy());
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    // Gives a second run, had one been queued, the time to show up in the counts.
    pump(50);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(syncRequests(), 1);
    EXPECT_FALSE(service->isBusy());
}

TEST_F(ContactSyncTest, AServerThatNeverMovesOnEndsTheRun) {
    LogCapture log;
    server->setFriendSyncStalled(true);
    restartAndWait();
    // One request and no more: a page that promises more without a higher version would be asked
    // for again with the same afterVersion, without end.
    EXPECT_EQ(syncRequests(), 1);
    EXPECT_FALSE(service->isBusy());
    EXPECT_EQ(log.lines("[ContactSync] server reports more friends but the version stays").size(),
              1);
    // The ids of that page still apply: bob stays.
    server->setFriendSyncStalled(false);
    runAndWait();
    EXPECT_EQ(storedFriendIds(), QStringList{bob});
}

TEST_F(ContactSyncTest, EveryFriendReturnsAfterLogoutAndLogin) {
    addFriendsUpTo(60);
    restartAndWait();
    ASSERT_EQ(storedFriendIds().size(), 60);

    // Logout empties the table; the next login's sync brings all back.
    dropSocket();
    EXPECT_FALSE(service->timerActive());
    await(db->closeForLogout());
    await(db->switchUser(alice));
    renewSocket();
    restartAndWait();
    EXPECT_EQ(storedFriendIds().size(), 60);

    // A store left by an older build (a version, no friends) starts over too.
    await(db->auxiliary().deleteFriends(storedFriendIds()));
    // The version has to be above 0 here, or the run would start from the beginning anyway and
    // prove nothing.
    ASSERT_GT(storedVersion(), 0);
    runAndWait();
    EXPECT_EQ(storedFriendIds().size(), 60);
}

TEST_F(ContactSyncTest, ARunOfTheLastAccountWritesNothingIntoTheNextOne) {
    LogCapture log;
    addFriendsUpTo(10);
    server->setRequestDelay(500, "/appserver/api/friend/sync");
    QSignalSpy finished(service.get(), &contacts::ContactSyncService::runFinished);
    service->restartContactSync(*sync);
    // Waits until the server holds the request, so that the account changes between the question
    // and its answer.
    ASSERT_TRUE(waitUntil([&] { return server->openRequests("/appserver/api/friend/sync") == 1; }));

    // Alice signs out and carol signs in while the answer is on its way.
    dropSocket();
    await(db->closeForLogout());
    prefs->setValue("userId", "carol-id");
    await(db->switchUser("carol-id"));
    renewSocket();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    // Alice's ten friends and her version must not reach carol's store; the run ends with
    // runFinished all the same.
    EXPECT_TRUE(storedFriendIds().isEmpty());
    EXPECT_EQ(storedVersion(), 0);
    EXPECT_EQ(log.lines("[ContactSync] the signed-in account changed").size(), 1);
    EXPECT_FALSE(service->timerActive());
}

TEST_F(ContactSyncTest, TheDelayedFriendRefreshBelongsToItsAccount) {
    connectAndSettle();
    QSignalSpy contacts(sync, &sync::SyncService::contactsChanged);
    const qsizetype lists = sent("conversation_list").size();
    ws->dispatchServerFrame(QJsonObject{{"type", "friend_accept_success"}});
    // Another user is signed in before either refresh lands.
    prefs->setValue("userId", "someone-else");
    // Nothing is expected to happen, so there is no condition to wait for: the test sits out four
    // times the shrunk delay plus 300 ms, long enough for the late refreshes to have fired.
    pump(Clock::current().delayMs(sync::SyncService::kFriendRefreshDelayMs) * 4 + 300);
    EXPECT_EQ(contacts.count(), 0);
    EXPECT_EQ(sent("conversation_list").size(), lists + 1);  // only the immediate request
    EXPECT_TRUE(storedFriendIds().isEmpty());
}

}  // namespace
}  // namespace zelvora::test
