// The gallery page over alice's real store file: paging as the grid is
// scrolled, month headers, store failures, and closing while a read runs.
#include <QLabel>

#include "gallery_fixture.h"

using namespace zelvora;
using namespace zelvora::chat;
using namespace zelvora::test;

namespace {
using Gallery = GalleryFixture;
}

// Runs the gallery page against a real store file and follows its paging from the first read to
// the last. Opening the page starts a read; after that a scroll ending near the bottom asks for
// the next older page, with beforeSeqId as the cursor. A page holds 60 rows: a full one leaves
// hasMore true, a shorter or empty one ends the paging. The tests compare storeReads, items and
// bodyState, and wait for loading to clear first, because reads finish asynchronously.
TEST_F(Gallery, ExactlyOnePageReadsOneEmptyPageAtTheFirstScrollEndAndThenStops) {
    storePictures(1, 60);
    MediaGalleryPage* page = openGallery();
    EXPECT_EQ(page->storeReads(), 1);
    ASSERT_EQ(page->items().size(), 60);
    EXPECT_EQ(page->items().first().url, urlOf(60));  // newest first
    EXPECT_TRUE(page->hasMore());
    EXPECT_EQ(page->beforeSeqId(), 1);
    EXPECT_EQ(page->bodyState(), "grid");
    // The first page must be taller than the load distance, or no scroll position would count as
    // far from the bottom.
    EXPECT_GT(page->grid()->verticalScrollBar()->maximum(), MediaGalleryPage::kLoadMoreDistance);

    // A scroll that ends far from the bottom reads nothing.
    QScrollBar* bar = page->grid()->verticalScrollBar();
    QSignalSpy ended(page->grid(), &MediaGalleryGrid::scrollEnded);
    // Stops 50 pixels short of the zone in which a scroll end loads more.
    bar->setValue(bar->maximum() - MediaGalleryPage::kLoadMoreDistance - 50);
    ASSERT_TRUE(waitUntil([&] { return !ended.isEmpty(); }));
    EXPECT_EQ(page->storeReads(), 1);

    scrollToEnd(page);
    ASSERT_TRUE(waitUntil([&] { return page->storeReads() == 2 && !page->loading(); }));
    EXPECT_FALSE(page->hasMore());
    EXPECT_EQ(page->items().size(), 60);
    EXPECT_EQ(page->beforeSeqId(), 1);  // an empty page leaves the cursor

    scrollToEnd(page);
    // The page would not show a forbidden read at once, so the store is given time to answer
    // before the count is checked.
    settleStore();
    EXPECT_EQ(page->storeReads(), 2);
}

TEST_F(Gallery, AScrollEndWhileAPageIsReadStartsNoSecondRead) {
    storePictures(1, 130);
    // The long write is queued first, so the page's read has to wait behind it and loading is
    // still true below.
    QCoro::Task<void> writing = occupyStore();
    auto* page = new MediaGalleryPage(*sync, direct, QStringLiteral("图片与视频"),
                                      messaging::ChatConversation::create(directMap()));
    nav->push(Route{page, RouteTransition::none});
    ASSERT_TRUE(page->loading());
    // Called directly, since the page has no items yet and so no grid to scroll. The call must be
    // dropped, not kept for later: the count is still 1 after the store settles.
    page->onGalleryScrollEnd();
    await(std::move(writing));
    ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
    settleStore();
    EXPECT_EQ(page->storeReads(), 1);
    EXPECT_EQ(page->items().size(), 60);

    // Two pages further on the store runs dry: 130 items in three reads.
    scrollToEnd(page);
    ASSERT_TRUE(waitUntil([&] { return page->items().size() == 120 && !page->loading(); }));
    scrollToEnd(page);
    ASSERT_TRUE(waitUntil([&] { return page->items().size() == 130 && !page->loading(); }));
    // 60, 60 and 10 rows: the third page is short, so the end is known without a fourth, empty
    // read.
    EXPECT_EQ(page->storeReads(), 3);
    EXPECT_FALSE(page->hasMore());
    EXPECT_EQ(page->items().last().url, urlOf(1));
}

