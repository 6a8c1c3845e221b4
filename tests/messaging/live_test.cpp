// A chat that is open while the other side talks: pushed messages, the own
// acknowledgement, recalls and pins, deletions, read marks, group roles and
// settings, errors, typing, lost sends and reconnects.
#include <QJsonArray>

#include "chat_fixture.h"

using namespace zelvora;
using namespace zelvora::test;
using namespace zelvora::messaging;

namespace {

class Live : public ChatFixture {
protected:
    // A chat of alice with bob, opened with `count` messages on the server.
    ChatMessageState* openWithHistory(int count, QVariantMap map = {}) {
        connectQuietly();
        history = serverMessages(direct, count, bob);
        ChatMessageState* chat = open(map.isEmpty() ? directMap() : map);
        EXPECT_TRUE(waitUntil([&] { return int(chat->messages().size()) == qMin(count, 30); }));
        return chat;
    }
    QList<QJsonObject> history;
};

int rowOf(const ChatMessageState& chat, const QString& id) {
    for (int i = 0; i < chat.messages().size(); ++i)
        if (chat.messages()[i].id == id) return i;
    return -1;
}

}  // namespace

TEST_F(Live, APushedMessageIsOneNewRowAndTheOwnAckReplacesInPlace) {
    ChatMessageState* chat = openWithHistory(3);
    ChatMessageModel* model = chat->model();
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);

    bobClient().send({{"type", "chat_message"},
                      {"clientMessageId", "bob-1"},
                      {"conversationId", direct},
                      {"content", "你好"}});
    ASSERT_TRUE(waitUntil([&] { return chat->messages().size() == 4; }));
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);  // the newest row
    EXPECT_EQ(chat->messages()[0].content, "你好");
    EXPECT_EQ(chat->messages()[0].seqId, 4);
    EXPECT_FALSE(chat->messages()[0].isMe);
    // Seen at the newest end: reported.
    ASSERT_TRUE(waitUntil([&] { return server->readPoint(direct, alice) == 4; }));

    server->setWithholdAcks(true, alice);
    sendText(*chat, "cm-own", "mine");
    ASSERT_EQ(inserted.count(), 2);
    EXPECT_TRUE(isPending(chat->messages()[0]));
    server->setWithholdAcks(false, alice);
    const int changesBefore = changed.count();
    // The server answers a repeat with the original: the acknowledgement.
    chat->sendFrame({{"type", "chat_message"},
                     {"clientMessageId", "cm-own"},
                     {"conversationId", direct},
                     {"content", "mine"}});
    ASSERT_TRUE(waitUntil([&] { return !isPending(chat->messages()[0]); }));
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_GT(changed.count(), changesBefore);
    EXPECT_EQ(chat->messages().size(), 5);
    EXPECT_EQ(chat->messages()[0].seqId, 5);
    EXPECT_EQ(chat->messages()[0].clientMessageId, QStringLiteral("cm-own"));
    EXPECT_TRUE(chat->messages()[0].isMe);
    EXPECT_FALSE(chat->sendTimerIds().contains("cm-own"));
    // Reading one's own message is nothing to report.
    pump(50);
    EXPECT_EQ(ws->readPointReporter().pending(direct), 0);
    EXPECT_EQ(server->readPoint(direct, alice), 4);
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(Live, RecallMarksTheMessageAndDropsItsPinUnlessItIsNotLoaded) {
    ChatMessageState* chat = openWithHistory(35);
    const QString loaded = history.last().value("id").toString();     // seq 35
    const QString unloaded = history.first().value("id").toString();  // seq 1
    // Pinned by bob: alice's store keeps the list the server pushes.
    for (const QString& id : {loaded, unloaded}) {
        bobClient().send({{"type", "pin_message"}, {"conversationId", direct}, {"messageId", id}});
        ASSERT_TRUE(waitUntil([&] {
            for (const QVariant& p : chat->pinnedMessages())
                if (p.toMap().value("messageId").toString() == id) return true;
            return false;
        }));
    }
    ASSERT_EQ(chat->pinnedMessages().size(), 2);
    ASSERT_TRUE(waitUntil(
        [&] { return await(db->conversations().getPinnedMessages(direct)).size() == 2; }));

    // Recalled by its sender, bob: marked, and its pin goes (memory and store).
    bobClient().send({{"type", "message_recall"}, {"messageId", loaded}});
    ASSERT_TRUE(waitUntil([&] { return chat->messages()[rowOf(*chat, loaded)].isRecalled; }));
    ASSERT_EQ(chat->pinnedMessages().size(), 1);
    EXPECT_EQ(chat->pinnedMessages()[0].toMap().value("messageId").toString(), unloaded);
    ASSERT_TRUE(waitUntil(
        [&] { return await(db->conversations().getPinnedMessages(direct)).size() == 1; }));

    // A message not in the list: the pins stay as they are.
    ASSERT_TRUE(server->recallMessage(unloaded));
    pump(100);
    EXPECT_EQ(chat->pinnedMessages().size(), 1);
}

