// The moments feed with a real store file and the devserver, offscreen; and
// the discover tab's badge.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>

#include "moments/discover_page.h"
#include "moments/moment_comment_bar.h"
#include "moments/moments_badge.h"
#include "moments/moments_cache_table.h"
#include "moments/moments_feed_page.h"
#include "moments_fixture.h"
#include "platform/image_picker.h"
#include "platform/preferences.h"
#include "store/database_service.h"
#include "store/moments_cache_dao.h"
#include "ui/dialogs.h"
#include "ui/toast.h"
#include "ui/toast_view.h"
#include "ui/tokens.h"
#include "ui/widgets/pull_to_refresh_list.h"

namespace zelvora::test {
namespace {

using moments::Moment;
using moments::MomentsFeedPage;

// Runs the moments feed page against a loopback devserver and a database in a temporary directory,
// and checks the discover tab's tiles and badge on their own. A feed test first seeds the server,
// the cache or the preferences, then calls open(), which returns once the first load is over, and
// then drives the page. Results are read from the page's list, the current toast and the requests
// the server recorded. Seeding has to come before open(), because the first load reads all three.
// The badge counter is one shared instance, so its test sets it to zero at both ends.
class MomentsFeedTest : public MomentsFixture {
protected:
    void SetUp() override {
        MomentsFixture::SetUp();
        // The store is switched to alice before a test can seed it through cache() or open a page
        // on it.
        db = std::make_unique<DatabaseService>(dir.filePath("db"));
        await(db->switchUser(alice));
        prefs = std::make_unique<Preferences>(dir.filePath("prefs.ini"), QString());
        // The page takes its own user from this key: with the key removed, myUserId() is empty.
        prefs->setValue("userId", alice);
        window.resize(420, 800);
        window.show();
    }
    void TearDown() override {
        // The page holds plain pointers to the service, the database and the preferences, so it
        // must go first. Left to the window, its parent, it would outlive the database and the
        // service, which are reset below. If a test has already deleted it, the QPointer is null
        // and this does nothing.
        delete page;
        pump(50);
        db.reset();
        MomentsFixture::TearDown();
    }
    // Builds the page on the fixture's objects and waits until the first load has finished and no
    // request is running. A timeout is recorded as a failure but the page is still returned, so
    // the test goes on. A second call overwrites the pointer without deleting the earlier page, so
    // a test that opens twice deletes the first one itself.
    MomentsFeedPage* open(bool embedded = false) {
        moments::MomentsFeedContext ctx;
        ctx.service = service.get();
        ctx.db = db.get();
        ctx.prefs = prefs.get();
        page = new MomentsFeedPage(ctx, embedded, &window);
        page->resize(window.size());
        page->show();
        EXPECT_TRUE(
            waitUntil([&] { return page->firstLoadDone() && page->runningRequests() == 0; }));
        return page;
    }
    // Stores n posts by bob whose times fall by one each, so cached-0 is the newest: cache(30,
    // 1000) writes times 1000 down to 971.
    void cache(int n, qint64 base) {
        QList<Moment> posts;
        for (int i = 0; i < n; ++i) {
            Moment m;
            m.id = QStringLiteral("cached-%1").arg(i);
            m.userId = bob;
            m.createdAt = base - i;
            posts.append(m);
        }
        moments::MomentsCacheTable table(*db);
        await(table.saveCachedMoments(posts, true));
    }
    QStringList ids() const {
        QStringList out;
        for (const Moment& m : page->moments()) out << m.id;
        return out;
    }
    // Counts from the start of the server, the first load included, so tests compare with an
    // earlier count or expect the total.
    int timelineRequests() const { return int(requestsTo("/api/moments/timeline").size()); }
    // Gives an empty string both when no toast is up and when the current one is not a ToastView,
    // as the cast yields null in either case.
    QString toastMessage() const {
        auto* toast = qobject_cast<ToastView*>(currentToast());
        return toast ? toast->message() : QString();
    }
    // Waits for requests the page started by itself, such as a reload after a refusal. A timeout
    // leaves this helper only; the calling test carries on with the failure recorded.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return page->runningRequests() == 0; }));
    }

