// Loading and syncing: the local load, the list requests with their guards
// and fallback, the answers, the order and the connection changes.
#include "chat_list_fixture.h"
#include "log_capture.h"

using namespace zelvora;
using namespace zelvora::test;
using conversations::ChatList;

namespace {

// The tests reach the list three ways: through a real socket to the devserver, through frames
// handed in by dispatch(), and by calling its methods directly. Stored rows are written before
// makeList() wherever a test expects them in the first load.
class ChatListSync : public ChatListFixture {
protected:
    // Every session of alice stops answering once it is signed in: the
    // list the socket asks for after authentication never comes.
    void silenceAliceAfterAuth() {
        // Call this before connecting, because the stall is set from the sessionAuthenticated
        // signal. The server is also the context object, so the connection lasts as long as the
        // server does and covers later sign-ins too.
        QObject::connect(server.get(), &DevServer::sessionAuthenticated, server.get(),
                         [this](int sessionId, const QString& userId) {
                             // The stall belongs to one session id, so a reconnect gets a fresh
                             // session that has to be stalled again.
                             if (userId == alice) server->setStallFrames(true, sessionId);
                         });
    }
};

}  // namespace

// The server's request count runs on across connections while the list's attempt count starts
// over. Request 1 is the bootstrap, 2 follows the reconnect, 3 and 4 come from direct calls, and
// the last call is refused.
TEST_F(ChatListSync, AnEmptyStoreFallsBackAtMostThreeTimesBetweenConnections) {
    silenceAliceAfterAuth();
    connectAndSettle();
    // The capture has to exist before the list, or the bootstrap line would be logged unseen.
    LogCapture logs;
    ChatList& l = makeList();

    // Bootstrap: one request of 20, then only the guard's line.
    ASSERT_TRUE(waitUntil([&] { return listRequests(20) == 1; }));
    EXPECT_TRUE(l.isSyncing());
    // The server is silent, so no answer can clear the flag; the timeout line checked below shows
    // what did.
    ASSERT_TRUE(waitUntil([&] { return !l.isSyncing(); }));
    pump(300);
    // Still one request after the extra wait: running into the timeout does not ask again by
    // itself.
    EXPECT_EQ(listRequests(20), 1);
    EXPECT_EQ(logs.lines("[ChatList] bootstrap fallback").size(), 1);
    EXPECT_TRUE(logs.lines("[ChatList] bootstrap fallback")
                    .value(0)
                    .endsWith("requesting conversation_list (attempt 1/3)"));
    EXPECT_EQ(logs.lines("[ChatList] loadConversations TIMEOUT (15s) → isSyncing=false | "
                         "chats.length=0")
                  .size(),
              1);

    // A new connection resets the count; its guard asks once more.
    server->dropUserSockets(alice);
    // Seeing the disconnect first ties the second request to the new connection.
    ASSERT_TRUE(waitUntil([&] { return ws->status() == WsStatus::disconnected; }));
    ASSERT_TRUE(waitUntil([&] { return listRequests(20) == 2; }));
    // Two requests have been sent in total, yet this is attempt 1 of the new connection.
    EXPECT_EQ(l.fallbackAttempts(), 1);
    EXPECT_EQ(logs.lines("sync_timeout fallback → local empty, requesting conversation_list "
                         "(attempt 1/3)")
                  .size(),
              1);
    // These two calls use up attempts 2 and 3, which brings the server's total from 2 to 4.
    l.fallback("auth_success");
    l.fallback("auth_success");
    ASSERT_TRUE(waitUntil([&] { return listRequests(20) == 4; }));
    l.fallback("auth_success");
    // Gives a request sent by mistake time to reach the server before the total is checked again.
    pump(100);
    EXPECT_EQ(listRequests(20), 4);
    EXPECT_EQ(l.fallbackAttempts(), 3);
    EXPECT_EQ(logs.lines("(attempt 2/3)").size(), 1);
    EXPECT_EQ(logs.lines("(attempt 3/3)").size(), 1);
    EXPECT_EQ(logs.lines("[ChatList] auth_success fallback → max retries (3) reached, skipping "
                         "conversation_list request")
                  .size(),
              1);
}

TEST_F(ChatListSync, AListThatShowsRowsNeverFallsBack) {
    silenceAliceAfterAuth();
    storeConversations(QJsonArray{QJsonObject{{"id", direct}, {"type", 0}}});
    connectAndSettle();
    ChatList& l = makeList();
    ASSERT_EQ(l.chats().size(), 1);
    // Each reason must be held back by the one shown row, whichever path asked for the fallback.
    for (const char* reason : {"bootstrap", "auth_success", "sync_timeout"}) l.fallback(reason);
    pump(100);
    EXPECT_EQ(listRequests(20), 0);
    // A fallback skipped because of shown rows does not use up an attempt.
    EXPECT_EQ(l.fallbackAttempts(), 0);
}

