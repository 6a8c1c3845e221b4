// What the devserver refuses to abusive users: a blocked user's messages, calls
// and friend requests, floods and oversized friend requests, and moments with
// oversized text or pictures from elsewhere.

#include "server_fixture.h"

namespace zelvora::test {
namespace {

using AbuseLimitsTest = DevServerTest;

// The block works one way. Carol's message and call are refused with an answer to her, while alice
// can still write to carol. Both sockets stay open for the whole test, so the checks on alice's
// socket near the end cover everything sent during the block.
TEST_F(AbuseLimitsTest, ABlockRefusesMessagesCallsAndRequestsUntilItIsLifted) {
    const Account alice = makeUser("alice"), carol = makeUser("carol");
    // They are made friends before the block, so a refusal below cannot be put down to the two
    // being strangers.
    const QString chat = server.addFriendship(alice.id, carol.id);
    auto asAlice = connect(alice, "a");
    auto asCarol = connect(carol, "c");
    ASSERT_EQ(http.postJson(api("/api/friend/block"), {{"friendId", carol.id}}, alice.token).status,
              200);

    asCarol->send(chatFrame(chat, "c-1", "还在吗"));
    const auto failed = asCarol->take("message_send_failed");
    ASSERT_TRUE(failed) << "the blocked sender heard nothing";
    // The client's own message id has to come back, as that is how the sender can tell which
    // message failed.
    EXPECT_EQ(failed->value("data").toObject().value("clientMessageId").toString(), "c-1");
    EXPECT_EQ(failed->value("data").toObject().value("reason").toString(),
              QStringLiteral("消息已发出，但被对方拒收了"));
    // The failure has already arrived, so a wait of 0 is enough to see that no ack came with it.
    EXPECT_FALSE(asCarol->take("message_sent_ack", 0));

    asCarol->send({{"type", "call_invite"}, {"targetUserId", alice.id}, {"callType", 0}});
    EXPECT_TRUE(asCarol->take("call_rejected")) << "the blocked caller heard nothing";
    // A stranger she blocked cannot ask to be her friend.
    const Account dave = makeUser("dave");
    ASSERT_EQ(http.postJson(api("/api/friend/block"), {{"friendId", dave.id}}, alice.token).status,
              200);
    EXPECT_EQ(
        http.postJson(api("/api/friend/request"), {{"toUserId", alice.id}}, dave.token).status,
        403);

    // The one who blocked still reaches the other; her own socket saw none of it.
    asAlice->send(chatFrame(chat, "a-1", "我在"));
    ASSERT_TRUE(asAlice->take("message_sent_ack"));
    ASSERT_TRUE(asCarol->take("new_message"));
    // These checks follow a full round trip on alice's socket, so a frame that leaked during the
    // block has had time to arrive.
    EXPECT_TRUE(asAlice->all("new_message").isEmpty());
    EXPECT_TRUE(asAlice->all("incoming_call").isEmpty());
    EXPECT_TRUE(asAlice->all("friend_request_notification").isEmpty());
    // The one stored message is a-1; the refused c-1 was not kept.
    EXPECT_EQ(server.messages(chat).size(), 1);

    ASSERT_EQ(
        http.postJson(api("/api/friend/unblock"), {{"friendId", carol.id}}, alice.token).status,
        200);
    asCarol->send(chatFrame(chat, "c-2", "又能发了"));
    EXPECT_TRUE(asCarol->take("message_sent_ack"));
    const auto delivered = asAlice->take("new_message");
    ASSERT_TRUE(delivered) << "unblocking did not restore delivery";
    // Matching c-2 shows that the new message arrived, not the refused c-1 delivered late.
    EXPECT_EQ(delivered->value("data").toObject().value("clientMessageId").toString(), "c-2");
}

// The steps share one sender's quota, so their order and number matter: one accepted request from
// the table plus nine from the loop make ten, and the eleventh is refused.
TEST_F(AbuseLimitsTest, FriendRequestsAreBoundedInLengthAndRate) {
    const Account sender = makeUser("sender");
    QList<Account> targets;
    // Targets 0 to 9 use up the sender's quota, 10 is for the refused request and its retry, and
    // 11 is kept unasked for the per-target limit.
    for (int i = 0; i < 12; ++i) targets.append(makeUser(QStringLiteral("t%1").arg(i)));
    auto request = [&](const Account& from, const Account& to, const QString& message = {}) {
        return http.postJson(api("/api/friend/request"),
                             {{"toUserId", to.id}, {"message", message}}, from.token);
    };
    // The limit counts characters, not bytes: 50 of U+4F60 are 150 bytes in UTF-8 and still pass,
    // and one more fails.
    const struct {
        int length;
        QChar fill;
        int status;
    } lengths[] = {{50, QChar(0x4F60), 200}, {51, QChar(0x4F60), 400}, {3'000'000, 'a', 400}};
    // The two refused lengths must not use up the quota. If they did, three would be spent here
    // and the loop below would fail at i = 8.
    for (const auto& l : lengths) {
        const HttpAnswer answer = request(sender, targets.at(0), QString(l.length, l.fill));
        EXPECT_EQ(answer.status, l.status) << l.length;
        if (l.status == 400) {
            EXPECT_EQ(answer.json.value("message").toString(),
                      QStringLiteral("验证消息不能超过50个字"));
        }
    }
    // Per sender: ten a minute (the accepted one above counts).
    for (int i = 1; i < 10; ++i) ASSERT_EQ(request(sender, targets.at(i)).status, 200) << i;
    const HttpAnswer flood = request(sender, targets.at(10));
    EXPECT_EQ(flood.status, 429);
    EXPECT_EQ(flood.json.value("message").toString(), QStringLiteral("请求过于频繁，请稍后再试"));
    // One second more than the minute, so the ten earlier requests no longer count.
    server.advanceClock(61 * 1000);
    EXPECT_EQ(request(sender, targets.at(10)).status, 200);

    // Per target: twenty a minute from everyone together, and no more notifications.
    const Account target = targets.at(11);
    // The target connects before the first request, so that each notification is pushed to this
    // socket and can be counted.
    auto asTarget = connect(target, "t");
    // Each request comes from a new user, so the limit of ten per sender cannot be what stops s20,
    // the twenty-first.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(request(makeUser(QStringLiteral("s%1").arg(i)), target).status, 200) << i;
    EXPECT_EQ(request(makeUser("s20"), target).status, 429);
    // The query is a marker: its answer comes after the requests are done, so notifications pushed
    // before it are already here when they are counted.
    asTarget->send({{"type", "presence_query"}, {"targetUserId", target.id}});
    ASSERT_TRUE(asTarget->take("presence_response"));
    EXPECT_EQ(asTarget->all("friend_request_notification").size(), 20);
}

TEST_F(AbuseLimitsTest, MomentsTakeBoundedTextAndOnlyThisServersPictures) {
    const Account author = makeUser("author");
    const QString picture = server.putObject("images/a.jpg", "jpeg bytes", "image/jpeg");
    ASSERT_FALSE(picture.isEmpty());
    // Same port and path as the stored picture but another loopback address, so only a check of
    // the host can refuse it.
    const QString elsewhere =
        QStringLiteral("http://127.0.0.2:%1/objects/images/a.jpg").arg(server.port());
    // Undefined means the field is left out of the request. The values are QJsonValue so that a
    // row can also send the wrong type, such as the number 7 as content.
    const struct {
        QJsonValue content;
        QJsonValue url;
        QJsonValue thumbnail;
        int status;
    } cases[] = {
        {QString(2000, 'x'), QJsonValue::Undefined, QJsonValue::Undefined, 200},
        {QString(2001, 'x'), QJsonValue::Undefined, QJsonValue::Undefined, 400},
        {QString(3'900'000, 'x'), QJsonValue::Undefined, QJsonValue::Undefined, 400},
        {7, QJsonValue::Undefined, QJsonValue::Undefined, 400},
        {"pic", picture, QJsonValue::Undefined, 200},
        {"pic", picture, picture, 200},
        {"pic", "javascript:alert(1)", QJsonValue::Undefined, 400},
        {"pic", "file:///etc/passwd", QJsonValue::Undefined, 400},
        {"pic", "http://example.com/objects/images/a.jpg", QJsonValue::Undefined, 400},
        {"pic", elsewhere, QJsonValue::Undefined, 400},
        {"pic", QString(server.origin() + "/objects/images/missing.jpg"), QJsonValue::Undefined,
         400},
        {"pic", QString(server.origin() + "/config/cdn.json"), QJsonValue::Undefined, 400},
        {"pic", 12, QJsonValue::Undefined, 400},
        {"pic", picture, "javascript:alert(1)", 400},
    };
    for (const auto& c : cases) {
        QJsonObject body{{"content", c.content}, {"visibilityType", "public"}};
        // Without a url the moment is text only, and no medias array is sent at all.
        if (!c.url.isUndefined()) {
            QJsonObject media{{"url", c.url}, {"type", "IMAGE"}, {"sortOrder", 0}};
            if (!c.thumbnail.isUndefined()) media.insert("thumbnailUrl", c.thumbnail);
            body.insert("medias", QJsonArray{media});
        }
        const HttpAnswer answer = http.postJson(api("/api/moments/publish"), body, author.token);
        // The failure text shows the url and the length of the content. Values that are not
        // strings print as empty and 0, so the number 7 reads as " / 0".
        EXPECT_EQ(answer.status, c.status)
            << c.url.toString().toStdString() << " / " << c.content.toString().size();
    }
}

}  // namespace
}  // namespace zelvora::test
