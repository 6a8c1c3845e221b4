// The moments feed from the keyboard: every focus stop is drawn, the list
// follows the focus, and like and comment act on Enter.

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>

#include "moments/moments_feed_page.h"
#include "moments/publish_moment_page.h"
#include "moments_fixture.h"
#include "platform/preferences.h"
#include "render/page_factories.h"
#include "store/database_service.h"
#include "ui/modal_layer.h"

namespace zelvora::test {
namespace {

using moments::MomentsFeedPage;

// Runs the feed as alice against the fixture's server, in a real shown window, because key presses
// and focus need one.
class MomentsFeedKeysTest : public MomentsFixture {
protected:
    void SetUp() override {
        MomentsFixture::SetUp();
        db = std::make_unique<DatabaseService>(dir.filePath("db"));
        await(db->switchUser(alice));
        prefs = std::make_unique<Preferences>(dir.filePath("prefs.ini"), QString());
        prefs->setValue("userId", alice);
        window.resize(420, 800);
        window.show();
        // Without an active window the application has no focus widget, and the tests send most of
        // their keys to that widget.
        QApplication::setActiveWindow(&window);
    }
    void TearDown() override {
        // The page holds plain pointers to the service, database and preferences, so it must go
        // before them. The pump lets work it left in the event loop finish before the database
        // closes. A test that never opened a page deletes null, which does nothing.
        delete page;
        pump(50);
        db.reset();
        MomentsFixture::TearDown();
    }
    MomentsFeedPage* open() {
        moments::MomentsFeedContext ctx;
        ctx.service = service.get();
        ctx.db = db.get();
        ctx.prefs = prefs.get();
        page = new MomentsFeedPage(ctx, false, &window);
        page->resize(window.size());
        page->show();
        // An EXPECT, because the fatal ASSERT macros can't be used in a function that returns a
        // value. Waiting for zero running requests keeps a late answer from changing rows in the
        // middle of a test.
        EXPECT_TRUE(
            waitUntil([&] { return page->firstLoadDone() && page->runningRequests() == 0; }));
        return page;
    }

    std::unique_ptr<DatabaseService> db;
    std::unique_ptr<Preferences> prefs;
    QWidget window;
    // The window is the page's parent and the fixture deletes the page too; the guarded pointer
    // turns null when the page goes, whoever deletes it.
    QPointer<MomentsFeedPage> page;
};

// Tab from the back control through every stop: each one changes pixels,
// each post is reached in list order and brought into view, and like and
// comment act on Enter.
TEST_F(MomentsFeedKeysTest, EveryStopIsDrawnAndTheListFollowsTheFocus) {
    QStringList posts;
    // Prepending puts the newest post first, as the feed lists them, so "post 9" leads and `posts`
    // can be compared with the walk directly.
    for (int i = 0; i < 10; ++i)
        posts.prepend(server->addMoment(bob, QStringLiteral("post %1").arg(i), {}));
    open();
    ASSERT_EQ(page->moments().size(), 10);
    moments::MomentsFeedView* list = page->listView();
    page->backButton()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), page->backButton());