    std::unique_ptr<DatabaseService> db;
    std::unique_ptr<Preferences> prefs;
    QWidget window;
    QPointer<MomentsFeedPage> page;
};

// The server has 12 posts and a page holds 10, so the list is 10 fresh posts followed by the 30
// cached ones, 40 in all, and cached-0 lands at index 10.
TEST_F(MomentsFeedTest, CachedPostsFirstThenThePageAndTheCacheHoldsThePage) {
    cache(30, 1000);
    server->addMoments(bob, 12, false);
    open();
    ASSERT_EQ(page->moments().size(), 40);
    EXPECT_FALSE(page->moments().first().id.startsWith("cached-"));
    EXPECT_EQ(page->moments().at(10).id, "cached-0");
    moments::MomentsCacheTable table(*db);
    // Polled, because the cache may be rewritten after open() has returned. The count falls from
    // 30 to 10, so the fresh page replaces the old rows and is not added to them.
    ASSERT_TRUE(waitUntil([&] { return await(table.loadCachedMoments())->size() == 10; }));
    EXPECT_LE(page->listView()->poolSize(), 12) << "a few recycled cards, never one per post";

    // A pull shows only the fresh page.
    await(page->refreshMomentsFeed());
    // The 30 cached posts are gone after the pull, and the server's other two posts stay out until
    // more is loaded.
    EXPECT_EQ(page->moments().size(), 10);
    EXPECT_EQ(page->refreshController()->headerState(),
              ui::RefreshController::HeaderState::completed);
}

// Four of the 30 cached posts carry ids the server also sends, so 10 + 30 - 4 = 36 remain. The set
// of ids has to be just as large, which rules out a right total that still hides a pair.
TEST_F(MomentsFeedTest, RepeatedPostsShowOnce) {
    const QStringList fresh = server->addMoments(bob, 10, false);
    QList<Moment> posts;
    for (int i = 0; i < 30; ++i) {
        Moment m;
        // The first four rows take server ids; from i = 4 on the ids are cached-4 to cached-29,
        // which the server does not know.
        m.id = i < 4 ? fresh.at(i) : QStringLiteral("cached-%1").arg(i);
        m.userId = bob;
        m.createdAt = 10 - i;
        posts.append(m);
    }
    moments::MomentsCacheTable table(*db);
    await(table.saveCachedMoments(posts, true));
    open();
    EXPECT_EQ(page->moments().size(), 36);
    const QStringList shown = ids();
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), 36);
}

// The broken row goes in through the DAO, past the table class that the other tests save with. Its
// time, 5000, is later than the 1000 and 999 of the two good rows.
TEST_F(MomentsFeedTest, ABrokenCacheRowStillFetchesThePage) {
    cache(2, 1000);
    // A row the records refuse (a likes list that is not JSON).
    await(db->momentsCache().saveMoments(
        {QVariantMap{{"id", "bad"}, {"userId", bob}, {"likes", "not json"}, {"createdAt", 5000}}}));
    server->addMoments(bob, 3, false);
    open();
    // Three and not five: the two good rows seeded beside the broken one are not shown either. One
    // request is enough, so the broken row causes no second fetch.
    EXPECT_EQ(page->moments().size(), 3);
    EXPECT_EQ(timelineRequests(), 1);
}

