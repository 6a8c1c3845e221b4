// Sending a failed message again by hand: same client id, the quote and the
// mentions kept, local files uploaded again only when they never were.
#include <QSignalSpy>

#include "media_helpers.h"
#include "net/media_utils.h"
#include "send_fixture.h"

using namespace zelvora;
using namespace zelvora::test;
using namespace zelvora::messaging;

namespace {

class Resend : public SendFixture {
protected:
    int uploadRequests() const {
        int n = 0;
        for (const RecordedRequest& r : server->requests())
            if (r.path.startsWith(QStringLiteral("/appserver/api/upload"))) ++n;
        return n;
    }
    bool confirmed(ChatMessageState& chat, const QString& clientId) {
        const store::Message* m = find(chat, clientId);
        return m && !isPending(*m);
    }
};

TEST_F(Resend, AFailedTextReplyGoesAgainUnderItsIdWithItsQuoteAndNoUpload) {
    ChatMessageState* chat = openDirect();
    serverMessages(direct, 1, bob);
    chat->requestSync(direct, 0);
    ASSERT_TRUE(waitUntil([&] { return chat->messages().size() == 1; }));
    const store::Message quoted = chat->messages().first();
    server->failNextChatMessages(1, QStringLiteral("服务繁忙"), alice);
    chat->setReplyTarget(quoted);
    type(*chat, QStringLiteral("again"));
    const QString id = chat->messages().first().id;
    ASSERT_TRUE(waitUntil([&] { return failed(*chat, id); }));
    ASSERT_TRUE(waitUntil([&] { return rowStatus(id) == 1; }));
    const int uploadsBefore = uploadRequests();

    await(chat->resendFailedMessage(id));
    ASSERT_TRUE(waitUntil([&] { return confirmed(*chat, id); }));
    const QList<QJsonObject> frames = fromAlice("chat_message");
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[1].value("clientMessageId").toString(), id);
    EXPECT_EQ(frames[1].value("replyToMessageId").toString(), quoted.id);
    EXPECT_EQ(frames[1].value("content").toString(), QStringLiteral("again"));
    EXPECT_EQ(uploadRequests(), uploadsBefore);
    EXPECT_TRUE(waitUntil([&] { return rowGone(id); }));
    EXPECT_EQ(server->messages(direct).size(), 2);
}

