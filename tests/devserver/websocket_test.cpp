/*
 * Talks to a running devserver over sockets and checks what clients get to see, from sign-in and
 * framing to messages, read points, history, pins and malformed input. Tests put users,
 * conversations and stored messages straight into `server`, then send frames and pick the answers
 * by type: `take()` fetches one, `all()` shows those received. The seqId counter of a conversation
 * ties much of it together, since history ranges, read points and unread counts are expressed in
 * it. Frames from one socket are handled in order, so the answer to a later frame shows that the
 * earlier ones are done.
 */
#include <QRandomGenerator>

#include "proto/envelope_codec.h"
#include "server_fixture.h"

namespace zelvora::test {
namespace {

using WebSocketTest = DevServerTest;

// First come the refusals, then one socket that stays usable through what a client may try before
// signing in, and finally the protocol choice. That choice is the server's: it answers "json" to a
// request for protobuf while the offer is off.
TEST_F(WebSocketTest, AuthHandshake) {
    const Account a = makeUser("amy");
    // Forged, missing, empty and non-text tokens are all turned away and closed.
    const QJsonObject badAuths[] = {
        {{"type", "auth"}, {"token", "forged"}, {"deviceId", "d"}},
        {{"type", "auth"}, {"deviceId", "d"}},
        {{"type", "auth"}, {"token", ""}, {"deviceId", "d"}},
        {{"type", "auth"}, {"token", 42}, {"deviceId", "d"}},
        {{"type", "auth"}, {"token", QString(a.token + "x")}, {"deviceId", "d"}},
    };
    for (const QJsonObject& frame : badAuths) {
        // A fresh socket for each row, because the server closes the connection after a failed
        // sign-in.
        WsClient bad(server.wsUrl());
        bad.send(frame);
        const auto failed = bad.take("auth_failed");
        ASSERT_TRUE(failed) << QJsonDocument(frame).toJson().toStdString();
        EXPECT_FALSE(failed->value("message").toString().isEmpty());
        EXPECT_TRUE(bad.waitClosed());
    }
    EXPECT_TRUE(server.sessionsOf(a.id).isEmpty());

    // With binary framing switched off, a client asking for it is kept on JSON.
    server.setOfferProtobuf(false);
    WsClient client(server.wsUrl());
    client.send({{"type", "ping"}});
    EXPECT_TRUE(client.take("pong"));  // pings are answered before auth too
    // Sent twice over the life of this socket: before sign-in it draws an error but leaves the
    // connection open, afterwards the same frame returns the user.
    client.send({{"type", "getUserInfo"}});
    EXPECT_TRUE(client.take("error"));  // nothing else is
    client.send({{"type", "auth"},
                 {"token", a.token},
                 {"deviceName", "Mac"},
                 {"platform", "macos"},
                 {"deviceId", "d1"},
                 {"clientVersion", "1.0.0+1"},
                 {"supportsBatch", true},
                 {"protocol", "protobuf"}});
    const auto ok = client.take("auth_success");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->value("negotiatedProtocol").toString(), "json");
    EXPECT_FALSE(ok->value("nodeId").toString().isEmpty());
    client.send({{"type", "getUserInfo"}});
    const auto info = client.take("userInfo");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->value("data").toObject().value("id").toString(), a.id);
    EXPECT_EQ(server.sessionsOf(a.id).size(), 1);
}