// Twenty-five posts make pages of 10, 10 and 5. A failed load must leave the page number alone, or
// the retry would skip posts 11 to 20.
TEST_F(MomentsFeedTest, LoadMoreRetriesTheSamePage) {
    server->addMoments(bob, 25, false);
    open();
    ASSERT_EQ(page->moments().size(), 10);
    // Scripted after open(), so that the failure hits the load of the second page and not the
    // first load. The path is written in full here, while requestsTo() adds the "/appserver" part
    // itself.
    server->failNextRequests(1, 500, "/appserver/api/moments/timeline");
    await(page->loadMoreMoments());
    EXPECT_EQ(page->page(), 0);
    EXPECT_EQ(page->refreshController()->footerState(), ui::RefreshController::FooterState::failed);
    await(page->loadMoreMoments());
    const QList<RecordedRequest> asks = requestsTo("/api/moments/timeline");
    // The last two requests are the failed one and its retry, and both ask for page 1, counted
    // from zero.
    EXPECT_TRUE(asks.at(asks.size() - 2).query.contains("page=1"));
    EXPECT_TRUE(asks.last().query.contains("page=1"));
    EXPECT_EQ(page->moments().size(), 20);
    // The first of these two calls brings the last 5 posts; the second adds nothing and leaves the
    // footer at noMore.
    await(page->loadMoreMoments());
    await(page->loadMoreMoments());
    EXPECT_EQ(page->moments().size(), 25);
    EXPECT_EQ(page->refreshController()->footerState(), ui::RefreshController::FooterState::noMore);
}

// The task runs up to its first wait as soon as it is called, so the like can be checked before
// the task is awaited. Until then it has the placeholder id "temp" but already alice's user id.
TEST_F(MomentsFeedTest, LikesShowAtOnceAndARefusalReloads) {
    const QString post = server->addMoment(bob, "hi", {});
    open();
    auto task = page->toggleFeedLike(post);
    ASSERT_EQ(page->moments().first().likes.size(), 1);
    EXPECT_EQ(page->moments().first().likes.first().id, "temp");
    EXPECT_EQ(page->moments().first().likes.first().userId, alice);
    await(std::move(task));
    settle();

    const int before = timelineRequests();
    // The refusal comes as status 200 with success false, so the page has to read the body and not
    // just the status. The path is the unlike one, because alice's like from the first half
    // stands.
    server->failNextRequests(1, 200, "/appserver/api/moments/" + post + "/unlike",
                             R"({"success":false})");
    await(page->toggleFeedLike(post));
    EXPECT_EQ(toastMessage(), QStringLiteral("操作失败"));
    // The reload starts on its own after the refusal. The wait ends when its request is recorded,
    // which can be before the page has used the answer, hence settle() after it.
    ASSERT_TRUE(waitUntil([&] { return timelineRequests() == before + 1; }));
    settle();
    EXPECT_EQ(page->moments().first().likes.size(), 1) << "the reload shows the server's like";
}

// The newer post comes first, so the list starts as b, a. An id the page does not show changes
// nothing.
TEST_F(MomentsFeedTest, DeletedElsewhereAndDeletedByIdAfterTheListMoved) {
    const QString a = server->addMoment(alice, "mine", {});
    const QString b = server->addMoment(bob, "his", {});
    open();
    ASSERT_EQ(ids(), (QStringList{b, a}));
    page->onMomentDeleted("unknown");
    EXPECT_EQ(page->moments().size(), 2);
    // This takes b off the page without telling the server, which is why b is back after the
    // refresh below.
    page->onMomentDeleted(b);
    EXPECT_EQ(ids(), (QStringList{a}));

    // The alert is open while a reload puts a new post in front of ours.
    auto deleting = page->deleteFeedMoment(a);
    ASSERT_TRUE(waitUntil([] { return activeDialog() != nullptr; }));
    const QString c = server->addMoment(carol, "new", {});
    // The list is now c, b, a, so the post being deleted has moved from index 0 to index 2. A
    // deletion that remembered the index would hit c.
    await(page->refreshMomentsFeed());
    ASSERT_EQ(ids().first(), c);
    activeDialog()->findChild<QPushButton*>("confirm")->click();
    await(std::move(deleting));
    // The prefix also matches the timeline requests, so the loop keeps those with the DELETE
    // method.
    const QList<RecordedRequest> deletes = requestsTo("/api/moments/");
    QStringList deleted;
    for (const RecordedRequest& r : deletes)
        if (r.method == "DELETE") deleted << r.path;
    EXPECT_EQ(deleted, (QStringList{"/appserver/api/moments/" + a}));
    EXPECT_EQ(ids(), (QStringList{c, b}));
}

