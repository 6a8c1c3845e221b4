// Favourite stickers against the devserver and a real store file: the sync
// in pages, adding from an address, preparing and uploading a picked
// picture, removing.

#include "render/sticker_service.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>

#include "media_support.h"
#include "net/api_client.h"
#include "net/upload_service.h"
#include "sticker_fixture.h"
#include "store/auxiliary_dao.h"
#include "store/database_service.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

using StickerServiceTest = StickerFixture;

// Only the path decides the extension. The query and the fragment are ignored, so "a.JPEG?x=1"
// gives ".jpg" and "x?name=a.gif" gives ".png". Letter case does not matter and jpeg is folded
// into ".jpg".
TEST(StickerExtension, ByThePathOfTheAddress) {
    struct Case {
        const char* url;
        const char* ext;
    };
    // The last path segment counts: "a.gif/more" ends in "more", which has no extension, and so
    // falls back to ".png". An address that does not parse takes the same fallback instead of an
    // empty string.
    for (const Case& c : {Case{"http://h/s/a.JPEG?x=1", ".jpg"}, Case{"http://h/s/a.jpg#f", ".jpg"},
                          Case{"https://h/a.GIF", ".gif"}, Case{"https://h/a.webp", ".webp"},
                          Case{"https://h/a.png", ".png"}, Case{"https://h/a", ".png"},
                          Case{"https://h/a.gif/more", ".png"}, Case{"::not a url", ".png"},
                          Case{"https://h/x?name=a.gif", ".png"}})
        EXPECT_EQ(render::StickerService::stickerExtensionForUrl(c.url), c.ext) << c.url;
}

TEST(StickerPreparation, StillPicturesBecomeCentredSquaresAnimationsStayAsTheyAre) {
    QTemporaryDir dir;
    // Returns the path after the local QFile has been destroyed, which closes and flushes it, so
    // the service reads the complete bytes.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        const QString path = dir.path() + QLatin1Char('/') + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    };
    // The results go into a folder of their own, so a picture copied unchanged cannot be mistaken
    // for its source file.
    const QString out = dir.path() + QStringLiteral("/out");
    QDir().mkpath(out);

    // 1000 × 600: red bands on the left and right 200 pixels, blue between.
    QImage wide(1000, 600, QImage::Format_RGB32);
    // The centred square of a 1000 × 600 picture is 600 wide and starts at (1000 - 600) / 2 = 200,
    // so it covers x 200 to 799, exactly the blue part. A crop that is off centre, or a squeeze of
    // the whole width, would bring red into a corner.
    wide.fill(Qt::red);
    for (int y = 0; y < 600; ++y)
        for (int x = 200; x < 800; ++x) wide.setPixel(x, y, qRgb(0, 0, 255));
    QByteArray jpeg;
    {
        // The buffer lives in its own block so that it is finished with the array before the bytes
        // are used.
        QBuffer b(&jpeg);
        b.open(QIODevice::WriteOnly);
        wide.save(&b, "JPG", 95);
    }
    const std::optional<QString> square =
        render::StickerService::preprocessStickerImage(write("wide.jpg", jpeg), out);
    ASSERT_TRUE(square);
    QImageReader reader(*square);
    EXPECT_EQ(reader.format(), "png");
    const QImage made = reader.read();
    // The 600 pixel square is scaled down by two to the sticker's side of 300.
    EXPECT_EQ(made.size(), QSize(300, 300));
    // Only the blue middle was kept (left edge 200): its corners are blue.
    for (const QPoint at : {QPoint(2, 2), QPoint(297, 297)}) {
        // At half scale x = 2 lies near source column 204 and x = 297 near 794, both just inside
        // the blue. The limits are loose because JPEG smears colour across the sharp edge with the
        // red band.
        const QColor c = made.pixelColor(at);
        EXPECT_GT(c.blue(), 200) << at.x();
        EXPECT_LT(c.red(), 60) << at.x();
    }
    QFile madeFile(*square);
    ASSERT_TRUE(madeFile.open(QIODevice::ReadOnly));
    const QByteArray pngBytes = madeFile.readAll();
    // The name is the MD5 of the PNG that was written, not of the JPEG that came in, so the output
    // must be read back to work it out.
    EXPECT_EQ(
        QFileInfo(*square).fileName(),
        "sticker_" + QCryptographicHash::hash(pngBytes, QCryptographicHash::Md5).toHex() + ".png");

    // An animated GIF: byte for byte, under the MD5 of its bytes.
    const QByteArray gif = DevServer::mediaFixture("wave.gif");
    const std::optional<QString> kept =
        render::StickerService::preprocessStickerImage(write("wave.gif", gif), out);
    ASSERT_TRUE(kept);
    QFile keptFile(*kept);
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), gif);
    EXPECT_EQ(QFileInfo(*kept).fileName(),
              "sticker_" + QCryptographicHash::hash(gif, QCryptographicHash::Md5).toHex() + ".gif");

    // A 300 × 300 picture is still re-encoded; "GI" alone is no GIF and no picture.
    const std::optional<QString> same = render::StickerService::preprocessStickerImage(
        write("same.jpg", encodedImage(QSize(300, 300), "jpg")), out);
    // The source already has the target size, so the ".png" ending shows that the right dimensions
    // alone do not let a still picture through unchanged.
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->endsWith(".png"));
    EXPECT_FALSE(render::StickerService::preprocessStickerImage(write("gi.gif", "GI"), out));
    // Over 20 MiB: not read at all.
    EXPECT_FALSE(render::StickerService::preprocessStickerImage(
        write("huge.png", QByteArray(render::StickerService::kMaxSourceBytes + 1, 'x')), out));
}

