// The chat's and the moments' viewers are one viewer: the same bars, the
// same counter, the picture fitted between the bars, the same keys and side
// buttons, and saving into the one album with a toast that names the file.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <functional>

#include "media_support.h"
#include "render/image_list_viewer_page.h"
#include "render/image_viewer_page.h"
#include "render/media_save.h"
#include "render/media_viewer.h"
#include "ui/toast.h"
#include "ui/toast_view.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// One opener: what it pushes for four addresses, and its save action.
struct Opener {
    // Names the opener in the trace, so a failure inside the loop tells which of the two viewers
    // it belongs to.
    const char* name;
    // Returns the shared base type, which lets one test body drive both viewers.
    std::function<render::MediaViewer*(const QStringList& urls, int index)> open;
    // Each opener reaches the button through an unchecked cast to its own page type, so pass it
    // only a viewer that the same opener made.
    std::function<QAbstractButton*(render::MediaViewer*)> saveButton;
};

// Runs each check once per opener over the same four stored pictures. As in the other viewer
// tests, the window goes in TearDown, while the server and the cache of the base are still there.
class SharedViewerTest : public ::testing::Test, public MediaServerFixture {
protected:
    void SetUp() override {
        shown = std::make_unique<ShownNavigator>(QSize(900, 700));
        nav = shown->nav;
        // Tall and white: fitted to the window alone it would run under both bars.
        for (int i = 0; i < 4; ++i)
            urls.append(server.putObject(QStringLiteral("p/%1.png").arg(i),
                                         encodedImage(QSize(400, 900), "png", Qt::white),
                                         "image/png"));
    }
    void TearDown() override {
        dismissToast();
        shown.reset();
    }
    render::MediaViewer* push(render::MediaViewer* viewer) {
        nav->push(Route{viewer, RouteTransition::none});
        return viewer;
    }
    static QString toastText() {
        auto* t = qobject_cast<ToastView*>(currentToast());
        return t ? t->message() : QString();
    }
    // The functions capture this fixture and push on its navigator, so they are good only while
    // the test runs.
    QList<Opener> openers() {
        return {
            Opener{"chat",
                   [this](const QStringList& list, int index) {
                       // The chat viewer takes items instead of plain addresses. The third value
                       // is built from the last five characters of the address, so one ending in
                       // "0.png" gives "m0.png" and the four items stay distinct.
                       render::MediaList items;
                       for (const QString& url : list)
                           items.append(
                               render::MediaItem{url, false, "m" + url.right(5), std::nullopt});
                       return push(new render::ImageViewerPage(items, index));
                   },
                   [](render::MediaViewer* v) {
                       return static_cast<render::ImageViewerPage*>(v)->saveButton();
                   }},
            Opener{"moments",
                   [this](const QStringList& list, int index) {
                       return push(new render::ImageListViewerPage(list, index));
                   },
                   [](render::MediaViewer* v) {
                       return static_cast<render::ImageListViewerPage*>(v)->saveButton();
                   }},
        };
    }

    std::unique_ptr<ShownNavigator> shown;
    Navigator* nav = nullptr;
    QStringList urls;
};