// Here accounts come from the register and login calls instead of `makeUser`, so the tokens used
// on the sockets are the ones a client would get by signing up.
TEST_F(WebSocketTest, RegisteredUsersChatWithTheirLoginTokens) {
    // The lambda returns an Account, and ASSERT macros work only in functions returning void, so
    // failures inside are recorded with EXPECT and the caller asserts on the tokens.
    auto signUp = [this](const QString& name) {
        const HttpAnswer reg =
            http.postJson(api("/api/auth/register"), {{"username", name},
                                                      {"password", QString(name + "-secret")},
                                                      {"inviteCode", QJsonValue()},
                                                      {"displayName", name.toUpper()},
                                                      {"avatarUrl", QJsonValue()},
                                                      {"gender", 0},
                                                      {"bio", QJsonValue()}});
        // Comparing with QJsonValue(true) demands a real boolean; a missing field or the string
        // "true" fails.
        EXPECT_EQ(reg.json.value("success"), QJsonValue(true)) << reg.body.toStdString();
        const HttpAnswer login =
            http.postJson(api("/api/auth/login"), {{"username", name},
                                                   {"password", QString(name + "-secret")},
                                                   {"deviceName", "Mac"},
                                                   {"platform", "macos"},
                                                   {"deviceId", QString(name + "-mac")},
                                                   {"clientVersion", "1.0.0+1"}});
        EXPECT_EQ(login.json.value("success"), QJsonValue(true)) << login.body.toStdString();
        return Account{login.json.value("user").toObject().value("id").toString(),
                       login.json.value("token").toString()};
    };
    const Account a = signUp("amy"), b = signUp("ben");
    ASSERT_FALSE(a.token.isEmpty());
    ASSERT_FALSE(b.token.isEmpty());
    const QString conv = server.addFriendship(a.id, b.id);
    auto amy = connect(a, "amy-mac");
    auto ben = connect(b, "ben-mac");

    amy->send(chatFrame(conv, "e2e-1", QStringLiteral("周六见")));
    const auto atBen = ben->take("new_message");
    ASSERT_TRUE(atBen);
    EXPECT_EQ(atBen->value("data").toObject().value("content").toString(),
              QStringLiteral("周六见"));
    EXPECT_EQ(atBen->value("data").toObject().value("senderId").toString(), a.id);
    ASSERT_TRUE(amy->take("message_sent_ack"));

    ben->send(chatFrame(conv, "e2e-2", QStringLiteral("好的")));
    const auto atAmy = amy->take("new_message");
    ASSERT_TRUE(atAmy);
    EXPECT_EQ(atAmy->value("data").toObject().value("senderId").toString(), b.id);
    // Both senders draw from one counter per conversation: amy's message took 1, so ben's reply is
    // 2.
    EXPECT_EQ(atAmy->value("data").toObject().value("seqId").toInteger(), 2);
    ASSERT_TRUE(ben->take("message_sent_ack"));
}

// Binary framing needs both the server's offer and the client's request; with the offer on, the
// two sockets cover a client that asks for it and one that doesn't. It applies from the frame
// after `auth_success`.
TEST_F(WebSocketTest, ProtobufFramingWhenOfferedAndAskedFor) {
    const Account a = makeUser("amy");
    server.setOfferProtobuf(true);
    WsClient client(server.wsUrl());
    ASSERT_TRUE(client.auth(a.token, "d1"));  // asks for "protobuf"
    // "auth_success" itself still travels as text; everything after as envelopes.
    EXPECT_EQ(client.binaryReceived(), 0);
    const EncodedFrame ping = encodeProtobufFrame({{"type", "ping"}});
    ASSERT_TRUE(ping.ok());
    client.sendBinary(ping.bytes);
    EXPECT_TRUE(client.take("pong"));
    // A binary message that is not an envelope is read as JSON text.
    client.sendBinary(R"({"type":"getUserInfo"})");
    const auto info = client.take("userInfo");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->value("data").toObject().value("id").toString(), a.id);
    // The pong and the user info: the answer to JSON text sent in a binary message comes back as a
    // binary message as well. Counting them is needed because `take` returns a JSON object however
    // the answer travelled.
    EXPECT_EQ(client.binaryReceived(), 2);

    // A client that asks for JSON keeps JSON even when protobuf is offered.
    WsClient plain(server.wsUrl());
    // The device id differs from d1, since a second sign-in on the same device would push the
    // first session offline.
    plain.send({{"type", "auth"}, {"token", a.token}, {"deviceId", "d2"}, {"protocol", "json"}});
    const auto ok = plain.take("auth_success");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->value("negotiatedProtocol").toString(), "json");
    plain.send({{"type", "ping"}});
    EXPECT_TRUE(plain.take("pong"));
    EXPECT_EQ(plain.binaryReceived(), 0);
}

