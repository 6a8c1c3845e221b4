// Live updates: messages, acknowledgements, recalls, deletions, conversation
// updates, profiles and group events.
#include "chat_list_fixture.h"

using namespace zelvora;
using namespace zelvora::test;
using conversations::ChatList;

namespace {

class ChatListEvents : public ChatListFixture {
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
                                                  {"announcement", "周六八点集合"},
                                                  {"mentionedSeqIds", QJsonArray{12}},
                                                  {"lastMessageTime", 2'000}}});
        makeList();
    }
    QString group;
};

}  // namespace

TEST_F(ChatListEvents, NewMessagesCountOnlyWhereTheUserIsNotReading) {
    // The open conversation: preview and time move, count and mentions stay.
    list->setActiveConversationId(group);
    QJsonObject m = serverMessage(group, 20, bob, "看这里", 3'000);
    m.insert("mentions", QJsonArray{alice});
    dispatch("new_message", m);
    EXPECT_EQ(row(group)->lastMessageContent, QStringLiteral("看这里"));
    EXPECT_EQ(row(group)->lastMessageTime, 3'000);
    EXPECT_EQ(row(group)->lastMessageSenderName, QStringLiteral("鲍勃"));
    EXPECT_EQ(row(group)->unreadCount, 0);
    EXPECT_EQ(row(group)->mentionedSeqIds, QStringLiteral("[12]"));
    list->setActiveConversationId({});

    // "all" without a sequence number counts but names no mention.
    m = serverMessage(group, 0, bob, "大家好", 3'100);
    m.insert("mentions", QJsonArray{"all"});
    dispatch("new_message", m);
    EXPECT_EQ(row(group)->unreadCount, 1);
    EXPECT_EQ(row(group)->mentionedSeqIds, QStringLiteral("[12]"));

    // A mention joins the stored ones, once, in memory and in the store.
    m = serverMessage(group, 15, bob, "@爱丽丝", 3'200);
    m.insert("mentions", QJsonArray{alice});
    dispatch("new_message", m);
    dispatch("new_message", m);
    EXPECT_EQ(row(group)->unreadCount, 3);
    EXPECT_EQ(row(group)->mentionedSeqIds, QStringLiteral("[12,15]"));
    settle();
    EXPECT_EQ(stored(group)->mentionedSeqIds, QStringLiteral("[12,15]"));
    EXPECT_EQ(stored(group)->unreadCount, 3);
}

TEST_F(ChatListEvents, TheUsersOwnMessagesNeverCount) {
    // Sent from another device: a "new_message" from the user.
    dispatch("new_message", serverMessage(direct, 4, alice, "我在手机上发的", 5'000));
    EXPECT_EQ(row(direct)->lastMessageContent, QStringLiteral("我在手机上发的"));
    EXPECT_EQ(row(direct)->unreadCount, 0);
    EXPECT_EQ(order().first(), direct);

    // The acknowledgement of a group message: the own name, no count.
    dispatch("message_sent_ack", serverMessage(group, 21, alice, "收到", 6'000));
    EXPECT_EQ(row(group)->lastMessageSenderName, QStringLiteral("爱丽丝"));
    EXPECT_EQ(row(group)->unreadCount, 0);
    EXPECT_EQ(order().first(), group);
}

TEST_F(ChatListEvents, ConversationUpdatesMergeByTheirKeys) {
    // An older time stays behind; the preview still changes.
    dispatch(
        "conversation_updated",
        QJsonObject{{"id", group}, {"lastMessageTime", 500}, {"lastMessageContent", "旧消息"}});
    EXPECT_EQ(row(group)->lastMessageTime, 2'000);
    EXPECT_EQ(row(group)->lastMessageContent, QStringLiteral("旧消息"));

    // The open row keeps 0 unread; another row takes the count.
    list->setActiveConversationId(direct);
    dispatch("conversation_updated", QJsonObject{{"conversationId", direct}, {"unreadCount", 4}});
    EXPECT_EQ(row(direct)->unreadCount, 0);
    settle();
    EXPECT_EQ(stored(direct)->unreadCount, 0);
    list->setActiveConversationId({});
    dispatch("conversation_updated", QJsonObject{{"id", group}, {"unreadCount", 4}});
    EXPECT_EQ(row(group)->unreadCount, 4);

    // The same announcement keeps the read flag; a new one clears it.
    list->markAnnouncementRead(group);
    dispatch("conversation_updated", QJsonObject{{"id", group}, {"announcement", "周六八点集合"}});
    EXPECT_TRUE(row(group)->announcementRead.value_or(false));
    dispatch("conversation_updated", QJsonObject{{"id", group}, {"announcement", "改到九点"}});
    EXPECT_FALSE(row(group)->announcementRead.value_or(true));
    settle();
    EXPECT_EQ(stored(group)->announcementRead, false);

    // Remarks, flags with twins, join mode and administrators.
    dispatch("conversation_updated", QJsonObject{{"id", group},
                                                 {"groupRemark", "爬山"},
                                                 {"muteAll", true},
                                                 {"blockLinks", 1},
                                                 {"joinMode", 2},
                                                 {"adminIds", QJsonArray{bob}},
                                                 {"peerUserAvatar", "ignored"}});
    const QVariantMap map = conversations::rowToMap(*row(group));
    EXPECT_EQ(map.value("groupRemark"), "爬山");
    EXPECT_EQ(map.value("group_remark"), "爬山");
    EXPECT_EQ(map.value("muteAll"), true);
    EXPECT_EQ(map.value("mute_all"), 1);
    EXPECT_EQ(map.value("blockLinks"), false);  // only true counts
    EXPECT_EQ(map.value("join_mode"), 2);
    EXPECT_EQ(map.value("adminIds").toStringList(), QStringList{bob});
    EXPECT_NE(map.value("peerUserAvatar"), "ignored");

    // An unknown conversation gets its row, taking even the open row's count.
    list->setActiveConversationId("new-1");
    dispatch("conversation_updated", QJsonObject{{"id", "new-1"},
                                                 {"type", 0},
                                                 {"peerUserName", "新朋友"},
                                                 {"unreadCount", 2},
                                                 {"createdAt", 9'000}});
    ASSERT_TRUE(row("new-1"));
    EXPECT_EQ(row("new-1")->unreadCount, 2);
    EXPECT_EQ(row("new-1")->lastMessageTime, 9'000);
    EXPECT_EQ(order().first(), "new-1");
}

TEST_F(ChatListEvents, DeletingAMessageShowsTheNewestKeptOne) {
    for (int seq = 1; seq <= 3; ++seq)
        dispatch("new_message",
                 serverMessage(direct, seq, bob, QStringLiteral("第%1条").arg(seq), 3'000 + seq));
    settle();
    EXPECT_EQ(row(direct)->lastMessageContent, QStringLiteral("第3条"));

    // An old message: the preview stays on the newest.
    dispatch("message_deleted", QJsonObject{{"conversationId", direct},
                                            {"messageId", QStringLiteral("m-%1-1").arg(direct)}});
    ASSERT_TRUE(waitUntil([&] { return stored(direct)->lastMessageContent == "第3条"; }));
    EXPECT_EQ(row(direct)->lastMessageContent, QStringLiteral("第3条"));

    // The newest, reaching the list before the store marks it.
    list->handleMessageEvent(
        QJsonObject{{"type", "message_deleted"},
                    {"data", QJsonObject{{"conversationId", direct},
                                         {"messageId", QStringLiteral("m-%1-3").arg(direct)}}}});
    ASSERT_TRUE(waitUntil([&] { return row(direct)->lastMessageContent == "第2条"; }));

    // The local echo carries no conversation: nothing changes.
    dispatch("message_deleted_local", QJsonObject{{"messageId", "m-x"}});
    pump(50);
    EXPECT_EQ(row(direct)->lastMessageContent, QStringLiteral("第2条"));
}

TEST_F(ChatListEvents, RecallsAndSendFailuresRereadTheStoredPreview) {
    dispatch("new_message", serverMessage(direct, 1, bob, "要撤回的", 3'001));
    settle();
    // Only a message id: the conversation is found through the store.
    dispatch("message_recalled", QJsonObject{{"messageId", QStringLiteral("m-%1-1").arg(direct)}});
    ASSERT_TRUE(waitUntil([&] { return row(direct)->lastMessageContent == "[消息已撤回]"; }));
    EXPECT_EQ(row(direct)->lastMessageContentType, 0);

    // A message id the store does not know: nothing changes.
    dispatch("message_recalled", QJsonObject{{"messageId", "unknown"}});
    dispatch("message_send_failed", QJsonObject{{"conversationId", group}});
    ASSERT_TRUE(waitUntil([&] { return row(group)->lastMessageContent == ""; }));
    EXPECT_EQ(row(direct)->lastMessageContent, QStringLiteral("[消息已撤回]"));
}

TEST_F(ChatListEvents, MessagesOfUnknownConversationsMakeOneRowEvenWhenTheyRace) {
    const QString carol = server->addUser("carol", "secret-pass", QStringLiteral("卡罗尔"));
    const QString withCarol = server->addDirectConversation(alice, carol);
    QJsonObject first = serverMessage(withCarol, 1, carol, "你好", 7'000);
    first.insert("senderName", "卡罗尔");
    QJsonObject second = serverMessage(withCarol, 2, carol, "在吗", 7'001);
    second.insert("senderName", "卡罗尔");
    // Both arrive before the first stored-row read returns.
    list->handleMessageEvent(QJsonObject{{"type", "new_message"}, {"data", first}});
    list->handleMessageEvent(QJsonObject{{"type", "new_message"}, {"data", second}});
    ASSERT_TRUE(waitUntil([&] { return row(withCarol) && row(withCarol)->unreadCount == 2; }));
    pump(50);
    EXPECT_EQ(list->chats().size(), 3);
    EXPECT_EQ(row(withCarol)->peerUserId, carol);
    EXPECT_EQ(row(withCarol)->peerUserName, QStringLiteral("卡罗尔"));
    EXPECT_EQ(row(withCarol)->lastMessageContent, QStringLiteral("在吗"));
    EXPECT_EQ(order().first(), withCarol);
    settle();
    ASSERT_TRUE(stored(withCarol));
    EXPECT_EQ(stored(withCarol)->peerUserName, QStringLiteral("卡罗尔"));

    // The user's own first message to someone new: the peer comes from the friends.
    const QString dave = server->addUser("dave", "secret-pass", QStringLiteral("戴夫"));
    await(db->auxiliary().saveFriends(QVariantList{
        QVariantMap{{"userId", dave}, {"displayName", "戴夫"}, {"conversationId", "d-1"}}}));
    QJsonObject mine = serverMessage("d-1", 1, alice, "嗨", 8'000);
    dispatch("message_sent_ack", mine);
    ASSERT_TRUE(waitUntil([&] { return row("d-1") != nullptr; }));
    EXPECT_EQ(row("d-1")->peerUserId, dave);
    EXPECT_EQ(row("d-1")->peerUserName, QStringLiteral("戴夫"));
    EXPECT_EQ(row("d-1")->unreadCount, 0);
}

TEST_F(ChatListEvents, ProfilesAndGroupInfoRenameTheirRows) {
    dispatch("profile_updated", QJsonObject{{"userId", bob}, {"displayName", "鲍勃二号"}});
    EXPECT_EQ(row(direct)->peerUserName, QStringLiteral("鲍勃二号"));
    settle();
    EXPECT_EQ(stored(direct)->peerUserName, QStringLiteral("鲍勃二号"));

    QSignalSpy changed(list.get(), &ChatList::changed);
    dispatch(
        "group_info_updated",
        QJsonObject{{"conversationId", group}, {"name", "周日爬山群"}, {"avatarUrl", "a.png"}});
    EXPECT_EQ(row(group)->groupName, QStringLiteral("周日爬山群"));
    EXPECT_EQ(row(group)->groupAvatar, QStringLiteral("a.png"));
    EXPECT_EQ(changed.count(), 1);

    list->markAnnouncementRead(group);
    server->setGroupAnnouncement(group, QStringLiteral("带水"));
    connectAndSettle();
    server->setGroupAnnouncement(group, QStringLiteral("带伞"));
    ASSERT_TRUE(waitUntil([&] { return row(group)->announcement == "带伞"; }));
    EXPECT_FALSE(row(group)->announcementRead.value_or(true));
}

TEST_F(ChatListEvents, GroupsJoinedAndLeftComeAndGo) {
    // A joined group the list lacks: its stored row is read, else the list is.
    storeConversations(
        QJsonArray{QJsonObject{{"id", "g-new"}, {"type", 1}, {"groupName", "新群"}}});
    dispatch(
        "group_created",
        QJsonObject{{"conversationId", "g-new"}, {"memberCount", 3}, {"announcement", "欢迎"}});
    ASSERT_TRUE(waitUntil([&] { return row("g-new") != nullptr; }));
    EXPECT_EQ(row("g-new")->announcement, QStringLiteral("欢迎"));
    EXPECT_FALSE(row("g-new")->announcementRead.value_or(true));

    dispatch(
        "group_member_joined",
        QJsonObject{{"conversationId", group}, {"memberCount", 5}, {"newMembers", QJsonArray{}}});
    EXPECT_EQ(row(group)->memberCount, 5);

    // Another member leaving changes nothing; the user leaving deletes.
    dispatch("new_message", serverMessage(group, 1, bob, "再见", 9'000));
    settle();
    QSignalSpy removed(list.get(), &ChatList::conversationRemoved);
    list->setActiveConversationId(group);
    dispatch("group_member_left", QJsonObject{{"conversationId", group}, {"userId", bob}});
    EXPECT_TRUE(row(group));
    dispatch("group_member_left", QJsonObject{{"conversationId", group}, {"userId", alice}});
    EXPECT_FALSE(row(group));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_TRUE(list->activeConversationId().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !stored(group); }));
    EXPECT_TRUE(await(db->messages().loadMessagesPage(group, 10)).isEmpty());

    dispatch("group_disbanded", QJsonObject{{"conversationId", "g-new"}});
    EXPECT_FALSE(row("g-new"));
}

TEST_F(ChatListEvents, AFailedDeletionPutsTheRowBack) {
    refuseConversationDeletes();
    const QStringList before = order();
    EXPECT_FALSE(await(list->deleteConversation(direct)));
    EXPECT_EQ(order(), before);
    EXPECT_TRUE(stored(direct));
    // An id the list does not hold: false, and the store is not asked.
    EXPECT_FALSE(await(list->deleteConversation("nope")));
}

TEST_F(ChatListEvents, AnErrorFrameEndsTheWaits) {
    int ended = 0;
    list->setOnChanged([&] { ++ended; });
    list->setSyncing(true);
    dispatch(QJsonObject{{"type", "error"}, {"message", "服务器忙"}});
    EXPECT_FALSE(list->isSyncing());
    EXPECT_FALSE(list->isLoadingMore());
    EXPECT_EQ(ended, 1);
}

// --- bursts: the rows live messages change reach the store once a turn, as
// the rows are then, without losing a count, a preview or the order of the
// list's other writes.

namespace {

class ChatListBurst : public ChatListEvents {
protected:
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