// The 120 server entries need three list requests, and the local row "gone" makes 121 rows in the
// end. The sync adds and updates but takes the absence of a row on the server as no reason to
// delete it.
TEST_F(StickerServiceTest, TheSyncPagesThroughTheServersSetAndDeletesNothing) {
    for (int i = 0; i < 120; ++i)
        addOnServer(server.origin() + QStringLiteral("/objects/s/%1.png").arg(i));
    // One picture is cached already; a row the server no longer has stays.
    const QString cachedUrl = server.origin() + "/objects/s/7.png";
    // The cache is filled before the sync, because the sync sets local_path from what the cache
    // holds at that time. The other addresses keep a null local_path.
    cache->store(cachedUrl, encodedImage(QSize(4, 4), "png"), "png");
    await(db->auxiliary().saveSticker({{"id", "gone"},
                                       {"original_url", "http://127.0.0.1:9/gone.png"},
                                       {"is_favorite", 1},
                                       {"sort_order", 0},
                                       {"created_at", 1}}));
    // Forgets the requests made while setting up, so that listRequests() counts the sync alone.
    server.clearRecords();
    await(service->syncStickersFromBackend());
    EXPECT_EQ(listRequests(), 3);
    const QList<QVariantMap> stored = rows();
    ASSERT_EQ(stored.size(), 121);
    for (const QVariantMap& row : stored) {
        const QString url = row.value("original_url").toString();
        // The "?" can match no stored path, so a failed lookup makes the check fail instead of
        // comparing two empty values.
        if (url == cachedUrl)
            EXPECT_EQ(row.value("local_path").toString(), cache->lookup(cachedUrl).value_or("?"));
        else
            EXPECT_TRUE(row.value("local_path").isNull()) << url.toStdString();
    }
    EXPECT_EQ(stored.last().value("id").toString(), "gone");

    // A list answer without items, or without hasMore, ends the sync.
    struct Case {
        const char* body;
        int requests;
    };
    // It is hasMore that asks for another page: with hasMore true and no items a second request
    // follows, while an empty list without hasMore stops after one. An answer with success false
    // stops at once too, although its HTTP status is 200.
    for (const Case& c : {Case{R"({"success":true,"data":{"hasMore":true}})", 2},
                          Case{R"({"success":true,"data":{"items":[]}})", 1},
                          Case{R"({"success":false,"message":"x"})", 1}}) {
        server.clearRecords();
        server.failNextRequests(1, 200, "/appserver/api/v1/stickers", c.body);
        // The second request needs a prepared answer of its own, here one without hasMore.
        // Otherwise it would reach the server's real list and the count would no longer show where
        // the sync stopped.
        if (c.requests == 2)
            server.failNextRequests(1, 200, "/appserver/api/v1/stickers",
                                    R"({"success":true,"data":{}})");
        await(service->syncStickersFromBackend());
        EXPECT_EQ(listRequests(), c.requests) << c.body;
    }
}

// Rows are written one after the other. Sticker "b" has its sortOrder as the string "1" instead of
// a number, so "a" is already stored, "c" is never reached, and the next page is not asked for
// despite hasMore being true.
TEST_F(StickerServiceTest, AMistypedStickerStopsTheSyncAndKeepsWhatWasWritten) {
    const QByteArray body =
        R"({"success":true,"data":{"hasMore":true,"items":[)"
        R"({"id":"a","originalUrl":"http://127.0.0.1:9/a.png","sortOrder":2,"createdAt":5},)"
        R"({"id":"b","originalUrl":"http://127.0.0.1:9/b.png","sortOrder":"1","createdAt":5},)"
        R"({"id":"c","originalUrl":"http://127.0.0.1:9/c.png","sortOrder":0,"createdAt":5}]}})";
    server.failNextRequests(1, 200, "/appserver/api/v1/stickers", body);
    await(service->syncStickersFromBackend());
    EXPECT_EQ(listRequests(), 1);
    const QList<QVariantMap> stored = rows();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().value("id").toString(), "a");
}