// Cancelling must also end the task: awaiting it after the click would hang if the alert gave no
// result.
TEST_F(MomentsFeedTest, CancelledDeleteSendsNothing) {
    const QString a = server->addMoment(alice, "mine", {});
    open();
    auto deleting = page->deleteFeedMoment(a);
    ASSERT_TRUE(waitUntil([] { return activeDialog() != nullptr; }));
    EXPECT_EQ(activeDialog()->findChild<QPushButton*>("cancel")->text(), QStringLiteral("取消"));
    activeDialog()->findChild<QPushButton*>("cancel")->click();
    await(std::move(deleting));
    for (const RecordedRequest& r : requestsTo("/api/moments/")) EXPECT_NE(r.method, "DELETE");
    EXPECT_EQ(page->moments().size(), 1);
}

TEST_F(MomentsFeedTest, LocalCommentsAndTheirDeletion) {
    const QString post = server->addMoment(bob, "hi", {});
    open();
    page->appendLocalComment(post, "nice", std::nullopt);
    ASSERT_EQ(page->moments().first().comments.size(), 1);
    // A copy, because the deletion below removes the comment from the page's list and a reference
    // into it would dangle.
    const moments::MomentComment local = page->moments().first().comments.first();
    EXPECT_TRUE(local.id.startsWith("temp_"));
    page->appendLocalComment("gone", "x", std::nullopt);  // a post no longer shown
    // The comment was added on the page alone, so the server refuses to delete it. The page still
    // drops it and shows the error toast, instead of putting it back.
    await(page->deleteFeedComment(post, local));
    EXPECT_TRUE(page->moments().first().comments.isEmpty());
    EXPECT_EQ(toastMessage(), QStringLiteral("删除评论失败")) << "the server knew no such comment";
}

// The key is removed before open(), so the first load already runs without a user and there is
// nobody whose cover could be asked for.
TEST_F(MomentsFeedTest, HeaderFromPreferencesAndNoCoverRequestWithoutUser) {
    prefs->remove("userId");
    open();
    EXPECT_EQ(page->myDisplayName(), QStringLiteral("Me"));
    EXPECT_TRUE(page->myUserId().isEmpty());
    EXPECT_TRUE(requestsTo("/api/user/").isEmpty());
}

TEST_F(MomentsFeedTest, CoverCacheBusterFollowsTheResizedAddress) {
    EXPECT_EQ(MomentsFeedPage::bustedCoverUrl("http://127.0.0.1/c.jpg", 5),
              "http://127.0.0.1/c.jpg?t=5");
    // An address that already has a query takes the parameter with "&", since a second "?" would
    // spoil it. The check looks at the end and at sig=1, not at the whole address.
    const QString signedUrl = MomentsFeedPage::bustedCoverUrl("http://127.0.0.1/c.jpg?sig=1", 5);
    EXPECT_TRUE(signedUrl.endsWith("&t=5")) << qPrintable(signedUrl);
    EXPECT_TRUE(signedUrl.contains("sig=1"));
}

// Counts how often the picker opens; the user always cancels.
class CountingPicker : public ImagePicker {
public:
    QCoro::Task<std::optional<QString>> pickImage() override {
        // Counts the call before answering, so the number rises even though no picture comes back.
        ++opened;
        co_return std::nullopt;
    }
    int opened = 0;
};