TEST_F(Live, ServerDeletionsAndTheUsersOwnRemoveTheRecord) {
    // Opened as a search hit or jump opens it: with "conversationId" as well.
    QVariantMap map = directMap();
    map.insert("conversationId", direct);
    ChatMessageState* chat = openWithHistory(4, map);
    const QString first = history[0].value("id").toString();
    const QString second = history[1].value("id").toString();

    ASSERT_TRUE(server->deleteMessage(first));
    ASSERT_TRUE(waitUntil([&] { return rowOf(*chat, first) < 0; }));
    chat->sendFrame({{"type", "message_delete"}, {"messageId", second}, {"forAll", false}});
    ASSERT_TRUE(waitUntil([&] { return rowOf(*chat, second) < 0; }));
    EXPECT_EQ(chat->messages().size(), 2);

    // Another conversation's deletion leaves this one alone.
    const QString other = server->addGroup("g", bob, {alice});
    ws->dispatchServerFrame(
        {{"type", "message_deleted"},
         {"data", QJsonObject{{"conversationId", other}, {"messageId", history[2].value("id")}}}});
    EXPECT_EQ(chat->messages().size(), 2);
}

TEST_F(Live, ThePeersReadPointRaisesTheMarkAndTheRow) {
    ChatMessageState* chat = openWithHistory(6);
    bobClient().send({{"type", "update_read_point"}, {"conversationId", direct}, {"seqId", 5}});
    ASSERT_TRUE(waitUntil([&] { return chat->readSeqId() == 5; }));
    ASSERT_TRUE(waitUntil([&] {
        const auto row = await(db->conversations().getConversation(direct));
        return row && row->readSeqId == 5;
    }));
    QSignalSpy bumps(chat, &ChatMessageState::listVersionChanged);
    // The user's own point from another device, and a lower one: nothing.
    ws->dispatchServerFrame({{"type", "read_point_updated"},
                             {"conversationId", direct},
                             {"userId", alice},
                             {"readSeqId", 6}});
    ws->dispatchServerFrame({{"type", "read_point_updated"},
                             {"conversationId", direct},
                             {"userId", bob},
                             {"readSeqId", 3}});
    EXPECT_EQ(chat->readSeqId(), 5);
    EXPECT_EQ(bumps.count(), 0);
}