// One message reaches the sockets in different forms: the sending one gets the ack, amy's other
// device and ben get `new_message`. Sender and clientMessageId together identify a message, so
// repeating the pair stores nothing new, while the same id from another user creates a message.
TEST_F(WebSocketTest, ChatMessageFansOutAndIsIdempotent) {
    const Account a = makeUser("amy"), b = makeUser("ben");
    const QString conv = server.addFriendship(a.id, b.id);
    auto amyMac = connect(a, "mac");
    auto amyPad = connect(a, "pad");
    auto ben = connect(b, "ben-mac");

    amyMac->send(chatFrame(conv, "c-1", QStringLiteral("你好")));
    const auto ack = amyMac->take("message_sent_ack");
    ASSERT_TRUE(ack);
    const QJsonObject sent = ack->value("data").toObject();
    EXPECT_EQ(sent.value("clientMessageId").toString(), "c-1");
    EXPECT_EQ(sent.value("seqId").toInteger(), 1);
    EXPECT_EQ(sent.value("senderId").toString(), a.id);
    EXPECT_EQ(sent.value("senderName").toString(), "AMY");
    EXPECT_EQ(sent.value("content").toString(), QStringLiteral("你好"));
    EXPECT_GT(sent.value("createdAt").toInteger(), 0);
    for (WsClient* other : {amyPad.get(), ben.get()}) {
        const auto incoming = other->take("new_message");
        ASSERT_TRUE(incoming);
        // Compares the whole object: receivers get the very same message data as the ack,
        // including id, seqId and createdAt.
        EXPECT_EQ(incoming->value("data").toObject(), sent);
    }
    EXPECT_TRUE(amyMac->all("new_message").isEmpty());  // the sending socket only gets the ack

    // A repeat (auth-queue flush, resend) yields the original message, and nothing new for others.
    amyMac->send(chatFrame(conv, "c-1", QStringLiteral("你好")));
    const auto repeat = amyMac->take("message_sent_ack");
    ASSERT_TRUE(repeat);
    EXPECT_EQ(repeat->value("data").toObject().value("id"), sent.value("id"));
    EXPECT_EQ(repeat->value("data").toObject().value("seqId"), sent.value("seqId"));

    ben->send(chatFrame(conv, "c-2", "hi"));
    ASSERT_TRUE(ben->take("message_sent_ack"));
    const auto second = amyMac->take("new_message");
    ASSERT_TRUE(second);
    // The repeat used up no number: c-1 holds 1 and this message directly follows with 2.
    EXPECT_EQ(second->value("data").toObject().value("seqId").toInteger(), 2);
    // Covers two things at once: the repeated c-1 was not delivered to ben again, and his own
    // message doesn't come back to him as `new_message`.
    EXPECT_TRUE(ben->all("new_message").isEmpty());
    EXPECT_EQ(server.messages(conv).size(), 2);

    // The same clientMessageId from another user is a different message.
    ben->send(chatFrame(conv, "c-1", "mine"));
    const auto own = ben->take("message_sent_ack");
    ASSERT_TRUE(own);
    EXPECT_NE(own->value("data").toObject().value("id"), sent.value("id"));
    EXPECT_EQ(own->value("data").toObject().value("seqId").toInteger(), 3);
}

// Each conversation counts for itself: three group messages get 1, 2 and 3, and the first direct
// one starts at 1 again. Cat is in the group but not in the direct chat, so she serves both as a
// receiver and as the outsider who is refused.
TEST_F(WebSocketTest, SeqIdsArePerConversationAndGroupsReachEveryMember) {
    const Account a = makeUser("amy"), b = makeUser("ben"), c = makeUser("cat");
    const QString direct = server.addDirectConversation(a.id, b.id);
    const QString group = server.addGroup(QStringLiteral("周末"), a.id, {b.id, c.id});
    auto amy = connect(a, "d");
    auto cat = connect(c, "d");
    for (int i = 1; i <= 3; ++i) {
        amy->send(chatFrame(group, QString("g-%1").arg(i), "x"));
        const auto ack = amy->take("message_sent_ack");
        ASSERT_TRUE(ack);
        EXPECT_EQ(ack->value("data").toObject().value("seqId").toInteger(), i);
        EXPECT_EQ(ack->value("data").toObject().value("groupName").toString(),
                  QStringLiteral("周末"));
        // Takes the group message out of cat's queue each round, so that the later check for no
        // `new_message` sees only the direct chat.
        ASSERT_TRUE(cat->take("new_message"));
    }
    amy->send(chatFrame(direct, "d-1", "x"));
    const auto ack = amy->take("message_sent_ack");
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->value("data").toObject().value("seqId").toInteger(), 1);
    EXPECT_EQ(ack->value("data").toObject().value("receiverId").toString(), b.id);
    EXPECT_TRUE(cat->all("new_message").isEmpty());

    // A conversation the sender is not in is refused.
    auto catSends = chatFrame(direct, "x-1", "intrude");
    cat->send(catSends);
    const auto refused = cat->take("message_send_failed");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->value("data").toObject().value("clientMessageId").toString(), "x-1");
    EXPECT_EQ(server.messages(direct).size(), 1);
}