TEST_F(MomentsFeedTest, TheCoverChangesOnALeftTapOrItsControlAndADragOnItRefreshes) {
    CountingPicker picker;
    ImagePicker::setCurrent(&picker);
    // The current picker is a global pointer to a local object. The guard clears it before the
    // picker is destroyed, also when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([] { ImagePicker::setCurrent(nullptr); });
    server->addMoments(bob, 2, false);
    open();
    auto* list = page->findChild<ui::PullToRefreshList*>();
    QWidget* cover = page->listView()->viewport()->findChild<QWidget*>("momentsCover");
    ASSERT_TRUE(list && cover);
    const QPointF at(cover->width() / 3.0, cover->height() / 3.0);
    // Sends raw mouse events to the cover. A move carries no button of its own but the left one as
    // held, and a release carries the left one as its cause with none held, as Qt reports real
    // drags.
    const auto send = [&](QEvent::Type type, QPointF pos, Qt::MouseButton button,
                          Qt::MouseButtons buttons) {
        QMouseEvent e(type, pos, cover->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(cover, &e);
    };
    // A pull that starts on the cover refreshes and springs back.
    const int before = timelineRequests();
    // Well past the trigger: with a trigger distance of 80 the drag is 180 long and arrives as
    // moves to 45, 90, 135 and 180.
    const double distance = ui::PullToRefreshList::triggerDistance() * 2 + 20;
    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step)
        send(QEvent::MouseMove, at + QPointF(0, distance * step / 4.0), Qt::NoButton,
             Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at + QPointF(0, distance), Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(waitUntil([&] { return timelineRequests() > before; })) << "no refresh";
    settle();
    ASSERT_TRUE(waitUntil([&] { return list->headerOffset() == 0; })) << "the header stays pulled";
    // Gives a late tap time to reach the picker, since a check made at once could miss it.
    pump(50);
    EXPECT_EQ(picker.opened, 0) << "the drag opened the picker";
    // A right click does nothing.
    send(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    pump(50);
    EXPECT_EQ(picker.opened, 0) << "a right click opened the picker";
    // A left tap on the cover, a click on its control and Enter on it do.
    QTest::mouseClick(cover, Qt::LeftButton, {}, at.toPoint());
    // The counter has to reach exactly 1, 2 and 3 in turn, so an action that opened the picker
    // twice could make a later wait fail.
    ASSERT_TRUE(waitUntil([&] { return picker.opened == 1; })) << "a tap did not open the picker";
    QTest::mouseClick(page->coverButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return picker.opened == 2; }));
    page->coverButton()->setFocus();
    QTest::keyClick(page->coverButton(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return picker.opened == 3; })) << "Enter did not press the control";
}

TEST_F(MomentsFeedTest, WideWindowsCapTheListAndEmbedTheFeed) {
    // Resized before open(), which copies the window's size to the page.
    window.resize(1200, 800);
    server->addMoments(bob, 3, false);
    MomentsFeedPage* feed = open(true);
    EXPECT_FALSE(feed->backButton()->isVisibleTo(feed));
    EXPECT_LE(feed->listView()->contentWidth(), 600);
    EXPECT_FALSE(feed->cameraButton()->isVisibleTo(feed)) << "no publish page registered";
}

// The feed's top bar is the app's 56-unit page bar, with the back chevron
// only when the feed is pushed, and the title in the middle either way.
TEST_F(MomentsFeedTest, TheTopBarIsTheStandardPageBar) {
    for (const bool embedded : {false, true}) {
        SCOPED_TRACE(embedded ? "embedded" : "pushed");
        MomentsFeedPage* feed = open(embedded);
        auto* bar = feed->findChild<QWidget*>("topBar");
        ASSERT_TRUE(bar);
        // The expected height goes through the same scaling as the interface and is rounded to
        // whole pixels.
        EXPECT_EQ(bar->height(), qRound(scaledHeight(56)));
        EXPECT_EQ(feed->backButton()->isVisibleTo(feed), !embedded);
        auto* title = bar->findChild<QLabel*>("momentsTitle");
        ASSERT_TRUE(title);
        EXPECT_EQ(title->font().weight(), textStyle34Semibold().font().weight());
        // Two pixels of play allow for integer halves; a title pushed aside by the back chevron
        // would be further off.
        EXPECT_NEAR(title->geometry().center().x(), bar->width() / 2, 2);
        // Clears the QPointer and takes the page out of the window before the next round opens the
        // other form.
        delete page;
    }
}

