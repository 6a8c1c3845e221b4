// The disk cache of network pictures and the one loader over it, against the
// devserver's object storage on loopback.

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>

#include "media_support.h"
#include "ui/network_image.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// Runs the picture cache and the image loader against a local server and counts the GETs, which is
// how a test tells a download from an answer off the disk or out of memory. A test puts an object
// on the server, asks for it by address, spins the event loop until the callback has run, then
// checks the bytes, the folder and the request count. The eviction and sweep tests build further
// caches in subfolders, with limits or leftovers of their own. The loader tests reuse the same
// fixture one layer up, where files become pixmaps.
class ImageCacheTest : public ::testing::Test, public MediaServerFixture {
protected:
    ui::ImageCache::Result download(const QString& url) {
        std::optional<ui::ImageCache::Result> result;
        cache->fetch(url, [&](const ui::ImageCache::Result& r) { result = r; });
        // Turns the callback into a blocking call. A timeout returns an error value, which a test
        // that wants a failure would accept, so this check is what still reports it.
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 20'000)) << url.toStdString();
        return result.value_or(tl::unexpected(QStringLiteral("timed out")));
    }
};

TEST_F(ImageCacheTest, OneDownloadPerAddressAndTheFileServesLaterLookups) {
    const QByteArray png = encodedImage(QSize(40, 30), "png");
    const QString url = server.putObject("pics/a.png", png, "image/png");
    EXPECT_FALSE(cache->lookup(url));

    // Three askers while the first download runs: one GET.
    int answers = 0;
    QString first;
    for (int i = 0; i < 3; ++i)
        cache->fetch(url, [&](const ui::ImageCache::Result& r) {
            // A failed ASSERT leaves only this lambda. The answer then goes uncounted and the wait
            // for three answers fails the test.
            ASSERT_TRUE(r.has_value()) << r.error().toStdString();
            first = *r;
            ++answers;
        });
    // Checked before the event loop runs again, so the download is still open and all three
    // callbacks hang on it.
    EXPECT_EQ(cache->downloadsInFlight(), 1);
    ASSERT_TRUE(waitUntil([&] { return answers == 3; }, 20'000));
    EXPECT_EQ(objectGets(server, "pics/a.png"), 1);
    EXPECT_TRUE(first.endsWith(QLatin1String(".png")));
    QFile file(first);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), png);
    // Only the owner reads the cached files.
    EXPECT_EQ(QFileInfo(first).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions());

    // A later fetch and a lookup come from disk.
    EXPECT_EQ(cache->lookup(url), first);
    // The helper's fetch must give the same path while the GET count stays at 1.
    EXPECT_EQ(download(url), first);
    EXPECT_EQ(objectGets(server, "pics/a.png"), 1);

    // The request carried no credentials.
    for (const RecordedRequest& r : server.requests()) {
        EXPECT_FALSE(r.headers.contains("authorization"));
        EXPECT_FALSE(r.headers.contains("cookie"));
    }

    // Removed, it downloads again; a second cache over the same folder finds the file.
    cache->remove(url);
    // Removal is complete on return: both the index entry and the file are gone without a wait.
    EXPECT_FALSE(cache->lookup(url));
    EXPECT_FALSE(QFileInfo::exists(first));
    ASSERT_TRUE(download(url).has_value());
    EXPECT_EQ(objectGets(server, "pics/a.png"), 2);
    // This cache has fetched nothing itself, so it can know the address only from what the first
    // one left on disk. The path is also the one from before the removal, so an address keeps its
    // file name across downloads.
    ui::ImageCache again(cache->directory());
    EXPECT_EQ(again.lookup(url), first);
}

