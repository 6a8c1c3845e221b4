// The friend requests page and the add-friend page over the devserver.

#include <QAccessible>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

#include "contact_pages_fixture.h"
#include "contacts/add_friend_page.h"
#include "contacts/friend_requests_page.h"
#include "ui/widgets/segmented_tabs.h"

namespace zelvora::test {
namespace {

using contacts::AddFriendPage;
using contacts::FriendRequestsPage;

// Adds what the page tests share: a pending request put on the server, a requests page that has
// finished its first loads, and the envelope for scripted lists.
class FriendPagesTest : public ContactPagesFixture {
protected:
    // A user that sent alice a pending request.
    QString requester(const QString& name, const QString& displayName, const QString& message) {
        // User and request are put straight into the devserver, so no client is needed for the
        // sender. The tests call this before opening the page, or reload it by hand afterwards.
        const QString id = server->addUser(name, "secret-pass", displayName);
        server->addFriendRequest(id, alice, message);
        return id;
    }
    FriendRequestsPage* openRequests() {
        auto* page = hostNarrow(new FriendRequestsPage(sync, false));
        // Both lists start loading with the page. Waiting for both means that a test does not find
        // an empty list, or an answer that lands after its own changes. A time-out is reported as
        // a failure, yet the page is still returned.
        EXPECT_TRUE(waitUntil([&] { return !page->pendingLoading() && !page->historyLoading(); }));
        return page;
    }
    QJsonObject requestsAnswer(const QJsonArray& list) {
        // The success and data wrapper that the client expects; a bare list would come back as a
        // failure.
        return QJsonObject{{"success", true}, {"data", list}};
    }
};

// Needs no page: the three static helpers turn a request's JSON into what the tile shows.
TEST_F(FriendPagesTest, RequestTilesShowNameMessageAvatarAndStatus) {
    struct Case {
        QJsonObject request;
        QString name;
        QString status;  // "" for the two buttons
        QString avatar;
    };
    // Read at run time, because the placeholder avatars are expected on whichever address the
    // devserver uses in this run.
    const QString host = server->origin();
    // The name falls back from display name to username to "未知用户". A status that is missing or
    // null counts as pending, as 0 would, and leaves the label empty so that the buttons show. The
    // sender's own avatar URL wins; without it the picture is seeded by the user id, as in
    // /seed/u1/200.
    const QList<Case> cases{
        {QJsonObject{{"id", "1"}, {"fromUserId", "u1"}, {"fromUserDisplayName", "甲"}},
         QStringLiteral("甲"), "", host + "/seed/u1/200"},
        {QJsonObject{{"id", "2"}, {"fromUserId", "u2"}, {"fromUserUsername", "yi"}, {"status", 1}},
         "yi", QStringLiteral("已添加"), host + "/seed/u2/200"},
        {QJsonObject{{"id", "3"},
                     {"fromUserId", "u3"},
                     {"status", 3},
                     {"fromUserAvatarUrl", "http://127.0.0.1:1/p.png"}},
         QStringLiteral("未知用户"), QStringLiteral("已永久拒绝"), "http://127.0.0.1:1/p.png"},
        {QJsonObject{{"id", "4"}, {"fromUserId", "u4"}, {"status", 2}}, QStringLiteral("未知用户"),
         QStringLiteral("已拒绝"), host + "/seed/u4/200"},
        {QJsonObject{{"id", "5"}, {"fromUserId", "u5"}, {"status", QJsonValue(QJsonValue::Null)}},
         QStringLiteral("未知用户"), "", host + "/seed/u5/200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(FriendRequestsPage::senderName(c.request), c.name);
        EXPECT_EQ(FriendRequestsPage::statusLabel(c.request), c.status);
        EXPECT_EQ(FriendRequestsPage::senderAvatar(c.request), c.avatar);
    }
}

// 待处理 / 全部记录 are the kit's segmented tabs: the count rides on the
// first segment, the keyboard moves between them and the lists follow.
TEST_F(FriendPagesTest, TheTabsAreTheKitsSegmentedTabs) {
    // A single scripted request, which is where the badge "1" below comes from.
    scriptAnswer("/api/friend/requests",
                 requestsAnswer({QJsonObject{{"id", "1"}, {"fromUserId", "u1"}}}));
    FriendRequestsPage* page = openRequests();
    // The page must not hold a plain Qt tab bar anywhere among its children, next to the kit's
    // tabs or instead of them.
    EXPECT_EQ(page->findChild<QTabBar*>(), nullptr);
    ui::SegmentedTabs* tabs = page->tabBar();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->segment(0)->text(), QStringLiteral("待处理"));
    EXPECT_EQ(tabs->segment(1)->text(), QStringLiteral("全部记录"));
    EXPECT_EQ(tabs->segment(0)->badge(), "1");
    EXPECT_GE(tabs->segment(0)->height(), 32);
    auto* views = page->findChild<QStackedWidget*>();
    ASSERT_NE(views, nullptr);
    // The arrow key is handled by the segment that has the focus. One press both moves and
    // selects, so no second key is needed to confirm.
    tabs->segment(0)->setFocus();
    QTest::keyClick(tabs->segment(0), Qt::Key_Right);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_TRUE(tabs->segment(1)->isChecked());
    EXPECT_FALSE(tabs->segment(0)->isChecked());
    // The stacked view has to follow the tabs by index. A highlighted segment over the wrong list
    // would pass the checks above but not this one.
    EXPECT_EQ(views->currentIndex(), 1);
    QTest::mouseClick(tabs->segment(0), Qt::LeftButton);
    EXPECT_EQ(views->currentIndex(), 0);
    // The click has just made this segment current again. Assistive tools must see it as a page
    // tab that is checked, not as an ordinary button.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(tabs->segment(0));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::PageTab);
    EXPECT_TRUE(a->state().checked);
}

TEST_F(FriendPagesTest, BothTabsLoadAndThePendingBadgeHasNoCap) {
    QJsonArray many;
    // 120 is well past 99, where a capped badge would stop counting. The first request gets an
    // empty message for the tile check below.
    for (int i = 0; i < 120; ++i)
        many.append(QJsonObject{{"id", QString::number(i)},
                                {"fromUserId", QString("u" + QString::number(i))},
                                {"message", i == 0 ? "" : "hi"}});
    scriptAnswer("/api/friend/requests", requestsAnswer(many));
    FriendRequestsPage* page = openRequests();
    EXPECT_EQ(page->pendingList().size(), 120);
    EXPECT_EQ(page->pendingBadgeText(), "120");
    const QList<QWidget*> tiles = page->tiles(0);
    // One tile for each request, and a guard for at(0) below.
    ASSERT_EQ(tiles.size(), 120);
    // A request without a message shows only the name.
    EXPECT_EQ(labelText(tiles.at(0), "message"), "<none>");
    EXPECT_NE(tiles.at(0)->findChild<QPushButton*>("accept"), nullptr);

    // Empty: no badge and the empty text.
    scriptAnswer("/api/friend/requests", requestsAnswer({}));
    // Awaiting the load means the page has taken in the answer, so the checks can follow without
    // polling.
    await(page->loadFriendRequests());
    EXPECT_EQ(page->pendingBadgeText(), "");
    EXPECT_TRUE(page->tiles(0).isEmpty());

    // A failed pending load keeps the list and says why; history failures are silent.
    scriptAnswer("/api/friend/requests", requestsAnswer(many));
    // Fills the list again first. If it were still empty from the step above, a failure that
    // cleared it could not be told from one that kept it.
    await(page->loadFriendRequests());
    server->failNextRequests(1, 500, "/appserver/api/friend/requests");
    await(page->loadFriendRequests());
    EXPECT_EQ(page->pendingList().size(), 120);
    EXPECT_FALSE(toastText().isEmpty());
    // Clears the toast of the pending failure, so that the check at the end speaks only for the
    // history load.
    dismissToast();
    server->failNextRequests(1, 500, "/appserver/api/friend/requests/all");
    await(page->loadAllFriendRequests());
    EXPECT_TRUE(toastText().isEmpty());
}

TEST_F(FriendPagesTest, AcceptingAddsTheFriendAndAsksForTheConversationList) {
    connectAndSettle();
    // The request exists before the page opens, so its first load already brings the tile.
    const QString dave =
        requester("dave", QStringLiteral("张伟"), QStringLiteral("你好，我是张伟"));
    FriendRequestsPage* page = openRequests();
    ASSERT_EQ(page->pendingList().size(), 1);
    EXPECT_EQ(labelText(page->tiles(0).first(), "message"), QStringLiteral("你好，我是张伟"));
    QSignalSpy changed(sync, &sync::SyncService::contactsChanged);
    // A starting count, since connecting may already have asked for the conversation list.
    const int lists = framesOfType("conversation_list");
    page->tiles(0).first()->findChild<QPushButton*>("accept")->click();
    ASSERT_TRUE(waitUntil([&] {
        // The emptiness test has to come before first(), because the history may not have been
        // reloaded at the first poll. Status 1 then shows that the list was fetched after the
        // accept and is not the older one.
        return page->pendingList().isEmpty() && !page->historyList().isEmpty() &&
               page->historyList().first().toObject().value("status").toInt() == 1;
    }));
    // Accepting also brings the new friend into the local store, not just onto the page.
    EXPECT_TRUE(storedFriendIds().contains(dave));
    // The page's own list request comes on top of the two that the server's
    // "friend_accept_success" brings (now and 1.5 s later).
    const auto accepted = [&] {
        // Counted anew at each poll, because another frame raises the number of list requests to
        // expect.
        return int(
            server->framesToSession(server->sessionsOf(alice).first(), "friend_accept_success")
                .size());
    };
    // With one frame the count must grow by at least 1 + 2 * 1 = 3. The wait therefore has to
    // outlast the delayed request as well.
    ASSERT_TRUE(
        waitUntil([&] { return framesOfType("conversation_list") >= lists + 1 + 2 * accepted(); }));
    EXPECT_EQ(sent("conversation_list").last().value("limit").toInt(), 20);
    EXPECT_GE(changed.count(), 1);
}

TEST_F(FriendPagesTest, NothingFollowsAnAcceptAnsweredAfterThePageClosed) {
    connectAndSettle();
    requester("dave", QStringLiteral("张伟"), {});
    FriendRequestsPage* page = openRequests();
    // Holds the answer back long enough to close the page while the request is still under way.
    server->setRequestDelay(300, "/appserver/api/friend/accept");
    QSignalSpy changed(sync, &sync::SyncService::contactsChanged);
    const int lists = framesOfType("conversation_list");
    page->tiles(0).first()->findChild<QPushButton*>("accept")->click();
    // The server must already hold the request. Closing the page sooner could end the test without
    // any answer arriving late.
    ASSERT_TRUE(
        waitUntil([&] { return server->openRequests("/appserver/api/friend/accept") == 1; }));
    // The page goes away with its window, so the pointer must not be used from here on.
    window.reset();  // the page closes before the answer
    ASSERT_TRUE(
        waitUntil([&] { return server->openRequests("/appserver/api/friend/accept") == 0; }));
    // An absence can be checked only after some time has passed: this lets the late answer be
    // handled before looking for a toast.
    pump(300);
    EXPECT_TRUE(toastText().isEmpty());
    // The server's own friend frames may refresh the contacts; the page sends nothing.
    EXPECT_EQ(
        framesOfType("conversation_list") - lists,
        int(server->framesToSession(server->sessionsOf(alice).first(), "friend_accept_success")
                .size()) *
            2);
}

TEST_F(FriendPagesTest, RejectingAsksHowAndCancelSendsNothing) {
    requester("dave", QStringLiteral("张伟"), {});
    FriendRequestsPage* page = openRequests();
    // Looks the tile up at each click, because the tiles change when the list is reloaded. The
    // click does not wait for the dialog, so the answer can follow on the next line.
    auto reject = [&] { page->tiles(0).first()->findChild<QPushButton*>("reject")->click(); };

    // "取消" in the first dialog.
    reject();
    ASSERT_TRUE(answerModal("cancel"));
    // "永久拒绝", then "取消" in the second.
    reject();
    ASSERT_TRUE(answerModal("permanent"));
    ASSERT_TRUE(answerModal("cancel"));
    // Gives a request sent by mistake the time to reach the server before the count is read.
    pump(100);
    EXPECT_EQ(requestCount("/api/friend/reject"), 0);

    // "永久拒绝" and "确定": rejected for good, both lists reloaded.
    reject();
    ASSERT_TRUE(answerModal("permanent"));
    ASSERT_TRUE(answerModal("confirm"));
    // Waits for the request to be recorded before its body is read with first() below.
    ASSERT_TRUE(waitUntil([&] { return requestCount("/api/friend/reject") == 1; }));
    EXPECT_EQ(bodyOf(requestsTo("/api/friend/reject").first()).value("permanent"),
              QJsonValue(true));
    // The two lists load separately and may finish in either order, so each gets its own wait.
    ASSERT_TRUE(waitUntil([&] { return page->pendingList().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] {
        return !page->historyList().isEmpty() &&
               FriendRequestsPage::statusLabel(page->historyList().first().toObject()) ==
                   QStringLiteral("已永久拒绝");
    }));

    // A refused reject says so.
    requester("erin", "Erin", {});
    // The page was open when erin's request was added, so it has to load again. Dave's is no
    // longer pending, which leaves hers as the first tile.
    await(page->loadFriendRequests());
    server->failNextRequests(1, 500, "/appserver/api/friend/reject",
                             R"({"success":false,"message":"稍后再试"})");
    reject();
    // Rejecting once is settled in the first dialog; only the permanent choice asks a second time.
    // The toast must then show the server's message word for word.
    ASSERT_TRUE(answerModal("reject"));
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("稍后再试"); }));
}

