// The user pages (profile page, home page, card), their shared header, bar
// and request dialog, against the devserver, in windows offscreen.

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "contact_pages_fixture.h"
#include "contacts/friend_request_dialog.h"
#include "contacts/profile_card.h"
#include "contacts/profile_header.h"
#include "contacts/user_home_page.h"
#include "contacts/user_page_support.h"
#include "contacts/user_profile_page.h"
#include "moments/moment_service.h"
#include "moments/moments_preview_row.h"
#include "moments/user_moments_page.h"
#include "render/avatar_viewer_page.h"
#include "store/records/wire_reader.h"
#include "ui/modal_layer.h"
#include "ui/network_image_loader.h"

namespace zelvora::test {
namespace {

using contacts::ProfileActionBar;
using contacts::ProfileCard;
using contacts::ProfileHeader;
using contacts::ProfileHeaderData;
using contacts::UserHomePage;
using contacts::UserProfilePage;

// Drives the profile page, home page and card as real widgets on a navigator, with a test server
// behind them, and checks what they show and send. A test usually sets the current user and any
// scripted answers first, then pushes the page, runs the event loop until loading() turns false or
// loaded is emitted, and then clicks. Results are read from the widgets, the server's recorded
// requests, the toast text and openedChats. The friend request card sits on the modal layer rather
// than inside the page, so answerRequestDialog looks it up there. Since requests finish in the
// event loop, a check made too early sees the state before the answer.
class UserPagesTest : public ContactPagesFixture {
protected:
    // The base setup has to run first, because the account is added to the server it provides.
    // carol is only registered, not befriended, which makes her the stranger in these tests, while
    // bob plays the friend.
    void SetUp() override {
        ContactPagesFixture::SetUp();
        carol = server->addUser("carol", "secret-pass", QStringLiteral("陈思思"));
    }
    // Both setters change state that outlives a single test. The moments source is a lambda that
    // captures this fixture, so leaving it installed would let a later test call into a destroyed
    // object. The service is released last, after the base teardown, so that it outlives whatever
    // that step takes down.
    void TearDown() override {
        setActiveDetailPaneStack(nullptr);
        moments::setUserMomentsContextSource(nullptr);
        ContactPagesFixture::TearDown();
        momentService.reset();
    }
    // The moments pages opened from a user page talk to the test's server.
    void useTestMomentsContext() {
        // The service is created before the source is installed, since the source hands out its
        // raw pointer on request. The fixture keeps ownership, and the two null members of the
        // context mean that only the service is available to the moments page.
        momentService = std::make_unique<moments::MomentService>(*api);
        moments::setUserMomentsContextSource([this] {
            return moments::UserMomentsContext{momentService.get(), nullptr, nullptr};
        });
    }
    std::unique_ptr<moments::MomentService> momentService;

    // The username is fixed, so the id passed in has to be alice's. The username matters too: the
    // test of the own card expects it as the ID although the card's map holds only a user id.
    void signedInAs(const QString& id) {
        sync->setCurrentUser(QJsonObject{{"id", id}, {"username", "alice"}});
    }
    // Puts an empty page at the bottom and the tested page above it, so that going back has
    // somewhere to land. The same pointer is returned with its own type. It is a plain pointer, so
    // it must not be used once the page has been left and destroyed.
    template <typename Page>
    Page* pushNarrow(Page* page) {
        hostNarrow(new QWidget);
        nav->push(slideRoute(page));
        return page;
    }
    // Requests to paths under "/appserver/api/" starting with `prefix`.
    int requestsUnder(const QString& prefix) {
        // Matching by prefix counts a whole family of requests, such as friend checks for
        // whichever id, and "/api/" takes in all calls below it. Callers leave out "/appserver",
        // which is added here.
        int n = 0;
        for (const RecordedRequest& r : server->requests())
            if (r.path.startsWith(QStringLiteral("/appserver") + prefix)) ++n;
        return n;
    }
    // Answers the friend request dialog that a page opens: `text` replaces
    // the field unless null; "sendButton" or "cancelButton".
    void answerRequestDialog(const QString& text, const char* button) {
        // A failed ASSERT returns from this helper only, so the calling test goes on with the
        // failure recorded. The wait is needed because the card may appear some time after the
        // click that asks for it.
        ASSERT_TRUE(waitUntil([] { return requestCard() != nullptr; }, 10000));
        contacts::FriendRequestCard* dialog = requestCard();
        auto* field = dialog->findChild<QPlainTextEdit*>("messageField");
        ASSERT_NE(field, nullptr);
        // Null and empty differ here: QString() keeps the pre-filled message, while "" clears the
        // field and sends an empty one.
        if (!text.isNull()) field->setPlainText(text);
        dialog->findChild<QPushButton*>(QLatin1String(button))->click();
    }
    // The friend request card on the window's top layer, if one shows.
    static contacts::FriendRequestCard* requestCard() {
        // The result is null both when there is no layer and when the top layer holds something
        // else. That lets the waits above poll this function until the right card is in front.
        ui::ModalLayer* layer = ui::ModalLayer::top();
        return layer ? qobject_cast<contacts::FriendRequestCard*>(layer->content()) : nullptr;
    }
    QList<QJsonObject> friendRequestBodies() {
        QList<QJsonObject> out;
        for (const RecordedRequest& r : requestsTo("/api/friend/request")) out.append(bodyOf(r));
        return out;
    }
    // Loading is asked first because the relation is not settled until it ends. One's own profile
    // shows selfButton in place of the action bar's button, so it has to be told apart before the
    // bar is read. A widget that is not a UserProfilePage gives an empty text.
    static QString footText(QWidget* page) {
        if (auto* p = qobject_cast<UserProfilePage*>(page)) {
            if (p->loading()) return "loading";
            if (p->isSelf()) return p->selfButton()->text();
            return p->actionBar()->button()->text();
        }
        return {};
    }

