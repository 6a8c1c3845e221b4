// Opening a chat: what it reads, what it asks the server, the unread divider
// and paging back, against the devserver and a real store file.
#include <QJsonArray>

#include "chat_fixture.h"

using namespace zelvora;
using namespace zelvora::test;
using namespace zelvora::messaging;

namespace {
using Opening = ChatFixture;
}  // namespace

// Drives a chat state through the fixture's open() and compares the frames alice's client sent, as
// the devserver recorded them, with the records the chat holds, newest first. What lies in the
// store beforehand decides the first request: with nothing known the chat asks get_history, with
// stored rows or a clear point it syncs after that number, and a jump to an unstored target asks
// for a page ending at the target. Scrolling then moves the divider or pulls older pages, first
// from the store and then from the server. Recorded frames add up until clearRecords(), so the
// counts depend on where a test clears them.
TEST_F(Opening, NothingStoredAsksForTheNewestPageOnly) {
    connectQuietly();
    serverMessages(direct, 5, bob);
    ChatMessageState* chat = open(directMap());
    ASSERT_TRUE(waitUntil([&] { return !chat->isInitialLoading(); }));

    const QList<QJsonObject> history = fromAlice("get_history");
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0],
              (QJsonObject{{"type", "get_history"}, {"conversationId", direct}, {"limit", 30}}));
    EXPECT_TRUE(fromAlice("sync").isEmpty());
    EXPECT_EQ(seqs(*chat), (QList<qint64>{5, 4, 3, 2, 1}));
    EXPECT_EQ(chat->model()->rowCount(), 5);
    EXPECT_FALSE(chat->hasMore());  // a short page: nothing older
    EXPECT_EQ(sync->activeConversationId(), direct);
    // The first answer reports its highest number, since nothing was stored.
    ASSERT_TRUE(waitUntil([&] { return server->readPoint(direct, alice) == 5; }));
    EXPECT_EQ(fromAlice("update_read_point").size(), 1);
}

TEST_F(Opening, StoredMessagesShowAtOnceAndOnlyTheStoredNumberIsReported) {
    connectQuietly();
    storeMessages(direct, 1, 40);
    ChatMessageState* chat = open(directMap());
    // Shown before any answer: the newest 30 stored.
    EXPECT_FALSE(chat->isInitialLoading());
    // The first page is 30 rows, so of 1 to 40 the chat shows 40 down to 11.
    ASSERT_EQ(chat->messages().size(), 30);
    EXPECT_EQ(chat->messages().first().seqId, 40);
    ASSERT_TRUE(waitUntil([&] { return fromAlice("sync").size() == 1; }));
    EXPECT_EQ(fromAlice("sync")[0].value("afterSeqId").toInteger(), 40);
    EXPECT_TRUE(fromAlice("get_history").isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !fromAlice("update_read_point").isEmpty(); }));
    // Leaves time for a second report to arrive; without this wait a late duplicate would slip
    // past the count below.
    pump(100);
    const QList<QJsonObject> points = fromAlice("update_read_point");
    ASSERT_EQ(points.size(), 1);
    EXPECT_EQ(points[0].value("seqId").toInteger(), 40);
}

TEST_F(Opening, AClearedChatSyncsFromItsClearPoint) {
    connectQuietly();
    store::Conversation cleared;
    cleared.id = direct;
    // No message rows are stored here, which on its own would lead to get_history. The clear point
    // gives the chat a number to sync from instead.
    cleared.clearedBeforeSeqId = 500;
    updateRow(cleared);
    ChatMessageState* chat = open(directMap());
    EXPECT_EQ(chat->clearedBeforeSeqId(), 500);
    ASSERT_TRUE(waitUntil([&] { return fromAlice("sync").size() == 1; }));
    EXPECT_EQ(fromAlice("sync")[0],
              (QJsonObject{{"type", "sync"}, {"conversationId", direct}, {"afterSeqId", 500}}));
    EXPECT_TRUE(fromAlice("get_history").isEmpty());
}

