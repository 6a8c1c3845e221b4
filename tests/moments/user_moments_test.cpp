// A user's moments page and the moments row of a user home page, offscreen
// against the devserver.

#include <QJsonArray>
#include <QTest>
#include <algorithm>

#include "moments/moments_preview_row.h"
#include "moments/user_moments_page.h"
#include "moments_fixture.h"
#include "platform/preferences.h"
#include "render/page_factories.h"
#include "ui/navigator.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/toast_view.h"
#include "ui/tokens.h"
#include "ui/widgets/refresh_controller.h"

namespace zelvora::test {
namespace {

using moments::Moment;
using moments::UserMomentsPage;
using Footer = ui::RefreshController::FooterState;

// Each test starts signed in as alice, with a window 420 wide, the narrow layout. open() builds
// the page as a child of that window and hands it raw pointers to service and prefs, so both have
// to outlive the page.
class UserMomentsTest : public MomentsFixture {
protected:
    void SetUp() override {
        MomentsFixture::SetUp();
        // Filled in before a page is opened, because the page takes the viewer's id and name from
        // here.
        prefs = std::make_unique<Preferences>(dir.filePath("prefs.ini"), QString());
        prefs->setValue("userId", alice);
        prefs->setValue("displayName", QStringLiteral("爱丽丝"));
        window.resize(420, 800);
        window.show();
    }
    void TearDown() override {
        // The page uses service and prefs through raw pointers, so it goes before the base class
        // tears down. A test may have deleted it already; the pointer is then null and the delete
        // does nothing.
        delete page;
        pump(50);
        // Page factories and the context source are global state that some tests replace. Putting
        // them back also drops lambdas that refer to a finished test.
        render::setPageFactories(savedFactories);
        moments::setUserMomentsContextSource(nullptr);
        MomentsFixture::TearDown();
    }
    // With waitForFirst false the page is returned while its first load is still under way. A test
    // that opens a second page deletes the first one itself, because the member follows the latest
    // page only.
    UserMomentsPage* open(const QString& userId, bool waitForFirst = true) {
        page =
            new UserMomentsPage(userId, "name", "", {service.get(), prefs.get(), nullptr}, &window);
        page->resize(window.size());
        page->show();
        if (waitForFirst) {
            // Waits for the end of the load and for a request count of zero, so that no late
            // answer changes the page between a test's own steps.
            EXPECT_TRUE(
                waitUntil([&] { return !page->isLoading() && page->runningRequests() == 0; }));
        }
        return page;
    }
    // A time-out here is recorded as a fatal failure but leaves only this function, so the calling
    // test still runs on.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return page->runningRequests() == 0; }));
    }
    QStringList ids() const {
        QStringList out;
        for (const Moment& m : page->moments()) out << m.id;
        return out;
    }
    // The query strings of one user's list requests, in recorded order. They show which pages were
    // asked for and how often, so a reload appears as one more entry.
    QStringList pagesAsked(const QString& user) const {
        QStringList out;
        for (const RecordedRequest& r : requestsTo("/api/moments/user/" + user)) out << r.query;
        return out;
    }
    // Empty both when there is no toast and when the current one is not a ToastView.
    QString toastMessage() const {
        auto* toast = qobject_cast<ToastView*>(currentToast());
        return toast ? toast->message() : QString();
    }
    Footer footer() const { return page->refreshController()->footerState(); }

