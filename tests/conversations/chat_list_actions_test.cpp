// Conversation actions on the model: read marks, mute and pin, refresh, load
// more and the history clear.
#include "chat_list_fixture.h"

using namespace zelvora;
using namespace zelvora::test;
using conversations::ChatList;

namespace {

class ChatListActions : public ChatListFixture {
protected:
    void SetUp() override {
        ChatListFixture::SetUp();
        group = server->addGroup(QStringLiteral("周末爬山群"), alice, {bob});
    }
    QString group;
};

}  // namespace

TEST_F(ChatListActions, ReadMarksClearMemoryAndStoreOnlyWhenThereIsSomethingToClear) {
    storeConversations(QJsonArray{QJsonObject{{"id", group},
                                              {"type", 1},
                                              {"unreadCount", 3},
                                              {"announcement", "新公告"},
                                              {"mentionedSeqIds", QJsonArray{7}}}});
    rawExec(QStringLiteral("UPDATE conversations SET announcement_read = 0"));
    ChatList& l = makeList();
    l.clearUnread(group);
    l.clearMentions(group);
    l.markAnnouncementRead(group);
    EXPECT_EQ(row(group)->unreadCount, 0);
    EXPECT_EQ(row(group)->mentionedSeqIds, QStringLiteral("[]"));
    EXPECT_TRUE(row(group)->announcementRead.value_or(false));
    settle();
    auto s = stored(group);
    EXPECT_EQ(s->unreadCount, 0);
    EXPECT_EQ(s->mentionedSeqIds, QStringLiteral("[]"));
    EXPECT_EQ(s->announcementRead, true);

    // Nothing left to clear: no store write (a value put behind its back stays).
    rawExec(
        QStringLiteral("UPDATE conversations SET mentioned_seq_ids = '[9]', "
                       "announcement_read = 0"));
    l.clearMentions(group);
    l.markAnnouncementRead(group);
    settle();
    s = stored(group);
    EXPECT_EQ(s->mentionedSeqIds, QStringLiteral("[9]"));
    EXPECT_EQ(s->announcementRead, false);
}

TEST_F(ChatListActions, MuteAndPinSendTheNewStateAndChangeAtOnce) {
    storeConversations(
        QJsonArray{QJsonObject{{"id", direct}, {"type", 0}, {"lastMessageTime", 10}},
                   QJsonObject{{"id", group}, {"type", 1}, {"lastMessageTime", 20}}});
    ChatList& l = makeList();
    connectAndSettle();
    ASSERT_TRUE(waitUntil([&] { return l.responseSeen() && !l.isSyncing(); }));
    ASSERT_EQ(order().last(), direct);

    // Muted by the user first (the server's list said not muted).
    l.toggleConversationMute(direct);
    ASSERT_TRUE(row(direct)->muted.value_or(false));
    ASSERT_TRUE(waitUntil(
        [&] { return server->framesFromUser(alice, "set_conversation_mute").size() == 1; }));
    l.toggleConversationMute(direct);
    EXPECT_FALSE(row(direct)->muted.value_or(true));
    l.toggleConversationPin(direct);
    EXPECT_EQ(order().first(), direct);
    EXPECT_TRUE(row(direct)->pinned.value_or(false));
    ASSERT_TRUE(waitUntil(
        [&] { return !server->framesFromUser(alice, "set_conversation_pin").isEmpty(); }));
    ASSERT_TRUE(waitUntil(
        [&] { return server->framesFromUser(alice, "set_conversation_mute").size() == 2; }));
    const QJsonObject mute = server->framesFromUser(alice, "set_conversation_mute").value(1);
    EXPECT_EQ(mute.value("conversationId").toString(), direct);
    EXPECT_EQ(mute.value("muted"), QJsonValue(false));
    EXPECT_EQ(server->framesFromUser(alice, "set_conversation_pin").value(0).value("pinned"),
              QJsonValue(true));
    // The server echoes each change, the first echo possibly after the
    // user's second change: the store ends as the user left it.
    EXPECT_TRUE(waitUntil([&] {
        settle();
        return stored(direct)->muted == false && stored(direct)->pinned == true;
    })) << "muted "
        << stored(direct)->muted.value_or(-1) << ", pinned " << stored(direct)->pinned.value_or(-1);
    // The server's echo agrees and changes nothing more.
    pump(100);
    EXPECT_EQ(order().first(), direct);

    // An unknown id sends nothing.
    l.toggleConversationMute("nope");
    pump(50);
    EXPECT_EQ(server->framesFromUser(alice, "set_conversation_mute").size(), 2);
}

TEST_F(ChatListActions, PullToRefreshWithoutSocketReconnectsAndEndsByItsGuard) {
    ChatList& l = makeList();
    int ended = 0;
    l.setOnChanged([&] { ++ended; });
    // No socket yet: the refresh opens one instead of asking.
    l.refreshConversations();
    EXPECT_TRUE(l.isSyncing());
    EXPECT_EQ(ws->status(), WsStatus::connecting);
    ASSERT_TRUE(waitUntil([&] { return ended == 1; }));
    EXPECT_EQ(listRequests(20), 0);
}