TEST_F(FriendPagesTest, APushedRequestReloadsBothLists) {
    // The push comes over the socket, so the connection must stand before carol sends her request.
    connectAndSettle();
    FriendRequestsPage* page = openRequests();
    // Starts from nothing, and the test never calls a load itself, so the entries below can come
    // only from the push.
    EXPECT_TRUE(page->pendingList().isEmpty());
    const QString carol = server->addUser("carol", "secret-pass", QStringLiteral("陈思思"));
    ApiClient carolApi(server->baseUrl());
    // A separate client for carol leaves the session that the page uses with alice's token.
    carolApi.setToken(server->issueToken(carol, "dev-c"));
    ASSERT_TRUE(await(contacts::FriendApi(carolApi, *db).sendFriendRequest(alice, "hi")).success);
    ASSERT_TRUE(waitUntil(
        [&] { return page->pendingList().size() == 1 && page->historyList().size() == 1; }));
    EXPECT_EQ(page->pendingBadgeText(), "1");
}

// --- add friend --------------------------------------------------------------------------

TEST_F(FriendPagesTest, SearchNeedsTwoCharactersAndSendsTheKeywordTrimmed) {
    auto* page = hostNarrow(new AddFriendPage(sync));
    EXPECT_EQ(page->resultState(), "hint");
    EXPECT_EQ(page->searchField()->maxLength(), 30);
    // Three characters as typed but one after trimming, so the length has to be checked on the
    // trimmed text. Otherwise this would pass as long enough.
    page->searchField()->setText(" a ");
    await(page->submitSearch());
    EXPECT_EQ(toastText(), QStringLiteral("请输入至少2个字符"));
    EXPECT_EQ(requestCount("/api/user/search"), 0);
    // Input that is too short does not count as a search, so nothing was sent and no result state
    // is claimed.
    EXPECT_FALSE(page->searched());

    // Two characters once the spaces are gone, which is just enough. The query below would show
    // any space left over as %20.
    page->searchField()->setText(QStringLiteral("  王伟 "));
    await(page->submitSearch());
    ASSERT_EQ(requestCount("/api/user/search"), 1);
    EXPECT_EQ(requestsTo("/api/user/search").first().query,
              "keyword=" + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("王伟"))));
    // A search that found nobody is a state of its own, apart from the "hint" shown before any
    // search.
    EXPECT_EQ(page->resultState(), "empty");

    page->searchField()->setText("bo");
    // The key starts the same search but hands back no task to await, so the result has to be
    // polled for.
    QTest::keyClick(page->searchField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page->resultState() == "results"; }));
    ASSERT_EQ(page->resultRows().size(), 1);
    EXPECT_EQ(labelText(page->resultRows().first(), "name"), QStringLiteral("鲍勃"));
    EXPECT_EQ(labelText(page->resultRows().first(), "subtitle"), "ID: bob");
    // A tap opens the profile page with the whole result.
    QTest::mouseClick(page->resultRows().first(), Qt::LeftButton);
    EXPECT_EQ(nav->top()->objectName(), "UserProfilePage");

    // A failure empties the list and tells why.
    nav->pop();
    // The field still holds "bo", which found one row before. The empty state below therefore
    // shows that a failure removes the old rows.
    server->failNextRequests(1, 500, "/appserver/api/user/search");
    await(page->submitSearch());
    EXPECT_EQ(page->resultState(), "empty");
    EXPECT_FALSE(toastText().isEmpty());
}