TEST_F(Live, GroupRolesSettingsAndAnswersForOtherGroups) {
    connectQuietly();
    const QString carol = server->addUser("carol", "pw", "卡罗尔");
    const QString group = server->addGroup("一组", bob, {alice, carol});
    const QString other = server->addGroup("二组", bob, {alice});
    for (int i = 0; i < 7; ++i) server->addMessage(group, bob, QStringLiteral("g%1").arg(i));
    ASSERT_TRUE(server->setGroupRole(group, alice, 1));
    ChatMessageState* chat = open(groupMap(group));
    ASSERT_TRUE(waitUntil([&] { return chat->members().size() == 3; }));
    EXPECT_TRUE(chat->isAdmin());
    EXPECT_FALSE(chat->isOwner());

    ASSERT_TRUE(server->setGroupRole(group, alice, 2));
    chat->requestGroupMembers(group);
    ASSERT_TRUE(waitUntil([&] { return chat->isOwner(); }));
    EXPECT_TRUE(chat->isAdmin());

    ASSERT_TRUE(server->setGroupSettings(group, {{"muteAll", true}}));
    ASSERT_TRUE(waitUntil([&] { return chat->muteAll(); }));
    EXPECT_EQ(chat->conversation()->value("mute_all"), QVariant(1));
    ASSERT_TRUE(server->setGroupSettings(group, {{"muteAll", false}, {"joinMode", 2}}));
    ASSERT_TRUE(waitUntil([&] { return !chat->muteAll(); }));
    EXPECT_EQ(chat->conversation()->value("mute_all"), QVariant(0));
    EXPECT_EQ(chat->conversation()->value("muteAll"), QVariant(false));
    EXPECT_EQ(chat->conversation()->value("join_mode").toInt(), 2);

    // Another group's settings, and an answer for another group that names
    // none (this chat's own request is answered): nothing changes here.
    ASSERT_TRUE(server->setGroupSettings(other, {{"muteAll", true}}));
    const QJsonArray foreignMembers{
        QJsonObject{{"userId", alice}, {"displayName", "a"}, {"role", 0}},
        QJsonObject{{"userId", "intruder"}, {"displayName", "x"}, {"role", 2}}};
    server->pushToUser(
        alice, {{"type", "group_members_response"}, {"muteAll", true}, {"data", foreignMembers}});
    pump(200);
    EXPECT_FALSE(chat->muteAll());
    EXPECT_TRUE(chat->isOwner());
    EXPECT_FALSE(chat->members().contains("intruder"));
    const QList<store::GroupMember> stored = await(db->auxiliary().getGroupMembers(group));
    EXPECT_EQ(stored.size(), 3);

    // An answer that names no group is taken while this chat's own request
    // is the one outstanding.
    const int session = server->sessionsOf(alice).value(0);
    server->setStallFrames(true, session);
    chat->requestGroupMembers(group);
    ASSERT_TRUE(waitUntil([&] { return !fromAlice("get_group_members").isEmpty(); }));
    server->pushToUser(alice, {{"type", "group_members_response"},
                               {"data", QJsonArray{QJsonObject{{"userId", alice}, {"role", 0}}}}});
    ASSERT_TRUE(waitUntil([&] { return !chat->isAdmin(); }));
    EXPECT_FALSE(chat->isOwner());
    server->setStallFrames(false, session);

    // Another member's read point reaches the read map.
    WsClient& bobSide = bobClient();
    bobSide.send({{"type", "update_read_point"}, {"conversationId", group}, {"seqId", 7}});
    ASSERT_TRUE(waitUntil([&] { return chat->groupReadMap().value(bob) == 7; }));
}