TEST_F(Resend, APictureWhoseUploadFailedIsUploadedAgainAndOneWhoseFrameWasLostIsNot) {
    ChatMessageState* chat = openDirect();
    // First: the upload fails.
    server->failNextRequests(20, 500, QStringLiteral("/appserver/api/upload"));
    const QString path = makePicture("again.png", 30, 20);
    await(chat->sendMediaMessage({path, "image/png"}));
    const QString uploadFailed = chat->messages().first().id;
    ASSERT_TRUE(failed(*chat, uploadFailed));
    server->clearFaults();
    QSignalSpy kinds(chat, &ChatMessageState::toastRequestedWithKind);

    const int before = uploadRequests();
    await(chat->resendFailedMessage(uploadFailed));
    ASSERT_TRUE(waitUntil([&] { return confirmed(*chat, uploadFailed); }));
    EXPECT_GT(uploadRequests(), before);
    QList<QJsonObject> frames = fromAlice("chat_message");
    ASSERT_EQ(frames.size(), 1);
    const QJsonObject content = parse(frames[0].value("content").toString());
    const QString url = content.value("url").toString();
    EXPECT_TRUE(url.startsWith("http://"));
    EXPECT_EQ(content.value("thumbnailUrl").toString(), fittedImageUrl(url));
    EXPECT_EQ(content.value("width").toDouble(), 30.0);
    EXPECT_TRUE(frames[0].value("content").toString().contains("\"width\":30.0"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(server->object(objectKey(url)) == file.readAll());
    EXPECT_EQ(kinds.count(), 0);  // a resend shows no toast

    // Second: uploaded, but the server refused the frame.
    server->failNextChatMessages(1, QStringLiteral("服务繁忙"), alice);
    await(chat->sendMediaMessage({makePicture("lost.png", 8, 8), "image/png"}));
    const QString frameLost = chat->messages().first().id;
    ASSERT_TRUE(waitUntil([&] { return failed(*chat, frameLost); }));
    const int afterFirst = uploadRequests();
    await(chat->resendFailedMessage(frameLost));
    ASSERT_TRUE(waitUntil([&] { return confirmed(*chat, frameLost); }));
    EXPECT_EQ(uploadRequests(), afterFirst);
    frames = fromAlice("chat_message");
    EXPECT_EQ(frames.last().value("content"), frames[frames.size() - 2].value("content"));
}

TEST_F(Resend, AGoneLocalFileFailsItAgainAtOnceWithoutAFrame) {
    ChatMessageState* chat = openDirect();
    server->failNextRequests(20, 500, QStringLiteral("/appserver/api/upload"));
    const QString path = makeFile("gone.pdf", 100);
    await(chat->sendFileMessage(path));
    const QString id = chat->messages().first().id;
    ASSERT_TRUE(failed(*chat, id));
    server->clearFaults();
    QFile::remove(path);
    await(chat->resendFailedMessage(id));
    EXPECT_TRUE(failed(*chat, id));
    EXPECT_FALSE(chat->sendTimerIds().contains(id));
    ASSERT_TRUE(waitUntil([&] { return rowStatus(id) == 1; }));
    pump(50);
    EXPECT_TRUE(fromAlice("chat_message").isEmpty());
}

TEST_F(Resend, AfterARestartTheQuoteAndTheMentionsAreKept) {
    const QString group = server->addGroup(QStringLiteral("群"), alice, {bob});
    connectQuietly();
    ChatMessageState* chat = open(groupMap(group));
    server->addMessage(group, bob, QStringLiteral("question"));
    chat->requestSync(group, 0);
    ASSERT_TRUE(waitUntil([&] { return chat->messages().size() == 1; }));
    const store::Message quoted = chat->messages().first();

    server->failNextChatMessages(1, QStringLiteral("服务繁忙"), alice);
    chat->setReplyTarget(quoted);
    input.set(QString());
    chat->insertMentionText(bob, QStringLiteral("鲍勃"), &input);
    type(*chat, input.text() + QStringLiteral("answer"));
    const QString id = chat->messages().first().id;
    ASSERT_TRUE(waitUntil([&] { return rowStatus(id) == 1; }));

    // The process ends; a new one opens the chat from its store.
    close(chat);
    dropSocket();
    renewSocket();
    connectQuietly();
    ChatMessageState* reopened = open(groupMap(group));
    ASSERT_TRUE(waitUntil([&] { return failed(*reopened, id); }));
    EXPECT_FALSE(find(*reopened, id)->mentions.has_value() &&
                 !find(*reopened, id)->mentions->isEmpty());
    await(reopened->resendFailedMessage(id));
    ASSERT_TRUE(waitUntil([&] { return confirmed(*reopened, id); }));
    const QJsonObject frame = fromAlice("chat_message").last();
    EXPECT_EQ(frame.value("clientMessageId").toString(), id);
    EXPECT_EQ(frame.value("replyToMessageId").toString(), quoted.id);
    EXPECT_EQ(frame.value("mentions").toArray(), QJsonArray{bob});
    const QJsonArray stored = server->messages(group);
    EXPECT_EQ(stored.last().toObject().value("clientMessageId").toString(), id);
}

TEST_F(Resend, WhileItWaitsTheRowKeepsItsSenderAndQuote) {
    ChatMessageState* chat = openDirect();
    serverMessages(direct, 1, bob);
    chat->requestSync(direct, 0);
    ASSERT_TRUE(waitUntil([&] { return chat->messages().size() == 1; }));
    server->failNextChatMessages(1, QStringLiteral("服务繁忙"), alice);
    chat->setReplyTarget(chat->messages().first());
    type(*chat, QStringLiteral("kept"));
    const QString id = chat->messages().first().id;
    ASSERT_TRUE(waitUntil([&] { return rowStatus(id) == 1; }));
    server->setWithholdAcks(true, alice);
    await(chat->resendFailedMessage(id));
    ASSERT_TRUE(waitUntil([&] { return fromAlice("chat_message").size() == 2; }));
    pump(50);
    const auto r = row(id);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->sendStatus, 0);
    EXPECT_EQ(r->senderId, alice);
    ASSERT_TRUE(r->replyToJson.has_value());
    EXPECT_EQ(parse(*r->replyToJson).value("messageId").toString(), chat->messages()[1].id);
    EXPECT_EQ(parse(r->payload).value("clientMessageId").toString(), id);
}

TEST_F(Resend, AVideosLocalThumbnailThatCannotGoUpIsLeftOutOfTheResentContent) {
    QuickProbe probe;
    VideoProbe::setCurrent(&probe);
    ChatMessageState* chat = openDirect();
    server->failNextRequests(50, 500, QStringLiteral("/appserver/api/upload"));
    await(chat->sendMediaMessage({makeFile("clip.mp4", 3000), "video/mp4"}));
    const store::Message failedVideo = chat->messages().first();
    ASSERT_TRUE(failedVideo.sendFailed.value_or(false));
    const QJsonObject local = parse(failedVideo.content);
    EXPECT_EQ(local.value("width").toDouble(), 640.0);
    const QString thumbnail = local.value("thumbnail").toString();
    ASSERT_TRUE(QFile::exists(thumbnail));
    server->clearFaults();
    // The thumbnail is gone by the time of the resend: the video goes up, and
    // the content names no local file to the peer.
    QFile::remove(thumbnail);
    await(chat->resendFailedMessage(failedVideo.id));
    ASSERT_TRUE(waitUntil([&] { return fromAlice("chat_message").size() == 1; }));
    const QString text = fromAlice("chat_message").first().value("content").toString();
    const QJsonObject sent = parse(text);
    EXPECT_TRUE(sent.value("url").toString().startsWith("http://"));
    EXPECT_FALSE(sent.contains("thumbnail")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"width\":640.0"));
}

}  // namespace