// A read point only moves up. It goes to 7, then 3 and 5 are ignored, then 9 is taken, and only
// the two raises are announced to ben.
TEST_F(WebSocketTest, ReadPointsKeepTheMaximumAndFanOutRaises) {
    const Account a = makeUser("amy"), b = makeUser("ben");
    const QString conv = server.addFriendship(a.id, b.id);
    for (int i = 0; i < 10; ++i) server.addMessage(conv, b.id, "m");
    auto amy = connect(a, "d1");
    auto amy2 = connect(a, "d2");
    auto ben = connect(b, "d");

    amy->send({{"type", "update_read_point"}, {"conversationId", conv}, {"seqId", 7}});
    const auto update = ben->take("read_point_updated");
    ASSERT_TRUE(update);
    EXPECT_EQ(update->value("userId").toString(), a.id);
    EXPECT_EQ(update->value("conversationId").toString(), conv);
    EXPECT_EQ(update->value("readSeqId").toInteger(), 7);

    amy->send({{"type", "update_read_point"}, {"conversationId", conv}, {"seqId", 3}});
    // The batch mixes a lower value with a conversation id that doesn't exist; neither entry may
    // change her read point or reach ben.
    amy->send({{"type", "batch_update_read_points"},
               {"points", QJsonArray{QJsonObject{{"conversationId", conv}, {"seqId", 5}},
                                     QJsonObject{{"conversationId", "not-mine"}, {"seqId", 9}}}}});
    // `readPoint` below looks straight into the server, which may not have handled the two updates
    // yet. The pong to a ping sent after them means both are done.
    amy->send({{"type", "ping"}});
    ASSERT_TRUE(amy->take("pong"));
    EXPECT_EQ(server.readPoint(conv, a.id), 7);
    EXPECT_FALSE(ben->take("read_point_updated", 200));  // lower values change nothing
    // Amy's second device isn't told either, not even of the raise to 7.
    EXPECT_TRUE(amy2->all("read_point_updated").isEmpty());

    amy->send({{"type", "batch_update_read_points"},
               {"points", QJsonArray{QJsonObject{{"conversationId", conv}, {"seqId", 9}}}}});
    const auto raised = ben->take("read_point_updated");
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->value("readSeqId").toInteger(), 9);

    amy->send({{"type", "conversation_list"}, {"limit", 20}});
    const auto list = amy->take("conversation_list_response");
    ASSERT_TRUE(list);
    const QJsonObject row = list->value("data").toArray().at(0).toObject();
    EXPECT_EQ(row.value("readSeqId").toInteger(), 9);
    EXPECT_EQ(row.value("unreadCount").toInt(), 1);
}

// Fifty messages, numbered 1 to 50, are cut in different ways. Both bounds are exclusive: 20
// before 30 gives 10 to 29, and everything after 45 gives 46 to 50. Without a bound the newest are
// returned, so 30 of 50 gives 21 to 50, and a short remainder comes back as it is, as with 1 to 4.
TEST_F(WebSocketTest, HistorySyncAndBatchHistory) {
    const Account a = makeUser("amy"), b = makeUser("ben");
    const QString conv = server.addFriendship(a.id, b.id);
    const QString other = server.addGroup("g", a.id, {b.id});
    for (int i = 1; i <= 50; ++i) server.addMessage(conv, i % 2 ? a.id : b.id, QString::number(i));
    server.addMessage(other, b.id, "only");
    auto amy = connect(a, "d");

    // Sorting makes the checks independent of the order in which the server lists messages; the
    // order itself is not tested here.
    auto seqs = [](const QJsonArray& list) {
        QList<qint64> out;
        for (const QJsonValue& v : list) out.append(v.toObject().value("seqId").toInteger());
        std::sort(out.begin(), out.end());
        return out;
    };
    struct Case {
        QJsonObject request;
        QString answer;
        qint64 first, last;
        int count;
    };
    const Case cases[] = {
        {{{"type", "get_history"}, {"conversationId", conv}, {"limit", 20}, {"beforeSeqId", 30}},
         "history_response",
         10,
         29,
         20},
        {{{"type", "get_history"}, {"conversationId", conv}, {"limit", 30}},
         "history_response",
         21,
         50,
         30},
        {{{"type", "get_history"}, {"conversationId", conv}, {"limit", 30}, {"beforeSeqId", 5}},
         "history_response",
         1,
         4,
         4},
        {{{"type", "sync"}, {"conversationId", conv}, {"afterSeqId", 45}},
         "sync_response",
         46,
         50,
         5},
    };
    for (const Case& c : cases) {
        amy->send(c.request);
        const auto answer = amy->take(c.answer);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->value("conversationId").toString(), conv);
        const QList<qint64> s = seqs(answer->value("data").toArray());
        // Asserted before `first()` and `last()`, which need a non-empty list. As seqIds differ
        // within a conversation, count plus both ends fixes the exact range: 20 values from 10 to
        // 29 leave no gap.
        ASSERT_EQ(s.size(), c.count);
        EXPECT_EQ(s.first(), c.first);
        EXPECT_EQ(s.last(), c.last);
    }

    // The limit applies per conversation, so `conv` fills its 20 and `other` still gets its one
    // message. An unknown id is left out of the answer instead of failing the request.
    amy->send({{"type", "batch_get_history"},
               {"conversationIds", QJsonArray{conv, other, "nope"}},
               {"limit", 20}});
    const auto batch = amy->take("batch_history_response");
    ASSERT_TRUE(batch);
    const QJsonObject data = batch->value("data").toObject();
    EXPECT_EQ(data.value(conv).toArray().size(), 20);
    EXPECT_EQ(data.value(other).toArray().size(), 1);
    EXPECT_FALSE(data.contains("nope"));

    // Someone else's conversation stays closed.
    const Account c = makeUser("cat");
    auto cat = connect(c, "d");
    cat->send({{"type", "get_history"}, {"conversationId", conv}, {"limit", 30}});
    EXPECT_TRUE(cat->take("error"));
    EXPECT_TRUE(cat->all("history_response").isEmpty());
}

