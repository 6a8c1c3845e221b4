// The viewer the gallery opens: where it starts, its keys, the fitted
// picture, and "定位到聊天" back into the chat.
#include <QAbstractButton>
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QVBoxLayout>

#include "chat/page/chat_page.h"
#include "gallery_fixture.h"
#include "ui/chat_page_factory.h"
#include "ui/network_image_loader.h"
#include "ui/presentation.h"

using namespace zelvora;
using namespace zelvora::chat;
using namespace zelvora::test;

// These tests drive the real gallery and viewer through the navigator. Most store message rows,
// open the gallery over them, click a tile with tap() and read the viewer off the top of nav, then
// send keys or press the locate button and check which page is left on top. The last two build a
// viewer straight from a list of items, with no gallery behind it. Two tests also need a chat-page
// factory, which is set through a free function and so must be cleared after each test.
class Viewer : public GalleryFixture {
protected:
    void TearDown() override {
        // The locating tests install a factory whose lambda captures this fixture. It is cleared
        // before the base teardown, so nothing can call into a fixture that is being taken down.
        ui::setChatPageFactory({});
        GalleryFixture::TearDown();
    }
    // Null when the top page is of another type, so callers can also use it to tell whether a
    // viewer opened.
    render::ImageViewerPage* viewerOnTop() const {
        return qobject_cast<render::ImageViewerPage*>(nav->top());
    }
    // Opens the viewer from tile `index` of the gallery.
    render::ImageViewerPage* tap(MediaGalleryPage* page, int index) {
        clickTile(page, index);
        render::ImageViewerPage* viewer = viewerOnTop();
        // EXPECT only records the failure and goes on, so callers assert on the result again
        // before they use it.
        EXPECT_NE(viewer, nullptr);
        return viewer;
    }
};

namespace {

QByteArray pngOf(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file name to take it from.
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

}  // namespace

TEST_F(Viewer, OpensAtTheFirstItemWithTheTappedAddress) {
    const QString same = urlOf(100);
    // Seqs 3 and 1 share one address. Newest first, they are items 1 and 3.
    storeRows({mediaRow(4, picture(urlOf(4))), mediaRow(3, picture(same)),
               mediaRow(2, QStringLiteral("http://pics.invalid/v.mp4"), 3),
               mediaRow(1, picture(same))});
    MediaGalleryPage* page = openGallery();
    ASSERT_EQ(page->items().size(), 4);

    render::ImageViewerPage* viewer = tap(page, 3);
    ASSERT_NE(viewer, nullptr);
    // Tile 3 was tapped, but the search by address stops at item 1, which has the same picture.
    EXPECT_EQ(viewer->index(), 1);
    ASSERT_EQ(viewer->items().size(), 4);
    const render::MediaItem video{QStringLiteral("http://pics.invalid/v.mp4"), true,
                                  QStringLiteral("media-2"), std::nullopt};
    EXPECT_EQ(viewer->items()[2], video);
    EXPECT_EQ(viewer->items()[3].messageId, QStringLiteral("media-1"));
    ASSERT_NE(viewer->locateButton(), nullptr);
    EXPECT_EQ(viewer->locateButton()->accessibleName(), QStringLiteral("定位到聊天"));

    // The keyboard reaches the viewer as well as the mouse.
    QTest::keyClick(viewer, Qt::Key_Escape);
    EXPECT_EQ(nav->top(), page);
    page->grid()->setFocus();
    page->grid()->setCurrentItem(2);
    // Item 2 has an address of its own, so here the index opened equals the index chosen.
    QTest::keyClick(page->grid(), Qt::Key_Return);
    ASSERT_NE(viewerOnTop(), nullptr);
    EXPECT_EQ(viewerOnTop()->index(), 2);
}

TEST_F(Viewer, LocatingOpensTheChatAtTheStoredSeqInPlaceOfTheGallery) {
    ui::setChatPageFactory(
        [this](const ui::ChatRouteArgs& args) -> QWidget* { return new ChatPage(*sync, args); });
    connectQuietly();
    storeRows({mediaRow(42, picture(urlOf(42))), mediaRow(41, picture(urlOf(41)))});
    MediaGalleryPage* page = openGallery();
    render::ImageViewerPage* viewer = tap(page, 1);
    ASSERT_NE(viewer, nullptr);
    // The viewer opened on item 1 (seq 41). One step left shows item 0, so the chat must open at
    // 42: the item on screen counts, not the tile tapped.
    QTest::keyClick(viewer, Qt::Key_Left);
    EXPECT_EQ(viewer->index(), 0);
    QTest::mouseClick(viewer->locateButton(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ChatPage*>(nav->top()) != nullptr; }));
    auto* chatPage = qobject_cast<ChatPage*>(nav->top());
    EXPECT_EQ(chatPage->targetSeqId(), 42);
    EXPECT_FALSE(chatPage->inDetailPane());
    EXPECT_EQ(chatPage->conversation()->text("id"), direct);
    // Everything above the first page went: only the root and the chat.
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(nav->pageAt(0), root);
}