// Paging is driven by scrolling, and a page without items offers nothing to scroll. If the read
// did not go on by itself here, the four older items would stay out of reach.
TEST_F(Gallery, APageWithoutUsableAddressesIsFollowedAtOnceByTheOlderOne) {
    // Sixty newest rows nothing can show, then three pictures and a video.
    QList<store::Message> rows;
    // Seqs 10 to 69 fill exactly one page: odd ones hold plain text, even ones a picture with an
    // empty url, and neither gives an item.
    for (qint64 seq = 10; seq < 70; ++seq)
        rows.append(mediaRow(seq, seq % 2 ? QStringLiteral("not an address") : picture("")));
    rows.append(mediaRow(4, QStringLiteral("http://pics.invalid/v.mp4"), 3));
    for (qint64 seq = 1; seq <= 3; ++seq) rows.append(mediaRow(seq, picture(urlOf(seq))));
    storeRows(rows);

    MediaGalleryPage* page = openGallery();
    // The second read returns seqs 4 to 1; the video has the highest of them and so comes first.
    EXPECT_EQ(page->storeReads(), 2);
    ASSERT_EQ(page->items().size(), 4);
    EXPECT_TRUE(page->items().first().isVideo());
    EXPECT_FALSE(page->hasMore());
    EXPECT_EQ(page->bodyState(), "grid");
}

TEST_F(Gallery, NothingStoredShowsTheEmptyText) {
    storeMessages(direct, 1, 5);  // texts only
    MediaGalleryPage* page = openGallery();
    EXPECT_EQ(page->bodyState(), "empty");
    EXPECT_TRUE(page->emptyLabel()->isVisible());
    EXPECT_EQ(page->emptyLabel()->text(), QStringLiteral("暂无图片或视频"));
    // An empty result ends the paging, unlike a failed first read, which shows the same text but
    // keeps hasMore.
    EXPECT_FALSE(page->hasMore());
}

TEST_F(Gallery, MonthsHeadTheirGridsAndRowsWithoutATimeGoUnderAnEmptyHeader) {
    const int year = currentLocalYear();
    const qint64 thisJuly = QDateTime(QDate(year, 7, 15), QTime(12, 0)).toMSecsSinceEpoch();
    const qint64 longAgo = QDateTime(QDate(year - 3, 7, 15), QTime(12, 0)).toMSecsSinceEpoch();
    storeRows({mediaRow(5, picture(urlOf(5)), 1, thisJuly),
               mediaRow(4, picture(urlOf(4)), 1, std::nullopt),
               mediaRow(3, picture(urlOf(3)), 3, longAgo),
               mediaRow(2, picture(urlOf(2)), 1, thisJuly),
               mediaRow(1, picture(urlOf(1)), 1, std::nullopt)});
    MediaGalleryPage* page = openGallery();
    // Items come by falling seq, so seqs 5 to 1 are indexes 0 to 4. This July holds seqs 5 and 2,
    // the rows without a time are seqs 4 and 1, and seq 3 from three years ago stands alone.
    const QList<MonthGroup> expected{
        {"7月", {0, 3}}, {"", {1, 4}}, {QStringLiteral("%1年7月").arg(year - 3), {2}}};
    EXPECT_EQ(page->groups(), expected);
    // Each header sits above its own grid.
    MediaGalleryGrid* grid = page->grid();
    // headerRect takes a group index, tileRect an item index: tile 1 opens group 1, and tile 3 is
    // the last of group 0.
    EXPECT_LT(grid->headerRect(1).bottom(), grid->tileRect(1).top());
    EXPECT_GT(grid->headerRect(1).top(), grid->tileRect(3).bottom());
    // Items 0 and 3 are neighbours on screen although items 1 and 2 lie between them in the list.
    EXPECT_EQ(grid->tileRect(0).top(), grid->tileRect(3).top());  // one row of four columns
    EXPECT_EQ(grid->tileRect(0).width(), grid->tileRect(0).height());
}