TEST_F(ImageCacheTest, FailedAndIncompleteAnswersAreNotKept) {
    struct Case {
        const char* name;
        QString url;
    };
    // A body cut off before its declared length, from a server that closes early.
    RawServer cut(
        "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 5000\r\n"
        "Connection: close\r\n\r\n" +
        encodedImage(QSize(4, 4), "png"));
    // A success status with no bytes must count as a failure, or an empty file would be served
    // from then on.
    RawServer empty("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // This answer arrives complete and with a success status, so it has to be refused for what it
    // is, not for how it came.
    server.putObject("pics/clip.mp4", QByteArray(4096, 'v'), "video/mp4");
    // The object is never put on the server, so a second attempt after the drop would find no
    // picture either.
    server.dropNextRequests(1, QStringLiteral("/objects/pics/dropped.png"));
    // The cases fail at different stages: at the address, on the connection, by status and in the
    // body. Each one must still call back with an error, because an address that was silently
    // ignored would run into the helper's timeout.
    const Case cases[] = {
        {"404", server.origin() + QStringLiteral("/objects/pics/missing.png")},
        {"dropped", server.origin() + QStringLiteral("/objects/pics/dropped.png")},
        {"cut off", cut.url("/cut.png")},
        {"empty", empty.url("/empty.png")},
        {"a video", server.origin() + QStringLiteral("/objects/pics/clip.mp4")},
        {"not http", QStringLiteral("file:///etc/hostname")},
        {"no address", QString()},
    };
    for (const Case& c : cases) {
        const ui::ImageCache::Result r = download(c.url);
        EXPECT_FALSE(r.has_value()) << c.name;
        EXPECT_FALSE(cache->lookup(c.url)) << c.name;
    }
    // Nothing half-written stays behind.
    const QStringList left = QDir(cache->directory()).entryList(QDir::Files);
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
    // The byte count is kept apart from the folder listing, so a failed download must leave both
    // at zero.
    EXPECT_EQ(cache->totalBytes(), 0);
}

TEST_F(ImageCacheTest, AnAnswerWithoutLengthIsKeptWhole) {
    const QByteArray gif = DevServer::mediaFixture("wave.gif");
    // Without the fixture the object would be empty, and the test would fail as a refused answer
    // instead of naming the cause.
    ASSERT_FALSE(gif.isEmpty());
    const QString url = server.putObject("unsized/wave.gif", gif, "image/gif");
    const ui::ImageCache::Result r = download(url);
    ASSERT_TRUE(r.has_value()) << r.error().toStdString();
    QFile file(*r);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // With no declared length to hold the body against, only a comparison with the source bytes
    // shows that nothing was cut off.
    EXPECT_EQ(file.readAll(), gif);
}

TEST_F(ImageCacheTest, StoredBytesReplaceTheFileAndTheLeastRecentlyUsedGoFirst) {
    // The limit has room for two files of 4000 bytes but not for three: 8000 fits, 12 000 does
    // not, and dropping one file is enough to get back under it.
    ui::ImageCache small(dir.path() + QStringLiteral("/small"), 10'000);
    const QString a = QStringLiteral("https://cdn.invalid/a"),
                  b = QStringLiteral("https://cdn.invalid/b"),
                  c = QStringLiteral("https://cdn.invalid/c");
    const std::optional<QString> pathA = small.store(a, QByteArray(4000, 'a'), "png");
    ASSERT_TRUE(pathA);
    EXPECT_TRUE(pathA->endsWith(QLatin1String(".png")));
    // Stored again with another extension: one file for the address.
    const std::optional<QString> gifA = small.store(a, QByteArray(4000, 'g'), "gif");
    ASSERT_TRUE(gifA);
    EXPECT_TRUE(gifA->endsWith(QLatin1String(".gif")));
    // The extension is part of the file name, so the new file does not overwrite the old one; the
    // old one has to be deleted as well.
    EXPECT_FALSE(QFileInfo::exists(*pathA));
    // 4000 and not 8000: the replaced file's size is taken off the total.
    EXPECT_EQ(small.totalBytes(), 4000);

    ASSERT_TRUE(small.store(b, QByteArray(4000, 'b'), "jpg"));
    // A lookup counts as a use. Without this line a, stored before b, would be the oldest and
    // would be evicted in its place.
    EXPECT_TRUE(small.lookup(a));  // a is now the most recently used
    ASSERT_TRUE(small.store(c, QByteArray(4000, 'c'), "jpg"));
    // Over 10 000 bytes: b, the least recently used, went.
    EXPECT_TRUE(small.lookup(a));
    EXPECT_FALSE(small.lookup(b));
    EXPECT_TRUE(small.lookup(c));
    EXPECT_LE(small.totalBytes(), 10'000);
}

TEST_F(ImageCacheTest, AFileIsCopiedInWholeOffTheUiThreadAndEvictedFilesLeaveTheDisk) {
    // Two copies of the picture below fit and three do not: 3 × 1 048 699 is 3 146 097 bytes, 369
    // more than the limit of 3 145 728.
    ui::ImageCache small(dir.path() + QStringLiteral("/copies"), 3 * 1024 * 1024);
    QByteArray picture(1024 * 1024 + 123, Qt::Uninitialized);  // more than one copy buffer
    // The first term repeats every 256 bytes, and the second shifts each 4096-byte block by one.
    // Neighbouring blocks therefore differ, and a block lost, doubled or swapped during the copy
    // changes the result.
    for (qsizetype i = 0; i < picture.size(); ++i) picture[i] = char(i * 7 + i / 4096);
    const QString source = dir.filePath(QStringLiteral("sent.jpg"));
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(picture);
    }
    const auto storeFile = [&](const QString& url, const QString& from) {
        // The outer optional says whether the coroutine has finished, the inner one whether a file
        // was kept.
        std::optional<std::optional<QString>> out;
        // The values are passed as parameters, not captured, because the coroutine frame copies
        // its parameters while captures would die with this temporary lambda at the first
        // suspension. The cache and the result go in by reference and must outlive the coroutine,
        // which the wait below provides for.
        [](ui::ImageCache& c, QString url, QString from,
           std::optional<std::optional<QString>>& out) -> QCoro::Task<void> {
            out = co_await c.storeFile(url, from, QStringLiteral("jpg"));
        }(small, url, from, out);
        EXPECT_TRUE(waitUntil([&] { return out.has_value(); }, 20'000)) << url.toStdString();
        return out.value_or(std::nullopt);
    };
    const QString a = QStringLiteral("https://cdn.invalid/a.jpg");
    // A small file under the same address goes in first, so that the copy has something to
    // replace, with another extension and another size.
    ASSERT_TRUE(small.store(a, QByteArray(10, 'x'), "png"));
    const std::optional<QString> kept = storeFile(a, source);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->endsWith(QLatin1String(".jpg")));
    QFile copy(*kept);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The comparison sits inside EXPECT_TRUE so that a failure does not print more than a megabyte
    // of bytes.
    EXPECT_TRUE(copy.readAll() == picture);
    EXPECT_EQ(small.lookup(a), kept);
    EXPECT_EQ(small.totalBytes(), picture.size());  // the older file was replaced

    // A source that is gone keeps nothing and leaves no partial file behind.
    EXPECT_FALSE(storeFile(QStringLiteral("https://cdn.invalid/gone.jpg"),
                           dir.filePath(QStringLiteral("missing.jpg"))));
    EXPECT_FALSE(small.lookup(QStringLiteral("https://cdn.invalid/gone.jpg")));

    // Over capacity: the least recently used go, from the index at once and
    // from the disk soon after.
    ASSERT_TRUE(storeFile(QStringLiteral("https://cdn.invalid/b.jpg"), source));
    // The third copy goes over the limit. The picture at a was last used before b and c were
    // stored, so it is the one to go.
    ASSERT_TRUE(storeFile(QStringLiteral("https://cdn.invalid/c.jpg"), source));
    EXPECT_FALSE(small.lookup(a));
    EXPECT_LE(small.totalBytes(), 3 * 1024 * 1024);
    // The index has already forgotten the file here, but the deletion may still be running, so the
    // folder is polled instead of checked once.
    EXPECT_TRUE(waitUntil(
        [&] {
            return QDir(small.directory()).entryList(QDir::Files).size() ==
                   2;  // b and c only: no evicted or partial file
        },
        20'000))
        << QDir(small.directory()).entryList(QDir::Files).join(' ').toStdString();
}

TEST_F(ImageCacheTest, OnlyStalePartialDownloadsAreSweptAtStart) {
    // Another client on the same folder may be writing a partial file right now.
    const QString folder = dir.path() + QStringLiteral("/shared");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString stale = folder + QStringLiteral("/0123456789abcdef0123456789abcdef.part-aaaa");
    const QString fresh = folder + QStringLiteral("/fedcba9876543210fedcba9876543210.part-bbbb");
    for (const QString& path : {stale, fresh}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partial");
    }
    {
        QFile old(stale);
        // ReadWrite keeps the contents, where WriteOnly would truncate them. The time is set in a
        // second opening because a buffered write flushed on closing would move it back to now.
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-2 * 3600),
                                    QFileDevice::FileModificationTime));
    }
    // The sweep happens inside the constructor, since the checks follow with no wait. A file two
    // hours old goes and one just written stays, so age decides and not the name.
    ui::ImageCache second(folder);
    EXPECT_EQ(second.totalBytes(), 0);  // partial files are never entries
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(fresh));
}

class LoaderTest : public ImageCacheTest {};

TEST_F(LoaderTest, PicturesComeThroughTheCacheDecodedOffTheUiThread) {
    ui::NetworkImageLoader& loader = ui::NetworkImageLoader::instance();
    // The loader is a single shared instance, so its counter is compared with the value from
    // before and not with zero.
    const int uiDecodesBefore = ui::NetworkImageLoader::decodesOnUiThread();
    const QString url = server.putObject(
        "pics/big.jpg", encodedImage(QSize(1600, 1200), "jpg", Qt::blue), "image/jpeg");
    QObject receiver;
    QPixmap tile, fitted;
    int calls = 0;
    loader.load(url, QSize(100, 100), 1.0, &receiver, [&](const QPixmap& pm) {
        tile = pm;
        ++calls;
    });
    loader.load(
        url, QSize(400, 400), 1.0, &receiver,
        [&](const QPixmap& pm) {
            fitted = pm;
            ++calls;
        },
        ui::NetworkImageLoader::Fit::contain);
    ASSERT_TRUE(waitUntil([&] { return calls == 2; }, 20'000));
    EXPECT_EQ(objectGets(server, "pics/big.jpg"), 1);
    // Covering scales by the larger ratio: 1600 × 1200 becomes about 133 × 100, and the width is
    // cropped to 100. Containing uses the smaller one, 400 / 1600, which gives 400 × 300.
    EXPECT_EQ(tile.size(), QSize(100, 100));    // covered and cropped
    EXPECT_EQ(fitted.size(), QSize(400, 300));  // its own shape inside the box
    EXPECT_EQ(loader.naturalSize(url), QSize(1600, 1200));
    EXPECT_EQ(ui::NetworkImageLoader::decodesOnUiThread(), uiDecodesBefore);
    EXPECT_GT(loader.memoryBytes(), 0);

    // Memory serves the same size at once; the disk a new size without a GET.
    EXPECT_FALSE(loader.cached(url, QSize(100, 100)).isNull());
    bool done = false;
    loader.load(url, QSize(50, 50), 1.0, &receiver, [&](const QPixmap& pm) {
        // Decoded pictures are held by size, so 50 × 50 is not in memory yet and has to be decoded
        // again from the cached file.
        EXPECT_EQ(pm.size(), QSize(50, 50));
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }, 20'000));
    EXPECT_EQ(objectGets(server, "pics/big.jpg"), 1);

    // Evicted, the next load downloads again.
    loader.evict(url);
    EXPECT_TRUE(loader.cached(url, QSize(100, 100)).isNull());
    // The flag is still set from the load before; left so, the wait would return at once and the
    // GET might not be counted yet.
    done = false;
    loader.load(url, QSize(100, 100), 1.0, &receiver, [&](const QPixmap&) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }, 20'000));
    // A second GET shows that evicting also dropped the file on disk and not just the decoded
    // pictures.
    EXPECT_EQ(objectGets(server, "pics/big.jpg"), 2);
}

TEST_F(LoaderTest, AViewOfOnePictureFollowsItsLoadAndLocalFilesOnlyWhenAllowed) {
    const QString url =
        server.putObject("pics/p.png", encodedImage(QSize(20, 10), "png"), "image/png");
    ui::NetworkImage image;
    QSignalSpy changed(&image, &ui::NetworkImage::changed);
    image.setSource(url, QSize(20, 10), 1.0);
    // The load cannot finish inside setSource, so the loading state is visible until the event
    // loop runs.
    EXPECT_TRUE(image.isLoading());
    ASSERT_TRUE(waitUntil([&] { return !image.isLoading(); }, 20'000));
    EXPECT_EQ(image.state(), ui::NetworkImage::State::ready);
    EXPECT_EQ(image.naturalSize(), QSize(20, 10));
    EXPECT_GE(changed.count(), 1);

    const QString local = dir.path() + QStringLiteral("/local.png");
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(encodedImage(QSize(8, 8), "png"));
    // Closing flushes the buffered bytes, so the view below reads a complete file.
    file.close();
    ui::NetworkImage refused;
    refused.setSource(local, QSize(8, 8), 1.0);
    // The refusal is immediate: the view has failed by the time setSource returns, with nothing to
    // wait for.
    EXPECT_TRUE(refused.failed());
    ui::NetworkImage allowed;
    allowed.setSource(local, QSize(8, 8), 1.0, ui::NetworkImage::Fit::cover, true);
    ASSERT_TRUE(waitUntil([&] { return !allowed.isLoading(); }, 20'000));
    EXPECT_EQ(allowed.state(), ui::NetworkImage::State::ready);

    // An animated GIF plays when asked to.
    const QString gif =
        server.putObject("pics/w.gif", DevServer::mediaFixture("wave.gif"), "image/gif");
    ui::NetworkImage movie;
    movie.setAnimated(true);
    movie.setSource(gif, QSize(80, 80), 1.0, ui::NetworkImage::Fit::contain);
    ASSERT_TRUE(waitUntil([&] { return !movie.isLoading(); }, 20'000));
    EXPECT_TRUE(movie.isAnimating());
    // A playing picture still offers its current frame as a pixmap, so code that paints a still
    // image works for it too.
    EXPECT_FALSE(movie.pixmap().isNull());
}

}  // namespace