TEST_F(Viewer, LocatingFromTheDetailPanePutsTheChatInThePane) {
    ui::setChatPageFactory(
        [this](const ui::ChatRouteArgs& args) -> QWidget* { return new ChatPage(*sync, args); });
    connectQuietly();
    storeRows({mediaRow(42, picture(urlOf(42))), mediaRow(41, picture(urlOf(41)))});
    // A wide window whose root page holds the detail pane, the gallery in it.
    window->resize(1000, 700);
    nav->resize(window->size());
    DetailPaneStack stack;
    // Ties the stack to the root page, so that pages inside it can find their pane.
    DetailPaneScope::attach(root, &stack);
    auto* column = new QVBoxLayout(root);
    column->addWidget(new DetailPaneView(&stack, new QWidget, root));
    auto* page = new MediaGalleryPage(*sync, direct, QStringLiteral("图片与视频"),
                                      messaging::ChatConversation::create(directMap()));
    stack.push(new QWidget);  // the chat the settings page was opened from
    stack.push(page);
    // A tile can be clicked only once the rows are loaded and the page is on screen.
    ASSERT_TRUE(waitUntil([&] { return !page->loading() && page->isVisible(); }));

    // The viewer goes onto nav, over the whole window, although the gallery sits in the pane. That
    // is why both stacks are checked at the end.
    render::ImageViewerPage* viewer = tap(page, 1);
    ASSERT_NE(viewer, nullptr);
    QTest::mouseClick(viewer->locateButton(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ChatPage*>(stack.top()) != nullptr; }));
    auto* chatPage = qobject_cast<ChatPage*>(stack.top());
    EXPECT_EQ(chatPage->targetSeqId(), 41);
    EXPECT_TRUE(chatPage->inDetailPane());
    // The pane holds the chat alone; nothing covers the window.
    EXPECT_EQ(stack.pages().size(), 1);
    EXPECT_EQ(nav->depth(), 1);
    // The stack is local while root belongs to the fixture, so its pages and the link to it go
    // before it does.
    stack.clear();
    DetailPaneScope::detach(root);
}

TEST_F(Viewer, LocatingAnItemTheStoreNoLongerKnowsOnlyClosesTheViewer) {
    storeRows({mediaRow(3, picture(urlOf(3))), mediaRow(2, picture(urlOf(2)))});
    MediaGalleryPage* page = openGallery();
    ASSERT_EQ(page->items().size(), 2);
    // Deleted after the gallery has loaded: the tile is still there to tap, but the store has no
    // live message behind it.
    await(db->messages().markMessageDeleted(QStringLiteral("media-3")));

    render::ImageViewerPage* viewer = tap(page, 0);
    ASSERT_NE(viewer, nullptr);
    QTest::mouseClick(viewer->locateButton(), Qt::LeftButton);
    // Nothing is expected to open, so there is no condition to wait for. The store is left to
    // finish before the checks.
    settleStore();
    EXPECT_EQ(nav->top(), page);
    EXPECT_EQ(nav->depth(), 2);

    // An item without a message id asks nothing.
    page->openMessageInChat(QString());
    settleStore();
    EXPECT_EQ(nav->top(), page);
}

