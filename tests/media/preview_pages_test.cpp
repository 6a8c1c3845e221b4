// The one-video preview, the picture list viewer and the avatar viewer,
// against the devserver, with an album in the test's own folder.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QTest>

#include "media_support.h"
#include "platform/send_temp_files.h"
#include "render/avatar_viewer_page.h"
#include "render/image_list_viewer_page.h"
#include "render/media_preview_page.h"
#include "render/viewer_pager.h"
#include "render/viewer_pages.h"
#include "render/viewer_video.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/toast.h"
#include "ui/toast_view.h"

using namespace zelvora;
using namespace zelvora::test;

namespace zelvora::test {

// Fixture for the three viewers. The MediaServerFixture base has the server running and the loader
// on the test's cache before SetUp runs, and undoes this after TearDown, so the window lives
// entirely within that time. Tests push pages on nav, act on them with mouse, keys or signals,
// then judge by nav->top(), the toast, the album folder or the requests the server recorded.
class PreviewPagesTest : public ::testing::Test, public MediaServerFixture {
protected:
    void SetUp() override {
        shown = std::make_unique<ShownNavigator>(QSize(900, 700));
        nav = shown->nav;
        root = shown->root;
        // Stored anew for each test, as each has its own server. The value that comes back is the
        // address a page can open as it stands.
        clip = server.putObject("v/clip.mp4", DevServer::mediaFixture("clip.mp4"), "video/mp4");
    }
    void TearDown() override {
        dismissToast();
        // Takes down the window with its navigator and turns animations on again, while the server
        // and the cache of the base still exist. nav and root dangle from here on.
        shown.reset();
    }
    // Hands back the page under its own type, so a test can push and keep it in one expression.
    // With no transition, nav->top() can be checked right after a push or a close.
    template <typename Page>
    Page* push(Page* page) {
        nav->push(Route{page, RouteTransition::none});
        return page;
    }
    static QString toastText() { return shownToastText(); }
    // Waits for the whole text to match, for up to 20 seconds, since saving and scanning report
    // some time after the click. A different toast counts as no answer, and the result is false
    // once the time is up.
    bool toastSays(const QString& text) {
        return waitUntil([&] { return toastText() == text; }, 20'000);
    }
    // Clicks the row of the open sheet that reads `label`.
    bool chooseInSheet(const QString& label) {
        // A sheet may open a little after the click or signal that asks for it. If none comes, the
        // false result stops the calling test at its ASSERT before top() is used as null.
        if (!waitUntil([] { return ui::ModalLayer::top() != nullptr; })) return false;
        for (QAbstractButton* b : ui::ModalLayer::top()->findChildren<QAbstractButton*>()) {
            // The label must match exactly and the first match is clicked. Layers beneath the top
            // one are not searched.
            if (b->text() != label) continue;
            QTest::mouseClick(b, Qt::LeftButton);
            return true;
        }
        return false;
    }
    // Names of the files waiting in the send folder. Tests compare a listing from before with one
    // from after, so files already there do no harm.
    QStringList outgoing() const {
        return QDir(send_temp::folder()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<ShownNavigator> shown;
    Navigator* nav = nullptr;
    QWidget* root = nullptr;
    QString clip;
};

}  // namespace zelvora::test

namespace {

TEST_F(PreviewPagesTest, APreviewClosesOnATapWhileLoadingAndPausesOnceReady) {
    // Still loading: a tap closes.
    server.stallNextRequests(1, QStringLiteral("/objects/v/slow.mp4"));
    auto* loading = push(new render::MediaPreviewPage(server.origin() + "/objects/v/slow.mp4"));
    QTest::mouseClick(loading, Qt::LeftButton, {}, QPoint(450, 350));
    // Checked without waiting, so the page has to close while the click itself is handled.
    EXPECT_EQ(nav->top(), root);

    auto* page = push(new render::MediaPreviewPage(clip));
    // Both conditions matter: a tap before the video is ready would close the page, as the first
    // half shows, and one before it plays could not be seen to pause it. Playback starts without a
    // tap.
    ASSERT_TRUE(waitUntil([&] { return page->ready() && page->isPlaying(); }, 30'000));
    ASSERT_NE(page->progressBar(), nullptr);
    EXPECT_EQ(page->progressBar()->style(), render::VideoProgressBar::Style::preview);
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(450, 350));
    ASSERT_TRUE(waitUntil([&] { return !page->isPlaying(); }));
    EXPECT_TRUE(page->showsPlaySymbol());
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(450, 350));
    ASSERT_TRUE(waitUntil([&] { return page->isPlaying(); }));
    // Two taps later the page is still on top, so on a ready video a tap toggles playback and
    // closing is left to Escape.
    EXPECT_EQ(nav->top(), page);
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_EQ(nav->top(), root);
}

TEST_F(PreviewPagesTest, APreviewThatFailsTriesAgainWithANewPlayer) {
    auto* page = push(new render::MediaPreviewPage(server.origin() + "/objects/v/none.mp4"));
    // Nothing is stored under this key, so the first player cannot get a video.
    ASSERT_TRUE(waitUntil([&] { return page->failed(); }, 30'000));
    EXPECT_EQ(page->playersMade(), 1);
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(450, 350));
    // The counter goes from 1 to 2 and the failure is cleared within the click, before the new
    // player has had time to load anything.
    EXPECT_EQ(page->playersMade(), 2);
    EXPECT_FALSE(page->failed());
    // Failing a second time shows that the new player made its own attempt, and that failed() was
    // not merely reset.
    ASSERT_TRUE(waitUntil([&] { return page->failed(); }, 30'000));
    EXPECT_EQ(nav->top(), page);  // the failure view retries, it never closes
}

TEST_F(PreviewPagesTest, APreviewSavesItsOwnLocalVideoOnceWithoutDownloading) {
    // Makes itself the current album when constructed and withdraws when the test body ends, which
    // is before TearDown destroys the window.
    TestAlbum album(dir.path());
    const QString local = dir.path() + QStringLiteral("/mine.mp4");
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(DevServer::mediaFixture("clip.mp4"));
    // Closing flushes the bytes, so the page finds the whole video on disk when it saves.
    file.close();
    // The second argument is what allows a local path: the same path without it is turned down
    // further below.
    auto* page = push(new render::MediaPreviewPage(local, true));
    // Counted after the push, so the comparison after the save covers the save alone: an equal
    // count means that the video came from the disk.
    const qsizetype requests = server.requests().size();
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(page->isSaving());
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);  // ignored while saving
    ASSERT_TRUE(toastNamesSavedFile());
    EXPECT_FALSE(page->isSaving());
    // One file after two clicks: the second click neither ran at once nor was kept for later.
    EXPECT_EQ(album.videos().size(), 1);
    EXPECT_EQ(server.requests().size(), requests);

    // A peer's local path is never read; an HTTP error is no video.
    dismissToast();
    // Same file, same album, with only the second argument left out, so the refusal can come from
    // nothing else.
    auto* peers = push(new render::MediaPreviewPage(local));
    QTest::mouseClick(peers->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(toastSays(QStringLiteral("保存失败: 不支持的地址")));
    dismissToast();
    auto* missing = push(new render::MediaPreviewPage(server.origin() + "/objects/v/none.mp4"));
    QTest::mouseClick(missing->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(toastSays(QStringLiteral("保存失败: HTTP 404")));
    // Still the one video of the first save: neither the refused path nor the 404 left a file in
    // the album.
    EXPECT_EQ(album.videos().size(), 1);
}

TEST_F(PreviewPagesTest, TheListViewerCountsFromTwoAndActsOnThePressedPicture) {
    TestAlbum album(dir.path());
    // Each picture has a single colour, so one pixel of a saved file tells which of the two it
    // was. PNG keeps the colour exact.
    const QString red =
        server.putObject("p/red.png", encodedImage(QSize(30, 20), "png", Qt::red), "image/png");
    const QString blue =
        server.putObject("p/blue.png", encodedImage(QSize(30, 20), "png", Qt::blue), "image/png");
    auto* one = push(new render::ImageListViewerPage({red}, 0));
    EXPECT_EQ(one->counterLabel(), nullptr);
    nav->pop();

    auto* page = push(new render::ImageListViewerPage({red, blue}, 1));
    ASSERT_NE(page->counterLabel(), nullptr);
    // Indexes start at 0 and the counter at 1, so index 1 of two pictures reads "2 / 2".
    EXPECT_EQ(page->counterLabel()->text(), "2 / 2");
    ASSERT_NE(page->imagePage(1), nullptr);
    // The menu below acts on this picture, so it has to be loaded first.
    ASSERT_TRUE(waitUntil([&] { return !page->imagePage(1)->picture().isNull(); }, 20'000));

    // The sheet of the pressed (blue) picture, used after moving back to the red one.
    Q_EMIT page->imagePage(1)->menuRequested();
    page->showIndex(0);
    EXPECT_EQ(page->counterLabel()->text(), "1 / 2");
    ASSERT_TRUE(chooseInSheet(QStringLiteral("保存图片")));
    ASSERT_TRUE(toastNamesSavedFile());
    ASSERT_EQ(album.pictures().size(), 1);
    EXPECT_TRUE(album.pictures().first().startsWith("image_"));
    const QImage saved(album.picturesDir() + QLatin1Char('/') + album.pictures().first());
    // Index 0, the red picture, is current by now, so blue here means that the sheet kept the
    // picture it was opened for.
    EXPECT_EQ(saved.pixelColor(5, 5), QColor(Qt::blue));

    // The bottom bar saves the current (red) one; a refusing album says so.
    dismissToast();
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(toastNamesSavedFile());
    EXPECT_EQ(album.pictures().size(), 2);
    // Without this the toast of the save before would still be there to be read in place of the
    // new one.
    dismissToast();
    // Refusing makes the access checks answer false as well as the saves, and the toast then
    // speaks of permission. With fail set alone, access is granted and the toast carries the
    // album's own error, as in the avatar test.
    album.refuse = true;
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(toastSays(QStringLiteral("保存失败，请检查相册权限")));

    // Nothing to recognise: the notice goes and says so.
    dismissToast();
    QTest::mouseClick(page->scanButton(), Qt::LeftButton);
    EXPECT_TRUE(toastSays(QStringLiteral("未发现二维码或无法识别")));

    // A tap on the picture closes the viewer.
    QTest::mouseClick(page->imagePage(0), Qt::LeftButton, {}, QPoint(400, 300));
    EXPECT_EQ(nav->top(), root);
}

TEST_F(PreviewPagesTest, TheListViewersPictureFitsBetweenItsBarsWithTheChatViewersCounter) {
    // In a 900 by 700 window, this picture fitted to the height alone would be 350 by 700 and
    // reach under both bars.
    const QString tall = server.putObject(
        "p/tall.png", encodedImage(QSize(400, 800), "png", Qt::white), "image/png");
    auto* page = push(new render::ImageListViewerPage({tall, tall}, 0));
    ASSERT_NE(page->imagePage(0), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !page->imagePage(0)->picture().isNull(); }, 20'000));
    // Lets pending layout events run before any position is read.
    pump(50);
    render::ViewerImagePage* picture = page->imagePage(0);
    const QRectF fit = picture->fittedRect();
    // Climbs from the button to the ancestor that is a direct child of the page, since that
    // widget's y() is in the page's coordinates and can be compared with the mapped picture.
    const QWidget* bottomBar = page->saveButton()->parentWidget();
    while (bottomBar->parentWidget() != page) bottomBar = bottomBar->parentWidget();
    // The corner is moved from the picture's coordinates to the page's. One pixel of slack allows
    // for toPoint() rounding.
    EXPECT_LE(picture->mapTo(page, fit.bottomLeft().toPoint()).y(), bottomBar->y() + 1)
        << "the bottom bar covers the picture";
    // The lower edge of the close button stands for that of the top bar.
    EXPECT_GE(picture->mapTo(page, fit.topLeft().toPoint()).y(),
              page->closeButton()->mapTo(page, QPoint(0, page->closeButton()->height())).y() - 1)
        << "the top bar covers the picture";
    // One counter design for both viewers.
    ASSERT_NE(page->counterLabel(), nullptr);
    EXPECT_EQ(page->counterLabel()->objectName(), "viewerCounter");
}

TEST_F(PreviewPagesTest, TheListViewerTriesAFailingFetchThreeTimesMore) {
    auto* page =
        push(new render::ImageListViewerPage({server.origin() + "/objects/p/none.png"}, 0));
    ASSERT_NE(page->imagePage(0), nullptr);
    ASSERT_TRUE(waitUntil([&] { return page->imagePage(0)->failed(); }, 20'000));
    // One first try and three more make 4. Reading it as soon as failed() turns true also shows
    // that the page doesn't report failure after an earlier try.
    EXPECT_EQ(page->imagePage(0)->attempts(), 4);
    // The server's own count agrees, so every attempt was a real request and none was answered
    // from a cache.
    EXPECT_EQ(objectGets(server, "p/none.png"), 4);
}

TEST_F(PreviewPagesTest, AnAvatarWithoutAddressOffersNothingAndAFailedOneLeavesTheCache) {
    auto* empty = push(new render::AvatarViewerPage(QString(), QStringLiteral("avatar")));
    ASSERT_TRUE(waitUntil([&] { return empty->picture()->failed(); }));
    Q_EMIT empty->picture()->menuRequested();
    // A sheet that must not appear cannot be waited for, so it gets 50 ms in which it could have
    // opened.
    pump(50);
    EXPECT_EQ(ui::ModalLayer::top(), nullptr);
    QTest::mouseClick(empty->closeButton(), Qt::LeftButton);
    EXPECT_EQ(nav->top(), root);

    // Bytes in the cache that are no picture: the failure drops them.
    const QString broken = server.origin() + "/objects/a/broken.png";
    ui::NetworkImageLoader::instance().put(broken, "not a picture", "png");
    // Makes sure that the bytes did reach the cache. Otherwise the check after the failure would
    // pass without anything having been dropped.
    ASSERT_TRUE(cache->lookup(broken));
    auto* page = push(new render::AvatarViewerPage(broken, QStringLiteral("contact_avatar")));
    EXPECT_EQ(page->heroTag(), "contact_avatar");
    ASSERT_TRUE(waitUntil([&] { return page->picture()->failed(); }, 20'000));
    EXPECT_FALSE(cache->lookup(broken));
    // A tap on the picture closes the viewer only.
    QTest::mouseClick(page->picture(), Qt::LeftButton, {}, QPoint(450, 350));
    EXPECT_EQ(nav->top(), root);
}

TEST_F(PreviewPagesTest, SavingAnAvatarLeavesNoTemporaryFile) {
    TestAlbum album(dir.path());
    // The key has no extension, yet the saved name below has to end in ".png", so the ending
    // cannot come from the address.
    const QString url = server.putObject("a/me", encodedImage(QSize(120, 120), "png"), "image/png");
    auto* page = push(new render::AvatarViewerPage(url, QStringLiteral("avatar")));
    ASSERT_TRUE(waitUntil([&] { return !page->picture()->picture().isNull(); }, 20'000));
    // Taken once the picture is loaded and before the save, so a difference later on can only be
    // something that saving left behind.
    const QStringList before = outgoing();
    Q_EMIT page->picture()->menuRequested();
    ASSERT_TRUE(chooseInSheet(QStringLiteral("保存到相册")));
    ASSERT_TRUE(toastNamesSavedFile());
    ASSERT_EQ(album.pictures().size(), 1);
    EXPECT_TRUE(album.pictures().first().startsWith("avatar_"));
    EXPECT_TRUE(album.pictures().first().endsWith(".png"));
    EXPECT_EQ(outgoing(), before);
    EXPECT_EQ(album.accessChecks, 0);  // no access question beforehand

    // A failing album: the save fails and the dialog closes all the same.
    dismissToast();
    // Fails the saves but not the access checks, so the error text of the album itself reaches the
    // toast.
    album.fail = true;
    Q_EMIT page->picture()->menuRequested();
    ASSERT_TRUE(chooseInSheet(QStringLiteral("保存到相册")));
    EXPECT_TRUE(toastSays(QStringLiteral("保存失败: 相册不可用")));
    EXPECT_TRUE(waitUntil([] { return ui::ModalLayer::top() == nullptr; }));
    // The failing path has to clean up its temporary file too.
    EXPECT_EQ(outgoing(), before);
}

}  // namespace