    QString carol;
};

// --- shared pieces -------------------------------------------------------

TEST_F(UserPagesTest, OfficialAccountsAreTheOfficialNameOrTheMarkInTheBio) {
    struct Case {
        QString username, bio;
        bool official;
    };
    // The username must match as a whole, so the "_2" suffix fails. The bio needs the full phrase
    // somewhere inside it: the shorter 官方 is not enough, and the official username written in the
    // bio does not count either.
    for (const Case& c : QList<Case>{{"zelvora_official", "", true},
                                     {"", QStringLiteral("这是官方公众号，欢迎"), true},
                                     {"Zelvora_Official", "", false},
                                     {"zelvora_official_2", QStringLiteral("官方"), false},
                                     {"", "", false}}) {
        SCOPED_TRACE(c.username.toStdString() + " / " + c.bio.toStdString());
        EXPECT_EQ(contacts::isOfficialAccount(c.username, c.bio), c.official);
    }
}

TEST_F(UserPagesTest, HeaderShowsGenderRemarkBioAndTheIdLine) {
    struct Case {
        int gender;
        ProfileHeader::GenderMark mark;
    };
    // The 7 pins the fallback: a nonzero code other than 1 gets the male mark, and only 0 hides
    // the label.
    for (const Case& c : QList<Case>{{0, ProfileHeader::GenderMark::none},
                                     {1, ProfileHeader::GenderMark::female},
                                     {2, ProfileHeader::GenderMark::male},
                                     {7, ProfileHeader::GenderMark::male}}) {
        ProfileHeader header(ProfileHeaderData{"", "Ann", "", c.gender, "", "", {}, false});
        EXPECT_EQ(header.genderMark(), c.mark) << c.gender;
        // The header is never shown in this test, so isVisible() would be false for each case.
        // isVisibleTo() asks whether the label would appear if the header did.
        EXPECT_EQ(header.findChild<QLabel*>("genderMark")->isVisibleTo(&header),
                  c.mark != ProfileHeader::GenderMark::none);
    }
    // With no username the ID line keeps its prefix and stays, whereas an empty remark or bio
    // hides its whole label.
    ProfileHeader bare(ProfileHeaderData{"", "Ann", "", 0, "", "", {}, false});
    EXPECT_EQ(labelText(&bare, "idLine"), "ID: ");
    EXPECT_FALSE(bare.findChild<QLabel*>("remark")->isVisibleTo(&bare));
    EXPECT_FALSE(bare.findChild<QLabel*>("bio")->isVisibleTo(&bare));
    ProfileHeader full(ProfileHeaderData{"", "Ann", "ann", 1, "hello <b>", "老同学", {}, false});
    EXPECT_EQ(labelText(&full, "idLine"), "ID: ann");
    EXPECT_EQ(labelText(&full, "remark"), QStringLiteral("备注: 老同学"));
    EXPECT_TRUE(full.findChild<QLabel*>("remark")->isVisibleTo(&full));
    EXPECT_EQ(labelText(&full, "bio"), "hello <b>");
    // The text comparison alone would pass even if the label rendered markup, since text() returns
    // the raw string. The plain format is what makes "<b>" appear as typed.
    EXPECT_EQ(full.findChild<QLabel*>("bio")->textFormat(), Qt::PlainText);
}

TEST_F(UserPagesTest, TheAvatarTakesTapsOnlyWhenEnabledWithAPicture) {
    struct Case {
        bool enabled;
        QString url;
        bool opens;
    };
    const QString url = server->origin() + "/objects/avatars/a.png";
    // The placeholder service's generated picture is no picture of the user's.
    const QString seeded = server->origin() + "/seed/a/100";
    // A tap needs both the flag and a usable picture. The first case is the only one that has
    // them; the others each lack one, and there the depth must stay the same.
    for (const Case& c : QList<Case>{
             {true, url, true}, {true, "", false}, {false, url, false}, {true, seeded, false}}) {
        SCOPED_TRACE(c.enabled);
        auto* header =
            new ProfileHeader(ProfileHeaderData{c.url, "Ann", "", 0, "", "", {}, c.enabled});
        pushNarrow(header);
        // The depth is read after the header has been pushed, so a difference of 1 can only come
        // from the viewer that the tap opens.
        const int depth = nav->depth();
        QTest::mouseClick(header, Qt::LeftButton, {}, header->avatarRect().center());
        EXPECT_EQ(nav->depth(), depth + (c.opens ? 1 : 0));
        if (c.opens) {
            auto* viewer = qobject_cast<render::AvatarViewerPage*>(nav->top());
            ASSERT_NE(viewer, nullptr);
            EXPECT_EQ(viewer->url(), url);
            EXPECT_EQ(viewer->heroTag(), "contact_avatar");
        }
    }
}

TEST_F(UserPagesTest, AnAvatarThatFailsIsDroppedFromTheImageCache) {
    const QString url = server->origin() + "/objects/not-a-picture.png";
    // The bytes are put in the cache under the picture's address, so the header finds a file that
    // cannot be decoded. The assertion that follows matters: if nothing had been cached, the wait
    // for its removal would succeed at once and prove nothing.
    ui::NetworkImageLoader::instance().put(url, "not a picture at all", "png");
    ASSERT_TRUE(ui::NetworkImageLoader::instance().cachedFile(url).has_value());
    ProfileHeader header(ProfileHeaderData{url, "Ann", "", 0, "", "", {}, true});
    EXPECT_TRUE(waitUntil([&] { return !ui::NetworkImageLoader::instance().cachedFile(url); }))
        << "the bad file stayed in the cache";
    EXPECT_FALSE(header.showsAvatarPicture());
}

TEST_F(UserPagesTest, HeaderAndBarCurvesFollowTheirIntervals) {
    EXPECT_DOUBLE_EQ(ProfileHeader::coverOpacityAt(0), 0);
    EXPECT_DOUBLE_EQ(ProfileHeader::coverOpacityAt(0.4), 1);
    EXPECT_DOUBLE_EQ(ProfileHeader::avatarScaleAt(0.2), 0);
    EXPECT_GT(ProfileHeader::avatarScaleAt(0.5), 1.0);  // the back-out overshoot
    EXPECT_DOUBLE_EQ(ProfileHeader::avatarScaleAt(0.6), 1);
    EXPECT_DOUBLE_EQ(ProfileHeader::infoOpacityAt(0.4), 0);
    EXPECT_DOUBLE_EQ(ProfileHeader::infoOffsetAt(0.4), 0.15);
    EXPECT_DOUBLE_EQ(ProfileHeader::infoOffsetAt(0.8), 0);
    EXPECT_DOUBLE_EQ(ProfileHeader::infoOpacityAt(1), 1);
}

TEST_F(UserPagesTest, TheBarOffersOneStepAndIsBusyWhileSending) {
    ProfileActionBar bar;
    struct Case {
        bool isFriend, official, sending;
        QString text;
        bool enabled;
    };
    // One bar goes through all the states in turn, so each setState must also undo the one before:
    // the third case needs the label and the enabled button back after the busy second case.
    // Sending blanks and disables the button for a stranger only; a friend's button stays usable,
    // as the last case shows.
    for (const Case& c : QList<Case>{{false, false, false, QStringLiteral("添加好友"), true},
                                     {false, false, true, "", false},
                                     {true, false, false, QStringLiteral("发消息"), true},
                                     {false, true, false, QStringLiteral("发消息"), true},
                                     {true, false, true, QStringLiteral("发消息"), true}}) {
        bar.setState(c.isFriend, c.official, c.sending);
        EXPECT_EQ(bar.button()->text(), c.text);
        EXPECT_EQ(bar.button()->isEnabled(), c.enabled);
    }
}

TEST_F(UserPagesTest, TheRequestDialogPrefillsRefusesExtraInputAndTrims) {
    auto* host = pushNarrow(new QWidget);
    struct Case {
        int max;
        QString typed;  // null: the pre-filled text
        const char* button;
        std::optional<QString> result;
    };
    // Cancelling gives no value, while sending a cleared field gives an empty string, so callers
    // can tell a refusal to send from an empty message. Surrounding spaces and line breaks are
    // trimmed on the way out: "  hi there \n" becomes "hi there".
    const QList<Case> cases{
        {30, QString(), "sendButton", QStringLiteral("你好，我想加你为好友")},
        {30, "  hi there \n", "sendButton", QStringLiteral("hi there")},
        {30, "", "sendButton", QString("")},
        {30, "anything", "cancelButton", std::nullopt},
    };
    for (const Case& c : cases) {
        // The task is kept and awaited only after the button has been clicked. Awaiting it first
        // would wait for an answer that nobody gives.
        auto task = contacts::showFriendRequestDialog(host, c.max);
        answerRequestDialog(c.typed, c.button);
        EXPECT_EQ(await(std::move(task)), c.result);
    }
    // Typing beyond the maximum is refused, at 30 and at 50.
    for (int max : {30, 50}) {
        auto task = contacts::showFriendRequestDialog(host, max);
        ASSERT_TRUE(waitUntil([] { return requestCard() != nullptr; }, 10000));
        // An in-window card, not a window of its own.
        EXPECT_FALSE(requestCard()->isWindow());
        EXPECT_EQ(requestCard()->window(), host->window());
        auto* field = requestCard()->findChild<QPlainTextEdit*>("messageField");
        EXPECT_EQ(field->placeholderText(), QStringLiteral("输入验证消息"));
        // The pre-filled text would use up part of the limit, so it is cleared first. Then 35 keys
        // leave 30 characters and 55 keys leave 50: the surplus is dropped while typing, not when
        // sending.
        field->clear();
        QTest::keyClicks(field, QString(max + 5, QLatin1Char('x')));
        EXPECT_EQ(field->toPlainText().size(), max);
        requestCard()->findChild<QPushButton*>("sendButton")->click();
        EXPECT_EQ(await(std::move(task)), QString(max, QLatin1Char('x')));
    }
}

// --- user profile page ---------------------------------------------------

TEST_F(UserPagesTest, ProfileRelationDecidesTheFoot) {
    struct Case {
        QString name;
        QJsonObject user;
        QString currentUser;  // "" leaves the current user empty
        QString foot;
        bool checks;
    };
    // The foot depends on who is looking as well as on the map. Alice's own map gives the self
    // text only while she is the current user; with none set she is treated like a stranger and
    // checked. An empty id cannot be checked, so that page finishes without asking. The official
    // account offers the chat although carol is no friend.
    const QList<Case> cases{
        {"own map", QJsonObject{{"id", alice}, {"username", "alice"}}, alice,
         QStringLiteral("这是你自己"), false},
        {"empty current user", QJsonObject{{"id", alice}, {"username", "alice"}}, "",
         QStringLiteral("添加好友"), true},
        {"friend", QJsonObject{{"id", bob}, {"displayName", QStringLiteral("鲍勃")}}, alice,
         QStringLiteral("发消息"), true},
        {"stranger", QJsonObject{{"id", carol}}, alice, QStringLiteral("添加好友"), true},
        {"empty id", QJsonObject{{"username", "x"}}, alice, QStringLiteral("添加好友"), false},
        {"official", QJsonObject{{"id", carol}, {"username", "zelvora_official"}}, alice,
         QStringLiteral("发消息"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // An unset user is passed as no value at all, not as an object with an empty id.
        sync->setCurrentUser(c.currentUser.isEmpty() ? std::optional<QJsonObject>()
                                                     : QJsonObject{{"id", c.currentUser}});
        // Earlier cases have sent checks of their own, so the record is emptied before the page is
        // built. Otherwise a case that expects no check would count theirs.
        server->clearRecords();
        auto* page = pushNarrow(new UserProfilePage(c.user, sync));
        ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
        EXPECT_EQ(footText(page), c.foot);
        EXPECT_EQ(requestsUnder("/api/friend/check/") > 0, c.checks);
    }
}

TEST_F(UserPagesTest, ProfileNamesFallBackAndTheChatArgumentsFollowTheRelation) {
    signedInAs(alice);
    auto* unknown = pushNarrow(new UserProfilePage(QJsonObject{{"id", carol}}, sync));
    EXPECT_EQ(unknown->name(), QStringLiteral("未知用户"));
    EXPECT_EQ(labelText(unknown->header(), "idLine"), "ID: ");

    // A friend whose check gives no conversation: the chat is keyed by the user id.
    scriptAnswer("/api/friend/check/" + bob,
                 QJsonObject{{"success", true}, {"data", QJsonObject{{"isFriend", true}}}});
    auto* page = pushNarrow(new UserProfilePage(
        QJsonObject{{"id", bob}, {"username", "bob"}, {"avatarUrl", "http://127.0.0.1:1/a.png"}},
        sync));
    ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
    ASSERT_TRUE(page->isFriend());
    QTest::mouseClick(page->actionBar()->button(), Qt::LeftButton);
    ASSERT_EQ(openedChats.size(), 1);
    // The whole object is compared, so an extra or missing key fails as well. With no conversation
    // known, the user's id stands in for it in both "id" and "conversationId".
    const QJsonObject args = openedChats.last().conversation;
    EXPECT_EQ(args, (QJsonObject{{"id", bob},
                                 {"conversationId", bob},
                                 {"peerId", bob},
                                 {"name", "bob"},
                                 {"avatar", "http://127.0.0.1:1/a.png"},
                                 {"type", 0}}));

    // A friend with a conversation; an official account opens type 2.
    auto* known = pushNarrow(new UserProfilePage(QJsonObject{{"id", bob}}, sync));
    ASSERT_TRUE(waitUntil([&] { return !known->loading(); }));
    EXPECT_EQ(known->chatArguments().value("id").toString(), direct);
    auto* official = pushNarrow(new UserProfilePage(
        QJsonObject{{"id", carol}, {"bio", QStringLiteral("官方公众号")}}, sync));
    ASSERT_TRUE(waitUntil([&] { return !official->loading(); }));
    EXPECT_EQ(official->chatArguments().value("type").toInt(), 2);
    EXPECT_EQ(footText(official), QStringLiteral("发消息"));
}

TEST_F(UserPagesTest, ProfileSendsARequestAndClosesAfterIt) {
    signedInAs(alice);
    auto* page = pushNarrow(new UserProfilePage(QJsonObject{{"id", carol}}, sync));
    ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
    // The pointer clears itself when the page is destroyed, so the wait proves that the page is
    // really gone and not merely covered. After that, page itself must not be touched.
    QPointer<UserProfilePage> alive(page);
    QTest::mouseClick(page->actionBar()->button(), Qt::LeftButton);
    answerRequestDialog("  请通过  ", "sendButton");
    ASSERT_TRUE(waitUntil([&] { return !alive; })) << "the page stayed after the request";
    EXPECT_EQ(toastText(), QStringLiteral("好友请求已发送"));
    ASSERT_EQ(friendRequestBodies().size(), 1);
    EXPECT_EQ(friendRequestBodies().first(),
              (QJsonObject{{"toUserId", carol}, {"message", QStringLiteral("请通过")}}));
}

TEST_F(UserPagesTest, ProfileWithoutAnIdSendsNothingAndFailuresSayWhy) {
    signedInAs(alice);
    auto* nobody = pushNarrow(new UserProfilePage(QJsonObject{{"username", "x"}}, sync));
    ASSERT_TRUE(waitUntil([&] { return !nobody->loading(); }));
    QTest::mouseClick(nobody->actionBar()->button(), Qt::LeftButton);
    // The pre-filled message is sent as it stands, so the missing id is the only thing that can
    // hold the request back.
    answerRequestDialog(QString(), "sendButton");
    // Something that must not happen cannot be waited for. Running the event loop for a moment
    // gives a wrongly sent request the time to show up in the record.
    pump(50);
    EXPECT_TRUE(friendRequestBodies().isEmpty());
    EXPECT_EQ(nav->top(), nobody);

    // A refusal shows the server's message and the button is active again.
    server->failNextRequests(1, 400, "/appserver/api/friend/request",
                             R"({"success":false,"message":"对方已拒绝"})");
    auto* page = pushNarrow(new UserProfilePage(QJsonObject{{"id", carol}}, sync));
    ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
    QTest::mouseClick(page->actionBar()->button(), Qt::LeftButton);
    answerRequestDialog(QString(), "sendButton");
    ASSERT_TRUE(waitUntil([&] { return !toastText().isEmpty(); }));
    EXPECT_EQ(toastText(), QStringLiteral("对方已拒绝"));
    // A failed request has to clear the sending state, or the button would stay disabled and the
    // user could not try again.
    EXPECT_FALSE(page->isSending());
    EXPECT_TRUE(page->actionBar()->button()->isEnabled());
    EXPECT_EQ(nav->top(), page);
}

TEST_F(UserPagesTest, LeavingDuringTheRequestShowsNoToast) {
    signedInAs(alice);
    auto* page = pushNarrow(new UserProfilePage(QJsonObject{{"id", carol}}, sync));
    ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
    // Holding the answer back keeps the page in its sending state long enough to be seen there and
    // to be left before the reply arrives.
    server->setRequestDelay(50, "/appserver/api/friend/request");
    QTest::mouseClick(page->actionBar()->button(), Qt::LeftButton);
    answerRequestDialog(QString(), "sendButton");
    ASSERT_TRUE(waitUntil([&] { return page->isSending(); }));
    EXPECT_TRUE(page->actionBar()->busy());
    nav->pop();
    // The request must have arrived and been answered before the missing toast means anything. The
    // pump afterwards lets the client handle the reply, which is the moment when a toast would
    // appear for the page that was left.
    ASSERT_TRUE(waitUntil([&] {
        return requestCount("/api/friend/request") == 1 &&
               server->openRequests("/appserver/api/friend/request") == 0;
    }));
    pump(100);
    EXPECT_TRUE(toastText().isEmpty());
}

TEST_F(UserPagesTest, APagePushedAboveTheHomeLayoutLeavesByItsOwnRoute) {
    signedInAs(alice);
    // A wide window whose navigator holds the home layout (with its detail
    // pane) and, above it, the profile opened from a QR code.
    window = std::make_unique<QWidget>();
    window->resize(1200, 800);
    nav = new Navigator(window.get());
    nav->setGeometry(0, 0, 1200, 800);
    auto* home = new QWidget;
    // The stack belongs to home, but the profile is pushed on the navigator and does not lie
    // inside home. The stack is therefore registered as the active one as well as attached to
    // home.
    stack = new DetailPaneStack(home);
    DetailPaneScope::attach(home, stack);
    setActiveDetailPaneStack(stack);
    nav->resetTo(home);
    showWindow();
    // The viewer the code was read in lies between them.
    nav->push(slideRoute(new QWidget));
    auto* page = new UserProfilePage(QJsonObject{{"id", bob}}, sync);
    nav->push(slideRoute(page));
    ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
    QTest::mouseClick(page->actionBar()->button(), Qt::LeftButton);
    // Home, viewer and profile make a depth of 3. Opening the chat has to remove the upper two,
    // not only the profile, because the viewer would still cover the pane.
    EXPECT_EQ(nav->depth(), 1) << "pages stayed above the home layout and hide the chat";
    ASSERT_EQ(openedChats.size(), 1);
    EXPECT_EQ(openedChats.first().conversationId(), direct);
    EXPECT_EQ(stack->pages().size(), 1);  // the chat opened in the home layout's pane

    // Back leaves only the profile: the viewer below it shows again.
    auto* viewer = new QWidget;
    nav->push(slideRoute(viewer));
    auto* again = new UserProfilePage(QJsonObject{{"id", bob}}, sync);
    nav->push(slideRoute(again));
    // The back control is used without waiting for the page to load, so leaving must not depend on
    // the friend check.
    QTest::mouseClick(again->backButton(), Qt::LeftButton);
    EXPECT_EQ(nav->top(), viewer);
}

// --- user home page ------------------------------------------------------

TEST_F(UserPagesTest, HomeFromAFriendMapOffersTheChatAndMoreAtOnce) {
    auto* page = pushNarrow(new UserHomePage(
        QJsonObject{
            {"userId", bob}, {"name", QStringLiteral("王大伟")}, {"conversationId", direct}},
        {}, false, sync));
    // Before any answer can have arrived (the event loop has not run yet).
    EXPECT_FALSE(page->loading());
    EXPECT_EQ(page->actionBar()->button()->text(), QStringLiteral("发消息"));
    EXPECT_TRUE(page->moreButton()->isVisibleTo(page));
    EXPECT_TRUE(page->backButton()->isVisibleTo(page));
    EXPECT_EQ(page->displayName(), QStringLiteral("王大伟"));
    // Attaching the spy after the constructor is early enough, since loaded can only come once the
    // event loop runs. The same holds for the other home page tests, provided nothing runs the
    // loop in between.
    QSignalSpy done(page, &UserHomePage::loaded);
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    // The server's profile is written over the map.
    EXPECT_EQ(page->profile().value("username").toString(), "bob");
    EXPECT_EQ(page->profile().value("name").toString(), QStringLiteral("王大伟"));
    QTest::mouseClick(page->actionBar()->button(), Qt::LeftButton);
    ASSERT_EQ(openedChats.size(), 1);
    const QJsonObject args = openedChats.first().conversation;
    // The conversation id goes into "id", while both peer keys carry the user's id. This differs
    // from a chat without a known conversation, where the user's id fills all of them.
    EXPECT_EQ(args.value("id").toString(), direct);
    EXPECT_EQ(args.value("peerUserId").toString(), bob);
    EXPECT_EQ(args.value("peerId").toString(), bob);
    EXPECT_EQ(args.value("type").toInt(), 0);
    EXPECT_EQ(args.value("username").toString(), "bob");  // the profile travels along

    // "more" opens the friend settings of this friend.
    QTest::mouseClick(page->moreButton(), Qt::LeftButton);
    EXPECT_EQ(nav->top()->objectName(), "FriendSettingsPage");
}

TEST_F(UserPagesTest, HomeByIdOfAStrangerAsksNoMomentsAndOffersTheRequest) {
    auto* page = pushNarrow(new UserHomePage({}, carol, false, sync));
    // With an id and no map there is nothing to show yet, so this page starts out loading, unlike
    // one opened from a friend's map.
    EXPECT_TRUE(page->loading());
    QSignalSpy done(page, &UserHomePage::loaded);
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    EXPECT_EQ(page->displayName(), QStringLiteral("陈思思"));
    EXPECT_EQ(page->actionBar()->button()->text(), QStringLiteral("添加好友"));
    EXPECT_FALSE(page->moreButton()->isVisibleTo(page));
    // The relation decides whether moments are asked for, and a stranger's are not. The exact
    // counts below also rule out a second try after a successful answer.
    EXPECT_EQ(requestsUnder("/api/moments/"), 0);
    EXPECT_EQ(requestCount("/api/user/" + carol), 1);
    EXPECT_EQ(requestCount("/api/friend/check/" + carol), 1);

    // The page stays after a sent request.
    QTest::mouseClick(page->actionBar()->button(), Qt::LeftButton);
    answerRequestDialog(QString(), "sendButton");
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("好友请求已发送"); }));
    EXPECT_EQ(nav->top(), page);
    EXPECT_EQ(friendRequestBodies().first().value("toUserId").toString(), carol);
}

TEST_F(UserPagesTest, HomeFallsBackToTheLocalConversationAfterTwoFailures) {
    const QString ghost = server->addUser("ghost", "secret-pass", "ghost");
    // The row has to be stored before the page is built, because it is the only source left for
    // the name and picture once both requests have failed.
    await(db->conversations().upsertConversations(store::conversationsFromWire(
        QJsonArray{QJsonObject{{"id", "c-ghost"},
                               {"type", 0},
                               {"peerUserId", ghost},
                               {"peerUserName", QStringLiteral("老王")},
                               {"peerUserAvatar", "http://127.0.0.1:1/w.png"}}})));
    // Two failures cover the first try and its one repeat. The account does exist on the server,
    // so a single failure would let the repeat succeed and the local row would never be used.
    server->failNextRequests(2, 500, "/appserver/api/user/" + ghost);
    auto* page = pushNarrow(new UserHomePage({}, ghost, false, sync));
    QSignalSpy done(page, &UserHomePage::loaded);
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    EXPECT_EQ(requestCount("/api/user/" + ghost), 2);
    EXPECT_EQ(page->displayName(), QStringLiteral("老王"));
    EXPECT_EQ(page->avatar(), "http://127.0.0.1:1/w.png");
    // The conversation row holds no username, so the ID line falls back to the raw user id.
    EXPECT_EQ(page->idText(), ghost);

    // Without a local row the page shows the id alone.
    const QString nobody = server->addUser("nobody", "secret-pass", "nobody");
    server->failNextRequests(2, 500, "/appserver/api/user/" + nobody);
    auto* bare = pushNarrow(new UserHomePage({}, nobody, false, sync));
    QSignalSpy bareDone(bare, &UserHomePage::loaded);
    ASSERT_TRUE(waitUntil([&] { return bareDone.count() == 1; }));
    EXPECT_EQ(bare->displayName(), QStringLiteral("未知用户"));
    EXPECT_EQ(bare->idText(), nobody);
}

TEST_F(UserPagesTest, HomeShowsTheCoverAndAtMostFourThumbnails) {
    const QString cover = "http://127.0.0.1:1/cover.jpg";
    QJsonObject profile = server->user(bob);
    profile.insert("momentsBgUrl", cover);
    // The refresh of the map and the cover read both get the profile.
    scriptAnswer("/api/user/" + bob, QJsonObject{{"success", true}, {"data", profile}}, 2);
    auto media = [](const QString& type, const QString& url, const QString& thumb = {}) {
        QJsonObject m{{"type", type}, {"url", url}, {"sortOrder", 0}};
        // A null thumb leaves the key out, while "" writes an empty thumbnail address. The second
        // form is the one that tests the fallback to the media's own address.
        if (!thumb.isNull()) m.insert("thumbnailUrl", thumb);
        return m;
    };
    // The tiles are gathered across posts, in order. m1 has no media and adds none; m2 adds the
    // picture, the first video's thumbnail and the second video's own address, as its thumbnail is
    // empty; m3 fills the fourth place with 3.jpg, and 4.jpg is left out.
    const QJsonArray moments{
        QJsonObject{{"id", "m1"}, {"content", "  "}, {"medias", QJsonArray{}}},
        QJsonObject{{"id", "m2"},
                    {"medias", QJsonArray{media("IMAGE", "http://127.0.0.1:1/1.jpg"),
                                          media("VIDEO", "http://127.0.0.1:1/v.mp4",
                                                "http://127.0.0.1:1/v.jpg"),
                                          media("VIDEO", "http://127.0.0.1:1/w.mp4", "")}}},
        QJsonObject{{"id", "m3"},
                    {"medias", QJsonArray{media("IMAGE", "http://127.0.0.1:1/3.jpg"),
                                          media("IMAGE", "http://127.0.0.1:1/4.jpg")}}},
    };
    scriptAnswer("/api/moments/user/" + bob, QJsonObject{{"data", moments}});
    auto* page = pushNarrow(new UserHomePage(QJsonObject{{"id", bob}}, {}, false, sync));
    QSignalSpy done(page, &UserHomePage::loaded);
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    EXPECT_EQ(page->coverUrl(), cover);
    EXPECT_EQ(page->header()->data().coverUrl, cover);
    ASSERT_NE(page->momentsRow(), nullptr);
    EXPECT_EQ(page->momentsRow()->thumbnails(),
              (QStringList{"http://127.0.0.1:1/1.jpg", "http://127.0.0.1:1/v.jpg",
                           "http://127.0.0.1:1/w.mp4", "http://127.0.0.1:1/3.jpg"}));
    const QList<RecordedRequest> asked = requestsTo("/api/moments/user/" + bob);
    ASSERT_EQ(asked.size(), 1);
    // One request for ten posts feeds at most four tiles, since a post without media, such as m1,
    // contributes none.
    EXPECT_EQ(asked.first().query, "page=0&size=10");
    // A tap opens the user's moments page.
    useTestMomentsContext();
    QTest::mouseClick(page->momentsRow(), Qt::LeftButton);
    EXPECT_EQ(nav->top()->objectName(), "UserMomentsPage");
}

TEST_F(UserPagesTest, MomentsPreviewShapesAndFailures) {
    // Bare lists are read too; a map without a list fails; texts when no media.
    struct Case {
        QByteArray body;
        int status;
        std::optional<int> count;
    };
    const QList<Case> cases{
        {R"([{"id":"a","content":"x"}])", 200, 1},
        {R"({"data":[{"id":"a"},{"id":"b"}]})", 200, 2},
        {R"({"data":{"id":"a"}})", 200, std::nullopt},
        {R"("text")", 200, std::nullopt},
        {R"({"success":false})", 500, std::nullopt},
    };
    moments::MomentService service(*api);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        // With a status of 200 the failure hook simply delivers the given body, so the same call
        // can script odd shapes as well as real errors.
        server->failNextRequests(1, c.status, "/appserver/api/moments/user/" + bob, c.body);
        const auto preview = await(moments::loadUserMomentsPreview(service, bob));
        // A missing value stands for a failed read, which is not the same as an empty list. The
        // sizes are compared only when both sides have a value, so a mismatch is reported here
        // without reading an empty optional.
        EXPECT_EQ(preview.has_value(), c.count.has_value());
        if (preview && c.count) {
            EXPECT_EQ(preview->moments.size(), *c.count);
        }
    }
    EXPECT_FALSE(await(moments::loadUserMomentsPreview(service, "")).has_value());
    using Row = moments::MomentsPreviewRow;
    auto post = [](const QString& content, QList<moments::MomentMedia> medias = {}) {
        moments::Moment m;
        m.content = content;
        m.medias = std::move(medias);
        return m;
    };
    // Only the first post supplies the text. If it is blank the placeholder appears, even though
    // the second post has something to say.
    EXPECT_EQ(Row::previewText({post(" \n "), post("later")}), QStringLiteral("暂无内容"));
    EXPECT_EQ(Row::previewText({post("  早安 ")}), QStringLiteral("早安"));
    QList<moments::MomentMedia> medias;
    for (int i = 0; i < 9; ++i) medias.append({QString("u%1").arg(i), "IMAGE", i, std::nullopt});
    EXPECT_EQ(Row::thumbnailUrls({post("", medias)}), (QStringList{"u0", "u1", "u2", "u3"}));
    // An empty row reports no height, so it takes up no room in a layout that follows its size
    // hint.
    Row empty({}, bob, "b", "");
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.sizeHint().height(), 0);
}

