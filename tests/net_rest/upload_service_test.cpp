/*
 * Runs UploadService against a DevServer and checks both the result the caller gets and the
 * requests that reached the server. Files up to kPart bytes go up as one presigned PUT, larger
 * ones through init, part PUTs and complete, while the region switch sends them through a form on
 * the server. Tests delay, stall or fail chosen paths, await the UploadResult and then read the
 * recorded requests. The service works on a reference to the ApiClient, so wherever both are torn
 * down the service goes first.
 */
#include "net/upload_service.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <optional>

#include "net/api_client.h"
#include "net/server_node.h"
#include "net/upload_api.h"
#include "net/upload_mime.h"
#include "rest_fixture.h"
#include "support/async.h"

namespace zelvora {
namespace {

using test::await;
// The limit is inclusive: a file of exactly this size still goes up in one PUT, one byte more
// makes two parts. The 25 MiB case below, with two full parts and 5 MiB left over, puts it at 10
// MiB.
constexpr qint64 kPart = UploadService::kPartSize;

// Adds a signed-in client, a service on top of it and a temporary directory for the files to
// upload. The helpers make test files and read recorded requests.
class UploadServiceTest : public test::RestFixture {
protected:
    void SetUp() override {
        // Has to run first: it starts the server and issues the token that the client below needs.
        RestFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        api = std::make_unique<ApiClient>(server->baseUrl());
        api->setToken(token);
        // Real delays: a shrunk clock would shrink the REST time-outs too, and a
        // loaded machine then times out the multipart complete call.
        uploads = std::make_unique<UploadService>(*api);
    }
    void TearDown() override {
        test::pump(100);  // lets abandoned part tasks and the abort call end
        // The service holds a reference to the client, so it is destroyed before it. The server
        // goes last, in the base TearDown.
        uploads.reset();
        api.reset();
        // RegionConfig is a shared instance that outlives the test. Without this, a test that
        // switches the region would change the upload route for those after it.
        RegionConfig::instance().setChinaRegion(false);
        RestFixture::TearDown();
    }