TEST_F(Gallery, AFailingReadEndsLoadingKeepsHasMoreAndTheNextScrollEndRetries) {
    storePictures(1, 90);
    testing::internal::CaptureStderr();
    MediaGalleryPage* page = openGallery();
    ASSERT_EQ(page->items().size(), 60);

    // Renaming the table from a second connection makes the next read fail in SQL while the rows
    // are kept for the retry.
    onStoreFile({"ALTER TABLE messages RENAME TO messages_away"});
    scrollToEnd(page);
    ASSERT_TRUE(waitUntil([&] { return page->storeReads() == 2 && !page->loading(); }));
    // Were hasMore cleared by the failure, the next scroll end would read nothing and the 30 older
    // pictures would never appear.
    EXPECT_TRUE(page->hasMore());
    EXPECT_EQ(page->items().size(), 60);
    EXPECT_EQ(page->bodyState(), "grid");
    const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_TRUE(log.contains("[DB] media gallery page read failed")) << qPrintable(log);

    onStoreFile({"ALTER TABLE messages_away RENAME TO messages"});
    // The bar already stands at its maximum, so scrollToEnd moves it up by one step, which still
    // ends inside the load distance.
    scrollToEnd(page);
    ASSERT_TRUE(waitUntil([&] { return page->items().size() == 90 && !page->loading(); }));
    // One good read, one failed and one retry; the retry brings 30 rows, a short page, and ends
    // the paging.
    EXPECT_EQ(page->storeReads(), 3);
    EXPECT_FALSE(page->hasMore());
}

TEST_F(Gallery, AFailingFirstReadShowsTheEmptyText) {
    storePictures(1, 3);
    onStoreFile({"ALTER TABLE messages RENAME TO messages_away"});
    testing::internal::CaptureStderr();
    MediaGalleryPage* page = openGallery();
    (void)testing::internal::GetCapturedStderr();
    onStoreFile({"ALTER TABLE messages_away RENAME TO messages"});
    settleStore();
    // The table is back, yet the page does not read again by itself.
    EXPECT_EQ(page->storeReads(), 1);
    EXPECT_FALSE(page->loading());
    // Nothing was learned about the store's end, so more may still be there.
    EXPECT_TRUE(page->hasMore());
    EXPECT_EQ(page->bodyState(), "empty");
    EXPECT_TRUE(page->emptyLabel()->isVisible());
}

TEST_F(Gallery, AReadFinishingAfterThePageClosedChangesNothing) {
    storePictures(1, 60);
    // The page must close while its first read waits behind the write; a
    // loaded machine can stall this thread until both are done, so that try
    // proves nothing and another is made.
    bool closedWhileReading = false;
    for (int attempt = 0; attempt < 5 && !closedWhileReading; ++attempt) {
        QCoro::Task<void> writing = occupyStore();
        auto* page = new MediaGalleryPage(*sync, direct, QStringLiteral("图片与视频"),
                                          messaging::ChatConversation::create(directMap()));
        closedWhileReading = page->loading();
        // The page was never pushed onto the navigator, so the test owns it and deletes it itself.
        delete page;  // the first read is still waiting for the store
        await(std::move(writing));
        // Lets the abandoned read be answered while the test still runs, so that a resumed caller
        // touching the deleted page would show here.
        settleStore();
        EXPECT_EQ(nav->top(), root);
    }
    EXPECT_TRUE(closedWhileReading) << "the read always finished before the page closed";
}

TEST_F(Gallery, RecalledAndDeletedPicturesLeaveTheOpenGallery) {
    storePictures(1, 4);
    MediaGalleryPage* page = openGallery();
    ASSERT_EQ(page->items().size(), 4);
    // The changes go to the store alone; the open page has to notice them without a scroll or a
    // call from the test.
    await(db->messages().markMessageRecalled(QStringLiteral("media-4")));
    await(db->messages().markMessageDeleted(QStringLiteral("media-2")));
    ASSERT_TRUE(waitUntil([&] { return page->items().size() == 2 && !page->loading(); }));
    EXPECT_EQ(page->items().at(0).url, urlOf(3));
    EXPECT_EQ(page->items().at(1).url, urlOf(1));
    // The grid keeps a list of its own to draw from, which must follow the page's.
    EXPECT_EQ(page->grid()->items().size(), 2);
}