TEST_F(Live, ErrorsFailOnlyTheMessageTheyRefuse) {
    clock.setDelayDivisor(1);  // no send times out while the errors arrive
    ChatMessageState* chat = openWithHistory(2);
    QSignalSpy toasts(chat, &ChatMessageState::toastRequested);
    // The composer's send; the id of the message it added.
    auto send = [&](const QString& text) {
        clock.advance(1);  // sends of one test never share a millisecond
        chat->sendTextMessage(text, nullptr, &scroll);
        return chat->messages()[0].clientMessageId.value_or(QString());
    };
    auto failed = [&](const QString& clientId) {
        const int row = rowOf(*chat, clientId);
        return row >= 0 && chat->messages()[row].sendFailed.value_or(false);
    };

    // Refused with its id and "rate_limited": failed, no toast.
    server->errorOnNextChatMessages(1, "rate_limited", alice);
    const QString limited = send("a");
    ASSERT_TRUE(waitUntil([&] { return failed(limited); }));
    EXPECT_EQ(chat->messages()[0].clientMessageId, limited);
    EXPECT_FALSE(chat->messages()[0].time.has_value());
    EXPECT_EQ(chat->messages()[0].failedAtMaxSeqId, 2);
    EXPECT_TRUE(toasts.isEmpty());
    ASSERT_TRUE(waitUntil([&] {
        const auto rows = await(db->auxiliary().getPendingMessages(direct));
        return rows.size() == 1 && rows[0].sendStatus == store::PendingMessage::kFailed;
    }));

    // A not-friend refusal: the friend toast.
    server->failNextChatMessages(1, QStringLiteral("对方已将你删除，你们还不是好友"), alice);
    send("b");
    ASSERT_TRUE(waitUntil([&] { return toasts.count() == 1; }));
    EXPECT_EQ(toasts.at(0).at(0).toString(),
              QStringLiteral("对方不是你的好友，请先添加对方为好友后再尝试"));

    // A message in flight, then a refused pin: the pin's error fails nothing.
    server->setWithholdAcks(true, alice);
    const QString flight = send("c");
    chat->sendFrame({{"type", "pin_message"}, {"conversationId", direct}, {"messageId", "nope"}});
    ASSERT_TRUE(waitUntil([&] { return toasts.count() == 2; }));
    EXPECT_FALSE(failed(flight));

    // An error naming no message after the pin answers the pin, not the
    // message (the failure that follows it shows it has been handled).
    server->pushToUser(alice, {{"type", "error"}, {"message", "rate_limited"}});
    server->pushToUser(
        alice, {{"type", "message_send_failed"},
                {"data", QJsonObject{{"clientMessageId", "gone"}, {"conversationId", direct}}}});
    ASSERT_TRUE(waitUntil([&] { return toasts.count() == 3; }));
    EXPECT_EQ(toasts.last().at(0).toString(), QStringLiteral("发送失败"));  // even without a record
    EXPECT_FALSE(failed(flight));

    // Right after a chat message it is that send's refusal: the newest
    // unconfirmed message fails at once, the one in flight before it stays.
    server->bareErrorOnNextChatMessages(1, "rate_limited", alice);
    const QString last = send("d");
    ASSERT_TRUE(waitUntil([&] { return failed(last); }, 10'000)) << "failed by its timer only";
    EXPECT_FALSE(failed(flight));
    EXPECT_EQ(toasts.count(), 3);

    // A pin answer without its list keeps the pins.
    const QString pinned = history[0].value("id").toString();
    chat->sendFrame({{"type", "pin_message"}, {"conversationId", direct}, {"messageId", pinned}});
    ASSERT_TRUE(waitUntil([&] { return chat->pinnedMessages().size() == 1; }));
    ws->dispatchServerFrame({{"type", "unpin_message_success"}, {"conversationId", direct}});
    EXPECT_EQ(chat->pinnedMessages().size(), 1);
}

TEST_F(Live, WhatTheSocketReportsOnItsOwnBetweenASendAndItsRefusalDoesNotHideIt) {
    // The refusal, not the send timeout, fails it; the opening's read point
    // goes out after the send and a ping soon after.
    clock.setDelayDivisor(1);
    clock.heartbeatMs = 1'000;  // answered well within the three ticks a drop takes
    ChatMessageState* chat = openWithHistory(1);
    server->setWithholdAcks(true, alice);
    chat->sendTextMessage(QStringLiteral("slow"), nullptr, &scroll);
    const QString id = chat->messages()[0].clientMessageId.value_or(QString());
    ASSERT_TRUE(waitUntil([&] { return fromAlice("chat_message").size() == 1; }));
    const qsizetype pings = fromAlice("ping").size();
    ASSERT_TRUE(waitUntil([&] { return fromAlice("ping").size() > pings; }, 10'000))
        << "no heartbeat after the send";
    ASSERT_TRUE(waitUntil([&] { return !fromAlice("update_read_point").isEmpty(); }));
    QStringList order;
    for (const QJsonObject& f : fromAlice(QString())) order.append(f.value("type").toString());
    ASSERT_GT(order.lastIndexOf("update_read_point"), order.indexOf("chat_message"));
    server->pushToUser(alice, {{"type", "error"}, {"message", "rate_limited"}});
    ASSERT_TRUE(waitUntil(
        [&] { return chat->messages()[rowOf(*chat, id)].sendFailed.value_or(false); }, 10'000))
        << "failed by its timer only";
}

TEST_F(Live, TypingEndsThreeSecondsAfterTheLastEventAndIgnoresTheOwnId) {
    ChatMessageState* chat = openWithHistory(1);
    QSignalSpy typing(chat, &ChatMessageState::peerTypingChanged);
    ws->dispatchServerFrame({{"type", "typing_status"},
                             {"data", QJsonObject{{"conversationId", direct}, {"userId", alice}}}});
    EXPECT_FALSE(chat->isPeerTyping());
    bobClient().send({{"type", "typing_status"}, {"conversationId", direct}});
    ASSERT_TRUE(waitUntil([&] { return chat->isPeerTyping(); }));
    // 3 s scaled down by the test clock.
    ASSERT_TRUE(waitUntil([&] { return !chat->isPeerTyping(); }));
    EXPECT_EQ(typing.count(), 2);
}

TEST_F(Live, ALostSocketFailsItsSendsAndTheReconnectCatchesUp) {
    clock.setDelayDivisor(1);  // the loss, not the send timeout, fails the message
    ChatMessageState* chat = openWithHistory(3);
    server->setWithholdAcks(true, alice);
    sendText(*chat, "cm-lost", "lost");
    ASSERT_TRUE(waitUntil([&] { return !fromAlice("chat_message").isEmpty(); }));
    server->clearRecords();
    server->dropUserSockets(alice);
    ASSERT_TRUE(waitUntil([&] { return chat->messages()[0].sendFailed.value_or(false); }));
    // Shown with the time it was sent at, as any other message.
    ASSERT_TRUE(chat->messages()[0].createdAt.has_value());
    EXPECT_EQ(chat->messages()[0].time, messaging::messageTimeLabel(chat->messages()[0].createdAt));
    EXPECT_NE(chat->messages()[0].time, QStringLiteral("刚刚"));

    server->setWithholdAcks(false, alice);
    serverMessages(direct, 2, bob);
    ws->reconnectNow();
    // After the conversation list a sync from the highest confirmed number:
    // 3, or 4 when the resent message's answer came first.
    ASSERT_TRUE(waitUntil([&] {
        for (const QJsonObject& f : fromAlice("sync"))
            if (f.value("conversationId").toString() == direct) return true;
        return false;
    }));
    const qint64 after = fromAlice("sync")[0].value("afterSeqId").toInteger();
    EXPECT_TRUE(after == 3 || after == 4) << after;
    // The lost send was stored (seq 4, its ack withheld): the catch-up brings
    // its server copy, which takes the failed record's place.
    ASSERT_TRUE(waitUntil([&] { return chat->maxConfirmedSeqId() == 6; }));
    ASSERT_TRUE(waitUntil([&] { return rowOf(*chat, "cm-lost") < 0; }));
    const auto own =
        std::find_if(chat->messages().cbegin(), chat->messages().cend(),
                     [](const store::Message& m) { return m.clientMessageId == "cm-lost"; });
    ASSERT_NE(own, chat->messages().cend());
    EXPECT_EQ(own->seqId, 4);
    EXPECT_FALSE(own->sendFailed.has_value());
}

TEST_F(Live, AChatReopenedAfterALongAbsenceReachesTheNewest) {
    connectQuietly();
    serverMessages(direct, 30, bob);
    ChatMessageState* first = open(directMap());
    ASSERT_TRUE(waitUntil([&] { return first->maxConfirmedSeqId() == 30; }));
    close(first);
    ASSERT_TRUE(
        waitUntil([&] { return await(db->messages().loadMessagesPage(direct, 40)).size() == 30; }));
    serverMessages(direct, 1200, bob);
    server->clearRecords();
    ChatMessageState* chat = open(directMap());
    ASSERT_TRUE(waitUntil([&] { return chat->maxConfirmedSeqId() == 1230; }));
    QList<qint64> after;
    for (const QJsonObject& f : fromAlice("sync"))
        if (f.value("conversationId").toString() == direct)
            after.append(f.value("afterSeqId").toInteger());
    EXPECT_EQ(after, (QList<qint64>{30, 530, 1030}));
    EXPECT_EQ(chat->messages().size(), 1230);
}
