// The feed's card geometry on a wide window with the default seed: cards
// never overlap, each keeps its action row, grids keep their cell size.

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "dev_server.h"
#include "moments/moment_item.h"
#include "moments/moment_item_parts.h"
#include "moments/moment_service.h"
#include "moments/moments_feed_page.h"
#include "net/api_client.h"
#include "platform/preferences.h"
#include "store/database_service.h"
#include "support/async.h"
#include "ui/tokens.h"

namespace zelvora::test {
namespace {

using moments::MomentItem;
using moments::MomentsFeedPage;

// Opens the feed once on a server filled with the default seed, so cards of many shapes are
// measured together. The helpers scroll and check whatever page the test has sized.
class MomentsFeedLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        server = std::make_unique<DevServer>();
        ASSERT_TRUE(server->start(0));
        ASSERT_TRUE(server->loadSeed(DevServer::defaultSeed()))
            << server->lastError().toStdString();
        alice = server->userIdByName("alice");
        api = std::make_unique<ApiClient>(server->baseUrl());
        api->setToken(server->issueToken(alice, "dev-a"));
        service = std::make_unique<moments::MomentService>(*api);
        db = std::make_unique<DatabaseService>(dir.filePath("db"));
        await(db->switchUser(alice));
        prefs = std::make_unique<Preferences>(dir.filePath("prefs.ini"), QString());
        prefs->setValue("userId", alice);
        window.resize(1920, 1080);
        window.show();
        moments::MomentsFeedContext ctx;
        ctx.service = service.get();
        ctx.db = db.get();
        ctx.prefs = prefs.get();
        page = new MomentsFeedPage(ctx, true, &window);
        page->resize(window.size());
        page->show();
        // Measuring starts only when no request is running, since a late answer could add rows and
        // move the cards.
        ASSERT_TRUE(waitUntil([&] {
            return page->firstLoadDone() && page->runningRequests() == 0;
        })) << "the feed did not load";
    }
    // Torn down from the user to the used: the page points to the service and database, the
    // service refers to the client, and the client talks to the server.
    void TearDown() override {
        delete page;
        pump(50);
        db.reset();
        service.reset();
        api.reset();
        server.reset();
    }

    // The cards shown now, top to bottom.
    QList<MomentItem*> shownCards() const {
        QList<MomentItem*> out;
        for (int i = 0; i < page->moments().size(); ++i)
            if (MomentItem* item = page->listView()->itemAt(i); item && item->isVisible())
                out.append(item);
        return out;
    }

    // Every shown card, at each scroll step down the feed, as laid out once
    // entrances and pictures settled.
    void expectCardsHold(const char* when) {
        SCOPED_TRACE(when);
        QScrollBar* bar = page->listView()->verticalScrollBar();
        bar->setValue(0);
        pump(800);  // entrance animations and picture loads
        for (int step = 0;; ++step) {
            SCOPED_TRACE(step);
            expectShownCardsHold();
            // The maximum is read at every step because it can change as rows get their real
            // height. The end is tested after the check, so the bottom position is measured too;
            // the step limit stops a list that keeps growing.
            if (bar->value() >= bar->maximum() || step > 40) break;
            // Half a viewport at a time, so consecutive positions overlap and a card cut by the
            // edge at one step is further in at the next.
            bar->setValue(bar->value() + page->listView()->viewport()->height() / 2);
            pump(600);  // rows coming into view rise in
        }
        bar->setValue(0);
    }
    // A failed ASSERT here leaves only this helper, and the scroll loop goes on to its next step.
    void expectShownCardsHold() {
        const QList<MomentItem*> cards = shownCards();
        ASSERT_GE(cards.size(), 1) << "no card shown";
        // Every row reaching into the viewport has its card.
        const auto* view = page->listView();
        const int scroll = view->verticalScrollBar()->value();
        const int rows = int(page->moments().size());
        for (int i = 0; i < rows; ++i) {
            const int top = view->rowTop(i) - scroll;
            // A row ends where the next one starts. The last row has no next, so it gets a height
            // of 1 and is checked only while its top is in view.
            const int next = i + 1 < rows ? view->rowTop(i + 1) - scroll : top + 1;
            // In an 800-pixel viewport, a row from -300 to 120 still reaches in and needs its
            // card; one that ends at 0 or starts at 800 does not.
            if (top >= view->viewport()->height() || next <= 0) continue;
            MomentItem* item = view->itemAt(i);
            EXPECT_TRUE(item && item->isVisible()) << "row " << i << " in view without its card";
            if (item) {
                EXPECT_EQ(item->y(), top) << "row " << i << " off its place";
            }
        }
        const int width = page->listView()->contentWidth();
        for (int i = 0; i < cards.size(); ++i) {
            MomentItem* card = cards.at(i);
            const QString text = card->moment().content;
            SCOPED_TRACE(text.toStdString());
            EXPECT_EQ(card->width(), width);
            // Equality catches both faults: a lower card cuts its content, a higher one leaves a
            // gap.
            EXPECT_EQ(card->height(), card->heightForWidth(width)) << "card cut or padded";
            const QRect like = card->likeButton()->geometry();
            EXPECT_TRUE(card->likeButton()->isVisible());
            EXPECT_LE(like.bottom(), card->height()) << "action row outside the card";
            if (i + 1 < cards.size()) {
                // `QRect::bottom()` is the last pixel inside, so cards that touch pass: one at 0
                // with height 200 ends at 199 and the next starts at 200.
                EXPECT_LE(card->geometry().bottom(), cards.at(i + 1)->geometry().top())
                    << "overlaps the next card";
            }
            if (!card->moment().medias.isEmpty()) {
                const auto* grid = card->mediaGrid();
                EXPECT_TRUE(grid->isVisible());
                // Measured at the grid's own width, so the height must suit the width it was
                // really given.
                EXPECT_GE(grid->height(), grid->heightForWidth(grid->width())) << "pictures cut";
            }
        }
    }

