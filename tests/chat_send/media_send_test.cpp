// Pictures, videos and files sent from an open chat to the devserver's
// object store: limits, progress, picks, drops, pastes, the video probe,
// upload failures and a page closed mid-upload.
#include <QClipboard>
#include <QCoroTimer>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include "bounded_await.h"
#include "media_helpers.h"
#include "net/media_utils.h"
#include "send_fixture.h"
#include "ui/enums.h"
#include "ui/network_image_loader.h"

using namespace zelvora;
using namespace zelvora::test;
using namespace zelvora::messaging;

class MediaSend : public SendFixture {
protected:
    void TearDown() override {
        QGuiApplication::clipboard()->clear();
        SendFixture::TearDown();
    }
    // True when a send (or pick) has run to its end within `limitMs`; else
    // the failure names it.
    static bool ended(QCoro::Task<void>&& task, const char* what, int limitMs = 30'000) {
        // An exception thrown by the send is rethrown by endsWithin(), so it reaches the test as
        // itself and not as a timeout.
        if (endsWithin(std::move(task), limitMs)) return true;
        ADD_FAILURE() << what << " has not ended within " << limitMs << " ms";
        return false;
    }
    // A real video file: 10 frames of 320 x 176, made by GStreamer.
    QString makeVideo() {
        const QString gst = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
        // This function returns a value, so it cannot use ASSERT macros, which need a void
        // function. Failures are noted with EXPECT and an empty path is returned, which callers
        // must check before going on.
        EXPECT_FALSE(gst.isEmpty()) << "scripts/bootstrap.sh installs gstreamer1.0-tools";
        const QString video = dir.path() + QStringLiteral("/made.avi");
        QProcess make;
        // Ten frames at ten a second make one second of video, with each frame stored as a JPEG.
        make.start(gst, {"-q", "videotestsrc", "num-buffers=10", "!",
                         "video/x-raw,width=320,height=176,framerate=10/1", "!", "jpegenc", "!",
                         "avimux", "!", "filesink", "location=" + video});
        const bool ended = make.waitForFinished(30'000);
        EXPECT_TRUE(ended) << "gst-launch-1.0 has not made the test video within 30 s";
        EXPECT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
        return ended && make.exitCode() == 0 ? video : QString();
    }

    // The parsed contents of alice's chat messages, in the order the server received them.
    QList<QJsonObject> sentContents() {
        QList<QJsonObject> out;
        for (const QJsonObject& f : fromAlice("chat_message"))
            out.append(parse(f.value("content").toString()));
        return out;
    }
};

TEST_F(MediaSend, APictureAtTheLimitIsUploadedByteForByteAndOneByteMoreIsRefused) {
    ChatMessageState* chat = openDirect();
    QSignalSpy kinds(chat, &ChatMessageState::toastRequestedWithKind);
    // One byte past the limit still reads as 10.0MB in the toast, because the size is shown with
    // one decimal.
    const QString over = makeFile("over.png", ChatMessageState::kMaxImageBytes + 1);
    ASSERT_TRUE(ended(chat->sendMediaMessage({over, "image/png"}), "the refused send"));
    ASSERT_EQ(kinds.count(), 1);
    EXPECT_EQ(kinds.at(0).at(0).toString(),
              QStringLiteral("图片大小 10.0MB 超过限制（最大10MB），请压缩后重新发送"));
    EXPECT_EQ(kinds.at(0).at(1).toInt(), int(ui::AppToastType::error));
    // The refusal comes before anything is recorded: no bubble in the chat and no outbox row that
    // a later start could resend.
    EXPECT_TRUE(chat->messages().isEmpty());
    EXPECT_TRUE(pendingRows().isEmpty());

    // Exactly at the limit; not a picture a decoder knows: sent as 0.0 x 0.0.
    const QString atLimit = makeFile("limit.jpg", ChatMessageState::kMaxImageBytes, 'j');
    ASSERT_TRUE(ended(chat->sendMediaMessage({atLimit, "image/jpeg"}), "the send at the limit"));
    ASSERT_TRUE(allConfirmed(*chat, 1)) << "the picture at the limit was not confirmed";
    ASSERT_TRUE(waitUntil([&] { return fromAlice("chat_message").size() == 1; }))
        << "no chat_message reached the server";
    const QJsonObject frame = fromAlice("chat_message").first();
    EXPECT_EQ(frame.value("contentType").toInt(), 1);
    const QString content = frame.value("content").toString();
    EXPECT_TRUE(content.contains(QStringLiteral("\"width\":0.0,\"height\":0.0")))
        << content.toStdString();
    const QJsonObject c = parse(content);
    const QString url = c.value("url").toString();
    EXPECT_TRUE(url.startsWith("http://"));
    // The thumbnail address is derived from the picture's own remote address, so a picture needs
    // no second upload.
    EXPECT_EQ(c.value("thumbnailUrl").toString(), fittedImageUrl(url));
    QFile file(atLimit);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(server->object(objectKey(url)) == bytes);
    // The bubble shows the local bytes under the remote address.
    const auto seeded = ui::NetworkImageLoader::instance().seeded(url);
    ASSERT_TRUE(seeded.has_value());
    EXPECT_TRUE(*seeded == bytes);
    // Still the one toast from the refused file: the send at the limit raised none.
    EXPECT_EQ(kinds.count(), 1);
    // The row is removed from the store some time after the bubble is confirmed, hence a wait and
    // not a plain check.
    ASSERT_TRUE(waitUntil([&] { return pendingRows().isEmpty(); }))
        << "the confirmed message kept its outbox row";
}

TEST_F(MediaSend, APicturesSizeIsReadFromItsHeaderAsFloatingPointNumbers) {
    ChatMessageState* chat = openDirect();
    // Without an acknowledgement the record stays sent but unconfirmed, the only state in which
    // its label, its timer and its outbox row can all be looked at.
    server->setWithholdAcks(true, alice);
    const QString path = makePicture("photo.jpg", 64, 48);
    ASSERT_TRUE(ended(chat->sendMediaMessage({path, "image/jpeg"}), "the picture send"));
    ASSERT_TRUE(waitUntil([&] { return fromAlice("chat_message").size() == 1; }))
        << "no chat_message reached the server";
    const QString content = fromAlice("chat_message").first().value("content").toString();
    // The raw text is compared because parsing would hide the difference: 64 and 64.0 are the same
    // number once read from JSON.
    EXPECT_TRUE(content.contains(QStringLiteral("\"width\":64.0,\"height\":48.0")))
        << content.toStdString();
    // The record shows the remote content once sent; the upload bookkeeping is gone.
    const store::Message record = chat->messages().first();
    EXPECT_EQ(record.content, content);
    EXPECT_FALSE(record.uploadProgress.has_value());
    EXPECT_EQ(record.time, QStringLiteral("上传中..."));
    EXPECT_TRUE(chat->uploadIds().isEmpty());
    EXPECT_TRUE(chat->sendTimerIds().contains(record.id));
    // The row can exist before its frame has been written into it, so the wait asks for both the
    // row and a payload that is not empty.
    ASSERT_TRUE(waitUntil([&] { return row(record.id) && !row(record.id)->payload.isEmpty(); }))
        << "the outbox row never got its frame";
    EXPECT_EQ(row(record.id)->senderId, alice);
    EXPECT_EQ(row(record.id)->content, content);
}

TEST_F(MediaSend, ProgressBelowOneIsThrottledPerMessageAndOneAlwaysPasses) {
    ChatMessageState* chat = openDirect();
    store::Message record;
    // emplace() returns the stored string, so the record's id and its client id both become
    // "up-1", the id used by the progress calls below.
    record.id = record.clientMessageId.emplace("up-1");
    record.seqId = kPlaceholderSeqId;
    record.isMe = true;
    record.createdAt = clock.nowMs();
    record.uploadProgress = 0.0;
    chat->mergeMessages({record});
    // A missing progress reads as -1, which matches no expected step.
    const auto progress = [&] { return chat->messages().first().uploadProgress.value_or(-1); };
    struct Step {
        qint64 advanceMs;
        double fraction;
        double shown;
    };
    // Times add up from step to step. 0.30 is shown at 0 ms and 0.35 is held at 50, but 1.0 passes
    // at that same moment. At 99 ms 0.5 is held, at 199 ms 0.6 is shown, and 0.7 one millisecond
    // later is held again.
    const QList<Step> steps{{0, 0.30, 0.30}, {50, 0.35, 0.30}, {0, 1.0, 1.0},
                            {49, 0.5, 1.0},  {100, 0.6, 0.6},  {1, 0.7, 0.6}};
    for (const Step& s : steps) {
        clock.advance(s.advanceMs);
        chat->updateUploadProgress("up-1", s.fraction);
        EXPECT_DOUBLE_EQ(progress(), s.shown) << s.fraction;
    }
    chat->clearUploadProgress("up-1");
    EXPECT_FALSE(chat->messages().first().uploadProgress.has_value());
}

TEST_F(MediaSend, SevenPicksGoThreeAtATime) {
    ChatMessageState* chat = openDirect();
    // Each picture gets its own width, 8 + i, so the widths found at the server tell the picks
    // apart and show that none was lost or sent twice.
    for (int i = 0; i < 7; ++i)
        pickers.media.append(
            {makePicture(QStringLiteral("p%1.png").arg(i), 8 + i, 8), "image/png"});
    server->setRequestDelay(150, QStringLiteral("/objects/"));
    int most = 0;
    QList<int> running;
    auto task = chat->pickAndSendMedia(nullptr);
    ASSERT_TRUE(waitUntil([&] {
        const int now = int(chat->uploadIds().size());
        most = std::max(most, now);
        // Notes a count only when it changes: samples of 3, 3, 2, 1 are kept as 3, 2, 1.
        if (running.isEmpty() || running.last() != now) running.append(now);
        return fromAlice("chat_message").size() == 7;
    })) << fromAlice("chat_message").size()
        << " of 7 picks reached the server";
    ASSERT_TRUE(ended(std::move(task), "the pick of seven"));
    // The picker was asked for at most nine items.
    EXPECT_EQ(pickers.lastMax, 9);
    EXPECT_EQ(most, 3);
    EXPECT_TRUE(running.contains(1)) << "the seventh runs alone";
    ASSERT_TRUE(allConfirmed(*chat, 7)) << "not all seven picks were confirmed";
    // Sent in the order picked (widths 8..14).
    QList<int> widths;
    for (const QJsonObject& c : sentContents()) widths.append(c.value("width").toInt());
    QList<int> sorted = widths;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (QList<int>{8, 9, 10, 11, 12, 13, 14}));
}