    QStringList likedRows;
    QWidget* viewport = list->viewport();
    bool round = false;
    // The walk ends when Tab comes back to the back control; 80 steps only keep a focus trap from
    // looping for ever.
    for (int step = 0; step < 80 && !round; ++step) {
        QWidget* before = QApplication::focusWidget();
        ASSERT_TRUE(before) << "focus lost at stop " << step;
        pump(20);
        // Taken after the pump, so that painting still pending from the previous stop isn't
        // mistaken for the new stop's focus mark.
        const QImage was = window.grab().toImage();
        QTest::keyClick(before, Qt::Key_Tab);
        pump(20);
        QWidget* now = QApplication::focusWidget();
        ASSERT_TRUE(now) << "focus lost after stop " << step;
        round = now == page->backButton();  // round the page once
        if (round) break;
        EXPECT_NE(window.grab().toImage(), was)
            << "stop " << step << " (" << now->objectName().toStdString() << ") draws nothing";
        // Stops outside the list, such as those in the page's bar, have no row to be scrolled to
        // and skip the rest.
        if (!viewport->isAncestorOf(now)) continue;
        // Mapped into the viewport's coordinates, where the whole control must lie; one that is
        // cut at an edge counts as off screen.
        const QRect shown(now->mapTo(viewport, QPoint()), now->size());
        EXPECT_TRUE(viewport->rect().contains(shown))
            << now->objectName().toStdString() << " at stop " << step << " is off screen "
            << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height()
            << " in " << viewport->width() << "x" << viewport->height();
        if (now->objectName() == "momentLike") {
            // The control doesn't know its row, so the row is found by asking which item contains
            // it. Rows without an item at the moment give null and are passed over.
            for (int row = 0; row < 10; ++row)
                if (list->itemAt(row) && list->itemAt(row)->isAncestorOf(now))
                    likedRows << list->itemAt(row)->moment().id;
        }
    }
    EXPECT_TRUE(round) << "Tab never left the last post";
    // Comparing whole lists catches a post that was skipped, reached twice or reached out of
    // order.
    EXPECT_EQ(likedRows, posts) << "every post's like control, in list order";

    // Back up to the first post: Enter likes it, and on its comment control
    // opens the comment bar.
    for (int step = 0; step < 80 && list->rowTop(0) < list->verticalScrollBar()->value(); ++step)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    moments::MomentItem* first = list->itemAt(0);
    ASSERT_TRUE(first);
    first->likeButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(first->likeButton(), Qt::Key_Return);
    // Checked straight after the key, before the wait for the request, so the like has to show
    // without the server's answer.
    EXPECT_EQ(page->moments().first().likes.size(), 1) << "Enter on 赞 likes the post";
    ASSERT_TRUE(waitUntil([&] { return page->runningRequests() == 0; }));
    // Asked for again after the request, because the pointer from before it may no longer be the
    // row's item.
    first = list->itemAt(0);
    ASSERT_TRUE(first);
    first->commentButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(first->commentButton(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil(
        [&] {
            // The bar is looked for by class name among all widgets, so the test doesn't depend on
            // which parent it is given.
            for (QWidget* w : QApplication::allWidgets())
                if (w->inherits("zelvora::moments::MomentCommentBar") && w->isVisible())
                    return true;
            return false;
        },
        5000))
        << "Enter on 评论 opens no comment bar";
}

// Whether `w` shows its keyboard focus ring now.
bool ringShown(const QWidget* w) {
    // Only direct children count, so a ring on a control nested inside `w` isn't taken for its
    // own.
    const auto* mark = w->findChild<QWidget*>("focusRingMark", Qt::FindDirectChildrenOnly);
    return mark && mark->isVisible();
}

// On a wide window, from the keyboard alone: Enter on the camera opens the
// publish sheet with the text taking what is typed, Escape ends it (typed or
// not); Tab goes on through the cover's control, with a ring that shows on
// the blue placeholder, to the first post's author avatar and name, and
// Enter on either opens the author's page.
TEST_F(MomentsFeedKeysTest, CameraSheetAndAuthorsFromTheKeyboard) {
    moments::installPublishPage();
    // The factories are shared by the whole program, so a copy is kept and only `userHome` is
    // replaced.
    const render::PageFactories saved = render::pageFactories();
    QStringList opened;
    render::PageFactories factories = saved;
    // Notes whose page was asked for and builds none, so the feed stays in front for the next key.
    factories.userHome = [&](const QString& userId) -> QWidget* {
        opened << userId;
        return nullptr;
    };
    render::setPageFactories(factories);
    // Declared after `opened`, so it runs first on leaving, even after a failed ASSERT, and the
    // factory that refers to `opened` is gone before the list is.
    const auto restore = qScopeGuard([&] {
        render::setPageFactories(saved);
        moments::setPublishPageFactory({});
    });
    // Explicit times, 60 and 120 seconds ago, fix the order: bob's post is first however quickly
    // the two are added.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    server->addMoment(carol, QStringLiteral("older"), {}, now - 120'000);
    server->addMoment(bob, QStringLiteral("newest"), {}, now - 60'000);
    // Widened before `open()`, which gives the page the window's size at that moment.
    window.resize(1200, 800);
    open();
    ASSERT_EQ(page->moments().size(), 2);
    QAbstractButton* camera = page->cameraButton();
    ASSERT_TRUE(camera->isVisible());

    for (const QString& typed : {QString(), QStringLiteral("hello")}) {
        SCOPED_TRACE(typed.isEmpty() ? "empty" : "typed");
        camera->setFocus(Qt::TabFocusReason);
        QTest::keyClick(camera, Qt::Key_Return);
        // Closing may delete the sheet, so the pointer has to turn null by itself; the wait after
        // Escape accepts either a deleted or a hidden sheet.
        QPointer<moments::PublishMomentPage> sheet;
        ASSERT_TRUE(waitUntil(
            [&] {
                sheet = window.findChild<moments::PublishMomentPage*>();
                return sheet && sheet->isVisible();
            },
            5000))
            << "Enter on the camera opens no sheet";
        ASSERT_TRUE(waitUntil([&] { return sheet->textField()->hasFocus(); }, 5000))
            << "the text field has no focus after the sheet opened";
        if (!typed.isEmpty()) {
            // Sent to whatever has the focus, not to the text field, so the text arrives only if
            // the keyboard really is there.
            QTest::keyClicks(QApplication::focusWidget(), typed);
            EXPECT_EQ(sheet->textField()->toPlainText(), typed);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible(); }, 5000))
            << "Escape leaves the sheet open";
        // Typed text must not bring up a question that would hold the keyboard.
        EXPECT_EQ(ui::ModalLayer::top(), nullptr) << "a question was left open";
        EXPECT_EQ(QApplication::focusWidget(), camera) << "the keyboard goes back to the camera";
    }

