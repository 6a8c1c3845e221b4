// A post's pictures open in the shared viewer, as a chat's do: the tapped
// picture with its "3 / 4" counter, fitted between the viewer's bars.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include "media/media_support.h"
#include "moments/moment_item.h"
#include "render/image_list_viewer_page.h"
#include "render/media_viewer.h"
#include "ui/navigator.h"

namespace zelvora::test {
namespace {

using namespace moments;

// Each test gets its own navigator, held in a pointer so that TearDown decides when it goes:
// before the remark lookup is cleared.
class MomentViewerTest : public ::testing::Test, public MediaServerFixture {
protected:
    void SetUp() override {
        // The lookup is set on the class, not on one item, so TearDown has to put an empty one
        // back or this lambda would stay for later tests. It has no remark for anyone.
        MomentItem::setRemarkLookup(
            [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
        shown = std::make_unique<ShownNavigator>(QSize(900, 700));
    }
    void TearDown() override {
        shown.reset();
        MomentItem::setRemarkLookup({});
    }
    std::unique_ptr<ShownNavigator> shown;
};

TEST_F(MomentViewerTest, APostsPictureOpensTheSharedViewerAtItsPlace) {
    Moment m;
    m.id = QStringLiteral("m1");
    m.userId = QStringLiteral("bob");
    m.userDisplayName = QStringLiteral("作者");
    // Four pictures and a video: the viewer gets the pictures only.
    for (int i = 0; i < 4; ++i) {
        // At 300 by 800 a picture is taller than the 900 by 700 window, so at full size it would
        // run under the bars; only a fitted one passes the checks below.
        const QString url =
            server.putObject(QStringLiteral("p/%1.png").arg(i),
                             encodedImage(QSize(300, 800), "png", Qt::white), "image/png");
        m.medias.append(MomentMedia{url, QStringLiteral("IMAGE"), 0, std::nullopt});
        // The video goes in second, so the list reads picture, video, picture, picture, picture,
        // and from there on a place in `medias` is one ahead of the place among the pictures.
        if (i == 0)
            m.medias.append(MomentMedia{server.origin() + "/objects/v/clip.mp4",
                                        QStringLiteral("VIDEO"), 0, std::nullopt});
    }
    auto* item = new MomentItem(shown->root);
    item->setMoment(m, QStringLiteral("me"), {});
    // The index counts the video too: entry 3 of the five is the third picture, which the viewer
    // shows as "3 / 4" and keeps as image page 2, counted from zero.
    item->openMedia(3);  // the third picture

    auto* viewer = qobject_cast<render::MediaViewer*>(shown->nav->top());
    ASSERT_NE(viewer, nullptr) << "the post opened no viewer";
    EXPECT_NE(qobject_cast<render::ImageListViewerPage*>(viewer), nullptr);
    EXPECT_EQ(viewer->items().size(), 4);
    ASSERT_NE(viewer->counterLabel(), nullptr);
    EXPECT_EQ(viewer->counterLabel()->text(), "3 / 4");
    EXPECT_EQ(viewer->counterLabel()->objectName(), "viewerCounter");

    render::ViewerImagePage* page = viewer->imagePage(2);
    ASSERT_NE(page, nullptr);
    // The picture arrives over the network after the viewer opens, and the fitted rectangle means
    // nothing until it is there.
    ASSERT_TRUE(waitUntil([&] { return !page->picture().isNull(); }, 20'000)) << "never loaded";
    pump(50);
    const QRectF fit = page->fittedRect();
    // The fitted rectangle is in the page's coordinates and the bars are compared in the viewer's,
    // so both corners are mapped. Rounding can add a pixel at an edge, which the one-pixel inset
    // below allows for.
    const QRect picture(page->mapTo(viewer, fit.topLeft().toPoint()),
                        page->mapTo(viewer, fit.bottomRight().toPoint()));
    EXPECT_FALSE(picture.adjusted(1, 1, -1, -1).intersects(viewer->bottomPanel()->geometry()))
        << "the toolbar covers the picture";
    EXPECT_FALSE(picture.adjusted(1, 1, -1, -1).intersects(viewer->topBar()->geometry()))
        << "the top bar covers the picture";
}

}  // namespace
}  // namespace zelvora::test