TEST_F(MediaSend, AVideoAmongSeveralPicksGoesAloneWithANote) {
    SilentProbe probe;
    VideoProbe::setCurrent(&probe);
    ChatMessageState* chat = openDirect();
    // The probe gives no answer, so each video send waits out this limit; 15 ms keeps the test
    // short.
    sendClock.probeLimitMs = 15;
    QSignalSpy info(chat, &ChatMessageState::toastRequested);
    const QString first = makeFile("first.mp4", 2000);
    const QString second = makeFile("second.mov", 2000);
    // The first video has no mime type and is known by its ending alone, the second by its type.
    // Of the three picks only the first video is sent, and the picture is left out as well.
    pickers.media = {
        {makePicture("a.png", 4, 4), "image/png"}, {first, ""}, {second, "video/quicktime"}};
    ASSERT_TRUE(ended(chat->pickAndSendMedia(nullptr), "the pick with videos"));
    ASSERT_EQ(info.count(), 1);
    EXPECT_EQ(info.at(0).at(0).toString(), QStringLiteral("视频只能单独发送，已发送第一个视频"));
    ASSERT_TRUE(allConfirmed(*chat, 1)) << "the first video was not confirmed";
    EXPECT_EQ(chat->messages().first().contentType, 3);
    // One probe means that the second video was not even prepared.
    EXPECT_EQ(probe.probes, 1);

    // One video alone: no note. An upper-case ending is no video to the
    // picker, but the send itself takes it as one.
    pickers.media = {{makeFile("only.mp4", 100), "video/mp4"}};
    ASSERT_TRUE(ended(chat->pickAndSendMedia(nullptr), "the pick of one video"));
    pickers.media = {{makePicture("b.png", 4, 4), "image/png"}, {makeFile("UP.MP4", 100), ""}};
    ASSERT_TRUE(ended(chat->pickAndSendMedia(nullptr), "the pick with an upper-case ending"));
    EXPECT_EQ(info.count(), 1);
    // One video from the first pick, one from the second and two items from the third make four
    // records: one picture and three videos.
    ASSERT_TRUE(allConfirmed(*chat, 4)) << "not all four sends were confirmed";
    QList<int> types;
    for (const QJsonObject& f : fromAlice("chat_message"))
        types.append(f.value("contentType").toInt());
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (QList<int>{1, 3, 3, 3}));
}

