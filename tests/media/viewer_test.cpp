// The picture and video viewer: counter, strip, keys, the pool of video
// players (real players on the devserver's video), saving into the album.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMediaPlayer>
#include <QScrollBar>
#include <QTest>

#include "media_support.h"
#include "platform/send_temp_files.h"
#include "render/image_viewer_page.h"
#include "render/viewer_strip.h"
#include "render/viewer_video.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/toast.h"
#include "ui/toast_view.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// Gives each test a 1000 × 700 window with a navigator, a playable clip on the devserver and an
// address that answers 404. Tests open viewers through open() and read their state directly;
// loading and playback run in the event loop, so those results are waited for.
class ViewerPageTest : public ::testing::Test, public MediaServerFixture {
protected:
    void SetUp() override {
        shown = std::make_unique<ShownNavigator>(QSize(1000, 700));
        nav = shown->nav;
        root = shown->root;
        clip = server.putObject("v/clip.mp4", DevServer::mediaFixture("clip.mp4"), "video/mp4");
        missing = server.origin() + QStringLiteral("/objects/v/missing.mp4");
    }
    void TearDown() override {
        // The toast is looked up without naming a window, so one left behind could satisfy a later
        // test's wait.
        dismissToast();
        // Destroys the window along with its navigator, after which nav and root must not be used.
        shown.reset();
    }
    // Pushes the viewer without a transition, so it is the top page as soon as this returns. The
    // pointer is valid only while the viewer is on the navigator's stack. Without a locate
    // callback the viewer has no locate button.
    render::ImageViewerPage* open(const render::MediaList& items, int index,
                                  render::ImageViewerPage::Locate locate = {}) {
        auto* viewer = new render::ImageViewerPage(items, index, std::move(locate));
        nav->push(Route{viewer, RouteTransition::none});
        return viewer;
    }
    static render::MediaItem video(const QString& url, const QString& id) {
        return render::MediaItem{url, true, id, std::nullopt};
    }
    static render::MediaItem picture(const QString& url, const QString& id) {
        return render::MediaItem{url, false, id, std::nullopt};
    }
    static QString toastText() { return shownToastText(); }
    // Saving ends in the event loop, so the text is polled for up to 20 seconds and must match as
    // a whole.
    bool toastSays(const QString& text) {
        return waitUntil([&] { return toastText() == text; }, 20'000);
    }

    // Owns the window; nav and root below are borrowed from it.
    std::unique_ptr<ShownNavigator> shown;
    Navigator* nav = nullptr;
    QWidget* root = nullptr;
    QString clip, missing;
};

TEST_F(ViewerPageTest, OneItemCountsOneOfOneWithItsTileAndNoNeighbours) {
    const QString url =
        server.putObject("p/a.png", encodedImage(QSize(300, 200), "png"), "image/png");
    auto* viewer = open({picture(url, "m1")}, 0);
    EXPECT_EQ(viewer->counterLabel()->text(), "1 / 1");
    EXPECT_TRUE(viewer->counterLabel()->isVisible());
    EXPECT_EQ(viewer->strip()->current(), 0);
    EXPECT_TRUE(viewer->playerIndices().isEmpty());
    EXPECT_EQ(viewer->locateButton(), nullptr);  // only the gallery passes a locate
    // The hero tag is "img_" followed by the item's id, and the page has to carry the same tag as
    // the viewer reports.
    EXPECT_EQ(viewer->heroTagOf(0), "img_m1");
    ASSERT_NE(viewer->imagePage(0), nullptr);
    EXPECT_EQ(viewer->imagePage(0)->heroTag(), "img_m1");
    ASSERT_TRUE(waitUntil([&] { return !viewer->picture().isNull(); }, 20'000));
    EXPECT_TRUE(viewer->qrButton()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return viewer->strip()->tileLoaded(0); }, 20'000));

    // A tap on the picture hides the bars; another brings them back.
    QTest::mouseClick(viewer->imagePage(0), Qt::LeftButton, {}, QPoint(500, 300));
    EXPECT_FALSE(viewer->controlsVisible());
    // The bar is moved out above the window, not just hidden, and its position is read right after
    // the click without waiting.
    EXPECT_LE(viewer->topBar()->y(), -100);
    QTest::mouseClick(viewer->imagePage(0), Qt::LeftButton, {}, QPoint(500, 300));
    EXPECT_TRUE(viewer->controlsVisible());
    EXPECT_EQ(viewer->topBar()->y(), 0);

    // Zoom stays within 1× and 5×.
    viewer->imagePage(0)->setZoom(9, QPointF(500, 300));
    EXPECT_DOUBLE_EQ(viewer->imagePage(0)->zoom(), 5.0);
    viewer->imagePage(0)->setZoom(0.2, QPointF(500, 300));
    EXPECT_DOUBLE_EQ(viewer->imagePage(0)->zoom(), 1.0);
}

TEST_F(ViewerPageTest, EscapeClosesOnKeyDownOnly) {
    auto* viewer = open({picture(server.origin() + "/objects/p/x.png", "m1")}, 0);
    QPointer<render::ImageViewerPage> alive(viewer);
    // A release on its own can arrive when the matching press closed something lying above the
    // viewer. If it closed the viewer as well, one key stroke would close two layers.
    QTest::sendKeyEvent(QTest::KeyAction::Release, viewer, Qt::Key_Escape, QString(),
                        Qt::NoModifier);
    QTest::keyClick(viewer, Qt::Key_A);
    QTest::keyClick(viewer, Qt::Key_Space);
    EXPECT_EQ(nav->top(), viewer);
    QTest::sendKeyEvent(QTest::KeyAction::Press, viewer, Qt::Key_Escape, QString(), Qt::NoModifier);
    EXPECT_EQ(nav->top(), root);
}

// A page change creates players for the current page and its direct neighbours, and drops those
// more than two pages away. From page 0 to 3 the pool goes {0, 1}, {0, 1, 2}, {0, 1, 2, 3}, {1, 2,
// 3, 4}: page 0 survives at distance two and goes at distance three. Page 5 is no neighbour yet
// and has no player.
TEST_F(ViewerPageTest, ThePoolHoldsTheCurrentPageAndItsNeighboursWithinTwoPages) {
    // Opening on the last item: its player and the one before it.
    {
        auto* viewer = open({video(clip, "v0"), video(clip, "v1"), video(clip, "v2")}, 2);
        // Page 0 is within two pages but was never a neighbour, so it has no player; the distance
        // only decides what is kept, not what is created.
        EXPECT_EQ(viewer->playerIndices(), (QList<int>{1, 2}));
        nav->pop();
    }
    // All videos, page 0 to 3 one page at a time; page 0 cannot load.
    render::MediaList items{video(missing, "v0")};
    for (int i = 1; i < 6; ++i) items.append(video(clip, QStringLiteral("v%1").arg(i)));
    auto* viewer = open(items, 0);
    EXPECT_EQ(viewer->playerIndices(), (QList<int>{0, 1}));
    // The failure must have been seen before the pages turn, since the player of page 0 is dropped
    // on the way and could not report it afterwards.
    ASSERT_TRUE(waitUntil([&] { return viewer->failedVideos().contains(0); }, 30'000))
        << "the 404 never failed";
    ASSERT_TRUE(waitUntil([&] { return viewer->readyVideos().contains(1); }, 30'000))
        << "the neighbour never got ready";
    for (int page = 1; page <= 3; ++page) viewer->showIndex(page);
    EXPECT_EQ(viewer->playerIndices(), (QList<int>{1, 2, 3, 4}));
    EXPECT_FALSE(viewer->readyVideos().contains(0));
    // The marks are kept apart from the players, so dropping the player of page 0 does not clear
    // its failure.
    EXPECT_TRUE(viewer->failedVideos().contains(0));  // the failure mark stays
    EXPECT_EQ(viewer->counterLabel()->text(), "4 / 6");
    EXPECT_EQ(viewer->strip()->current(), 3);
}

TEST_F(ViewerPageTest, ANeighbourOpensPausedAndPlaysWhenItsPageComesReady) {
    auto* viewer = open({video(clip, "v0"), video(clip, "v1")}, 0);
    // Both must be ready first, otherwise a neighbour that is merely still loading would pass for
    // a paused one.
    ASSERT_TRUE(waitUntil(
        [&] { return viewer->readyVideos().contains(0) && viewer->readyVideos().contains(1); },
        30'000));
    // Both pointers stay valid through the move to page 1, because page 0 is then only one page
    // away and keeps its player.
    render::ViewerVideo* current = viewer->player(0);
    render::ViewerVideo* neighbour = viewer->player(1);
    ASSERT_TRUE(waitUntil([&] { return current->isPlaying(); }, 20'000));
    EXPECT_FALSE(neighbour->isPlaying());
    // The ready current video has its seek bar; a press on it seeks.
    ASSERT_NE(viewer->progressBar(), nullptr);
    // With a duration of 0 each seek target would be 0 and the checks below would hold without
    // proving anything.
    ASSERT_TRUE(waitUntil([&] { return viewer->progressBar()->duration() > 0; }, 20'000));
    // The target is the share of the bar's width times the duration, rounded to a whole number.
    // Positions outside the bar are clamped, so -50 gives 0 and 50 pixels past the end gives the
    // full duration.
    EXPECT_EQ(viewer->progressBar()->seekTarget(viewer->progressBar()->width() / 2.0),
              std::llround(viewer->progressBar()->duration() / 2.0));
    EXPECT_EQ(viewer->progressBar()->seekTarget(-50), 0);
    EXPECT_EQ(viewer->progressBar()->seekTarget(viewer->progressBar()->width() + 50),
              viewer->progressBar()->duration());

    // The strip's tap moves on: the old one pauses, the ready one plays.
    QTest::mouseClick(viewer->strip()->viewport(), Qt::LeftButton, {},
                      viewer->strip()->tileRect(1).center());
    EXPECT_EQ(viewer->index(), 1);
    EXPECT_FALSE(current->isPlaying());
    ASSERT_TRUE(waitUntil([&] { return neighbour->isPlaying(); }, 20'000));
    // A tap on a playing video pauses it and shows the play symbol.
    QTest::mouseClick(viewer->videoPage(1), Qt::LeftButton, {}, QPoint(500, 300));
    ASSERT_TRUE(waitUntil([&] { return !neighbour->isPlaying(); }, 20'000));
    EXPECT_TRUE(viewer->videoPage(1)->showsPlaySymbol());
}

// A failed player is not reused. The tap clears the failure mark at once and puts a new player in
// its place, which then loads the same address again.
TEST_F(ViewerPageTest, AVideoThatFailsIsRetriedWithANewPlayer) {
    auto* viewer = open({video(missing, "v0")}, 0);
    ASSERT_TRUE(waitUntil([&] { return viewer->failedVideos().contains(0); }, 30'000));
    EXPECT_TRUE(viewer->videoPage(0)->failed());
    // Kept only to be compared; the retry replaces this player, so it must not be dereferenced
    // afterwards.
    render::ViewerVideo* first = viewer->player(0);
    // The video arrives; a tap on the failure view tries again.
    server.putObject("v/missing.mp4", DevServer::mediaFixture("clip.mp4"), "video/mp4");
    QTest::mouseClick(viewer->videoPage(0), Qt::LeftButton, {}, QPoint(500, 300));
    EXPECT_FALSE(viewer->failedVideos().contains(0));
    EXPECT_NE(viewer->player(0), first);
    ASSERT_TRUE(waitUntil([&] { return viewer->readyVideos().contains(0); }, 30'000));
    EXPECT_FALSE(viewer->videoPage(0)->failed());
}

TEST_F(ViewerPageTest, AVideoHasNoQrActionAndNoPictureSheet) {
    auto* viewer =
        open({video(clip, "v0"), picture(server.origin() + "/objects/p/a.png", "m1")}, 0);
    EXPECT_TRUE(viewer->saveButton()->isVisible());
    EXPECT_TRUE(viewer->moreButton()->isVisible());
    EXPECT_FALSE(viewer->qrButton()->isVisible());
    // Called directly, the picture sheet must refuse by itself when the current item is a video,
    // not rely on a hidden button.
    viewer->showPictureSheet();
    EXPECT_EQ(ui::ModalLayer::top(), nullptr);
    // The more sheet is offered for videos too.
    QTest::mouseClick(viewer->moreButton(), Qt::LeftButton);
    ASSERT_NE(ui::ModalLayer::top(), nullptr);
    ui::ModalLayer::top()->close();
    viewer->showIndex(1);
    // The QR button returns with the page change itself, without waiting for the picture to load.
    EXPECT_TRUE(viewer->qrButton()->isVisible());
}

// Walks one viewer through five items: a downloaded picture, the user's own file, a video, a
// missing picture and a local path sent by a peer. The album's counts and the folder of outgoing
// files are compared along the way.
TEST_F(ViewerPageTest, SavingPutsTheFileIntoTheAlbumAndLeavesNoTemporaryFile) {
    TestAlbum album(dir.path());
    // The object's name has no extension, so the ".jpg" checked later can only come from the
    // picture's type.
    const QString jpeg =
        server.putObject("p/photo", encodedImage(QSize(64, 48), "jpg"), "image/jpeg");
    const QString local = dir.path() + QStringLiteral("/own.png");
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(encodedImage(QSize(10, 10), "png"));
    // Closing flushes the bytes to disk before the viewer reads the file through its own handle.
    file.close();
    render::MediaItem own = picture(local, "c1");
    // This flag, and not the look of the path, allows reading from disk. The last item names the
    // same file without the flag and must be refused.
    own.localFile = true;
    render::MediaItem peers = picture(local, "m9");  // a peer naming our file
    auto* viewer = open({picture(jpeg, "m1"), own, video(clip, "v2"),
                         picture(server.origin() + "/objects/p/none.jpg", "m3"), peers},
                        0);
    const auto outgoing = [] {
        return QDir(send_temp::folder()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    };
    // The folder may hold files from elsewhere, so it is compared with its earlier listing instead
    // of being expected empty.
    const QStringList before = outgoing();

    // A downloaded picture: named by its type, whatever the address says.
    QTest::mouseClick(viewer->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(toastNamesSavedFile());
    ASSERT_EQ(album.pictures().size(), 1);
    EXPECT_TRUE(album.pictures().first().endsWith(".jpg"));
    EXPECT_EQ(outgoing(), before);

    // The user's own local picture: saved without a download.
    dismissToast();
    // Marks the end of the records so far. Turning to page 1 also makes page 2 a neighbour, whose
    // player may fetch the clip, so requests for that one path are allowed.
    const qsizetype gets = server.requests().size();
    viewer->showIndex(1);
    QTest::mouseClick(viewer->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(toastNamesSavedFile());
    EXPECT_EQ(album.pictures().size(), 2);
    for (qsizetype i = gets; i < server.requests().size(); ++i)  // the video's preload only
        EXPECT_EQ(server.requests().at(i).path, "/objects/v/clip.mp4");

    // A video goes to the video folder.
    dismissToast();
    viewer->showIndex(2);
    QTest::mouseClick(viewer->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(toastNamesSavedFile());
    ASSERT_EQ(album.videos().size(), 1);
    EXPECT_TRUE(album.videos().first().endsWith(".mp4"));

    // An HTTP error body is no picture; a peer's local path is never read.
    struct Failure {
        int page;
        const char* toast;
    };
    for (const Failure& f :
         {Failure{3, "保存失败: HTTP 404"}, Failure{4, "保存失败: 不支持的地址"}}) {
        dismissToast();
        viewer->showIndex(f.page);
        QTest::mouseClick(viewer->saveButton(), Qt::LeftButton);
        EXPECT_TRUE(toastSays(QString::fromUtf8(f.toast))) << toastText().toStdString();
    }
    // Neither failure may add to the two pictures saved above, and neither may leave a partly
    // downloaded file behind.
    EXPECT_EQ(album.pictures().size(), 2);
    EXPECT_EQ(outgoing(), before);

    // A refused album says so and asks nothing further.
    dismissToast();
    album.refuse = true;
    viewer->showIndex(0);
    QTest::mouseClick(viewer->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(toastSays("未授权访问相册"));
    EXPECT_GE(album.accessRequests, 1);
}

TEST_F(ViewerPageTest, TheStripCentresItsTileByTheWindowWidth) {
    render::MediaList items;
    for (int i = 0; i < 30; ++i)
        items.append(picture(server.origin() + QStringLiteral("/objects/p/%1.png").arg(i),
                             QStringLiteral("m%1").arg(i)));
    auto* viewer = open(items, 20);
    render::ViewerThumbnailStrip* strip = viewer->strip();
    ASSERT_TRUE(waitUntil([&] { return strip->isLaidOut(); }));
    const double step =
        render::ViewerThumbnailStrip::tileSide() + render::ViewerThumbnailStrip::tileGap();
    // The left edge of tile 20 plus half a step, minus half the viewer's width, brings the tile to
    // the middle. Half a step counts half the gap along with half the tile. The viewer's width is
    // used, not the strip's own.
    const double expected =
        20 * step - viewer->width() / 2.0 + step / 2 + render::ViewerThumbnailStrip::padding();
    EXPECT_NEAR(strip->scrollTarget(20, viewer->width()), expected, 0.01);
    // For tile 0 the formula gives half a step plus the padding minus about 500, which is negative
    // and so becomes 0.
    EXPECT_DOUBLE_EQ(strip->scrollTarget(0, viewer->width()), 0);  // clamped
    // The scroll bar holds whole pixels while the expected position is fractional, hence the
    // tolerance. The strip must be laid out first, as the bar has no range to scroll in before
    // that.
    ASSERT_TRUE(waitUntil(
        [&] { return std::abs(strip->horizontalScrollBar()->value() - expected) < 1.5; }));
    // Missing pictures: failure tiles, and the broken picture in the page.
    ASSERT_TRUE(waitUntil([&] { return strip->tileFailed(20); }, 20'000));
    ASSERT_TRUE(waitUntil([&] { return viewer->pictureFailed(); }, 20'000));
}

// The callback gets the id of the item being shown, here index 1 and so "m2". By the time the
// click returns, the viewer is off the stack and the callback has run, so the receiver can work on
// the page below.
TEST_F(ViewerPageTest, LocatingClosesTheViewerThenHandsOverTheId) {
    QStringList located;
    auto* viewer = open({picture(server.origin() + "/objects/p/a.png", "m1"),
                         picture(server.origin() + "/objects/p/b.png", "m2")},
                        1, [&](const QString& id) { located.append(id); });
    ASSERT_NE(viewer->locateButton(), nullptr);
    QTest::mouseClick(viewer->locateButton(), Qt::LeftButton);
    EXPECT_EQ(nav->top(), root);
    EXPECT_EQ(located, QStringList{"m2"});
}

}  // namespace

namespace {

// The counter's backing behind its text, sampled at the label's left padding.
QColor counterBacking(QLabel* counter) {
    const QImage shot = counter->grab().toImage();
    return shot.pixelColor(4, shot.height() / 2);
}

}  // namespace

TEST_F(ViewerPageTest, APictureFitsBetweenTheBarsAndTheCounterKeepsItsBacking) {
    // A tall white picture: fitted to the window alone it would run under both bars.
    const QString url = server.putObject(
        "p/tall.png", encodedImage(QSize(400, 800), "png", Qt::white), "image/png");
    auto* viewer = open({picture(url, "m1"), picture(url, "m2")}, 0);
    render::ViewerImagePage* page = viewer->imagePage(0);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !page->picture().isNull(); }, 20'000));
    pump(50);
    // The rectangle is in the page's coordinates, whereas the bars' geometry is taken in the
    // viewer's, so its corners are mapped before they are compared.
    const QRectF fit = page->fittedRect();
    const QRect panel = viewer->bottomPanel()->geometry();
    const QRect top = viewer->topBar()->geometry();
    // A panel that had collapsed to almost nothing would let the next check pass without the
    // picture having made room for it.
    ASSERT_GE(panel.height(), 100) << "the panel is the toolbar of the strip and actions";
    // The pixel of slack here and at the top bar absorbs the rounding of toPoint().
    EXPECT_LE(page->mapTo(viewer, fit.bottomLeft().toPoint()).y(), panel.top() + 1)
        << "the panel covers the bottom of the picture";
    EXPECT_GE(page->mapTo(viewer, fit.topLeft().toPoint()).y(), top.bottom() - 1)
        << "the top bar covers the top of the picture";
    // The source is 400 × 800, so height over width must stay 2 while the picture shrinks to fit
    // between the bars.
    EXPECT_NEAR(fit.height() / fit.width(), 2.0, 0.02) << "the aspect ratio changed";

    // Without the bars the picture takes the whole height again.
    viewer->toggleViewerControls();
    ASSERT_TRUE(waitUntil([&] { return !viewer->bottomPanel()->isVisible(); }));
    // Hiding the bars must trigger a new fit: on a page 700 pixels high the picture becomes 350 ×
    // 700, limited by the height and not by the width.
    EXPECT_NEAR(page->fittedRect().height(), page->height(), 1.0);
    viewer->toggleViewerControls();
    ASSERT_TRUE(waitUntil([&] { return viewer->bottomPanel()->isVisible(); }));

    // "1 / 2" stays readable on the white picture: white text on a dark backing.
    const QColor backing = counterBacking(viewer->counterLabel());
    // Pure white has a lightness of 255, so a value under 140 can only come from a dark backing.
    EXPECT_LT(backing.lightness(), 140) << "no backing under the white counter";
}