TEST_F(ChatListSync, AnswersAreStoredThenReadBackKeepingWhatTheyDoNotCarry) {
    const QString group = server->addGroup(QStringLiteral("周末爬山群"), alice, {bob});
    storeConversations(QJsonArray{
        QJsonObject{{"id", direct}, {"type", 0}, {"peerUserName", "鲍勃"}, {"lastMessageTime", 10}},
        QJsonObject{{"id", group},
                    {"type", 1},
                    {"groupName", "周末爬山群"},
                    {"mentionedSeqIds", QJsonArray{3}},
                    {"lastMessageTime", 20}}});
    // The draft is written through its own store call and is absent from the answer below, so it
    // shows whether storing an answer wipes local fields.
    await(db->conversations().saveDraft(direct, QStringLiteral("还没发")));
    ChatList& l = makeList();
    // Newest first: the group has time 20, the direct chat 10.
    ASSERT_EQ(order(), (QStringList{group, direct}));
    EXPECT_EQ(row(direct)->draft, QStringLiteral("还没发"));
    EXPECT_TRUE(l.hasMore());

    int ended = 0;
    // The answer is stored and read back asynchronously; this callback marks the end of that
    // round, so the checks wait for it.
    l.setOnChanged([&] { ++ended; });
    dispatch(QJsonObject{
        {"type", "conversation_list_response"},
        {"data", QJsonArray{QJsonObject{{"id", direct}, {"type", 0}, {"lastMessageTime", 30}}}},
        {"hasMore", false}});
    ASSERT_TRUE(waitUntil([&] { return ended == 1; }));
    EXPECT_FALSE(l.hasMore());
    EXPECT_TRUE(l.responseSeen());
    // The answer raised the direct chat from 10 to 30, above the group's 20.
    EXPECT_EQ(order(), (QStringList{direct, group}));
    EXPECT_EQ(row(direct)->draft, QStringLiteral("还没发"));
    EXPECT_EQ(row(direct)->peerUserName, QStringLiteral("鲍勃"));

    // A partial update changes what it carries and nothing else.
    dispatch("conversation_updated", QJsonObject{{"id", group}, {"lastMessageContent", "新"}});
    // The shown row is checked before settle() and the stored one after it, since memory and store
    // are updated separately.
    EXPECT_EQ(row(group)->lastMessageContent, QStringLiteral("新"));
    EXPECT_EQ(row(group)->groupName, QStringLiteral("周末爬山群"));
    EXPECT_EQ(row(group)->mentionedSeqIds, QStringLiteral("[3]"));
    settle();
    const auto g = stored(group);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->groupName, QStringLiteral("周末爬山群"));
    EXPECT_EQ(g->mentionedSeqIds, QStringLiteral("[3]"));
    EXPECT_EQ(g->lastMessageContent, QStringLiteral("新"));
    EXPECT_EQ(stored(direct)->draft, QStringLiteral("还没发"));

    // A later request (contacts changed) expects more again until answered.
    connectAndSettle();
    Q_EMIT sync->contactsChanged();
    // The earlier answer had set this to false. It is read straight after the signal, before the
    // event loop can deliver a new answer.
    EXPECT_TRUE(l.hasMore());
    EXPECT_TRUE(l.isSyncing());
}

TEST_F(ChatListSync, OrderKeepsPinnedRowsFirstAndMovesAChangedRowAboveItsTies) {
    storeConversations(QJsonArray{
        QJsonObject{{"id", "old-pin"}, {"type", 0}, {"pinned", true}, {"lastMessageTime", 1}},
        QJsonObject{{"id", "a"}, {"type", 0}, {"lastMessageTime", 50}},
        QJsonObject{{"id", "b"}, {"type", 0}, {"lastMessageTime", 40}},
        QJsonObject{{"id", "c"}, {"type", 0}, {"lastMessageTime", 30}}});
    ChatList& l = makeList();
    // The pinned row leads although its time, 1, is the lowest of all.
    EXPECT_EQ(order(), (QStringList{"old-pin", "a", "b", "c"}));

    // "c" gets the time of "a": it goes above it, below the pinned row.
    dispatch("conversation_updated", QJsonObject{{"id", "c"}, {"lastMessageTime", 50}});
    EXPECT_EQ(order(), (QStringList{"old-pin", "c", "a", "b"}));
    // Moving a row shifts its neighbours, so the lookup by id must agree with the position of
    // every row.
    for (int i = 0; i < l.chats().size(); ++i) EXPECT_EQ(l.indexOfId(l.chats()[i].id), i);

    // Stored flags are true only for 1; an update's "pinned" 1 pins.
    rawExec(QStringLiteral("UPDATE conversations SET pinned = 2 WHERE id = 'b'"));
    // The raw SQL goes past the list, so only a reload can bring the changed flag in.
    await(l.loadLocalConversations());
    // The fallback of true makes a missing flag fail here as well as a set one.
    EXPECT_FALSE(row("b")->pinned.value_or(true));
    dispatch("conversation_updated", QJsonObject{{"id", "b"}, {"pinned", 1}});
    EXPECT_TRUE(row("b")->pinned.value_or(false));
    // Among pinned rows the time decides again: "b" has 40, "old-pin" has 1.
    EXPECT_EQ(order().mid(0, 2), (QStringList{"b", "old-pin"}));
}