    moments::MomentsFeedView* list = page->listView();
    camera->setFocus(Qt::TabFocusReason);
    bool coverSeen = false;
    // Stops at the first control inside the first post, which the checks after the loop take as
    // the current focus; ten steps are the limit.
    for (int step = 0; step < 10; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        pump(20);
        QWidget* now = QApplication::focusWidget();
        ASSERT_TRUE(now);
        if (now == page->coverButton()) {
            coverSeen = true;
            ASSERT_TRUE(ringShown(now));
            // White on the blue placeholder cover, not the accent blue.
            const QImage shot = now->window()->grab().toImage();
            const QPoint edge = now->mapTo(now->window(), QPoint(1, now->height() / 2));
            // The grabbed image is in device pixels while the point is in logical ones: at a ratio
            // of 2, the point (1, 20) is pixel (2, 40). The point lies one pixel in from the left
            // edge, on the ring.
            const QColor ring = shot.pixelColor(edge * shot.devicePixelRatio());
            EXPECT_GT(ring.lightness(), 200) << ring.name().toStdString();
        }
        if (list->itemAt(0) && list->itemAt(0)->isAncestorOf(now)) break;
    }
    EXPECT_TRUE(coverSeen) << "Tab passed the cover's control";
    moments::MomentItem* first = list->itemAt(0);
    ASSERT_TRUE(first);
    // The factory records only user ids, so this makes sure that the ids expected below belong to
    // the first post.
    ASSERT_EQ(first->moment().userId, bob);
    QWidget* avatar = QApplication::focusWidget();
    EXPECT_EQ(avatar->objectName(), "momentAvatar") << "the first stop of a post is its author";
    EXPECT_TRUE(ringShown(avatar));
    QTest::keyClick(avatar, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), first->nameLabel());
    EXPECT_TRUE(ringShown(first->nameLabel()));
    QTest::keyClick(first->nameLabel(), Qt::Key_Return);
    EXPECT_EQ(opened, QStringList{bob});
    // Return on the name gave one entry; Space and the keypad's Enter, a key of its own in Qt, add
    // one each, which makes three.
    avatar->setFocus(Qt::TabFocusReason);
    QTest::keyClick(avatar, Qt::Key_Space);
    QTest::keyClick(avatar, Qt::Key_Enter);
    EXPECT_EQ(opened, (QStringList{bob, bob, bob}));
}

}  // namespace
}  // namespace zelvora::test