TEST_F(SharedViewerTest, BothOpenersShowOneDesignThatCountsFitsAndPages) {
    for (const Opener& opener : openers()) {
        SCOPED_TRACE(opener.name);
        // Index 1 is the second picture, which leaves one before it and two after: enough to page
        // twice and end on the last.
        render::MediaViewer* viewer = opener.open(urls, 1);
        ASSERT_NE(viewer->counterLabel(), nullptr);
        EXPECT_EQ(viewer->counterLabel()->text(), "2 / 4");
        EXPECT_EQ(viewer->counterLabel()->objectName(), "viewerCounter");
        EXPECT_EQ(viewer->bottomPanel()->accessibleName(), QStringLiteral("工具栏"));
        EXPECT_TRUE(opener.saveButton(viewer)->isVisible());
        // The button must be a direct child of the panel, not merely lie somewhere inside it.
        EXPECT_EQ(opener.saveButton(viewer)->parentWidget(), viewer->bottomPanel())
            << "the actions sit in the toolbar";
        EXPECT_TRUE(viewer->closeButton()->isVisible());

        // The picture fits between the top bar and the toolbar, its shape kept.
        render::ViewerImagePage* page = viewer->imagePage(1);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !page->picture().isNull(); }, 20'000));
        pump(50);
        const QRectF fit = page->fittedRect();
        // Both corners are mapped into the viewer's coordinates, so the rectangle can be compared
        // with the bars.
        const QRect shownPicture(page->mapTo(viewer, fit.topLeft().toPoint()),
                                 page->mapTo(viewer, fit.bottomRight().toPoint()));
        // Shrunk by a pixel on each side, so a picture that just touches a bar, or is rounded onto
        // its edge, does not count as covered.
        EXPECT_FALSE(
            shownPicture.adjusted(1, 1, -1, -1).intersects(viewer->bottomPanel()->geometry()))
            << "the toolbar covers the picture";
        EXPECT_FALSE(shownPicture.adjusted(1, 1, -1, -1).intersects(viewer->topBar()->geometry()))
            << "the top bar covers the picture";
        // The stored pictures are 400 by 900, a ratio of 2.25, and the fitted one has to stay
        // within 0.03 of it.
        EXPECT_NEAR(fit.height() / fit.width(), 900.0 / 400.0, 0.03);

        // The keys and the side buttons page alike.
        QTest::keyClick(viewer, Qt::Key_Right);
        EXPECT_TRUE(waitUntil([&] { return viewer->index() == 2; }));
        EXPECT_EQ(viewer->counterLabel()->text(), "3 / 4");
        ASSERT_TRUE(viewer->nextButton()->isVisible());
        QTest::mouseClick(viewer->nextButton(), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return viewer->index() == 3; }));
        EXPECT_EQ(viewer->counterLabel()->text(), "4 / 4");
        EXPECT_FALSE(viewer->nextButton()->isVisible()) << "nothing after the last";
        QTest::keyClick(viewer, Qt::Key_Escape);
        // Each round has to end back at the first page, so the second opener starts from the same
        // state as the first.
        EXPECT_EQ(nav->top(), shown->root);
    }
}

TEST_F(SharedViewerTest, BothSaveIntoTheOneAlbumAndTheToastNamesTheFile) {
    TestAlbum album(dir.path());
    // The album is not emptied between the openers, so the expected number of files runs on: 1
    // after the chat, 2 after the moments.
    int saved = 0;
    for (const Opener& opener : openers()) {
        SCOPED_TRACE(opener.name);
        render::MediaViewer* viewer = opener.open(urls, 0);
        const QStringList before = album.pictures();
        // Needed in the second round, where the toast of the first would otherwise pass for the
        // new one.
        dismissToast();
        QTest::mouseClick(opener.saveButton(viewer), Qt::LeftButton);
        // Waits for the file and then for the toast, since the two need not come at the same
        // moment.
        ASSERT_TRUE(waitUntil([&] { return album.pictures().size() == saved + 1; }, 20'000))
            << toastText().toStdString();
        ++saved;
        ASSERT_TRUE(waitUntil([&] { return !toastText().isEmpty(); }, 20'000));
        // The new file of the album is the one the toast names.
        QStringList added = album.pictures();
        // Taking away the names listed before the click leaves just the new file, whatever it is
        // called.
        for (const QString& old : before) added.removeAll(old);
        ASSERT_EQ(added.size(), 1);
        const QString newest = QDir(album.picturesDir()).filePath(added.first());
        EXPECT_EQ(toastText(), "已保存到相册 " + QDir::toNativeSeparators(newest));
        // Ties the toast to the shared text function, so both viewers and that function have to
        // agree on the wording.
        EXPECT_EQ(toastText(), render::albumSavedText(newest));
        viewer->closeViewer();
    }
    // Both saves were pictures, so nothing may have landed in the video folder.
    EXPECT_TRUE(QDir(album.videosDir()).entryList(QDir::Files).isEmpty());
}

}  // namespace