TEST(DiscoverBadge, TextsAndALiveChangeRepaintsTheTile) {
    struct Case {
        qint64 count;
        QString text;
    };
    // The cases sit at the limits: 0 gives no text, 99 is the last count shown as a number and 100
    // the first shown as 99+.
    const Case cases[] = {{0, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {250, "99+"}};
    for (const Case& c : cases) EXPECT_EQ(moments::DiscoverEntryTile::badgeText(c.count), c.text);

    moments::MomentsBadge::instance().setMomentsUnreadCount(0);
    moments::DiscoverPage discover;
    discover.resize(400, 700);
    discover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&discover));
    // Lets the first paints finish, so the counts taken next are a steady base for both tiles.
    pump(50);
    const int tilePaints = discover.momentsTile()->paints();
    const int otherPaints = discover.meetingTile()->paints();
    moments::MomentsBadge::instance().setMomentsUnreadCount(3);
    // Painting happens later in the event loop, so it is waited for. The meeting tile's unchanged
    // count then shows that the page did not repaint every tile.
    ASSERT_TRUE(waitUntil([&] { return discover.momentsTile()->paints() > tilePaints; }));
    EXPECT_EQ(discover.meetingTile()->paints(), otherPaints);
    EXPECT_EQ(discover.momentsTile()->accessibleName(), QStringLiteral("朋友圈, 3 条新动态"));
    moments::MomentsBadge::instance().setMomentsUnreadCount(0);
    // Read without a wait: the name has to change within the call that sets the count.
    EXPECT_EQ(discover.momentsTile()->accessibleName(), QStringLiteral("朋友圈"));
}

// A screen reader finds the discover entries as buttons and presses them.
TEST(DiscoverEntries, ArePressableButtonsForAssistiveTechnology) {
    moments::DiscoverPage discover;
    int feeds = 0;
    int meetings = 0;
    // The factories count their calls and return no page, so a press can be checked without
    // building the real feed or meeting page.
    discover.setFeedFactory([&](bool) -> QWidget* {
        ++feeds;
        return nullptr;
    });
    discover.setMeetingFactory([&]() -> QWidget* {
        ++meetings;
        return nullptr;
    });
    discover.resize(400, 700);
    discover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&discover));
    for (moments::DiscoverEntryTile* tile :
         {discover.momentsTile(), discover.filesTile(), discover.meetingTile()}) {
        SCOPED_TRACE(tile->title().toStdString());
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(tile);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::Button);
        // Holds while nothing is unread; with a count above zero the moments tile's name also
        // carries the number.
        EXPECT_EQ(a->text(QAccessible::Name), tile->title());
        ASSERT_NE(a->actionInterface(), nullptr);
        EXPECT_TRUE(a->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
    }
    QAccessible::queryAccessibleInterface(discover.meetingTile())
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    // The action runs the press before it returns, so the factory's counter can be read straight
    // away.
    EXPECT_EQ(meetings, 1);
    QAccessible::queryAccessibleInterface(discover.momentsTile())
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(feeds, 1);
}

// The header's camera and the comment bar's buttons are icons of the icon
// set, not emoji: named for a screen reader and at least 32 px to hit.
TEST_F(MomentsFeedTest, HeaderAndCommentBarUseIconsNotEmoji) {
    MomentsFeedPage* feed = open();
    // The bar is not shown here, so its buttons need a size of their own: Qt's default for an
    // unshown child is 100 by 30, which would fail the height check.
    moments::MomentCommentBar bar(QStringLiteral("m1"), QStringLiteral("鲍勃"), {});
    struct Case {
        QAbstractButton* button;
        QString name;
    };
    for (const Case& c : QList<Case>{{feed->cameraButton(), QStringLiteral("发表动态")},
                                     {bar.emojiButton(), QStringLiteral("表情")},
                                     {bar.pictureButton(), QStringLiteral("图片")}}) {
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_NE(c.button, nullptr);
        EXPECT_TRUE(c.button->text().isEmpty()) << c.button->text().toStdString();
        EXPECT_FALSE(c.button->icon().isNull());
        EXPECT_EQ(c.button->accessibleName(), c.name);
        EXPECT_GE(c.button->width(), 32);
        EXPECT_GE(c.button->height(), 32);
    }
}

}  // namespace
}  // namespace zelvora::test