    // A file whose every part differs, so a misplaced part shows.
    QString makeFile(const QString& name, qint64 size) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Left uninitialized because each round overwrites the whole block before writing from it.
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 written = 0; written < size;) {
            // The byte depends on the offset in the file, not in the block. The factor 131 alone
            // would repeat every 256 bytes and make all full parts equal; the division by 4093
            // shifts the pattern. At offset 0 the byte is 0, at 10 MiB it is 1, since 10485760 /
            // 4093 = 2561 and its low byte is 1.
            for (int i = 0; i < block.size(); ++i)
                block[i] = char(((written + i) * 131 + (written + i) / 4093) & 0xff);
            // The last round writes just the rest: for kPart + 1 bytes that is a single byte.
            const qint64 n = qMin<qint64>(block.size(), size - written);
            f.write(block.constData(), n);
            written += n;
        }
        // The file is closed, and so flushed, when f goes out of scope on return; the caller can
        // upload it right away.
        return path;
    }
    // The format is passed to save explicitly, so it has to fit the extension in the name.
    QString makeImage(const QString& name, const char* format, int w = 400, int h = 300) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    static QByteArray readAll(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Cuts by length without comparing, so the URL has to be one of this server's object URLs. The
    // origin followed by /objects/files/x gives files/x.
    QString keyOf(const QString& url) const {
        return url.mid(QString(server->origin() + QStringLiteral("/objects/")).size());
    }
    // A body that is not a JSON object gives an empty one, whose fields then read as empty strings
    // or zeros.
    QJsonObject bodyOf(const RecordedRequest& r) const {
        return QJsonDocument::fromJson(r.body).object();
    }

    QTemporaryDir dir;
    // Members are destroyed in reverse order, which also takes the service before the client it
    // refers to.
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<UploadService> uploads;
};

TEST_F(UploadServiceTest, SizeChoosesSinglePutOrParts) {
    struct Case {
        qint64 size;
        int parts;  // 0: single PUT
        // Largest first, to match the sorted sizes below.
        QList<qint64> partSizes;
    } cases[] = {
        {kPart, 0, {}},
        {kPart + 1, 2, {kPart, 1}},
        {25 * 1024 * 1024, 3, {kPart, kPart, 5 * 1024 * 1024}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The counts below are for this round alone, so requests of earlier rounds must go.
        server->clearRecords();
        const QString path = makeFile(QStringLiteral("data.bin"), c.size);
        QList<double> progress;
        const UploadResult r = await(uploads->uploadFile(
            QStringLiteral("files"), path, std::nullopt, [&](double f) { progress.append(f); }));
        ASSERT_TRUE(r.success) << r.error.toStdString();
        // Compares the whole object: parts joined in the wrong order would keep the size but not
        // the bytes.
        EXPECT_EQ(server->object(keyOf(r.url)), readAll(path));
        const auto presigns = requestsTo(QStringLiteral("/appserver/api/upload/direct/presign"));
        const auto inits = requestsTo(QStringLiteral("/appserver/api/upload/multipart/init"));
        const auto partPuts = requestsTo(QStringLiteral("/objects/parts/"));
        if (c.parts == 0) {
            EXPECT_EQ(presigns.size(), 1);
            EXPECT_TRUE(inits.isEmpty());
            EXPECT_EQ(bodyOf(presigns[0]).value(QStringLiteral("contentType")).toString(),
                      QStringLiteral("application/octet-stream"));
        } else {
            EXPECT_TRUE(presigns.isEmpty());
            ASSERT_EQ(inits.size(), 1);
            EXPECT_EQ(bodyOf(inits[0]).value(QStringLiteral("fileSize")).toInteger(), c.size);
            EXPECT_EQ(bodyOf(inits[0]).value(QStringLiteral("partSize")).toInteger(), kPart);
            ASSERT_EQ(partPuts.size(), c.parts);
            QList<qint64> sizes;
            for (const auto& p : partPuts) {
                sizes.append(p.bodySize);
                EXPECT_EQ(p.headers.value("content-length").toLongLong(), p.bodySize);
            }
            // Parts overlap, so their PUTs can arrive in any order; sorting makes the list
            // comparable.
            std::sort(sizes.begin(), sizes.end(), std::greater<>());
            EXPECT_EQ(sizes, c.partSizes);
            const auto completes =
                requestsTo(QStringLiteral("/appserver/api/upload/multipart/complete"));
            ASSERT_EQ(completes.size(), 1);
            // Whatever order the PUTs finished in, the complete call lists the parts by ascending
            // number, starting at 1.
            const QJsonArray parts = bodyOf(completes[0]).value(QStringLiteral("parts")).toArray();
            for (int i = 0; i < parts.size(); ++i)
                EXPECT_EQ(parts[i].toObject().value(QStringLiteral("partNumber")).toInt(), i + 1);
        }
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.last(), 1.0);
        // Reports before the last stay at or below 0.99 and do not go back, so 1.0 shows up just
        // once, at the end.
        for (int i = 0; i + 1 < progress.size(); ++i) {
            EXPECT_LE(progress[i], 0.99);
            EXPECT_LE(progress[i], progress[i + 1]);
        }
        QFile::remove(path);
    }
}

TEST_F(UploadServiceTest, AtMostThreePartsAreInFlight) {
    const QString parts = QStringLiteral("/objects/parts/");
    server->setRequestDelay(1000, parts);  // each part held open for a second
    int peak = 0;
    QObject::connect(server.get(), &DevServer::requestReceived, server.get(),
                     [&](const QString&, const QString& path) {
                         // Sampled at arrivals, since the number of open requests cannot rise at
                         // any other moment.
                         if (path.startsWith(parts)) peak = qMax(peak, server->openRequests(parts));
                     });
    // Four full parts and 10 bytes make five parts, two more than may run at once, so the later
    // ones have to wait for a free slot.
    const QString path = makeFile(QStringLiteral("five-parts.mp4"), 4 * kPart + 10);
    const UploadResult r = await(uploads->uploadFile(QStringLiteral("videos"), path));
    ASSERT_TRUE(r.success) << r.error.toStdString();
    EXPECT_EQ(requestsTo(parts).size(), 5);
    EXPECT_LE(peak, 3);
    EXPECT_GE(peak, 2);  // the parts do overlap
    EXPECT_EQ(server->object(keyOf(r.url)), readAll(path));
}

TEST_F(UploadServiceTest, APartFailingThreeTimesAbortsTheUpload) {
    server->stallNextRequests(2, QStringLiteral("/objects/parts/"));  // parts 1 and 2 hang
    // 100 is far more than the upload will send, so whatever part request follows the two stalled
    // ones gets a 500, retries included.
    server->failNextRequests(100, 500, QStringLiteral("/objects/parts/"));
    // Three parts: two full ones and one of 5 bytes.
    const QString path = makeFile(QStringLiteral("big.zip"), 2 * kPart + 5);
    QElapsedTimer t;
    t.start();
    const UploadResult r = await(uploads->uploadFile(QStringLiteral("files"), path));
    EXPECT_LT(t.elapsed(), 20'000);  // the hanging parts are not waited for (10 min)
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(r.error.isEmpty());
    // The caller may get the failed result before the abort request reaches the server, so it is
    // waited for.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return !requestsTo(QStringLiteral("/appserver/api/upload/multipart/abort")).isEmpty();
        },
        30'000));
    const auto init = requestsTo(QStringLiteral("/appserver/api/upload/multipart/init"));
    ASSERT_EQ(init.size(), 1);
    const auto abort = requestsTo(QStringLiteral("/appserver/api/upload/multipart/abort"));
    ASSERT_EQ(abort.size(), 1);
    EXPECT_FALSE(bodyOf(abort[0]).value(QStringLiteral("key")).toString().isEmpty());
    EXPECT_EQ(abort[0].status, 200);  // key and uploadId matched the started upload
    // Two hanging requests that are not repeated, plus three tries of the part that fails.
    EXPECT_EQ(requestsTo(QStringLiteral("/objects/parts/")).size(), 2 + 3);
    EXPECT_TRUE(requestsTo(QStringLiteral("/appserver/api/upload/multipart/complete")).isEmpty());
    // The two hanging part requests were given up, not left open for their
    // ten-minute time-out.
    EXPECT_TRUE(test::waitUntil(
        [&] { return server->openRequests(QStringLiteral("/objects/parts/")) == 0; }, 30'000));
}

// The service (and then its REST client) goes while an upload still works:
// whatever is left of the upload ends without touching either again. Run
// under AddressSanitizer to see a use after free.
TEST_F(UploadServiceTest, TheServiceGoingStopsItsUploadsCleanly) {
    const QString parts = QStringLiteral("/objects/parts/");
    struct Case {
        const char* name;
        std::function<void()> arm;          // faults before the upload starts
        std::function<bool()> readyToDrop;  // when to destroy the service
        bool waitForResultFirst;            // the upload has failed and is aborting
    } cases[] = {
        {"mid-abort: parts retrying and the abort call open",
         [&] {
             // Of the three parts, two hang and one uses up its three tries on the 500s. That
             // fails the upload, and the abort call it triggers hangs in turn, so the service is
             // destroyed while that call is open.
             server->stallNextRequests(2, parts);
             server->failNextRequests(3, 500, parts);
             server->stallNextRequests(1, QStringLiteral("/appserver/api/upload/multipart/abort"));
         },
         [&] {
             return server->openRequests(QStringLiteral("/appserver/api/upload/multipart/abort")) ==
                    1;
         },
         true},
        {"parts in flight", [&] { server->stallNextRequests(3, parts); },
         [&] { return server->openRequests(parts) == 3; }, false},
        {"the init call open",
         [&] {
             // The answer to init is still outstanding, so no part has been sent when the service
             // goes.
             server->stallNextRequests(1, QStringLiteral("/appserver/api/upload/multipart/init"));
         },
         [&] {
             return server->openRequests(QStringLiteral("/appserver/api/upload/multipart/init")) ==
                    1;
         },
         false},
        {"the single PUT in flight",
         [&] { server->stallNextRequests(1, QStringLiteral("/objects/")); },
         [&] { return server->openRequests(QStringLiteral("/objects/")) == 1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearFaults();
        server->clearRecords();
        // The round before destroyed both objects, so a new pair is needed, the client first
        // because the service is built on it.
        api = std::make_unique<ApiClient>(server->baseUrl());
        api->setToken(token);
        uploads = std::make_unique<UploadService>(*api);
        c.arm();
        // The case's name picks the road: one containing "single" gets 1000 bytes and a single
        // PUT, the others three parts. Renaming a case can therefore change what it tests.
        const qint64 size =
            QString::fromUtf8(c.name).contains(QLatin1String("single")) ? 1000 : 2 * kPart + 5;
        const QString path = makeFile(QStringLiteral("drop.bin"), size);
        std::optional<UploadResult> result;
        int progressAfterDrop = 0;
        bool dropped = false;
        uploads
            ->uploadFile(QStringLiteral("files"), path, std::nullopt,
                         [&](double) {
                             // Progress reported once the service is gone would mean that part of
                             // the upload still runs.
                             if (dropped) ++progressAfterDrop;
                         })
            .then([&](UploadResult r) { result = r; });
        if (c.waitForResultFirst) {
            // Here the result comes from the failed part, while the abort is still under way.
            ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 30'000));
            EXPECT_FALSE(result->success);
        }
        ASSERT_TRUE(test::waitUntil(c.readyToDrop, 30'000));
        // Set before the reset, so that a progress call made during destruction counts as well.
        dropped = true;
        uploads.reset();
        // The mid-abort case already has its result, with the error of the failed part, so the
        // cancelled text is expected of the other cases only.
        if (!c.waitForResultFirst) {
            // An upload still running ends at once, as cancelled.
            ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 5'000));
            EXPECT_FALSE(result->success);
            EXPECT_EQ(result->error, UploadService::cancelledText());
        }
        // The client goes while leftovers of the upload may still be queued; the pump below gives
        // them the chance to run with both objects gone.
        api.reset();
        test::pump(1'600);  // longer than a part's retry pause
        EXPECT_EQ(progressAfterDrop, 0);
        server->clearFaults();
    }
}

TEST_F(UploadServiceTest, ServerRefusalsAreReportedWithTheirMessage) {
    struct Case {
        const char* name;
        QString route;
        qint64 size;
        QByteArray body;
        // The server's own message if it sent one, otherwise a fixed text for the step that was
        // refused.
        QString expected;
    } cases[] = {
        {"presign refused with message", QStringLiteral("/appserver/api/upload/direct/presign"), 10,
         R"({"success":false,"message":"配额已满"})", QStringLiteral("配额已满")},
        {"presign refused without message", QStringLiteral("/appserver/api/upload/direct/presign"),
         10, R"({"success":false})", QStringLiteral("获取上传地址失败")},
        {"init refused without message", QStringLiteral("/appserver/api/upload/multipart/init"),
         kPart + 1, R"({"success":false})", QStringLiteral("初始化失败")},
        {"complete refused without message",
         QStringLiteral("/appserver/api/upload/multipart/complete"), kPart + 1,
         R"({"success":false})", QStringLiteral("完成上传失败")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearRecords();
        // The status is 200, so the refusal shows only in the success field of the body. A service
        // that looked at the HTTP status alone would carry on.
        server->failNextRequests(1, 200, c.route, c.body);
        // 10 bytes lead to the presign call, kPart + 1 to the multipart calls.
        const QString path = makeFile(QStringLiteral("f.pdf"), c.size);
        const UploadResult r = await(uploads->uploadFile(QStringLiteral("files"), path));
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.error, c.expected);
        // The check below is for something that must not happen, so a stray abort call first gets
        // time to arrive. None is expected, not even when complete is refused after the parts went
        // up.
        test::pump(50);
        EXPECT_TRUE(requestsTo(QStringLiteral("/appserver/api/upload/multipart/abort")).isEmpty());
    }
}

TEST_F(UploadServiceTest, CancellationEndsEitherRoad) {
    struct Case {
        const char* name;
        qint64 size;
        // Requests under this path hang, which keeps the upload busy until the cancellation.
        QString slowPrefix;
        // One PUT for the small file; kPart + 100 bytes make two parts, so two PUTs at most. A
        // retry of either would exceed the limit.
        int maxPuts;
    } cases[] = {
        {"single PUT", 3 * 1024 * 1024, QStringLiteral("/objects/files/"), 1},
        {"parts", kPart + 100, QStringLiteral("/objects/parts/"), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearRecords();
        // Ten is more than either case should send, so a wrongly repeated PUT would hang as well
        // and still be counted.
        server->stallNextRequests(10, c.slowPrefix);
        const QString path = makeFile(QStringLiteral("c.bin"), c.size);
        CancelToken cancel;
        // The timer is armed before the upload starts and fires while its PUT hangs. The lambda
        // cancels its own copy of the token, so this relies on copies sharing one state.
        QTimer::singleShot(300, server.get(), [cancel]() mutable { cancel.cancel(); });
        const UploadResult r = await(uploads->uploadFile(QStringLiteral("files"), path, cancel));
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.error, QStringLiteral("上传已取消"));
        test::pump(300);
        EXPECT_LE(requestsTo(c.slowPrefix).size(), c.maxPuts);  // a cancelled PUT is not retried
        // A multipart upload has been opened on the server and needs exactly one abort; the single
        // PUT has no such state to clear.
        if (c.size > kPart) {
            EXPECT_TRUE(test::waitUntil(
                [&] {
                    return !requestsTo(QStringLiteral("/appserver/api/upload/multipart/abort"))
                                .isEmpty();
                },
                30'000));
            EXPECT_EQ(requestsTo(QStringLiteral("/appserver/api/upload/multipart/abort")).size(),
                      1);
        }
        server->clearFaults();
    }
}

TEST_F(UploadServiceTest, ImageThumbnailsTravelWithTheirOwnType) {
    // Qt writes no GIF: a 1 x 1 GIF by hand.
    const QString gif = dir.filePath(QStringLiteral("anim.gif"));
    {
        // The inner scope closes the file, so its bytes are on disk before the upload reads them.
        QFile f(gif);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c00000000"
                                "010001000002024401003b"));
    }
    // A landscape JPEG whose EXIF orientation (6) says "rotate 90°": its
    // thumbnail comes out upright, in portrait.
    // Large ones are decoded smaller than stored: the thumbnail keeps the
    // whole picture's upright proportions all the same.
    const auto turned = [this](const QString& name, int w, int h) {
        QByteArray jpeg = readAll(makeImage(QStringLiteral("plain-") + name, "JPEG", w, h));
        const QByteArray app1 = QByteArray::fromHex(
            "ffe10022457869660000"  // APP1, length 34, "Exif\0\0"
            "49492a0008000000"      // little-endian TIFF, first IFD at 8
            "0100"
            "120103000100000006000000"  // one entry: Orientation = 6
            "00000000");
        // A JPEG opens with a two-byte start marker and its segments follow, so the EXIF segment
        // goes in at offset 2.
        jpeg.insert(2, app1);
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(jpeg);
        return path;
    };
    const QString rotated = turned(QStringLiteral("rotated.jpg"), 400, 300);
    const QString bigRotated = turned(QStringLiteral("big-rotated.jpg"), 3000, 2000);
    struct Case {
        QString path;
        // The announced type follows the name of the source: .jpg gives image/jpg, .jpeg gives
        // image/jpeg, though both thumbnails are JPEG data. The GIF gets a PNG thumbnail.
        QByteArray thumbType;
        QByteArray thumbFormat;
        // The width is always 200 and the height follows the upright picture, rounded: 90 x 301
        // gives 301 * 200 / 90 = 668.9, so 669. The rotated 400 x 300 counts as 300 x 400 and
        // gives 266.7, so 267. Small pictures are enlarged, as the 1 x 1 GIF shows.
        QSize thumbSize;
    } cases[] = {
        {makeImage(QStringLiteral("pic.png"), "PNG"), "image/png", "png", QSize(200, 150)},
        {gif, "image/png", "png", QSize(200, 200)},
        {makeImage(QStringLiteral("photo.jpg"), "JPEG"), "image/jpg", "jpeg", QSize(200, 150)},
        {makeImage(QStringLiteral("tall.jpeg"), "JPEG", 90, 301), "image/jpeg", "jpeg",
         QSize(200, 669)},
        {rotated, "image/jpg", "jpeg", QSize(200, 267)},
        {bigRotated, "image/jpg", "jpeg", QSize(200, 300)},
        {makeImage(QStringLiteral("wide.jpg"), "JPEG", 3000, 1700), "image/jpg", "jpeg",
         QSize(200, 113)},
        {makeImage(QStringLiteral("wide.png"), "PNG", 3001, 1000), "image/png", "png",
         QSize(200, 67)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        server->clearRecords();
        const UploadResult r = await(uploads->uploadFile(QStringLiteral("images"), c.path));
        ASSERT_TRUE(r.success) << r.error.toStdString();
        ASSERT_FALSE(r.thumbnailUrl.isEmpty());
        // The picture itself is also PUT under /objects/; the _thumb suffix tells the two apart.
        // If no thumbnail was sent, this stays empty and the type check below fails.
        RecordedRequest thumbPut;
        for (const auto& q : requestsTo(QStringLiteral("/objects/")))
            if (q.path.endsWith(QLatin1String("_thumb"))) thumbPut = q;
        EXPECT_EQ(thumbPut.headers.value("content-type"), c.thumbType);
        QByteArray bytes = server->object(keyOf(r.thumbnailUrl));
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        // The reader gets a buffer without a file name, so the format comes from the bytes
        // themselves and not from an extension.
        EXPECT_EQ(reader.format(), c.thumbFormat);
        EXPECT_EQ(reader.size(), c.thumbSize);
    }
}

TEST_F(UploadServiceTest, ThumbnailUrlOnlyWhenTheThumbnailWasStored) {
    // Not decodable: no thumbnail bytes.
    const QString broken = makeFile(QStringLiteral("broken.png"), 2048);
    // A picture that cannot be decoded still uploads; it just has no thumbnail.
    UploadResult r = await(uploads->uploadFile(QStringLiteral("images"), broken));
    ASSERT_TRUE(r.success);
    EXPECT_TRUE(r.thumbnailUrl.isEmpty());

    // Thumbnail PUT refused by the storage.
    QObject::connect(server.get(), &DevServer::requestReceived, server.get(),
                     [this](const QString&, const QString& path) {
                         // The object key is not known beforehand, so the fault is armed when the
                         // thumbnail PUT arrives, for exactly that path. This depends on the
                         // signal coming before the server chooses its answer. A repeated PUT
                         // would arm it again and fail too.
                         if (path.endsWith(QLatin1String("_thumb")))
                             server->failNextRequests(1, 500, path);
                     });
    r = await(
        uploads->uploadFile(QStringLiteral("images"), makeImage(QStringLiteral("ok.png"), "PNG")));
    ASSERT_TRUE(r.success);
    EXPECT_TRUE(r.thumbnailUrl.isEmpty());
    // The refused thumbnail leaves the picture's own URL in place.
    EXPECT_FALSE(r.url.isEmpty());
}

TEST_F(UploadServiceTest, ExtensionAndContentTypeAreAnnounced) {
    const struct {
        const char* name;
        // Lower case and without the dot. A name with no dot, or with just a leading one, has no
        // extension.
        const char* extension;
        const char* contentType;
    } cases[] = {
        {"README", "", "application/octet-stream"},
        {".hidden", "", "application/octet-stream"},
        {"Report.PDF", "pdf", "application/pdf"},
        {"a.b.DOCX", "docx",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"clip.mov", "mov", "video/quicktime"},
        {"x.unknown", "unknown", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearRecords();
        // 64 bytes keep the upload on the single PUT road, whose presign request carries both
        // fields.
        const UploadResult r = await(uploads->uploadFile(
            QStringLiteral("files"), makeFile(QString::fromLatin1(c.name), 64)));
        EXPECT_TRUE(r.success) << r.error.toStdString();
        const auto presign = requestsTo(QStringLiteral("/appserver/api/upload/direct/presign"));
        ASSERT_EQ(presign.size(), 1);
        EXPECT_EQ(bodyOf(presign[0]).value(QStringLiteral("extension")).toString(),
                  QLatin1String(c.extension));
        EXPECT_EQ(bodyOf(presign[0]).value(QStringLiteral("contentType")).toString(),
                  QLatin1String(c.contentType));
    }
}

// Needs no server, so it is a plain TEST. The upper-case JPG row shows that the table is
// case-sensitive: callers have to pass an extension in lower case, as uploadExtension returns it.
TEST(UploadMime, TableAndExtensions) {
    const struct {
        const char* ext;
        const char* type;
    } cases[] = {{"jpg", "image/jpeg"},
                 {"jpeg", "image/jpeg"},
                 {"webp", "image/webp"},
                 {"mkv", "video/x-matroska"},
                 {"m4a", "audio/mp4"},
                 {"wav", "audio/wav"},
                 {"xls", "application/vnd.ms-excel"},
                 {"rar", "application/x-rar-compressed"},
                 {"", "application/octet-stream"},
                 {"JPG", "application/octet-stream"}};
    for (const auto& c : cases)
        EXPECT_EQ(mimeTypeForExtension(QString::fromLatin1(c.ext)), QLatin1String(c.type)) << c.ext;
    // A dot in a directory name does not count, nor does one that starts the file name; of
    // several, the last one decides.
    EXPECT_EQ(uploadExtension(QStringLiteral("/a.dir/file")), QString());
    EXPECT_EQ(uploadExtension(QStringLiteral("/tmp/.bashrc")), QString());
    EXPECT_EQ(uploadExtension(QStringLiteral("/tmp/x.tar.GZ")), QStringLiteral("gz"));
}

TEST_F(UploadServiceTest, UploadApiWrapsTheResult) {
    UploadApi apiWrapper(*uploads);
    const ApiResult ok = await(apiWrapper.uploadToFolder(
        QStringLiteral("images"), makeImage(QStringLiteral("a.png"), "PNG")));
    ASSERT_TRUE(ok.success);
    EXPECT_EQ(ok.message, QStringLiteral("OK"));
    EXPECT_TRUE(ok.data.toObject().contains(QStringLiteral("url")));
    EXPECT_TRUE(ok.data.toObject().contains(QStringLiteral("thumbnailUrl")));

    const ApiResult avatar =
        await(apiWrapper.uploadAvatarImage(makeImage(QStringLiteral("me.png"), "PNG")));
    ASSERT_TRUE(avatar.success);
    EXPECT_TRUE(avatar.data.toObject()
                    .value(QStringLiteral("url"))
                    .toString()
                    .contains(QLatin1String("avatars/")));
    // An avatar has no thumbnailUrl field at all, even though it is a PNG, for which
    // uploadToFolder returns one.
    EXPECT_FALSE(avatar.data.toObject().contains(QStringLiteral("thumbnailUrl")));

    // A file that does not exist comes back as a failed result with a message, through the same
    // future as any other outcome.
    const ApiResult missing = await(apiWrapper.uploadToFolder(
        QStringLiteral("files"), dir.filePath(QStringLiteral("nope.txt"))));
    EXPECT_FALSE(missing.success);
    EXPECT_FALSE(missing.message.isEmpty());
}

TEST_F(UploadServiceTest, ChinaRegionUploadsThroughTheServerForm) {
    // TearDown switches the region back.
    RegionConfig::instance().setChinaRegion(true);
    const QString path = makeFile(QStringLiteral("note.pdf"), 300 * 1024);
    QList<double> progress;
    const UploadResult r = await(uploads->uploadFile(QStringLiteral("files"), path, std::nullopt,
                                                     [&](double f) { progress.append(f); }));
    ASSERT_TRUE(r.success) << r.error.toStdString();
    EXPECT_EQ(server->object(keyOf(r.url)), readAll(path));
    // The prefix also matches the presign and multipart routes, so a count of one shows that
    // neither of them was called.
    EXPECT_EQ(requestsTo(QStringLiteral("/appserver/api/upload")).size(), 1);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), 1.0);

    server->failNextRequests(1, 503, QStringLiteral("/appserver/api/upload"));
    // Clears the records of the first upload but keeps the fault armed above, so the count below
    // covers the refused form and its repeat.
    server->clearRecords();
    const UploadResult retried = await(uploads->uploadFile(QStringLiteral("files"), path));
    EXPECT_TRUE(retried.success) << retried.error.toStdString();
    EXPECT_EQ(requestsTo(QStringLiteral("/appserver/api/upload")).size(),
              2);  // a fresh form each time
}

}  // namespace
}  // namespace zelvora