TEST_F(UserPagesTest, HomeOfAnOfficialFriendHasNoMomentsRowAndEmbeddedHasNoBack) {
    QJsonObject profile = server->user(bob);
    profile.insert("bio", QStringLiteral("官方公众号 · 每日推送"));
    // The answer is scripted twice because the page reads the profile two times. A plain second
    // answer without this bio could make the account look ordinary again.
    scriptAnswer("/api/user/" + bob, QJsonObject{{"success", true}, {"data", profile}}, 2);
    scriptAnswer("/api/moments/user/" + bob,
                 QJsonObject{{"data", QJsonArray{QJsonObject{{"content", "hi"}}}}});
    auto* page = hostWide(new UserHomePage(QJsonObject{{"id", bob}}, {}, true, sync), 800);
    QSignalSpy done(page, &UserHomePage::loaded);
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    EXPECT_TRUE(page->isOfficial());
    // The scripted moments do contain a post, so the row is missing because the account is
    // official and not because there was nothing to show.
    EXPECT_EQ(page->momentsRow(), nullptr);
    // An embedded page has no back control at all, not a hidden one, so code that uses
    // backButton() must allow for null.
    EXPECT_EQ(page->backButton(), nullptr);
    EXPECT_EQ(page->chatArguments().value("type").toInt(), 2);
    EXPECT_EQ(page->actionBar()->button()->text(), QStringLiteral("发消息"));
}