    // Declared before window and so destroyed after it, since a page still parented to the window
    // holds a raw pointer to these preferences.
    std::unique_ptr<Preferences> prefs;
    QWidget window;
    // Becomes null by itself when the page is deleted, by a test or along with its parent.
    QPointer<UserMomentsPage> page;
    // Copied while the fixture is constructed, before a test body can install factories of its
    // own.
    render::PageFactories savedFactories = render::pageFactories();
};

// Without posts the first page comes back shorter than ten, so the footer closes without a second
// request.
TEST_F(UserMomentsTest, NoPostsShowTheEmptyTextOnlyAfterTheFirstLoad) {
    open(carol, false);
    EXPECT_FALSE(page->showsEmptyText()) << "not before the first refresh ended";
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    EXPECT_TRUE(page->showsEmptyText());
    EXPECT_EQ(footer(), Footer::noMore);
}

// The recorded requests are searched by the front of the path alone, so a request for some other
// id would show up as well. Loading more is a second way to a request and has to stay silent too.
TEST_F(UserMomentsTest, AnEmptyIdSendsNothing) {
    open("");
    EXPECT_TRUE(page->showsEmptyText());
    EXPECT_TRUE(requestsTo("/api/moments/user/").isEmpty());
    EXPECT_TRUE(requestsTo("/api/user/").isEmpty());
    await(page->loadMoreUserMoments());
    EXPECT_TRUE(requestsTo("/api/moments/user/").isEmpty());
}

// Ten posts fill a page of ten, which cannot tell whether more follow, so the footer stays open
// until page 1 comes back empty. Nine fall short of the page size and close it with the first
// answer.
TEST_F(UserMomentsTest, TenPostsLeaveMoreOpenNineCloseIt) {
    server->addMoments(bob, 10, false);
    server->addMoments(carol, 9, false);
    open(bob);
    EXPECT_EQ(page->moments().size(), 10);
    EXPECT_NE(footer(), Footer::noMore);
    await(page->loadMoreUserMoments());
    EXPECT_EQ(footer(), Footer::noMore);
    EXPECT_EQ(page->moments().size(), 10);
    EXPECT_EQ(pagesAsked(bob), (QStringList{"page=0&size=10", "page=1&size=10"}));
    delete page;
    open(carol);
    EXPECT_EQ(page->moments().size(), 9);
    EXPECT_EQ(footer(), Footer::noMore);
}

TEST_F(UserMomentsTest, AFailedLoadMoreAsksTheSamePageAgainAndRepeatsShowOnce) {
    server->addMoments(bob, 15, false);
    open(bob);
    server->failNextRequests(1, 500, "/appserver/api/moments/user/" + bob);
    await(page->loadMoreUserMoments());
    EXPECT_EQ(footer(), Footer::failed);
    // The page number moves on only after a success, so the next attempt asks for page 1 again and
    // skips nothing.
    EXPECT_EQ(page->page(), 0);
    // Two newer posts push two of the first page onto the second.
    server->addMoment(bob, "newer 1", {}, QDateTime::currentMSecsSinceEpoch() + 1000);
    server->addMoment(bob, "newer 2", {}, QDateTime::currentMSecsSinceEpoch() + 2000);
    // The server now has 17 posts, and page 1 holds the 11th to the 17th. Two of these seven were
    // on the first page already, so five are added: 10 + 5 = 15. The two newer posts sit on page 0
    // and are not seen here.
    await(page->loadMoreUserMoments());
    EXPECT_EQ(pagesAsked(bob).mid(1), (QStringList{"page=1&size=10", "page=1&size=10"}));
    EXPECT_EQ(page->moments().size(), 15);
    // The size alone could hide a repeated post that took the place of a missing one; 15 distinct
    // ids rule that out.
    const QStringList held = ids();
    EXPECT_EQ(QSet<QString>(held.begin(), held.end()).size(), 15);
}

TEST_F(UserMomentsTest, LikesAtOnceAndARefusalReloads) {
    const QString id = server->addMoment(bob, "like me", {}, 0);
    open(bob);
    ASSERT_EQ(ids(), QStringList{id});
    // The task is kept but not awaited. The event loop has not run since the call, so the like
    // checked next was put in by the page itself under a placeholder id, before an answer could be
    // handled.
    [[maybe_unused]] auto liking = page->toggleUserMomentLike(id);
    ASSERT_EQ(page->moments().first().likes.size(), 1);
    EXPECT_EQ(page->moments().first().likes.first().id, "temp");
    EXPECT_EQ(page->moments().first().likes.first().userDisplayName, QStringLiteral("爱丽丝"));
    settle();
    // Counted after the first like has settled, so that the difference below comes from the
    // refused unlike alone.
    const int loads = int(pagesAsked(bob).size());
    // The refusal is a 200 whose body says success false, so the page has to judge by the body and
    // not by the status.
    answerNext("/api/moments/" + id + "/unlike", 200, R"({"success":false})");
    await(page->toggleUserMomentLike(id));
    settle();
    EXPECT_EQ(pagesAsked(bob).size(), loads + 1) << "a refusal reloads page 0";
    // The server still holds the like.
    EXPECT_EQ(page->moments().first().likes.size(), 1);
}

// The list holds two likes of alice, l1 and l3, around one of carol. Toggling takes out both of
// alice's, which leaves one of three; removing just the first match would leave two.
TEST_F(UserMomentsTest, UnlikeRemovesEveryOwnLike) {
    auto like = [](const QString& id, const QString& user) {
        return QJsonObject{
            {"id", id}, {"userId", user}, {"userDisplayName", user}, {"createdAt", 1}};
    };
    const QJsonObject post{
        {"id", "p1"},
        {"userId", bob},
        {"userDisplayName", "bob"},
        {"userAvatarUrl", ""},
        {"content", "x"},
        {"visibilityType", "PUBLIC"},
        {"createdAt", 5},
        {"medias", QJsonArray{}},
        {"comments", QJsonArray{}},
        {"likes", QJsonArray{like("l1", alice), like("l2", carol), like("l3", alice)}}};
    // Queued before open(), because the page's first load is the request that uses up this answer.
    answerNext("/api/moments/user/" + bob, 200,
               QJsonDocument(QJsonObject{{"success", true}, {"data", QJsonArray{post}}}).toJson());
    open(bob);
    ASSERT_EQ(page->moments().size(), 1);
    ASSERT_EQ(page->moments().first().likes.size(), 3);
    // Looked at before the request has been answered, so the removal is the page's own work and
    // not the result of a reload.
    [[maybe_unused]] auto unliking = page->toggleUserMomentLike("p1");
    ASSERT_EQ(page->moments().first().likes.size(), 1);
    EXPECT_EQ(page->moments().first().likes.first().userId, carol);
    settle();
}

// The added comment exists only in the page, under a temp_ id that the server does not know.
// Deleting it is therefore refused, and the reload of page 0 brings back the server's list, which
// has no comments.
TEST_F(UserMomentsTest, ALocalCommentDeletedAndRefusedReloads) {
    const QString id = server->addMoment(bob, "comment me", {}, 0);
    open(bob);
    page->addUserMomentComment(id, QStringLiteral("你好"), std::nullopt);
    ASSERT_EQ(page->moments().first().comments.size(), 1);
    // A copy, because the reload replaces the list this comment came from while its id is still
    // needed below.
    const moments::MomentComment local = page->moments().first().comments.first();
    EXPECT_TRUE(local.id.startsWith("temp_"));
    EXPECT_EQ(local.userId, alice);
    const int loads = int(pagesAsked(bob).size());
    await(page->deleteUserMomentComment(id, local));
    EXPECT_EQ(toastMessage(), QStringLiteral("删除评论失败"));
    settle();
    ASSERT_EQ(requestsTo("/api/moments/comment/").size(), 1);
    EXPECT_EQ(requestsTo("/api/moments/comment/").first().path,
              "/appserver/api/moments/comment/" + local.id);
    EXPECT_EQ(pagesAsked(bob).size(), loads + 1);
    EXPECT_TRUE(page->moments().first().comments.isEmpty());
}

TEST_F(UserMomentsTest, OwnNamesOpenNothingOthersOpenTheirHomePage) {
    QStringList opened;
    render::PageFactories factories = savedFactories;
    // Records the id and returns no widget, so the test sees who would be opened without building
    // a home page.
    factories.userHome = [&](const QString& userId) -> QWidget* {
        opened << userId;
        return nullptr;
    };
    render::setPageFactories(factories);
    server->addMoment(alice, "mine", {}, 0);
    open(alice);
    ASSERT_EQ(page->moments().size(), 1);
    const Moment own = page->moments().first();
    const moments::MomentItemCallbacks c = page->callbacksFor(own);
    EXPECT_FALSE(bool(c.onDelete)) << "posts are deleted on the feed";
    EXPECT_FALSE(bool(c.onAvatarTap));
    // Alice is the viewer, so her tap must leave no trace; of the two taps only bob's ends up in
    // the list.
    c.onUserTap(alice);
    c.onUserTap(bob);
    EXPECT_EQ(opened, QStringList{bob});
}

// A stored id without a name gives the name "Me". A stored name without an id is ignored, and both
// values stay empty.
TEST_F(UserMomentsTest, TheViewerComesFromThePreferences) {
    struct Case {
        std::optional<QString> userId;
        std::optional<QString> name;
        QString myId;
        QString myName;
    };
    const QList<Case> cases{
        {alice, QStringLiteral("爱丽丝"), alice, QStringLiteral("爱丽丝")},
        {alice, std::nullopt, alice, "Me"},
        {std::nullopt, QStringLiteral("爱丽丝"), "", ""},
    };
    const QString id = server->addMoment(bob, "x", {}, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.myName.toStdString());
        // SetUp and the previous case leave values behind, so both keys are removed first; nullopt
        // then means an absent key, not an empty one.
        prefs->remove("userId");
        prefs->remove("displayName");
        if (c.userId) prefs->setValue("userId", *c.userId);
        if (c.name) prefs->setValue("displayName", *c.name);
        open(bob);
        EXPECT_EQ(page->myUserId(), c.myId);
        EXPECT_EQ(page->myDisplayName(), c.myName);
        delete page;
    }
    (void)id;
}