TEST_F(StickerServiceTest, AddingFromAnAddressCachesThePictureUnderItsOwnExtension) {
    const QString gif =
        server.putObject("s/wave.gif", DevServer::mediaFixture("wave.gif"), "image/gif");
    const QString jpeg =
        server.putObject("s/pic.JPEG", encodedImage(QSize(20, 20), "jpg"), "image/jpeg") + "?x=1";
    struct Case {
        QString url;
        const char* ext;
    };
    for (const Case& c : {Case{gif, ".gif"}, Case{jpeg, ".jpg"}}) {
        // The extension of the cached file follows the address as in stickerExtensionForUrl:
        // "pic.JPEG?x=1" is stored as ".jpg". On success the row is set and the error is empty.
        const render::StickerService::Added added = await(service->addStickerFromUrl(c.url));
        ASSERT_TRUE(added.row) << added.error.value_or("").toStdString();
        EXPECT_FALSE(added.error);
        const QString local = added.row->value("local_path").toString();
        EXPECT_TRUE(local.endsWith(c.ext)) << local.toStdString();
        EXPECT_TRUE(QFileInfo::exists(local)) << local.toStdString();
        EXPECT_EQ(added.row->value("is_favorite").toInt(), 1);
    }
    EXPECT_EQ(rows().size(), 2);

    // The server refuses; the server accepts but the picture is gone.
    const render::StickerService::Added refused =
        await(service->addStickerFromUrl("file:///etc/passwd"));
    EXPECT_FALSE(refused.row);
    EXPECT_EQ(refused.error, QStringLiteral("表情地址无效"));
    // Nothing was put at this address, so the download fails after the server has agreed. No local
    // row may remain then, and the error differs from that of a refused address.
    const render::StickerService::Added missing =
        await(service->addStickerFromUrl(server.origin() + "/objects/s/none.png"));
    EXPECT_FALSE(missing.row);
    EXPECT_EQ(missing.error, QStringLiteral("收藏失败"));
    EXPECT_EQ(rows().size(), 2);
}

// Follows a picked file through both steps: prepareStickerImage() writes the "sticker_" file, and
// uploadStickerFile() sends that file by PUT and then adds the resulting address as a favourite.
TEST_F(StickerServiceTest, APreparedStickerIsUploadedThroughThePresignedPutAndAdded) {
    const std::optional<QString> prepared = await(
        service->prepareStickerImage(writeFile("pick.jpg", encodedImage(QSize(640, 480), "jpg"))));
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(QFileInfo(*prepared).fileName().startsWith("sticker_"));
    const render::StickerService::Added added = await(service->uploadStickerFile(*prepared));
    ASSERT_TRUE(added.row) << added.error.value_or("").toStdString();
    const QString url = added.row->value("original_url").toString();
    EXPECT_TRUE(url.contains("/objects/stickers/")) << url.toStdString();
    bool put = false;
    for (const RecordedRequest& r : server.requests())
        put = put || (r.method == QLatin1String("PUT") && r.path.startsWith("/objects/stickers/"));
    EXPECT_TRUE(put);
    // The uploaded bytes are the cached picture of the address: no download.
    EXPECT_EQ(added.row->value("local_path").toString(), cache->lookup(url).value_or("?"));
    // section() cuts the address at "/objects/" and keeps the object's key, which is what
    // objectGets() counts by.
    EXPECT_EQ(objectGets(server, url.section("/objects/", 1)), 0);
    EXPECT_EQ(rows().size(), 1);
}

TEST_F(StickerServiceTest, RemovingNeedsTheServersYesAndSendsTheIdAsOneSegment) {
    const render::StickerService::Added added = await(service->addStickerFromUrl(
        server.putObject("s/a.png", encodedImage(QSize(8, 8), "png"), "image/png")));
    ASSERT_TRUE(added.row);
    const QString id = added.row->value("id").toString();

    // The trailing slash aims the prepared answer at the address of a single sticker rather than
    // at the list.
    server.failNextRequests(1, 200, "/appserver/api/v1/stickers/",
                            R"({"success":false,"message":"暂时不能删除"})");
    const render::StickerService::Removed refused = await(service->removeSticker(id));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, QStringLiteral("暂时不能删除"));
    // The local row goes only after the server has agreed; its refusal is passed on word for word
    // and leaves the row in place, so the same id can be removed on the next try.
    EXPECT_EQ(rows().size(), 1);

    const render::StickerService::Removed removed = await(service->removeSticker(id));
    EXPECT_TRUE(removed.ok);
    EXPECT_TRUE(rows().isEmpty());

    server.clearRecords();
    const render::StickerService::Removed odd = await(service->removeSticker("x?y/z"));
    EXPECT_FALSE(odd.ok);
    ASSERT_FALSE(server.requests().isEmpty());
    // The id has to be percent-encoded as a whole. With a bare "?" the server would see the path
    // ending in "x" and "y/z" as the query, and so address another sticker.
    EXPECT_EQ(server.requests().last().path, "/appserver/api/v1/stickers/x?y/z");
    EXPECT_TRUE(server.requests().last().query.isEmpty());
}

}  // namespace