TEST_F(FriendPagesTest, ResultsWithoutNamesOrAvatarsAndTheOwnId) {
    // Scripted, because the test needs results with fields left out: the first has no display
    // name, the second nothing but an id.
    scriptAnswer("/api/user/search",
                 QJsonObject{{"success", true},
                             {"data", QJsonArray{QJsonObject{{"id", "x1"}, {"username", "only"}},
                                                 QJsonObject{{"id", "x2"}}}}});
    sync->setCurrentUser(QJsonObject{{"id", alice}, {"username", "alice"}});
    auto* page = hostNarrow(new AddFriendPage(sync));
    EXPECT_EQ(page->ownIdText(), QStringLiteral("我的ID：alice"));
    // Any keyword of two characters will do, since the scripted answer does not depend on it.
    page->searchField()->setText("xx");
    await(page->submitSearch());
    const QList<QWidget*> rows = page->resultRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(labelText(rows.at(0), "name"), "only");
    EXPECT_EQ(labelText(rows.at(1), "name"), QStringLiteral("未知用户"));
    // The subtitle shows the username, not the id: although "x2" is known, nothing follows the
    // label.
    EXPECT_EQ(labelText(rows.at(1), "subtitle"), "ID: ");
    EXPECT_EQ(AddFriendPage::resultAvatar(QJsonObject{{"id", "x2"}}),
              server->origin() + "/seed/x2/200");
    // With no current user the label stays and the id after it goes, on a page that is already
    // open.
    sync->setCurrentUser(std::nullopt);
    EXPECT_EQ(page->ownIdText(), QStringLiteral("我的ID："));
}