    QTemporaryDir dir;
    std::unique_ptr<DevServer> server;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<moments::MomentService> service;
    std::unique_ptr<DatabaseService> db;
    std::unique_ptr<Preferences> prefs;
    QString alice;
    QWidget window;
    QPointer<MomentsFeedPage> page;
};

// One page goes wide, narrow and wide again, so a height remembered from another width shows up as
// a cut or padded card.
TEST_F(MomentsFeedLayoutTest, CardsHoldOnOpenAndResizeAndTwoPicturesKeepTheirCells) {
    expectCardsHold("opened at 1920x1080");
    window.resize(1200, 800);
    // No layout ties the page to the window, so it is resized by hand each time.
    page->resize(window.size());
    expectCardsHold("resized to 1200x800");
    window.resize(1920, 1080);
    page->resize(window.size());
    expectCardsHold("resized back to 1920x1080");

    // The two-picture post: two square cells in a row of the column's width.
    page->listView()->verticalScrollBar()->setValue(
        page->listView()->verticalScrollBar()->maximum());
    pump(300);
    page->listView()->verticalScrollBar()->setValue(0);
    MomentItem* leaves = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (int i = 0; i < page->moments().size(); ++i) {
            if (page->moments().at(i).content != QStringLiteral("路边的叶子，秋天到了。")) continue;
            // Scrolled to before its card is asked for, since a row out of view may have none. The
            // search runs again at every poll, because row tops move while heights settle.
            page->listView()->verticalScrollBar()->setValue(page->listView()->rowTop(i));
            leaves = page->listView()->itemAt(i);
        }
        return leaves && leaves->isVisible();
    })) << "the two-picture post is not shown";
    pump(300);
    // The grid spans the card's column inside its padding; two cells take
    // two thirds of it.
    const int column = page->listView()->contentWidth() - 2 * qRound(scaledWidth(16));
    // Two pictures still get cells of a third of the column: a column of 604 gives (604 - 4) / 3 =
    // 200.
    const double cell = (column - 4.0) / 3;
    const auto* grid = leaves->mediaGrid();
    for (int k = 0; k < 2; ++k) {
        const QRectF tile = grid->tileRect(k, grid->width());
        EXPECT_NEAR(tile.width(), cell, 1.5) << "tile " << k;
        // The height is held to the same number as the width, which makes the cell square.
        EXPECT_NEAR(tile.height(), cell, 1.5) << "tile " << k;
    }
    EXPECT_GE(grid->height(), int(cell)) << "the tiles are cut to a strip";
    expectCardsHold("two-picture post in view");
}

}  // namespace
}  // namespace zelvora::test

namespace zelvora::test {
namespace {

// A card laid out for the first time gives its pictures their whole cells
// (the grid's last width, 100 before any layout, once capped them to a strip).
TEST(MomentCardLayout, AFreshCardGivesTwoPicturesTheirCells) {
    // Both widths use a new host and card, so nothing from an earlier layout can help.
    for (const int width : {600, 420}) {
        SCOPED_TRACE(width);
        moments::Moment m;
        m.id = QStringLiteral("m");
        m.userId = QStringLiteral("u");
        m.content = QStringLiteral("路边的叶子，秋天到了。");
        // The test doesn't wait for these pictures, so the cells must get their size from the
        // layout alone.
        for (const char* url : {"http://127.0.0.1:1/a.jpg", "http://127.0.0.1:1/b.jpg"})
            m.medias.append({QString::fromLatin1(url), QStringLiteral("IMAGE"), 0, std::nullopt});
        QWidget host;
        host.resize(width, 1000);
        host.show();
        auto* card = new MomentItem(&host);
        card->setMoment(m, QStringLiteral("me"), {});
        // The height is asked for before the card has ever been shown, when its grid has no real
        // width yet; the answer has to follow from the width passed in.
        card->setGeometry(0, 0, width, card->heightForWidth(width));
        card->show();
        pump(50);
        const auto* grid = card->mediaGrid();
        // Taken from the grid's width after layout, so the card's padding needn't be known here: a
        // grid of 544 gives cells of 180.
        const double cell = (grid->width() - 4.0) / 3;
        EXPECT_NEAR(grid->tileRect(1, grid->width()).height(), cell, 0.5);
        EXPECT_GE(grid->height(), int(cell)) << "the pictures are cut to a strip";
        EXPECT_LE(card->likeButton()->geometry().bottom(), card->height());
    }
}

}  // namespace
}  // namespace zelvora::test