// Five conversations, newest first, with the last message's time as cursor. A page of 3 holds
// conversations 4, 3 and 2; asking before the time of 2 returns 1 and 0. Both cursors exclude the
// row they were taken from, otherwise it would appear on two pages.
TEST_F(WebSocketTest, ConversationListPagesByTime) {
    const Account a = makeUser("amy");
    QStringList convs;
    for (int i = 0; i < 5; ++i) {
        const Account peer = makeUser(QString("peer%1").arg(i));
        convs.append(server.addFriendship(a.id, peer.id));
        server.addMessage(convs.last(), peer.id, QString("m%1").arg(i));
        pump(3);  // distinct last-message times
    }
    auto amy = connect(a, "d");
    amy->send({{"type", "conversation_list"}, {"limit", 3}});
    const auto first = amy->take("conversation_list_response");
    ASSERT_TRUE(first);
    const QJsonArray page = first->value("data").toArray();
    ASSERT_EQ(page.size(), 3);
    EXPECT_TRUE(first->value("hasMore").toBool());
    EXPECT_EQ(page.at(0).toObject().value("id").toString(), convs[4]);
    EXPECT_EQ(page.at(0).toObject().value("lastMessageContent").toString(), "m4");
    EXPECT_EQ(page.at(0).toObject().value("unreadCount").toInt(), 1);
    EXPECT_EQ(page.at(0).toObject().value("peerUserName").toString(), "PEER4");

    const qint64 oldest = page.at(2).toObject().value("lastMessageTime").toInteger();
    amy->send({{"type", "conversation_list"}, {"limit", 3}, {"beforeTimestamp", oldest}});
    const auto second = amy->take("conversation_list_response");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->value("data").toArray().size(), 2);
    EXPECT_FALSE(second->value("hasMore").toBool());

    // Taken from the second row, conversation 3, so that exactly one conversation is newer.
    const qint64 newest = page.at(1).toObject().value("lastMessageTime").toInteger();
    amy->send({{"type", "conversation_list"}, {"afterTimestamp", newest}});
    const auto after = amy->take("conversation_list_response");
    ASSERT_TRUE(after);
    ASSERT_EQ(after->value("data").toArray().size(), 1);
    EXPECT_EQ(after->value("data").toArray().at(0).toObject().value("id").toString(), convs[4]);

    amy->send({{"type", "set_conversation_pin"}, {"conversationId", convs[0]}, {"pinned", true}});
    amy->send({{"type", "set_conversation_peer_remark"},
               {"conversationId", convs[0]},
               {"remark", QStringLiteral(" 老王 ")}});
    // One update arrives for the pin and one for the remark. The first is dropped, as the second
    // already shows both changes, with the spaces round the remark trimmed.
    amy->take("conversation_updated");
    const auto updated = amy->take("conversation_updated");
    ASSERT_TRUE(updated);
    EXPECT_TRUE(updated->value("data").toObject().value("pinned").toBool());
    EXPECT_EQ(updated->value("data").toObject().value("peerRemark").toString(),
              QStringLiteral("老王"));
}

// Sessions are keyed by user and device: a new sign-in on mac-1 replaces the old one there and
// leaves pad-1 alone, so two remain.
TEST_F(WebSocketTest, SecondLoginOnSameDeviceForcesTheOlderOffline) {
    const Account a = makeUser("amy");
    auto first = connect(a, "mac-1");
    auto otherDevice = connect(a, "pad-1");
    auto second = connect(a, "mac-1");
    const auto offline = first->take("force_offline");
    ASSERT_TRUE(offline);
    EXPECT_FALSE(offline->value("message").toString().isEmpty());
    EXPECT_TRUE(first->waitClosed());
    EXPECT_TRUE(otherDevice->isOpen());
    EXPECT_TRUE(otherDevice->all("force_offline").isEmpty());
    EXPECT_TRUE(second->isOpen());
    EXPECT_EQ(server.sessionsOf(a.id).size(), 2);
}

