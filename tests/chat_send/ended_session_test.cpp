// A chat page can still be on screen for a moment after logout has ended the
// session's socket and sync layer: nothing the user does there sends, uploads
// or writes, and nothing crashes.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>

#include "send_fixture.h"

using namespace zelvora;
using namespace zelvora::test;
using namespace zelvora::messaging;

namespace {

class EndedSession : public SendFixture {
protected:
    // The clipboard belongs to the whole process, so the picture put there by the test is removed
    // before the next test can paste it.
    void TearDown() override {
        QGuiApplication::clipboard()->clear();
        SendFixture::TearDown();
    }
    // Counts both steps of an upload, the request to the upload API and the one to the object
    // store, so a send that got only halfway would still change the number.
    int uploadRequests() const {
        int n = 0;
        for (const RecordedRequest& r : server->requests())
            if (r.path.startsWith(QStringLiteral("/appserver/api/upload")) ||
                r.path.startsWith(QStringLiteral("/objects/")))
                ++n;
        return n;
    }
};

TEST_F(EndedSession, AStillOpenChatSendsNothingAfterLogout) {
    ChatMessageState* chat = openDirect();
    // One failed message to resend, and one whose timeout is still running.
    server->failNextChatMessages(1, QStringLiteral("服务繁忙"), alice);
    type(*chat, QStringLiteral("failed before"));
    const QString failedId = chat->messages().first().id;
    ASSERT_TRUE(waitUntil([&] { return chat->messages().first().sendFailed.value_or(false); }));
    server->setWithholdAcks(true, alice);
    clock.setDelayDivisor(300);  // the 30 s timeout -> 100 ms
    type(*chat, QStringLiteral("waiting"));
    const QString waitingId = chat->messages().first().id;
    // Both frames must have arrived before the session ends, or a late one would be counted
    // against the actions below.
    ASSERT_TRUE(waitUntil([&] { return fromAlice("chat_message").size() == 2; }));

    const QString picture = makePicture("late.png", 10, 10);
    const QString file = makeFile("late.pdf", 100);
    auto* clip = new QMimeData;
    QImage image(6, 6, QImage::Format_RGB32);
    image.fill(Qt::blue);
    clip->setImageData(image);
    // The clipboard takes ownership of the mime data, so the test does not delete it.
    QGuiApplication::clipboard()->setMimeData(clip);
    pickers.media = {{picture, "image/png"}};
    pickers.file = file;

    dropSocket();  // logout: the session's sync layer and socket are gone
    const QList<store::Message> before = chat->messages();
    const int uploadsBefore = uploadRequests();
    const int framesBefore = int(fromAlice("chat_message").size());
    // The spies start only now, so the toast counts at the end cover just what is done after
    // logout.
    QSignalSpy info(chat, &ChatMessageState::toastRequested);
    QSignalSpy kinds(chat, &ChatMessageState::toastRequestedWithKind);
    QStringList pasted;

    type(*chat, QStringLiteral("after logout"));
    // The typed text stays in the input, so the user does not lose what could not be sent.
    EXPECT_EQ(input.text(), QStringLiteral("after logout"));
    chat->sendSticker({{"original_url", "http://cdn/s.png"}}, &scroll);
    await(chat->sendMediaMessage({picture, "image/png"}));
    await(chat->sendFileMessage(file));
    await(chat->pickAndSendMedia(nullptr));
    await(chat->pickAndSendFile(nullptr));
    await(chat->attachDroppedFiles({picture, file}));
    chat->onFilesDropped({QUrl::fromLocalFile(file)}, nullptr);
    chat->handlePaste(nullptr, [&](const QString& t) { pasted.append(t); });
    await(chat->resendFailedMessage(failedId));
    chat->sendFrame({{"type", "pin_message"}, {"conversationId", direct}, {"messageId", "m"}});
    chat->startSendTimeout(failedId);
    // The timeout started before logout ends without the session's store.
    ASSERT_TRUE(waitUntil([&] {
        for (const store::Message& m : chat->messages())
            if (m.clientMessageId == waitingId) return m.sendFailed.value_or(false);
        return false;
    }));
    // Work left queued by the calls above gets 200 ms to show itself; without this the checks for
    // nothing new could pass too early.
    pump(200);

    // The same ids at the same places mean that no action added, removed or moved a record.
    ASSERT_EQ(chat->messages().size(), before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        EXPECT_EQ(chat->messages()[i].clientMessageId, before[i].clientMessageId);
    for (const store::Message& m : chat->messages()) {
        if (m.clientMessageId == failedId) {
            EXPECT_TRUE(m.sendFailed.value_or(false));
        }
    }
    EXPECT_TRUE(chat->uploadIds().isEmpty());
    EXPECT_TRUE(chat->sendTimerIds().isEmpty());
    EXPECT_EQ(uploadRequests(), uploadsBefore);
    EXPECT_EQ(int(fromAlice("chat_message").size()), framesBefore);
    EXPECT_TRUE(pasted.isEmpty());
    EXPECT_EQ(info.count(), 0);
    EXPECT_EQ(kinds.count(), 0);
}

}  // namespace