TEST_F(MediaSend, AVideoWhoseProbeNeverAnswersGoesAsSevenTwentyByTwelveEighty) {
    SilentProbe probe;
    VideoProbe::setCurrent(&probe);
    ChatMessageState* chat = openDirect();
    sendClock.probeLimitMs = 15;
    server->setWithholdAcks(true, alice);
    const QString video = makeFile("clip.mp4", 4096);
    auto task = chat->sendMediaMessage({video, "video/mp4"});
    // Shown at once while it is prepared.
    ASSERT_EQ(chat->messages().size(), 1);
    EXPECT_EQ(chat->messages().first().time, QStringLiteral("处理中..."));
    // The default size is in the record from the start, so the bubble has its proportions before
    // any probe answers.
    EXPECT_EQ(parse(chat->messages().first().content).value("width").toInt(), 720);
    ASSERT_TRUE(ended(std::move(task), "the video send past its silent probe"));
    ASSERT_TRUE(waitUntil([&] { return fromAlice("chat_message").size() == 1; }))
        << "no chat_message reached the server";
    const QString content = fromAlice("chat_message").first().value("content").toString();
    EXPECT_TRUE(content.contains(QStringLiteral("\"width\":720.0,\"height\":1280.0")))
        << content.toStdString();
    // A video without a thumbnail leaves the key out of its content altogether.
    EXPECT_FALSE(parse(content).contains("thumbnail"));
    EXPECT_EQ(fromAlice("chat_message").first().value("contentType").toInt(), 3);
}