// Typing is shown to the other side only, presence is answered to the one who asks, and a delete
// with `forAll` false is confirmed to the one who sent it.
TEST_F(WebSocketTest, TypingPresenceAndDeletes) {
    const Account a = makeUser("amy"), b = makeUser("ben");
    const QString conv = server.addFriendship(a.id, b.id);
    const QJsonObject stored = server.addMessage(conv, a.id, "m");
    auto amy = connect(a, "d1");
    auto amy2 = connect(a, "d2");
    auto ben = connect(b, "d");

    amy->send({{"type", "typing_status"}, {"conversationId", conv}});
    const auto typing = ben->take("typing_status");
    ASSERT_TRUE(typing);
    EXPECT_EQ(typing->value("data").toObject().value("userId").toString(), a.id);
    EXPECT_EQ(typing->value("data").toObject().value("conversationId").toString(), conv);
    ben->send({{"type", "presence_query"}, {"targetUserId", a.id}});
    const auto presence = ben->take("presence_response");
    ASSERT_TRUE(presence);
    EXPECT_TRUE(presence->value("data").toObject().value("online").toBool());
    EXPECT_TRUE(amy->all("typing_status").isEmpty());
    EXPECT_TRUE(amy2->all("typing_status").isEmpty());

    amy->send({{"type", "message_delete"}, {"messageId", stored.value("id")}, {"forAll", false}});
    const auto deleted = amy->take("message_delete_success");
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->value("messageId"), stored.value("id"));
}

// Each bad frame has to draw an error of its own while the connection stays up, nothing is stored
// and ben can go on chatting.
TEST_F(WebSocketTest, BadFramesGetErrorsAndHarmNoOtherSession) {
    const Account a = makeUser("amy"), b = makeUser("ben");
    const QString conv = server.addFriendship(a.id, b.id);
    auto amy = connect(a, "d");
    auto ben = connect(b, "d");
    // `conv` is spliced into several rows so that the conversation is right and the one wrongly
    // typed field is what gets refused: b2 sends an object as content, b3 a string as contentType.
    // The last row is 1048586 characters, ten over 1 MiB.
    const QString bad[] = {
        "{not json",
        "[1,2,3]",
        R"({"type":42})",
        R"({"type":"no_such_frame"})",
        R"({"type":"auth_whatever"})",
        R"({"type":"chat_message","conversationId":5,"content":"x","clientMessageId":"b1"})",
        R"({"type":"chat_message","conversationId":")" + conv +
            R"(","content":{},"clientMessageId":"b2"})",
        R"({"type":"chat_message","conversationId":")" + conv +
            R"(","content":"x","contentType":"0","clientMessageId":"b3"})",
        R"({"type":"update_read_point","conversationId":")" + conv + R"(","seqId":"7"})",
        R"({"type":"batch_update_read_points","points":"all"})",
        R"({"type":"get_history"})",
        QString(1024 * 1024 + 10, 'x'),
    };
    for (const QString& text : bad) {
        amy->sendText(text);
        const auto error = amy->take("error");
        ASSERT_TRUE(error) << text.left(80).toStdString();
        const QString message = error->value("message").toString().toLower();
        EXPECT_FALSE(message.isEmpty());
        // The error must also not repeat the frame's type back, since `auth_whatever` would then
        // bring "auth" into the text. Lowercasing first makes the check ignore case.
        EXPECT_FALSE(message.contains("auth") || message.contains("token") ||
                     message.contains("user not found"))
            << message.toStdString();
    }
    EXPECT_TRUE(amy->isOpen());
    EXPECT_TRUE(server.messages(conv).isEmpty());
    ben->send(chatFrame(conv, "ok-1", "still fine"));
    EXPECT_TRUE(ben->take("message_sent_ack"));
    EXPECT_TRUE(amy->take("new_message"));
}