TEST_F(UserMomentsTest, TheRowShowsThumbnailsOrTextAndOpensThePage) {
    auto post = [](const QString& content, int pictures) {
        Moment m;
        m.content = content;
        // Each address carries the post's content and the picture's index, so the expected lists
        // show which picture of which post was taken.
        for (int i = 0; i < pictures; ++i)
            m.medias.append({QStringLiteral("http://127.0.0.1:1/%1-%2.jpg").arg(content).arg(i),
                             "IMAGE", i, std::nullopt});
        return m;
    };
    using Row = moments::MomentsPreviewRow;
    struct Case {
        const char* name;
        QList<Moment> posts;
        QStringList thumbs;
        QString text;
    };
    // The last value is an empty string here, where the pictures have nullopt. With no cover to
    // show, the video's own address is expected as the thumbnail.
    moments::MomentMedia video{"http://127.0.0.1:1/v.mp4", "VIDEO", 0, QString()};
    Moment withVideo = post("v", 0);
    withVideo.medias.append(video);
    // Thumbnails stop at four and are gathered across posts: one from a, none from t, then three
    // of b's five. With no media at all, the first post alone supplies the text, trimmed; if it is
    // blank the placeholder appears, even though a later post has text.
    const QList<Case> cases{
        {"nine fill four",
         {post("a", 9), post("b", 2)},
         {"http://127.0.0.1:1/a-0.jpg", "http://127.0.0.1:1/a-1.jpg", "http://127.0.0.1:1/a-2.jpg",
          "http://127.0.0.1:1/a-3.jpg"},
         ""},
        {"across posts",
         {post("a", 1), post("t", 0), post("b", 5)},
         {"http://127.0.0.1:1/a-0.jpg", "http://127.0.0.1:1/b-0.jpg", "http://127.0.0.1:1/b-1.jpg",
          "http://127.0.0.1:1/b-2.jpg"},
         ""},
        {"video without cover", {withVideo}, {"http://127.0.0.1:1/v.mp4"}, ""},
        {"text", {post("  早安  ", 0), post("later", 0)}, {}, QStringLiteral("早安")},
        {"blank first", {post(" \n ", 0), post("later", 0)}, {}, QStringLiteral("暂无内容")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Row::thumbnailUrls(c.posts), c.thumbs);
        if (c.thumbs.isEmpty()) {
            EXPECT_EQ(Row::previewText(c.posts), c.text);
        }
    }
    Row none({}, bob, "b", "");
    // Compared with its own width, so only the height of zero is tested: a row without posts takes
    // up no vertical space.
    EXPECT_EQ(none.sizeHint(), QSize(none.sizeHint().width(), 0));
    EXPECT_FALSE(none.isVisibleTo(&window));

    // Pages the row opens talk to the test's server.
    moments::setUserMomentsContextSource([this] {
        return moments::UserMomentsContext{service.get(), prefs.get(), nullptr};
    });
    // Narrow: pushed on the navigator.
    auto* nav = new Navigator(&window);
    nav->resize(420, 800);
    nav->show();
    auto* host = new QWidget;
    nav->push(slideRoute(host));
    auto* row = new Row({post("a", 1)}, bob, QStringLiteral("鲍勃"), "", host);
    row->show();
    row->open();
    ASSERT_TRUE(waitUntil([&] { return nav->top() != host; }));
    auto* opened = qobject_cast<UserMomentsPage*>(nav->top());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->userId(), bob);
    EXPECT_EQ(opened->displayName(), QStringLiteral("鲍勃"));
    delete nav;

    // Wide: added to the detail pane.
    window.resize(1000, 800);
    auto* wideHost = new QWidget(&window);
    wideHost->resize(1000, 800);
    wideHost->show();
    DetailPaneStack stack;
    // One page is there beforehand, so that adding, which gives two, can be told from replacing,
    // which would give one.
    stack.push(new QWidget);
    DetailPaneScope::attach(wideHost, &stack);
    auto* wideRow = new Row({post("a", 1)}, bob, QStringLiteral("鲍勃"), "", wideHost);
    wideRow->show();
    // Checked first, because in a narrow layout open() would take the navigator's way and the
    // stack would prove nothing.
    ASSERT_TRUE(isWideLayout(wideRow));
    wideRow->open();
    ASSERT_EQ(stack.pages().size(), 2) << "added, not replacing";
    EXPECT_NE(qobject_cast<UserMomentsPage*>(stack.top()), nullptr);
    // The scope was given the address of a local stack, so the link is undone before the stack and
    // its host go away.
    DetailPaneScope::detach(wideHost);
    stack.clear();
    delete wideHost;
}

}  // namespace
}  // namespace zelvora::test