TEST_F(Gallery, OnlyVideosCarryTheBadgeAndATileThatCannotLoadShowsTheBrokenPicture) {
    // Nothing listens on port 1 of the loopback: every load fails at once.
    const QString video =
        QString::fromUtf8(QJsonDocument(QJsonObject{{"url", "http://127.0.0.1:1/v.mp4"},
                                                    {"thumbnail", "http://127.0.0.1:1/v.jpg"}})
                              .toJson(QJsonDocument::Compact));
    storeRows(
        {mediaRow(2, video, 3), mediaRow(1, picture(QStringLiteral("http://127.0.0.1:1/p.jpg")))});
    MediaGalleryPage* page = openGallery();
    ASSERT_EQ(page->items().size(), 2);
    MediaGalleryGrid* grid = page->grid();
    // The video has the higher seq and is therefore tile 0.
    EXPECT_TRUE(grid->showsVideoBadge(0));
    EXPECT_FALSE(grid->showsVideoBadge(1));
    ASSERT_TRUE(waitUntil([&] {
        // Grabbing paints the viewport on each try, even if the window system sends no paint
        // event; the failures arrive later, hence the loop.
        grid->viewport()->grab();
        return grid->tileFailed(0) && grid->tileFailed(1);
    })) << "the tiles never settled";
}

TEST_F(Gallery, AVideoTileShowsItsThumbnailAndTheGridKeepsBothSideInsets) {
    const QString clip = QStringLiteral("http://127.0.0.1:1/g/clip.mp4");
    const QString thumb = QStringLiteral("http://127.0.0.1:1/g/frame.jpg");
    const QString withThumb = QString::fromUtf8(
        QJsonDocument(
            QJsonObject{{"url", clip}, {"width", 320}, {"height", 240}, {"thumbnail", thumb}})
            .toJson(QJsonDocument::Compact));
    const QString bare =
        QString::fromUtf8(QJsonDocument(QJsonObject{{"url", clip}}).toJson(QJsonDocument::Compact));
    // By falling seq the two videos are tiles 0 and 1, and the pictures with seqs 6 to 1 are tiles
    // 2 to 7.
    QList<store::Message> rows{mediaRow(9, withThumb, 3), mediaRow(8, bare, 3)};
    for (qint64 seq = 1; seq <= 6; ++seq) rows.append(mediaRow(seq, picture(urlOf(seq))));
    storeRows(rows);
    MediaGalleryPage* page = openGallery();
    MediaGalleryGrid* grid = page->grid();
    ASSERT_EQ(page->items().size(), 8);
    // The tile loads what the bubble shows, never the video file itself.
    EXPECT_EQ(page->items().at(0).tileAddress(), thumb);
    // An empty address means there is nothing to load, so this tile cannot turn into a failed one.
    EXPECT_EQ(page->items().at(1).tileAddress(), QString());
    EXPECT_EQ(page->items().at(2).tileAddress(), urlOf(6));
    ASSERT_TRUE(waitUntil([&] {
        grid->viewport()->grab();
        return grid->tileFailed(0);  // nothing listens on port 1
    })) << "the thumbnail was never asked for";
    // A video without a thumbnail is a dark tile with its badge, not a broken picture.
    pump(200);
    EXPECT_FALSE(grid->tileFailed(1));
    EXPECT_TRUE(grid->showsVideoBadge(1));
    const QImage shot = grid->viewport()->grab().toImage();
    // Sampled in the middle of the tile, so the badge has to leave the centre free.
    EXPECT_EQ(shot.pixelColor(grid->tileRect(1).center()), QColor(0x2C, 0x2C, 0x2E));

    // Four columns with the same inset on both sides, whatever the width.
    for (const int width : {400, 333, 517}) {
        SCOPED_TRACE(width);
        window->resize(width, 700);
        nav->resize(window->size());
        pump(50);
        const QRect first = grid->tileRect(0);
        const QRect fourth = grid->tileRect(3);
        // QRect::right() is the last column inside the rectangle, hence the -1: in a viewport 400
        // wide, a tile ending at column 397 leaves 2 pixels.
        const int right = grid->viewport()->width() - 1 - fourth.right();
        EXPECT_GE(right, first.left()) << "the right inset is lost";
        // Widths that do not divide evenly may leave one spare pixel, and it has to fall on the
        // right.
        EXPECT_LE(right - first.left(), 1) << "the grid is not centred";
    }
}