// Throws 400 frames of random type, fields and values at the server. Some come out valid, such as
// `typing_status` with the real conversation id, so the test doesn't judge single outcomes, only
// that connections hold, pings are answered, error texts stay neutral and ben can still chat.
TEST_F(WebSocketTest, FramesWithRandomFieldTypesNeverTakeTheServerDown) {
    const Account a = makeUser("amy"), b = makeUser("ben");
    const QString conv = server.addFriendship(a.id, b.id);
    const QJsonObject stored = server.addMessage(conv, b.id, "m");
    auto amy = connect(a, "d");
    auto ben = connect(b, "d");
    WsClient stranger(server.wsUrl());  // never signs in

    // `auth` is left out: a failed one closes the connection, which would end the run early and
    // break the check that both sockets are still open.
    const QStringList types{"ping",
                            "getUserInfo",
                            "conversation_list",
                            "chat_message",
                            "message_ack",
                            "batch_ack",
                            "update_read_point",
                            "batch_update_read_points",
                            "sync",
                            "get_history",
                            "batch_get_history",
                            "typing_status",
                            "presence_query",
                            "set_conversation_mute",
                            "set_conversation_pin",
                            "set_conversation_peer_remark",
                            "pin_message",
                            "unpin_message",
                            "message_forward",
                            "get_group_members",
                            "message_delete",
                            "message_recall",
                            "check_pending_call",
                            "no_such_type"};
    const QStringList keys{"conversationId",
                           "toConversationId",
                           "conversationIds",
                           "messageId",
                           "clientMessageId",
                           "content",
                           "contentType",
                           "mentions",
                           "replyToMessageId",
                           "seqId",
                           "afterSeqId",
                           "beforeSeqId",
                           "limit",
                           "beforeTimestamp",
                           "afterTimestamp",
                           "points",
                           "acks",
                           "targetUserId",
                           "muted",
                           "pinned",
                           "remark",
                           "forAll"};
    // Mixes usable values, such as the real conversation and message ids, with ones that strain
    // number handling or type checks: 1e300 fits no 64-bit integer, 2.5 isn't whole, and the last
    // string is 5000 characters long.
    const QJsonValue values[] = {conv,
                                 stored.value("id"),
                                 QString(),
                                 QStringLiteral("nope"),
                                 0,
                                 -1,
                                 7,
                                 1e300,
                                 2.5,
                                 true,
                                 QJsonValue(),
                                 QJsonArray{conv, 3, QJsonObject{}},
                                 QJsonArray{QJsonObject{{"conversationId", conv}, {"seqId", "x"}}},
                                 QJsonObject{{"conversationId", 1}},
                                 QString(5000, QChar(0x4e2d))};
    // A fixed seed makes every run draw the same types, fields and values, so a failure can be
    // repeated.
    QRandomGenerator random(20261217);
    qsizetype amyPings = 1, strangerPings = 1;  // the closing pings below
    for (int i = 0; i < 400; ++i) {
        QJsonObject frame{{"type", types.at(random.bounded(int(types.size())))}};
        // Gives 0 to 4 fields, since the bound is excluded. A key drawn twice keeps its later
        // value.
        const int fields = random.bounded(5);
        for (int f = 0; f < fields; ++f)
            frame.insert(keys.at(random.bounded(int(keys.size()))),
                         values[random.bounded(int(std::size(values)))]);
        const bool ping = frame.value("type").toString() == QLatin1String("ping");
        amy->send(frame);
        amyPings += ping;
        // Every fourth frame, 100 in all, also goes to the socket that never signed in. It is due
        // its pongs as well, since pings are answered before sign-in.
        if (i % 4 == 0) {
            stranger.send(frame);
            strangerPings += ping;
        }
    }
    // Frames are handled in order: once these are answered every frame above was.
    amy->send({{"type", "ping"}});
    stranger.send({{"type", "ping"}});
    ASSERT_TRUE(waitUntil(
        [&] {
            // Equality, not a minimum: each ping is to be answered exactly once on its own socket,
            // whatever other fields it carried.
            return amy->all("pong").size() == amyPings &&
                   stranger.all("pong").size() == strangerPings;
        },
        kWaitMs));
    EXPECT_TRUE(amy->isOpen());
    EXPECT_TRUE(stranger.isOpen());
    for (const QJsonObject& error : amy->all("error")) {
        const QString message = error.value("message").toString().toLower();
        EXPECT_FALSE(message.contains("auth") || message.contains("token") ||
                     message.contains("user not found"))
            << message.toStdString();
    }
    ben->send(chatFrame(conv, "after-1", "still here"));
    EXPECT_TRUE(ben->take("message_sent_ack"));
    EXPECT_EQ(server.sessionsOf(a.id).size(), 1);
}