TEST_F(Opening, AJumpReadsTheWindowAroundItsTargetOrAsksTheServer) {
    connectQuietly();
    // 21 rows, fewer than the window holds, so the whole stretch must show and the target is found
    // without the server.
    storeMessages(direct, 990, 1010);
    ChatMessageState* chat = open(directMap(), 1000);
    QList<qint64> window;
    for (qint64 seq = 1010; seq >= 990; --seq) window.append(seq);
    EXPECT_EQ(seqs(*chat), window);
    EXPECT_FALSE(chat->jumpPending());
    ASSERT_TRUE(waitUntil([&] { return fromAlice("sync").size() == 1; }));
    EXPECT_EQ(fromAlice("sync")[0].value("afterSeqId").toInteger(), 1010);
    EXPECT_TRUE(fromAlice("get_history").isEmpty());
    close(chat);

    // A window of 40 at most: 981 to 1020 of a longer stretch.
    storeMessages(direct, 960, 1050);
    // The window splits around the target: 981 to 1000 is 20 rows including the target, 1001 to
    // 1020 is 20 rows above it.
    ChatMessageState* wide = open(directMap(), 1000);
    EXPECT_EQ(wide->messages().size(), 40);
    EXPECT_EQ(wide->messages().first().seqId, 1020);
    EXPECT_EQ(wide->messages().last().seqId, 981);
    // Two, because the first chat's sync is still among the records.
    ASSERT_TRUE(waitUntil([&] { return fromAlice("sync").size() == 2; }));
    close(wide);

    // Not stored: the server is asked, and the jump waits for its answer.
    server->clearRecords();
    serverMessages(direct, 3, bob);
    const int session = server->sessionsOf(alice).value(0);
    // Stalled before opening, so that no answer can arrive before the pending jump is checked. The
    // request itself is still recorded.
    server->setStallFrames(true, session);
    ChatMessageState* far = open(directMap(), 5000);
    ASSERT_TRUE(waitUntil([&] { return !fromAlice("get_history").isEmpty(); }));
    // beforeSeqId excludes its own number, so it is one past the target: 5000 + 1 lets the page
    // include 5000 itself.
    const QJsonObject jump{
        {"type", "get_history"}, {"conversationId", direct}, {"limit", 60}, {"beforeSeqId", 5001}};
    EXPECT_EQ(fromAlice("get_history")[0], jump);
    EXPECT_TRUE(fromAlice("sync").isEmpty());
    pump(100);
    EXPECT_TRUE(far->jumpPending());
    server->setStallFrames(false, session);
    // The same request is sent again once frames flow, and its answer ends the jump. The server
    // holds only 1 to 3, so the jump must end even though 5000 is not in the page.
    far->sendFrame(jump);
    ASSERT_TRUE(waitUntil([&] { return !far->jumpPending(); }));
    EXPECT_EQ(seqs(*far), (QList<qint64>{3, 2, 1}));
}

TEST_F(Opening, TheUnreadDividerStandsAtTheReadPointUntilTheNewestEndIsInView) {
    connectQuietly();
    storeMessages(direct, 1, 45);
    // The read point 40 lies inside the first page, which is 45 down to 16.
    markUnread(direct, 3, 40);
    ChatMessageState* chat = open(directMap());
    EXPECT_EQ(chat->readSeqId(), 40);
    EXPECT_EQ(chat->unreadDividerSeqId(), 40);
    scroll.setPosition(400, 2000);
    EXPECT_EQ(chat->unreadDividerSeqId(), 40);
    EXPECT_FALSE(chat->isNearNewest());
    // Created after the scroll to 400, so it counts only the change made by reaching the newest
    // end.
    QSignalSpy bumps(chat, &ChatMessageState::listVersionChanged);
    // Positions count from the newest end: 149 is near enough to drop the divider, 400 was not.
    scroll.setPosition(149, 2000);
    EXPECT_TRUE(chat->isNearNewest());
    EXPECT_FALSE(chat->unreadDividerSeqId().has_value());
    EXPECT_EQ(bumps.count(), 1);
    close(chat);

    // Same read point but nothing unread: the divider needs an unread count, not just a read
    // point.
    markUnread(direct, 0, 40);
    ChatMessageState* read = open(directMap());
    EXPECT_FALSE(read->unreadDividerSeqId().has_value());
}