// --- profile card --------------------------------------------------------

TEST_F(UserPagesTest, CardWithoutIdsEndsAtOnceAndDoesNothing) {
    // The known text serves as a marker: had the copy control written even an empty ID, the
    // clipboard would no longer read "before".
    QApplication::clipboard()->setText("before");
    server->clearRecords();
    auto* card = pushNarrow(new ProfileCard(QJsonObject{{"name", "Z"}}, sync));
    EXPECT_FALSE(card->loading());
    EXPECT_EQ(labelText(card, "idValue"), "");
    QTest::mouseClick(card->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    EXPECT_TRUE(toastText().isEmpty());
    EXPECT_EQ(card->actionButton()->text(), QStringLiteral("添加好友"));
    QTest::mouseClick(card->actionButton(), Qt::LeftButton);
    answerRequestDialog(QString(), "sendButton");
    pump(50);
    // The prefix covers the friend list, the check and the request alike, so neither opening the
    // card nor sending the message may reach the server.
    EXPECT_EQ(requestsUnder("/api/"), 0);
}

TEST_F(UserPagesTest, OwnCardAsksNothingAndFriendsComeFromTheServerOnce) {
    signedInAs(alice);
    server->clearRecords();
    auto* own = pushNarrow(new ProfileCard(QJsonObject{{"userId", alice}}, sync));
    EXPECT_FALSE(own->loading());
    EXPECT_TRUE(own->isSelf());
    EXPECT_EQ(labelText(own, "idValue"), "alice");  // the current user's username
    EXPECT_EQ(labelText(own, "selfText"), QStringLiteral("这是你自己的名片"));
    // The sheet under the blue page keeps the light theme's colours.
    EXPECT_FALSE(paletteOf(own->findChild<QWidget*>("cardSheet")).isDark());
    pump(50);
    EXPECT_EQ(requestsUnder("/api/"), 0);

    // The local friends table is empty: one server list, then the check.
    auto* card = pushNarrow(new ProfileCard(
        QJsonObject{{"userId", bob}, {"name", QStringLiteral("鲍勃")}, {"isGroup", false}}, sync));
    ASSERT_TRUE(waitUntil([&] { return !card->loading(); }));
    // The record was emptied before the own card, which asked nothing, so this single list request
    // belongs to bob's card.
    EXPECT_EQ(requestCount("/api/friend/list"), 1);
    EXPECT_TRUE(card->isFriend());
    EXPECT_EQ(card->username(), "bob");
    EXPECT_EQ(card->conversationId(), direct);
    EXPECT_EQ(card->actionButton()->text(), QStringLiteral("发送消息"));
    QTest::mouseClick(card->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "bob");
    EXPECT_EQ(toastText(), QStringLiteral("已复制 ID"));
    // Stored by then: the next card reads them locally.
    auto* again = pushNarrow(new ProfileCard(QJsonObject{{"userId", bob}}, sync));
    ASSERT_TRUE(waitUntil([&] { return !again->loading(); }));
    // The count is a running total, so a second list request would make it 2. It still being 1
    // shows that this card found its friends in the local table.
    EXPECT_EQ(requestCount("/api/friend/list"), 1);
    EXPECT_TRUE(again->isFriend());
}

TEST_F(UserPagesTest, CardOfAnOfficialAccountOrAStranger) {
    signedInAs(alice);
    // The account is official by its username alone. The empty name falls back to 未知 and not to
    // the username, and with no conversation known the user's id fills the three id keys of the
    // chat.
    auto* official = pushNarrow(new ProfileCard(
        QJsonObject{{"userId", carol}, {"username", "zelvora_official"}, {"name", ""}}, sync));
    ASSERT_TRUE(waitUntil([&] { return !official->loading(); }));
    EXPECT_EQ(official->actionButton()->text(), QStringLiteral("发送消息"));
    QTest::mouseClick(official->actionButton(), Qt::LeftButton);
    ASSERT_EQ(openedChats.size(), 1);
    EXPECT_EQ(openedChats.first().conversation, (QJsonObject{{"id", carol},
                                                             {"conversationId", carol},
                                                             {"peerId", carol},
                                                             {"name", QStringLiteral("未知")},
                                                             {"avatar", ""},
                                                             {"type", 2}}));

    // A stranger: the username comes from the server; a request of up to 50.
    auto* card =
        pushNarrow(new ProfileCard(QJsonObject{{"userId", carol}, {"isGroup", true}}, sync));
    ASSERT_TRUE(waitUntil([&] { return !card->loading(); }));
    EXPECT_EQ(labelText(card, "title"), QStringLiteral("群聊名片"));
    EXPECT_EQ(card->username(), "carol");
    QTest::mouseClick(card->actionButton(), Qt::LeftButton);
    // The message is exactly as long as the card allows and must reach the server uncut. The
    // profile page's limit of 30 would be too small for it.
    const QString fifty(50, QChar(0x597D));
    answerRequestDialog(fifty, "sendButton");
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("好友请求已发送"); }));
    EXPECT_EQ(friendRequestBodies().last(), (QJsonObject{{"toUserId", carol}, {"message", fifty}}));
    // The card stays open after a sent request, unlike the profile page, which closes itself.
    EXPECT_EQ(nav->top(), card);
}

}  // namespace
}  // namespace zelvora::test