// Amy's client announces that it takes batches. However the server groups the five messages on the
// way, they must come out as five separate `new_message` frames in seqId order.
TEST_F(WebSocketTest, BatchFramesForClientsThatTakeThem) {
    const Account a = makeUser("amy"), b = makeUser("ben");
    const QString conv = server.addFriendship(a.id, b.id);
    auto amy = connect(a, "d", /*supportsBatch=*/true);
    auto ben = connect(b, "d");
    // Sent without waiting for the acks, so several messages can be pending for amy at once.
    for (int i = 0; i < 5; ++i) ben->send(chatFrame(conv, QString("m-%1").arg(i), "x"));
    ASSERT_TRUE(waitUntil([&] { return amy->all("new_message").size() == 5; }));
    QList<qint64> seqs;
    for (const QJsonObject& f : amy->all("new_message"))
        seqs.append(f.value("data").toObject().value("seqId").toInteger());
    EXPECT_EQ(seqs, (QList<qint64>{1, 2, 3, 4, 5}));

    // Pushed frames reach every session of the user.
    EXPECT_EQ(
        server.pushToUser(a.id, {{"type", "friend_request_notification"}, {"data", QJsonObject{}}}),
        1);
    // The 1 returned above is the number of sessions reached, and amy has one.
    EXPECT_TRUE(amy->take("friend_request_notification"));
    EXPECT_FALSE(server.framesFromUser(b.id, "chat_message").isEmpty());
}

// Amy is in both conversations, ben only in the group and cat only in the direct chat, so each
// refusal below has a single cause.
TEST_F(WebSocketTest, PinsForwardsAndGroupMembers) {
    const Account a = makeUser("amy"), b = makeUser("ben"), c = makeUser("cat");
    const QString group = server.addGroup(QStringLiteral("小组"), a.id, {b.id});
    const QString direct = server.addFriendship(a.id, c.id);
    const QJsonObject first = server.addMessage(group, b.id, "one");
    const QJsonObject second = server.addMessage(group, a.id, "two");
    auto amy = connect(a, "d1");
    auto amy2 = connect(a, "d2");
    auto ben = connect(b, "d");
    auto cat = connect(c, "d");

    // The later message is pinned first, so removing `second` takes away the older pin and the one
    // left is `first`, with seqId 1.
    for (const QJsonObject& m : {second, first}) {
        amy->send(
            {{"type", "pin_message"}, {"conversationId", group}, {"messageId", m.value("id")}});
        ASSERT_TRUE(amy->take("pin_message_success"));
    }
    const auto pinned = ben->take("message_pinned");
    ASSERT_TRUE(ben->take("message_pinned"));
    ASSERT_TRUE(pinned);
    amy->send(
        {{"type", "unpin_message"}, {"conversationId", group}, {"messageId", second.value("id")}});
    const auto unpinned = amy->take("unpin_message_success");
    ASSERT_TRUE(unpinned);
    EXPECT_EQ(unpinned->value("conversationId").toString(), group);
    const QJsonArray left = unpinned->value("allPinned").toArray();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.at(0).toObject().value("messageId"), first.value("id"));
    EXPECT_EQ(left.at(0).toObject().value("seqId").toInteger(), 1);
    const auto benSees = ben->take("message_unpinned");
    ASSERT_TRUE(benSees);
    // Ben gets the full remaining list, equal to the one in amy's confirmation, so a client can
    // replace its own list with it.
    EXPECT_EQ(benSees->value("data").toObject().value("allPinned").toArray(), left);
    // A message of another conversation cannot be pinned here.
    const QJsonObject elsewhere = server.addMessage(direct, c.id, "x");
    amy->send(
        {{"type", "pin_message"}, {"conversationId", group}, {"messageId", elsewhere.value("id")}});
    EXPECT_TRUE(amy->take("error"));

    amy->send({{"type", "message_forward"},
               {"messageId", first.value("id")},
               {"toConversationId", direct}});
    const auto forwarded = cat->take("new_message");
    ASSERT_TRUE(forwarded);
    // The forward is a new message of its own: it keeps ben's text but has a new id and amy as
    // sender.
    const QJsonObject copy = forwarded->value("data").toObject();
    EXPECT_EQ(copy.value("conversationId").toString(), direct);
    EXPECT_EQ(copy.value("senderId").toString(), a.id);
    EXPECT_EQ(copy.value("content").toString(), "one");
    EXPECT_NE(copy.value("id"), first.value("id"));
    EXPECT_TRUE(amy2->take("new_message"));  // the forwarder's devices see it too
    // Forwarding out of a conversation the sender is not in is refused.
    cat->send({{"type", "message_forward"},
               {"messageId", first.value("id")},
               {"toConversationId", direct}});
    EXPECT_TRUE(cat->take("error"));

    ben->send({{"type", "get_group_members"}, {"conversationId", group}});
    const auto members = ben->take("group_members_response");
    ASSERT_TRUE(members);
    EXPECT_EQ(members->value("conversationId").toString(), group);
    const QJsonArray list = members->value("data").toArray();
    // Amy, who was passed to `addGroup` apart from the member list, is counted as a member and
    // listed first, with role 2.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).toObject().value("userId").toString(), a.id);
    EXPECT_EQ(list.at(0).toObject().value("role").toInt(), 2);
}

}  // namespace
}  // namespace zelvora::test