TEST_F(Opening, ScrollingUpPagesTheStoreThenTheServer) {
    struct Case {
        const char* name;
        qint64 storedFrom, storedTo;  // stored rows
        qint64 cleared;
        int serverCount;                      // messages the server holds (seqs 1..n)
        int sizeAfter;                        // records once paging settled
        std::optional<qint64> historyBefore;  // the "get_history" it sends
        bool hasMore;
    };
    // Opening shows the newest 30 rows, then one scroll pages. Rows 1 to 60: 30 + 30, and the full
    // page leaves hasMore set though 1 is reached. Rows 60 to 100: 30, then the 11 left (60 to
    // 70), then 30 from the server before 60, which makes 71. Rows 71 to 100: 30, nothing more
    // stored, then 30 from the server before 71.
    const Case cases[] = {
        {"a full store page asks nobody", 1, 60, 0, 0, 60, std::nullopt, true},
        {"a short store page is merged and the server asked for the rest", 60, 100, 0, 100, 71, 60,
         true},
        {"an empty store page asks the server", 71, 100, 0, 100, 60, 71, true},
        {"the clear point ends paging", 101, 130, 100, 0, 30, std::nullopt, false},
    };
    connectQuietly();
    const QString conv = server->addFriendship(alice, server->addUser("carol", "pw", "卡罗尔"));
    int served = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        await(db->messages().deleteConversationMessages(conv));
        store::Conversation row;
        row.id = conv;
        row.clearedBeforeSeqId = c.cleared;
        row.type = 0;
        await(db->conversations().upsertConversations({row}));
        updateRow(row);
        storeMessages(conv, c.storedFrom, c.storedTo);
        // The count carries over between cases, because the conversation on the server is shared:
        // the second case adds 100 messages and the third finds them already there.
        for (; served < c.serverCount; ++served)
            server->addMessage(conv, alice, QStringLiteral("on server %1").arg(served + 1));
        server->clearRecords();

        ChatMessageState* chat = open({{"id", conv}, {"type", 0}});
        ASSERT_TRUE(waitUntil([&] { return fromAlice("sync").size() == 1; }));
        // The opening must be finished with its sync before the scroll, so that the requests and
        // records checked below come from paging.
        ASSERT_TRUE(waitUntil([&] { return chat->awaitedConversationId() == std::nullopt; }));
        // 1000 of 1200 is close to the oldest end, which is what starts paging.
        scroll.setPosition(1000, 1200);
        ASSERT_TRUE(waitUntil([&] { return !chat->isLoadingMore(); }));
        EXPECT_EQ(chat->messages().size(), c.sizeAfter);
        EXPECT_EQ(chat->hasMore(), c.hasMore);
        const QList<QJsonObject> history = fromAlice("get_history");
        if (c.historyBefore) {
            ASSERT_EQ(history.size(), 1);
            EXPECT_EQ(history[0], (QJsonObject{{"type", "get_history"},
                                               {"conversationId", conv},
                                               {"limit", 30},
                                               {"beforeSeqId", *c.historyBefore}}));
        } else {
            EXPECT_TRUE(history.isEmpty());
        }
        close(chat);
    }
}

TEST_F(Opening, AOneToOneChatWithoutPeerIsAFriendAndAPeerIsChecked) {
    connectQuietly();
    ChatMessageState* nobody = open({{"id", direct}, {"type", 0}});
    EXPECT_TRUE(nobody->isFriend());
    EXPECT_EQ(nobody->conversation()->value("isFriend"), QVariant(true));
    EXPECT_TRUE(fromAlice("presence_query").isEmpty());
    close(nobody);

    const QString stranger = server->addUser("dave", "pw", "戴夫");
    // A conversation without a friendship, so the server's answer to the friend check is no.
    const QString conv = server->addDirectConversation(alice, stranger);
    ChatMessageState* chat = open({{"id", conv}, {"type", 0}, {"peerUserId", stranger}});
    EXPECT_FALSE(chat->isFriend());
    EXPECT_EQ(chat->conversation()->value("isFriend"), QVariant(false));
    ASSERT_EQ(fromAlice("presence_query").size(), 1);
    EXPECT_EQ(fromAlice("presence_query")[0].value("targetUserId").toString(), stranger);

    ChatMessageState* friendChat = open(directMap());
    EXPECT_TRUE(friendChat->isFriend());
    // The server said friend while the store did not know: the list is fetched.
    ASSERT_TRUE(waitUntil([&] {
        for (const RecordedRequest& r : server->requests())
            if (r.path.endsWith("/api/friend/list")) return true;
        return false;
    }));
}