TEST_F(ChatListSync, AnEmptyStoreNeverClearsShownRowsAndAFailedWriteRereadsTheStore) {
    ChatList& l = makeList();
    EXPECT_TRUE(l.chats().isEmpty());
    // An update for an unknown id adds a row, which gives the list something to lose when the
    // store is emptied.
    dispatch("conversation_updated", QJsonObject{{"id", "x"}, {"type", 0}, {"peerUserName", "x"}});
    ASSERT_EQ(l.chats().size(), 1);
    rawExec(QStringLiteral("DELETE FROM conversations"));
    await(l.loadLocalConversations());
    EXPECT_EQ(l.chats().size(), 1);

    // An answer whose records cannot be stored still settles the flags.
    int ended = 0;
    l.setOnChanged([&] { ++ended; });
    // Set by hand so that the failed answer has a flag to clear.
    l.setSyncing(true);
    dispatch(QJsonObject{{"type", "conversation_list_response"},
                         {"data", QJsonArray{QJsonObject{{"id", "y"}, {"peerUserName", 7.5}}}},
                         {"hasMore", true}});
    ASSERT_TRUE(waitUntil([&] { return ended == 1; }));
    EXPECT_FALSE(l.isSyncing());
    // The row "x" is still shown and "y" did not become one.
    EXPECT_EQ(l.chats().size(), 1);
}

TEST_F(ChatListSync, ConnectionChangesSetAndClearTheSyncingFlag) {
    ChatList& l = makeList();
    // Not authenticated at start: a server list is awaited.
    EXPECT_TRUE(l.isSyncing());
    // Attached after the first check, so it records only the changes that connecting brings.
    QSignalSpy syncing(&l, &ChatList::syncingChanged);
    connectAndSettle();
    ASSERT_TRUE(waitUntil([&] { return l.responseSeen() && !l.isSyncing(); }));
    EXPECT_FALSE(syncing.isEmpty());
    // A disconnect ends a wait that is still open.
    l.loadConversations();
    EXPECT_TRUE(l.isSyncing());
    ws->disconnect();
    ASSERT_TRUE(waitUntil([&] { return ws->status() == WsStatus::disconnected; }));
    EXPECT_FALSE(l.isSyncing());
}

TEST_F(ChatListSync, AnEventDuringALocalLoadIsNotUndoneByTheOlderStoredRow) {
    storeConversations(QJsonArray{QJsonObject{
        {"id", direct}, {"type", 0}, {"lastMessageContent", "旧"}, {"lastMessageTime", 10}}});
    ChatList& l = makeList();
    // The read is queued first; the event lands while it is in flight.
    auto load = l.loadLocalConversations();
    // Calling the handler directly applies the message at once, between the queued read and its
    // result.
    l.handleMessageEvent(
        QJsonObject{{"type", "new_message"},
                    {"data", serverMessage(direct, 1, bob, QStringLiteral("新"), 20)}});
    EXPECT_EQ(row(direct)->lastMessageContent, QStringLiteral("新"));
    await(std::move(load));
    // The read returns the row with time 10; the message with time 20 must survive it.
    EXPECT_EQ(row(direct)->lastMessageContent, QStringLiteral("新"));
    // The message's unread mark also has to outlast the merge with the stored row.
    EXPECT_EQ(row(direct)->unreadCount, 1);
}

TEST_F(ChatListSync, DisposalDuringAStoreReadChangesNothing) {
    storeConversations(QJsonArray{QJsonObject{{"id", direct}, {"type", 0}}});
    // A long write ahead of it keeps the list's read in the store's queue.
    QList<store::Message> many;
    for (int seq = 1; seq <= 3000; ++seq)
        many << store::messageFromWire(serverMessage(direct, seq, bob, "x", seq));
    // Started but not awaited, so the 3000 messages are still being written when the list asks for
    // its rows.
    auto busy = db->messages().upsertMessages(many);
    // Built here instead of through makeList(), because init() and dispose() must follow each
    // other with no event loop turn between them.
    list = std::make_unique<ChatList>(*sync);
    QSignalSpy changed(list.get(), &ChatList::changed);
    list->init();
    list->dispose();
    await(std::move(busy));
    // Once the long write is done, this lets the list's own read finish and try to report its
    // result.
    pump(100);
    EXPECT_TRUE(list->chats().isEmpty());
    // Still loading: the result of the read was dropped, not applied to an empty list.
    EXPECT_TRUE(list->isLoading());
    EXPECT_EQ(changed.count(), 0);
    // Events after disposal are ignored too.
    dispatch("conversation_updated", QJsonObject{{"id", "z"}, {"type", 0}});
    EXPECT_TRUE(list->chats().isEmpty());
}
