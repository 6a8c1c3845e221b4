// Bursts of live messages: the rows they change reach the store once a turn,
// as the rows are then, without losing a count, a preview or the order of the
// list's other writes.
#include "chat_list_fixture.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

class ChatListBurst : public ChatListFixture {
protected:
    void SetUp() override {
        ChatListFixture::SetUp();
        group = server->addGroup(QStringLiteral("周末爬山群"), alice, {bob});
        storeConversations(QJsonArray{QJsonObject{{"id", direct},
                                                  {"type", 0},
                                                  {"peerUserId", bob},
                                                  {"peerUserName", "鲍勃"},
                                                  {"lastMessageTime", 1'000}},
                                      QJsonObject{{"id", group},
                                                  {"type", 1},
                                                  {"groupName", "周末爬山群"},
                                                  {"mentionedSeqIds", QJsonArray{12}},
                                                  {"lastMessageTime", 2'000}}});
        makeList();
    }

    // `n` messages of bob, alternating between the two rows, in this turn.
    void burst(int n, qint64 firstSeq) {
        for (int i = 0; i < n; ++i) {
            const bool toGroup = i % 2 == 1;
            QJsonObject m =
                serverMessage(toGroup ? group : direct, firstSeq + i, bob,
                              QStringLiteral("第%1条").arg(firstSeq + i), 10'000 + firstSeq + i);
            if (toGroup && i % 10 == 1) m.insert("mentions", QJsonArray{alice});
            dispatch("new_message", m);
        }
    }

    // The row in memory and in the store show the same message, count and mentions.
    void expectStoredAsShown(const QString& id) {
        const conversations::ChatRow* shown = row(id);
        ASSERT_NE(shown, nullptr);
        const std::optional<store::Conversation> kept = stored(id);
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->lastMessageContent, shown->lastMessageContent) << qPrintable(id);
        EXPECT_EQ(kept->lastMessageTime, shown->lastMessageTime) << qPrintable(id);
        EXPECT_EQ(kept->unreadCount, shown->unreadCount) << qPrintable(id);
        EXPECT_EQ(kept->mentionedSeqIds, shown->mentionedSeqIds) << qPrintable(id);
    }

    QString group;
};

}  // namespace

TEST_F(ChatListBurst, EveryMessageOfATurnCountsAndTheNewestShows) {
    burst(400, 100);
    // In memory at once: every message counted, the newest shown, its row first.
    EXPECT_EQ(row(direct)->unreadCount, 200);
    EXPECT_EQ(row(group)->unreadCount, 200);
    EXPECT_EQ(row(direct)->lastMessageContent, QStringLiteral("第498条"));
    EXPECT_EQ(row(group)->lastMessageContent, QStringLiteral("第499条"));
    EXPECT_EQ(order().first(), group);
    // Each mention once, after the stored one.
    QList<qint64> mentions{12};
    for (qint64 seq = 101; seq < 500; seq += 10) mentions.append(seq);
    EXPECT_EQ(conversations::mentionList(row(group)->mentionedSeqIds), mentions);
    settle();
    expectStoredAsShown(direct);
    expectStoredAsShown(group);
    EXPECT_EQ(stored(direct)->unreadCount, 200);

    // The next turn's messages add to them.
    burst(2, 500);
    settle();
    EXPECT_EQ(stored(direct)->unreadCount, 201);
    EXPECT_EQ(stored(group)->unreadCount, 201);
    EXPECT_EQ(stored(group)->lastMessageContent, QStringLiteral("第501条"));
}

TEST_F(ChatListBurst, OtherWritesOfTheSameTurnKeepTheirPlaceAfterTheMessages) {
    // Read by the user in the same turn: the count stays 0 in the store too.
    burst(6, 100);
    list->clearUnread(direct);
    settle();
    EXPECT_EQ(row(direct)->unreadCount, 0);
    EXPECT_EQ(stored(direct)->unreadCount, 0);
    expectStoredAsShown(direct);

    // The server's count of a later frame of the same turn wins, as it would
    // have had each message been written at once.
    burst(6, 200);
    dispatch("conversation_updated", QJsonObject{{"id", direct}, {"unreadCount", 40}});
    settle();
    EXPECT_EQ(row(direct)->unreadCount, 40);
    EXPECT_EQ(stored(direct)->unreadCount, 40);
    expectStoredAsShown(direct);

    // So does the server's list answered in the same turn: its counts are
    // what the rows show once it is stored and read back.
    burst(4, 300);
    dispatch(QJsonObject{{"type", "conversation_list_response"},
                         {"data", QJsonArray{QJsonObject{{"id", direct},
                                                         {"type", 0},
                                                         {"peerUserId", bob},
                                                         {"unreadCount", 9},
                                                         {"lastMessageContent", "服务器的"},
                                                         {"lastMessageTime", 50'000}}}}});
    ASSERT_TRUE(waitUntil([&] { return row(direct)->unreadCount == 9; }, 10'000));
    settle();
    EXPECT_EQ(stored(direct)->unreadCount, 9);
    EXPECT_EQ(row(direct)->unreadCount, 9);
}

TEST_F(ChatListBurst, AReadOfTheStoreInTheSameTurnSeesTheMessages) {
    burst(10, 100);
    // The rows read back replace the ones in memory: they must not be older.
    auto reload = list->loadLocalConversations();
    await(std::move(reload));
    EXPECT_EQ(row(direct)->unreadCount, 5);
    EXPECT_EQ(row(group)->unreadCount, 5);
    EXPECT_EQ(row(group)->lastMessageContent, QStringLiteral("第109条"));
    settle();
    expectStoredAsShown(direct);
    expectStoredAsShown(group);
}

TEST_F(ChatListBurst, AListDisposedInTheTurnOfABurstStillWritesIt) {
    burst(10, 100);
    list.reset();
    settle();
    EXPECT_EQ(stored(direct)->unreadCount, 5);
    EXPECT_EQ(stored(group)->unreadCount, 5);
    EXPECT_EQ(stored(direct)->lastMessageContent, QStringLiteral("第108条"));
}

TEST_F(ChatListBurst, ABurstThroughTheServerIsCountedStoredAndAcknowledged) {
    connectAndSettle();
    ASSERT_TRUE(waitUntil([&] { return !list->isSyncing(); }));
    const qint64 before = unreadOf(*row(direct));
    const int n = 1500;
    QStringList contents;
    for (int i = 0; i < n; ++i) contents << QStringLiteral("突发%1").arg(i);
    const QJsonArray messages = server->addMessages(direct, bob, contents);
    ASSERT_EQ(messages.size(), n);
    for (const QJsonValue& m : messages)
        server->pushToUser(alice, QJsonObject{{"type", "new_message"}, {"data", m}});
    ASSERT_TRUE(waitUntil([&] { return unreadOf(*row(direct)) == before + n; }))
        << unreadOf(*row(direct));
    EXPECT_EQ(row(direct)->lastMessageContent, QStringLiteral("突发1499"));
    ASSERT_TRUE(waitUntil([&] {
        const auto kept = stored(direct);
        return kept && kept->unreadCount == before + n;
    }));
    expectStoredAsShown(direct);
    // Every message stored, and acknowledged once stored.
    EXPECT_TRUE(waitUntil([&] { return await(db->messages().countMessages()) >= n; }));
    ASSERT_TRUE(waitUntil([&] {
        qsizetype acks = 0;
        for (const QJsonObject& f : sent("batch_ack")) acks += f.value("acks").toArray().size();
        return acks + sent("message_ack").size() >= n;
    }));
}