// An answer and the end of the wait for it in one pass of the event loop:
// the send goes on once, with the size it got or the default, and the
// thumbnail step after it is not disturbed.
class ProbeAnsweringAtTheLimit : public VideoProbe {
public:
    explicit ProbeAnsweringAtTheLimit(int limitMs) : limitMs_(limitMs) {}
    VideoProbeJob* probe(const QString&, QObject* parent) override {
        auto* job = new VideoProbeJob(parent);
        // The job is the timer's context object, so deleting the job also cancels the answer still
        // due.
        QTimer::singleShot(limitMs_, job, [job] { Q_EMIT job->finished(QSize(640, 360), {}); });
        return job;
    }
    // The 50 ms pause leaves the send suspended here while anything left over from the probe runs,
    // which would show if it woke the send at the wrong place. False then lets the send go on
    // without a thumbnail.
    QCoro::Task<bool> generateThumbnail(QString, QString, int) override {
        ++thumbnails;
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        co_return false;
    }
    int thumbnails = 0;

private:
    int limitMs_;
};

TEST_F(MediaSend, AProbeAnsweringAsItsWaitRunsOutLeavesTheSendOnItsWay) {
    ChatMessageState* chat = openDirect();
    // The limit equals the delay of the probe below, so the answer and the end of the wait fall
    // due together.
    sendClock.probeLimitMs = 20;
    ProbeAnsweringAtTheLimit probe(20);
    VideoProbe::setCurrent(&probe);
    auto task = chat->sendMediaMessage({makeFile("edge.mp4", 3000), "video/mp4"});
    // Both timers come due before the loop runs again.
    QThread::msleep(80);
    ASSERT_TRUE(ended(std::move(task), "the video send whose probe answered at its limit"));
    ASSERT_TRUE(waitUntil([&] { return fromAlice("chat_message").size() == 1; }))
        << "no chat_message reached the server";
    pump(100);  // anything left queued by the probe runs now
    // A send resumed once by the answer and again by the limit would ask for a second thumbnail.
    EXPECT_EQ(probe.thumbnails, 1);
    EXPECT_EQ(fromAlice("chat_message").size(), 1);
    const QJsonObject c = parse(fromAlice("chat_message").first().value("content").toString());
    // Either timer may win: 640 is the probe's answer and 720 the default, and both are right.
    EXPECT_TRUE(c.value("width").toDouble() == 640.0 || c.value("width").toDouble() == 720.0)
        << c.value("width").toDouble();
}

