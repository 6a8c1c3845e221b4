// Sends the server refuses with an "error" that names no message (a rate
// limit, a friendship check): whichever road wrote the frame, the message
// fails when the refusal arrives, not when its 30 s timer would fire.
#include <QSignalSpy>
#include <functional>

#include "send_fixture.h"

using namespace zelvora;
using namespace zelvora::test;
using namespace zelvora::messaging;

namespace {

class Refusal : public SendFixture {
protected:
    // The client message id of the one record that `send` added.
    QString sendAndFindNew(ChatMessageState& chat, const std::function<void()>& send) {
        QStringList before;
        for (const store::Message& m : chat.messages())
            before.append(m.clientMessageId.value_or(m.id));
        send();
        for (const store::Message& m : chat.messages())
            if (!before.contains(m.clientMessageId.value_or(m.id)))
                return m.clientMessageId.value_or(m.id);
        return {};
    }
};

// Far below the send timer (nominal here): a failure within it is the refusal's.
constexpr int kRefusalWellBeforeTheTimerMs = 10'000;
const QString kRefusalNotFriendText = QStringLiteral("对方已将你删除，你们还不是好友");
const QString kRefusalFriendToast = QStringLiteral("对方不是你的好友，请先添加对方为好友后再尝试");

TEST_F(Refusal, AnErrorNamingNoMessageFailsTheSendOfEveryRoadAtOnce) {
    ChatMessageState* chat = openDirect();
    QSignalSpy toasts(chat, &ChatMessageState::toastRequested);
    // A message that failed once, for the resend road.
    server->failNextChatMessages(1, QStringLiteral("服务繁忙"), alice);
    const QString again = sendAndFindNew(*chat, [&] { type(*chat, QStringLiteral("again")); });
    ASSERT_TRUE(waitUntil([&] { return failed(*chat, again); }));
    toasts.clear();

    struct Case {
        const char* road;
        QString error;
        std::function<QString()> send;  // the id of the message sent
    };
    auto road = [&](std::function<void()> send) {
        return [this, chat, send] { return sendAndFindNew(*chat, send); };
    };
    const QList<Case> cases{
        {"text, rate limited", QStringLiteral("rate_limited"),
         road([&] { type(*chat, QStringLiteral("too fast")); })},
        {"text, no longer friends", kRefusalNotFriendText,
         road([&] { type(*chat, QStringLiteral("hello?")); })},
        {"sticker", QStringLiteral("rate_limited"), road([&] {
             chat->sendSticker({{"original_url", "http://cdn/s.png"}}, &scroll);
         })},
        {"picture", QStringLiteral("rate_limited"), road([&] {
             await(chat->sendMediaMessage({makePicture("p.png", 30, 20), "image/png"}));
         })},
        {"file", kRefusalNotFriendText,
         road([&] { await(chat->sendFileMessage(makeFile("f.txt", 100))); })},
        {"resend", QStringLiteral("rate_limited"),
         [&] {
             await(chat->resendFailedMessage(again));
             return again;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        toasts.clear();
        server->bareErrorOnNextChatMessages(1, c.error, alice);
        const QString id = c.send();
        ASSERT_FALSE(id.isEmpty());
        ASSERT_TRUE(waitUntil([&] { return failed(*chat, id); }, kRefusalWellBeforeTheTimerMs))
            << "still waiting for its timer";
        EXPECT_FALSE(find(*chat, id)->time.has_value());
        EXPECT_FALSE(chat->sendTimerIds().contains(id));
        ASSERT_TRUE(waitUntil([&] { return rowStatus(id) == store::PendingMessage::kFailed; }));
        if (c.error == kRefusalNotFriendText) {
            ASSERT_EQ(toasts.count(), 1);
            EXPECT_EQ(toasts.at(0).at(0).toString(), kRefusalFriendToast);
        } else {
            EXPECT_EQ(toasts.count(), 0);
        }
    }
}

// A peer who blocked alice refuses her message: the bubble fails at once with the
// server's reason, and after the block is lifted her next message goes through.
TEST_F(Refusal, ABlockFailsTheBubbleUntilItIsLifted) {
    ChatMessageState* chat = openDirect();
    WsClient& peer = bobClient();
    QSignalSpy toasts(chat, &ChatMessageState::toastRequested);
    Http http;
    auto asBob = [&](const char* path) {
        return http.postJson(QUrl(server->baseUrl() + path), {{"friendId", alice}}, bobToken)
            .status;
    };
    ASSERT_EQ(asBob("/api/friend/block"), 200);
    const QString refused =
        sendAndFindNew(*chat, [&] { type(*chat, QStringLiteral("还在生气吗")); });
    ASSERT_TRUE(waitUntil([&] { return failed(*chat, refused); }, kRefusalWellBeforeTheTimerMs))
        << "the refused message is still sending";
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_EQ(toasts.at(0).at(0).toString(), QStringLiteral("消息已发出，但被对方拒收了"));

    ASSERT_EQ(asBob("/api/friend/unblock"), 200);
    const QString delivered = sendAndFindNew(*chat, [&] { type(*chat, QStringLiteral("好了")); });
    const std::optional<QJsonObject> arrived = peer.take("new_message");
    ASSERT_TRUE(arrived) << "unblocking did not restore delivery";
    EXPECT_EQ(arrived->value("data").toObject().value("clientMessageId").toString(), delivered);
    EXPECT_EQ(peer.all("new_message").size(), 0) << "the refused message reached bob";
    ASSERT_TRUE(waitUntil(
        [&] {
            const store::Message* m = find(*chat, delivered);
            return m && m->seqId > 0 && m->seqId < 9007199254740991LL;
        },
        kRefusalWellBeforeTheTimerMs))
        << "the delivered message was never confirmed";
    EXPECT_FALSE(failed(*chat, delivered));
}

}  // namespace
