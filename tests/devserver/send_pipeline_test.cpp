// The server side of sending: a message reaches the server exactly once however
// often its "clientMessageId" arrives, and uploads fail where a test asks.

#include <QTemporaryDir>

#include "server_fixture.h"

namespace zelvora::test {
namespace {

using SendPipelineTest = DevServerTest;

// Every frame sent before it was handled and its answers flushed.
void settleInSendPipelineTest(WsClient& client) {
    // The checks for missing frames depend on this round trip: all() reads only what has already
    // arrived, so without the pong an unwanted frame still on its way would go unnoticed.
    client.send({{"type", "ping"}});
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller runs on
    // with its own checks.
    ASSERT_TRUE(client.take("pong"));
}

TEST_F(SendPipelineTest, ARepeatIsAnsweredToItsSocketOnlyAndNeverDeliveredAgain) {
    const Account a = makeUser("amy"), b = makeUser("ben");
    const QString conv = server.addFriendship(a.id, b.id);
    auto mac = connect(a, "mac");
    auto pad = connect(a, "pad");
    auto ben = connect(b, "ben");

    // One send yields an ack for mac and a new_message for pad and ben. The three takes below
    // empty the inboxes, so anything found later comes from a repeat.
    mac->send(chatFrame(conv, "id-1"));
    const auto ack = mac->take("message_sent_ack");
    ASSERT_TRUE(ack);
    // The whole data object is kept, so the comparison in the loop covers each field of the ack
    // and not just the message's id.
    const QJsonObject original = ack->value("data").toObject();
    ASSERT_TRUE(pad->take("new_message"));
    ASSERT_TRUE(ben->take("new_message"));

    // Repeats from the same socket, from another socket of the sender, and with other
    // content (a resend after the text changed in the store) all get the original.
    struct Repeat {
        // Borrowed from the unique_ptrs above, which outlive the array.
        WsClient* from;
        QString content;
    };
    const Repeat repeats[] = {{mac.get(), QStringLiteral("你好")},
                              {pad.get(), QStringLiteral("你好")},
                              {mac.get(), QStringLiteral("changed")}};
    for (const Repeat& r : repeats) {
        r.from->send(chatFrame(conv, "id-1", r.content));
        const auto again = r.from->take("message_sent_ack");
        ASSERT_TRUE(again);
        EXPECT_EQ(again->value("data").toObject(), original);
    }
    // By now each repeat has been acknowledged and so handled by the server; the pings then bring
    // in any frame it had queued for these three sockets.
    for (WsClient* client : {mac.get(), pad.get(), ben.get()}) settleInSendPipelineTest(*client);
    for (WsClient* client : {mac.get(), pad.get(), ben.get()})
        EXPECT_TRUE(client->all("new_message").isEmpty());
    // Each answer went to the socket that asked.
    EXPECT_TRUE(mac->all("message_sent_ack").isEmpty());
    // Four acks were due, one for the first send and three for the repeats. Were they sent to both
    // of amy's sockets, pad would have taken one in the loop and still hold three.
    EXPECT_TRUE(pad->all("message_sent_ack").isEmpty());
    EXPECT_EQ(server.messages(conv).size(), 1);

    // A repeat while acks are withheld stores and delivers nothing either.
    server.setWithholdAcks(true);
    mac->send(chatFrame(conv, "id-1"));
    // The sender settles first: mac's pong shows that the repeat was handled, and only then does
    // ben's ping prove that nothing was sent on to him. In the other order ben's pong could
    // overtake the repeat.
    settleInSendPipelineTest(*mac);
    settleInSendPipelineTest(*ben);
    EXPECT_TRUE(mac->all("message_sent_ack").isEmpty());
    EXPECT_TRUE(ben->all("new_message").isEmpty());
    server.setWithholdAcks(false);

    // A message refused before it was stored is stored by its repeat, once.
    server.failNextChatMessages(1, QStringLiteral("系统繁忙"), a.id);
    // Two kinds of refusal are tried with the same id, a message_send_failed frame and then an
    // error frame. Each is armed for one message from amy, so the third attempt meets no fault.
    mac->send(chatFrame(conv, "id-2"));
    ASSERT_TRUE(mac->take("message_send_failed"));
    server.errorOnNextChatMessages(1, "rate_limited", a.id);
    mac->send(chatFrame(conv, "id-2"));
    ASSERT_TRUE(mac->take("error"));
    EXPECT_EQ(server.messages(conv).size(), 1);
    mac->send(chatFrame(conv, "id-2"));
    const auto stored = mac->take("message_sent_ack");
    ASSERT_TRUE(stored);
    // Refused attempts use up no sequence number: the conversation held one message, so the third
    // try at id-2 gets 2 and not 4.
    EXPECT_EQ(stored->value("data").toObject().value("seqId"), QJsonValue(2));
    ASSERT_TRUE(ben->take("new_message"));
    mac->send(chatFrame(conv, "id-2"));
    ASSERT_TRUE(mac->take("message_sent_ack"));
    settleInSendPipelineTest(*ben);
    EXPECT_TRUE(ben->all("new_message").isEmpty());
    EXPECT_EQ(server.messages(conv).size(), 2);
}

// A plain TEST, because it needs two servers one after the other and the fixture would start one
// of its own. All that passes between them is the database file and the ids held in local
// variables.
TEST(DevServerRestart, ARepeatAfterARestartOnTheSameStateGetsTheOriginal) {
    // Declared before both servers and so destroyed after them: the directory with the database is
    // still there while either one runs.
    QTemporaryDir dir;
    const QString db = dir.filePath("state.db");
    QString amyId, benId, conv;
    QJsonObject stored;
    {
        // The inner block is the first server's lifetime. At its end the client goes first, then
        // the server, and both are gone before the second server opens the same file.
        DevServer first;
        ASSERT_TRUE(first.start(0, db));
        amyId = first.addUser("amy", "pw-a");
        benId = first.addUser("ben", "pw-b");
        conv = first.addFriendship(amyId, benId);
        // Stored but never acknowledged: the sender's process died before the ack.
        first.setWithholdAcks(true);
        WsClient amy(first.wsUrl());
        ASSERT_TRUE(amy.auth(first.issueToken(amyId, "mac"), "mac"));
        amy.send(chatFrame(conv, "lost-ack"));
        // The server's own store is polled, because with acks withheld the client receives nothing
        // that would tell it the message was saved.
        ASSERT_TRUE(waitUntil([&] { return first.messages(conv).size() == 1; }, kWaitMs));
        // When the test passes, this wait runs to its end, so it is given 100 ms and not the
        // default of kWaitMs.
        EXPECT_FALSE(amy.take("message_sent_ack", 100));
        stored = first.messages(conv).at(0).toObject();
    }
    DevServer second;
    // No users or friendship are added here, so the logins and sends below work only from the
    // state read back from the file.
    ASSERT_TRUE(second.start(0, db)) << second.lastError().toStdString();
    WsClient amy(second.wsUrl());
    ASSERT_TRUE(amy.auth(second.issueToken(amyId, "mac"), "mac"));
    // Ben is connected before the resend, so that a second delivery would have a socket to arrive
    // on.
    WsClient ben(second.wsUrl());
    ASSERT_TRUE(ben.auth(second.issueToken(benId, "ben"), "ben"));

    amy.send(chatFrame(conv, "lost-ack"));
    const auto ack = amy.take("message_sent_ack");
    ASSERT_TRUE(ack);
    // Only id and seqId are compared, since the reference here is the stored message as messages()
    // returns it and not an earlier ack.
    EXPECT_EQ(ack->value("data").toObject().value("id"), stored.value("id"));
    EXPECT_EQ(ack->value("data").toObject().value("seqId"), QJsonValue(1));
    settleInSendPipelineTest(ben);
    EXPECT_TRUE(ben.all("new_message").isEmpty());
    EXPECT_EQ(second.messages(conv).size(), 1);

    // The next message follows on, later in time than the one before the restart.
    amy.send(chatFrame(conv, "next"));
    const auto next = amy.take("message_sent_ack");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->value("data").toObject().value("seqId"), QJsonValue(2));
    // Strictly greater: a clock that gave both messages the same createdAt would fail here.
    EXPECT_GT(next->value("data").toObject().value("createdAt").toInteger(),
              stored.value("createdAt").toInteger());
    EXPECT_TRUE(ben.take("new_message"));
}

TEST_F(SendPipelineTest, OneToOneSendsNeedFriendshipOnlyWhenRequired) {
    const Account a = makeUser("amy"), b = makeUser("ben"), c = makeUser("cat");
    const QString friends = server.addFriendship(a.id, b.id);
    const QString strangers = server.addDirectConversation(a.id, c.id);
    const QString group = server.addGroup(QStringLiteral("组"), a.id, {c.id});
    auto amy = connect(a, "d");
    auto cat = connect(c, "d");

    // The starting point: before the rule is switched on, strangers can write to each other. This
    // stores message 1 and empties cat's inbox for the check after the refusal.
    amy->send(chatFrame(strangers, "open-1"));
    EXPECT_TRUE(amy->take("message_sent_ack"));
    EXPECT_TRUE(cat->take("new_message"));

    server.setRequireFriendship(true);
    amy->send(chatFrame(strangers, "closed-1"));
    const auto refused = amy->take("message_send_failed");
    ASSERT_TRUE(refused);
    const QJsonObject data = refused->value("data").toObject();
    EXPECT_EQ(data.value("clientMessageId").toString(), "closed-1");
    EXPECT_EQ(data.value("conversationId").toString(), strangers);
    // Only the word for "friend" is looked for, so the rest of the sentence may change.
    EXPECT_TRUE(data.value("reason").toString().contains(QStringLiteral("好友")));
    settleInSendPipelineTest(*cat);
    EXPECT_TRUE(cat->all("new_message").isEmpty());
    EXPECT_EQ(server.messages(strangers).size(), 1);
    // Friends and groups are not affected; a refused id is not taken for good.
    amy->send(chatFrame(friends, "closed-2"));
    EXPECT_TRUE(amy->take("message_sent_ack"));
    // Cat is in this group without being amy's friend, so its delivery shows that the rule looks
    // at one-to-one conversations only.
    amy->send(chatFrame(group, "closed-3"));
    EXPECT_TRUE(amy->take("message_sent_ack"));
    EXPECT_TRUE(cat->take("new_message"));
    server.addFriendship(a.id, c.id);
    // The new friendship opens the conversation that already existed, and the id refused before is
    // now accepted.
    amy->send(chatFrame(strangers, "closed-1"));
    const auto later = amy->take("message_sent_ack");
    ASSERT_TRUE(later);
    // open-1 was number 1 and the refused attempt took none, so this is 2. The messages to ben and
    // to the group do not count here.
    EXPECT_EQ(later->value("data").toObject().value("seqId"), QJsonValue(2));
}

TEST_F(SendPipelineTest, UploadFaultsHitOnlyTheRouteTheyName) {
    const Account a = makeUser("amy");
    auto presign = [&] {
        return http.postJson(api("/api/upload/direct/presign"),
                             {{"extension", "jpg"}, {"category", "images"}}, a.token);
    };
    auto init = [&] {
        return http.postJson(
            api("/api/upload/multipart/init"),
            {{"extension", "mp4"}, {"category", "videos"}, {"fileSize", 10}, {"partSize", 5}},
            a.token);
    };

    // A failed presign leaves multipart alone, and the other way round.
    server.failNextRequests(1, 500, QStringLiteral("/appserver/api/upload/direct/presign"));
    // The fault is armed for one request and this call uses it up; init() must then pass
    // untouched.
    EXPECT_EQ(presign().status, 500);
    EXPECT_EQ(init().status, 200);
    // The fault names a shorter path than the /multipart/init that is requested, so it covers the
    // multipart routes below it. The last argument is the body the client gets with the 413.
    server.failNextRequests(1, 413, QStringLiteral("/appserver/api/upload/multipart"),
                            R"({"success":false,"message":"size exceeds limit"})");
    const HttpAnswer tooBig = init();
    EXPECT_EQ(tooBig.status, 413);
    EXPECT_EQ(tooBig.json.value("message").toString(), "size exceeds limit");
    const HttpAnswer granted = presign();
    ASSERT_EQ(granted.status, 200);
    const QUrl putUrl(granted.json.value("data").toObject().value("putUrl").toString());
    const QUrl fileUrl(granted.json.value("data").toObject().value("fileUrl").toString());

    // The object store's PUT stalls, is delayed or dropped; REST keeps answering.
    server.stallNextRequests(1, QStringLiteral("/objects/"));
    // The client's own 300 ms transfer timeout ends this call. Without it the stalled reply would
    // hold Http::call for its full 30 seconds and fail there.
    EXPECT_EQ(http.call("PUT", putUrl, "bytes", {}, {}, 300).error,
              QNetworkReply::OperationCanceledError);
    EXPECT_EQ(presign().status, 200);
    // Cutting the 9 characters of "/objects/" off the URL's path leaves the object's key; the
    // empty result shows that the stalled PUT stored nothing.
    EXPECT_EQ(server.object(fileUrl.path().mid(int(strlen("/objects/")))), QByteArray());

    // The delay of 400 ms is longer than the 100 ms the client allows. It has no request count and
    // so stays on until it is set back to 0.
    server.setRequestDelay(400, QStringLiteral("/objects/"));
    EXPECT_EQ(http.call("PUT", putUrl, "bytes", {}, {}, 100).error,
              QNetworkReply::OperationCanceledError);
    EXPECT_EQ(presign().status, 200);  // not delayed
    server.setRequestDelay(0);

    server.dropNextRequests(1, QStringLiteral("/objects/"));
    const HttpAnswer dropped = http.call("PUT", putUrl, "bytes");
    server.clearFaults();  // the network stack may or may not have tried again
    // Status 0 means that no HTTP answer came, as the missing attribute converts to 0; 200 means
    // that a second try got through.
    EXPECT_TRUE(dropped.status == 0 || dropped.status == 200);

    // The same putUrl is used again after the failed tries, so a presigned URL is not spent by
    // them.
    const HttpAnswer put = http.call("PUT", putUrl, "bytes");
    ASSERT_EQ(put.status, 200);
    EXPECT_EQ(http.get(fileUrl).body, QByteArray("bytes"));
    server.failNextRequests(1, 404, QStringLiteral("/objects/"));
    EXPECT_EQ(http.get(fileUrl).status, 404);
    // The second GET succeeds without another upload: the 404 was the fault's answer and the
    // object stayed in place.
    EXPECT_EQ(http.get(fileUrl).status, 200);
}

}  // namespace
}  // namespace zelvora::test