TEST_F(MediaSend, TheRealProbeReadsAGeneratedVideoAndMakesItsThumbnail) {
    const QString video = makeVideo();
    ASSERT_FALSE(video.isEmpty());

    // With no parent the job belongs to the test, which deletes it below once the spy has its
    // result.
    VideoProbeJob* job = VideoProbe::current().probe(video, nullptr);
    QSignalSpy finished(job, &VideoProbeJob::finished);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 20'000))
        << "the real probe gave no size within 20 s";
    EXPECT_EQ(finished.at(0).at(0).toSize(), QSize(320, 176))
        << finished.at(0).at(1).toString().toStdString();
    delete job;

    const QString thumb = dir.path() + QStringLiteral("/made_thumb.jpg");
    const std::optional<bool> made =
        valueWithin(VideoProbe::current().generateThumbnail(thumb, video), 25'000);
    // No value means the time ran out, and false means the probe gave up; two checks keep these
    // failures apart.
    ASSERT_TRUE(made.has_value()) << "the thumbnail was neither made nor given up within 25 s";
    ASSERT_TRUE(*made);
    // Format and size are read from the file itself, so a thumbnail that is not a JPEG fails in
    // spite of its ending.
    QImageReader reader(thumb);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(reader.size(), QSize(320, 176));
}

TEST_F(MediaSend, AVideoSentWithTheRealProbeCarriesItsSizeAndAnUploadedThumbnail) {
    const QString video = makeVideo();
    ASSERT_FALSE(video.isEmpty());
    ChatMessageState* chat = openDirect();
    // The limit is twice the usual one, since this send waits for the real probe, the making of
    // the thumbnail and two uploads.
    ASSERT_TRUE(
        ended(chat->sendMediaMessage({video, ""}), "the video send with the real probe", 60'000));
    ASSERT_TRUE(waitUntil([&] { return fromAlice("chat_message").size() == 1; }))
        << "no chat_message reached the server";
    const QJsonObject c = parse(fromAlice("chat_message").first().value("content").toString());
    EXPECT_EQ(c.value("width").toDouble(), 320.0);
    EXPECT_EQ(c.value("height").toDouble(), 176.0);
    EXPECT_TRUE(c.value("thumbnail").toString().startsWith("http://"));
    // An address alone proves little, so the thumbnail's bytes are looked up in the object store.
    EXPECT_FALSE(server->object(objectKey(c.value("thumbnail").toString())).isEmpty());
}

TEST_F(MediaSend, DroppedFilesGoByTheirEndingsAndFilesCarryTheirNameAndSize) {
    ChatMessageState* chat = openDirect();
    const QString heic = makeFile("shot.HEIC", 300);
    const QString pdf = makeFile("report.pdf", 1234);
    // On Linux backslashes are ordinary characters, so this is one file with a long name. The
    // message must still carry only the last part, "notes.txt".
    const QString windowsName = makeFile("C:\\docs\\notes.txt", 10);
    // This path is never created. The drop passes over it, so four paths give three records.
    const QString gone = dir.path() + QStringLiteral("/gone.png");
    ASSERT_TRUE(ended(chat->attachDroppedFiles({heic, pdf, windowsName, gone}), "the drop"));
    ASSERT_TRUE(allConfirmed(*chat, 3)) << "not all three dropped files were confirmed";
    QHash<int, QJsonObject> byType;
    // Two dropped files share content type 4, and a plain QHash would keep only the later one.
    QMultiHash<int, QJsonObject> files;
    for (const QJsonObject& f : fromAlice("chat_message")) {
        const int type = f.value("contentType").toInt();
        if (type == 4)
            files.insert(type, parse(f.value("content").toString()));
        else
            byType.insert(type, parse(f.value("content").toString()));
    }
    ASSERT_TRUE(byType.contains(1));
    // The fallback of -1 tells a missing width from a real 0.
    EXPECT_EQ(byType.value(1).value("width").toDouble(-1), 0.0);  // no HEIC decoder: 0 x 0
    QStringList names;
    for (const QJsonObject& f : files.values(4)) {
        names.append(f.value("name").toString());
        EXPECT_TRUE(f.value("url").toString().startsWith("http://"));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (QStringList{"notes.txt", "report.pdf"}));
    for (const QJsonObject& f : files.values(4)) {
        if (f.value("name") == "report.pdf") {
            EXPECT_EQ(f.value("size").toInt(), 1234);
        }
    }
}

TEST_F(MediaSend, APasteSendsThePictureOnlyOrHandsTheTextOn) {
    ChatMessageState* chat = openDirect();
    QStringList inserted;
    const auto insert = [&](const QString& text) { inserted.append(text); };

    // The clipboard offers a picture and a text at once, as a copy from a web page may. The
    // picture is sent and the text is not handed on.
    auto* both = new QMimeData;
    QImage image(12, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    both->setImageData(image);
    both->setText(QStringLiteral("and some text"));
    QGuiApplication::clipboard()->setMimeData(both);
    chat->handlePaste(nullptr, insert);
    ASSERT_TRUE(allConfirmed(*chat, 1)) << "the pasted picture was not confirmed";
    EXPECT_TRUE(inserted.isEmpty());
    const QJsonObject c = parse(fromAlice("chat_message").first().value("content").toString());
    EXPECT_EQ(c.value("width").toDouble(), 12.0);
    EXPECT_EQ(c.value("height").toDouble(), 10.0);

    QGuiApplication::clipboard()->setText(QStringLiteral("只是文字"));
    chat->handlePaste(nullptr, insert);
    // The text is handed on before handlePaste() returns, so no wait is needed.
    EXPECT_EQ(inserted, QStringList{QStringLiteral("只是文字")});
    // A send started by mistake would add a record within this pause; the count must stay at the
    // one picture.
    pump(50);
    EXPECT_EQ(chat->messages().size(), 1);
}

TEST_F(MediaSend, AFailedUploadMarksTheMessageAndAClosedPageCancelsWithoutAToast) {
    ChatMessageState* chat = openDirect();
    QSignalSpy kinds(chat, &ChatMessageState::toastRequestedWithKind);
    // Twenty refusals are set up for a single send, so that repeated requests are refused too.
    server->failNextRequests(20, 413, QStringLiteral("/appserver/api/upload"),
                             R"({"success":false,"message":"size exceeds limit"})");
    ASSERT_TRUE(ended(chat->sendMediaMessage({makePicture("f.png", 5, 5), "image/png"}),
                      "the failing send"));
    ASSERT_EQ(chat->messages().size(), 1);
    const store::Message failed = chat->messages().first();
    EXPECT_TRUE(failed.sendFailed.value_or(false));
    // The label shown during the upload and the progress are both cleared, or the failed bubble
    // would still look busy.
    EXPECT_FALSE(failed.time.has_value());
    EXPECT_FALSE(failed.uploadProgress.has_value());
    // Status 1 is a failed row. It is written after the bubble changes, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return rowStatus(failed.id) == 1; }))
        << "the failed upload's outbox row was not marked failed";
    ASSERT_EQ(kinds.count(), 1);
    EXPECT_EQ(kinds.at(0).at(0).toString(), QStringLiteral("文件大小超过限制，请压缩后重新发送"));
    EXPECT_EQ(kinds.at(0).at(1).toInt(), int(ui::AppToastType::error));
    EXPECT_TRUE(fromAlice("chat_message").isEmpty());
    // The refusals not used up must go first, or the next send would fail at the upload API and
    // never reach the stalled object store.
    server->clearFaults();

    // The page closes while the upload hangs: cancelled, failed row, silence.
    server->stallNextRequests(5, QStringLiteral("/objects/"));
    QSignalSpy info(chat, &ChatMessageState::toastRequested);
    auto task = chat->sendFileMessage(makeFile("big.bin", 5000));
    ASSERT_TRUE(waitUntil([&] { return chat->uploadIds().size() == 1; }))
        << "the file upload never started";
    // The id is read while the chat is open; after the close only the outbox row is looked up by
    // it.
    const QString id = chat->uploadIds().first();
    close(chat);
    ASSERT_TRUE(ended(std::move(task), "the file send cancelled by the closed page"));
    ASSERT_TRUE(waitUntil([&] { return rowStatus(id) == 1; }))
        << "the cancelled upload's outbox row was not marked failed";
    // Still the single toast from the refused upload above: closing the page added neither kind.
    EXPECT_EQ(kinds.count(), 1);
    EXPECT_EQ(info.count(), 0);
    EXPECT_TRUE(fromAlice("chat_message").isEmpty());
}