namespace zelvora::test {
namespace {

// The white name stays readable on a light cover (here the light plain fill
// of a user without one): what lies under it is dark.
TEST_F(UserMomentsTest, TheNameReadsOnALightCoverUnderAStandardBar) {
    open(carol);
    auto* bar = page->backButton()->parentWidget();
    EXPECT_EQ(bar->height(), qRound(scaledHeight(56)));
    auto* header = page->findChild<QWidget*>("userMomentsHeader");
    ASSERT_TRUE(header);
    ASSERT_FALSE(page->coverUrl()) << "the fixture user has a cover";
    // The grabbed image may have more pixels than the widget has units, so the sampling below
    // scales each coordinate by the ratio of the two sizes.
    const QImage image = header->grab().toImage();
    // Just right of the name, before the avatar's glow.
    const int avatarLeft = header->width() - 16 - UserMomentsPage::kAvatarSize;
    const int mid = UserMomentsPage::kCoverHeight + 24 - UserMomentsPage::kAvatarSize + 18;
    // Six columns by thirteen rows give 78 samples from a small patch at the height of the name.
    QList<double> lightness;
    for (int y = mid - 6; y <= mid + 6; ++y)
        for (int x = avatarLeft - 19; x < avatarLeft - 13; ++x)
            lightness.append(QColor(image.pixel(x * image.width() / header->width(),
                                                y * image.height() / header->height()))
                                 .lightnessF());
    // The median decides, so a few stray bright or dark pixels in the patch do not change the
    // outcome.
    std::sort(lightness.begin(), lightness.end());
    EXPECT_LT(lightness.at(lightness.size() / 2), 0.5) << "the name's ground is light";
}

}  // namespace
}  // namespace zelvora::test