TEST_F(ChatListActions, PullToRefreshOnASilentServerEndsByItsGuard) {
    ChatList& l = makeList();
    connectAndSettle();
    ASSERT_TRUE(waitUntil([&] { return l.responseSeen() && !l.isSyncing(); }));
    int ended = 0;
    l.setOnChanged([&] { ++ended; });
    server->setStallFrames(true);
    l.refreshConversations();
    EXPECT_FALSE(l.responseSeen());
    EXPECT_TRUE(l.isSyncing());
    ASSERT_TRUE(waitUntil([&] { return listRequests(20) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return ended == 1; }));
    EXPECT_FALSE(l.isSyncing());

    // A disconnect that clears the flag first leaves the guard nothing to end.
    l.refreshConversations();
    ws->disconnect();
    pump(400);
    EXPECT_EQ(ended, 1);
}

TEST_F(ChatListActions, LoadMoreAsksBeforeTheLastRowAndComesUnstuckWhenTheAnswerIsLost) {
    const QStringList seeded = server->seedConversations(alice, 25);
    // The list the socket asks for after signing in never comes: the
    // refresh below fetches the first page of 20.
    QObject::connect(
        server.get(), &DevServer::sessionAuthenticated, server.get(),
        [this](int sessionId, const QString&) { server->setStallFrames(true, sessionId); });
    ChatList& l = makeList();
    connectAndSettle();
    server->setStallFrames(false);
    l.refreshConversations();
    ASSERT_TRUE(waitUntil([&] { return l.responseSeen() && !l.isSyncing(); }));
    ASSERT_EQ(l.chats().size(), 20);
    ASSERT_TRUE(l.hasMore());
    const qint64 last = *l.chats().last().lastMessageTime;

    server->setStallFrames(true);
    l.loadMoreConversations();
    l.loadMoreConversations();  // ignored while the first is out
    EXPECT_TRUE(l.isLoadingMore());
    ASSERT_TRUE(waitUntil([&] {
        return server->framesFromUser(alice, "conversation_list")
            .last()
            .contains("beforeTimestamp");
    }));
    int before = 0;
    for (const QJsonObject& f : server->framesFromUser(alice, "conversation_list"))
        if (f.contains("beforeTimestamp")) {
            ++before;
            EXPECT_EQ(f.value("beforeTimestamp").toInteger(), last);
            EXPECT_EQ(f.value("limit").toInt(), 20);
        }
    EXPECT_EQ(before, 1);
    ASSERT_TRUE(waitUntil([&] { return !l.isLoadingMore(); }));

    // The next page, answered, extends the list through the store.
    server->setStallFrames(false);
    l.loadMoreConversations();
    ASSERT_TRUE(waitUntil([&] { return !l.isLoadingMore() && !l.hasMore(); }));
    EXPECT_EQ(l.chats().size(), seeded.size() + 2);  // the seeded rows, bob and the group
}

TEST_F(ChatListActions, LoadMoreNeedsASocketAMoreFlagAndATime) {
    storeConversations(QJsonArray{QJsonObject{{"id", direct}, {"type", 0}}});
    rawExec(QStringLiteral("UPDATE conversations SET last_message_time = NULL"));
    ChatList& l = makeList();
    l.loadMoreConversations();  // no socket
    EXPECT_FALSE(l.isLoadingMore());
    connectAndSettle();
    ASSERT_TRUE(waitUntil([&] { return l.responseSeen() && !l.isSyncing(); }));
    // The answer gave the row a time; take it away again in memory.
    dispatch(QJsonObject{
        {"type", "conversation_list_response"}, {"data", QJsonArray()}, {"hasMore", false}});
    ASSERT_TRUE(waitUntil([&] { return !l.hasMore(); }));
    l.loadMoreConversations();
    EXPECT_FALSE(l.isLoadingMore());
}

TEST_F(ChatListActions, ClearingHistoryTwiceKeepsTheFirstMark) {
    storeConversations(QJsonArray{QJsonObject{{"id", direct}, {"type", 0}, {"unreadCount", 2}}});
    QList<store::Message> messages;
    for (int seq = 1; seq <= 4; ++seq)
        messages << store::messageFromWire(serverMessage(direct, seq, bob, "x", 100 + seq));
    await(db->messages().upsertMessages(messages));

    await(conversations::clearChatHistory(*db, direct));
    auto s = stored(direct);
    EXPECT_EQ(s->clearedBeforeSeqId, 4);
    EXPECT_EQ(s->unreadCount, 0);
    EXPECT_EQ(s->lastMessageTime, 0);
    EXPECT_EQ(s->lastMessageContent, QStringLiteral(""));
    EXPECT_TRUE(await(db->messages().loadMessagesPage(direct, 10)).isEmpty());

    await(conversations::clearChatHistory(*db, direct));
    EXPECT_EQ(stored(direct)->clearedBeforeSeqId, 4);

    // A conversation that never had messages is marked 0.
    storeConversations(QJsonArray{QJsonObject{{"id", group}, {"type", 1}}});
    await(conversations::clearChatHistory(*db, group));
    EXPECT_EQ(stored(group)->clearedBeforeSeqId, 0);
}