TEST_F(Viewer, ArrowsStepThroughTheItemsAndEscCloses) {
    render::MediaList items;
    for (int i = 0; i < 3; ++i)
        items.append({QStringLiteral("http://pics.invalid/%1.jpg").arg(i), false,
                      QStringLiteral("m%1").arg(i), std::nullopt});
    auto* viewer = new render::ImageViewerPage(items, 7);  // clamped by the viewer too
    nav->push(Route{viewer, RouteTransition::none});
    EXPECT_EQ(viewer->index(), 2);
    EXPECT_EQ(viewer->locateButton(), nullptr);  // no callback, no action
    EXPECT_FALSE(viewer->nextButton()->isVisible());

    // Starting from index 2, the first Right and the third Left run into an end and must leave the
    // index alone, without wrapping round.
    struct Step {
        Qt::Key key;
        int index;
    } steps[] = {{Qt::Key_Right, 2},
                 {Qt::Key_Left, 1},
                 {Qt::Key_Left, 0},
                 {Qt::Key_Left, 0},
                 {Qt::Key_Right, 1}};
    for (const Step& s : steps) {
        QTest::keyClick(viewer, s.key);
        EXPECT_EQ(viewer->index(), s.index);
    }
    EXPECT_TRUE(viewer->previousButton()->isVisible());
    EXPECT_TRUE(viewer->nextButton()->isVisible());
    // The counter is one-based: index 1 of three items reads "2 / 3".
    EXPECT_EQ(viewer->counterLabel()->text(), QStringLiteral("2 / 3"));
    // Keys work with focus on one of its buttons too.
    viewer->nextButton()->setFocus();
    QTest::keyClick(viewer->nextButton(), Qt::Key_Left);
    EXPECT_EQ(viewer->index(), 0);
    QTest::keyClick(viewer->nextButton(), Qt::Key_Escape);
    EXPECT_EQ(nav->top(), root);
}

TEST_F(Viewer, APictureIsFittedAndAVideoWithoutThumbnailShowsItsPlayMarkOnly) {
    const QString big = QStringLiteral("http://pics.invalid/big.png");
    // Puts the bytes in the loader under this address beforehand, so the picture needs no network.
    ui::NetworkImageLoader::instance().put(big, pngOf(QSize(3000, 1000)), QStringLiteral("png"));
    render::MediaList items{
        {big, false, QStringLiteral("m1"), std::nullopt},
        {QStringLiteral("http://pics.invalid/v.mp4"), true, QStringLiteral("m2"), std::nullopt}};
    auto* viewer = new render::ImageViewerPage(items, 0);
    nav->push(Route{viewer, RouteTransition::none});
    ASSERT_TRUE(waitUntil([&] { return !viewer->picture().isNull(); }));
    const QImage shown = viewer->picture();
    // The bound is 1280 logical pixels, scaled to device pixels for screens with a higher ratio.
    EXPECT_LE(shown.width(), 1280 * viewer->devicePixelRatioF());
    // The tolerance is for rounding to whole pixels: 1280 wide gives 427 high, a ratio of about
    // 2.998.
    EXPECT_NEAR(double(shown.width()) / shown.height(), 3.0, 0.02);
    viewer->grab();  // paints

    QTest::keyClick(viewer, Qt::Key_Right);
    EXPECT_TRUE(viewer->picture().isNull());
    // Having no thumbnail to show is not a failed load, so the two states are checked apart.
    EXPECT_FALSE(viewer->pictureFailed());
    viewer->grab();
    // The loader is shared by the whole process, so the picture must not stay behind for other
    // tests.
    ui::NetworkImageLoader::instance().clear();
}