TEST_F(FriendPagesTest, AnOlderSearchAnsweringLateIsDropped) {
    server->addUser("carol", "secret-pass", QStringLiteral("陈思思"));
    auto* page = hostNarrow(new AddFriendPage(sync));
    // Applies to the first search alone, as the delay is lifted before the second is sent.
    server->setRequestDelay(400, "/appserver/api/user/search");
    page->searchField()->setText("carol");
    QTest::keyClick(page->searchField(), Qt::Key_Return);
    // The server has to have taken the first request with its delay before the delay is removed;
    // otherwise both could be answered at once and in order.
    ASSERT_TRUE(waitUntil([&] { return server->openRequests("/appserver/api/user/search") == 1; }));
    server->setRequestDelay(0);
    page->searchField()->setText("bob");
    QTest::keyClick(page->searchField(), Qt::Key_Return);
    // This can be only bob's answer, as carol's is still held back.
    ASSERT_TRUE(waitUntil([&] { return page->resultState() == "results"; }));
    // Then waits until the slow answer has left the server, and the pump below lets the page
    // receive it. Without both steps the check could run before the late answer had its chance to
    // replace bob.
    ASSERT_TRUE(waitUntil([&] { return server->openRequests("/appserver/api/user/search") == 0; }));
    pump(100);
    ASSERT_EQ(page->results().size(), 1);
    EXPECT_EQ(page->results().first().toObject().value("username").toString(), "bob");
}

}  // namespace
}  // namespace zelvora::test
