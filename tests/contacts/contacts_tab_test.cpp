// The contacts tab over the devserver: loading, the streams, the badge,
// search, letters and the rows, painted offscreen by its delegate.

#include "contacts/contacts_tab.h"

#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>

#include "contact_pages_fixture.h"
#include "contacts/channels_page.h"
#include "contacts/contact_list_view.h"
#include "contacts/friend_requests_page.h"
#include "contacts/index_bar.h"
#include "contacts/saved_groups_page.h"
#include "ui/tokens.h"
#include "ui/widgets/avatar_view.h"

namespace zelvora::test {
namespace {

using contacts::ContactListModel;
using contacts::ContactsTab;

// Drives the contacts tab through its public accessors, its signals and mouse and key events, with
// the test server behind it. A tab is built by makeTab and put into a window by hostNarrow, where
// pages open on a navigator, or by hostWide, where they open in the detail pane. Stored friends
// show first and the server's list replaces them, so the tests wait by request counts as well as
// by isLoading. Friend rows have no widgets: a test finds one in the model by user id and clicks
// the point the view gives for it.
class ContactsTabTest : public ContactPagesFixture {
protected:
    ContactsTab* makeTab() { return new ContactsTab(*sync); }
    // The tab hosted narrow, its first full load done.
    ContactsTab* openNarrow() {
        ContactsTab* tab = hostNarrow(makeTab());
        waitLoaded(tab);
        return tab;
    }
    ContactsTab* openWide() {
        ContactsTab* tab = hostWide(makeTab());
        waitLoaded(tab);
        return tab;
    }
    // The tab can stop loading on the stored friends alone, so this also waits for one list
    // request answered and none open. The count covers the whole test: with a second tab the first
    // one's request already meets it, so such a test has to compare with a count taken before.
    void waitLoaded(ContactsTab* tab) {
        ASSERT_TRUE(waitUntil([&] {
            return !tab->isLoading() && requestCount("/api/friend/list") >= 1 &&
                   server->openRequests("/appserver/api/friend/list") == 0;
        }));
        // The server being done does not mean the tab has read the reply; this lets it arrive.
        pump(30);
    }
    static QStringList shownNames(const ContactsTab* tab) {
        QStringList names;
        for (const auto& e : tab->sections().flat) names << e.name;
        return names;
    }
    static int rowOf(const ContactsTab* tab, const QString& userId) {
        const ContactListModel& m = tab->listModel();
        // Entry rows, headers and friends share one numbering, so the row is looked up by id; -1
        // means the user has no row.
        for (int i = 0; i < m.rowCount(); ++i)
            if (m.data(m.index(i), ContactListModel::IdRole).toString() == userId) return i;
        return -1;
    }
    static void clickRow(ContactsTab* tab, int row, Qt::MouseButton button = Qt::LeftButton) {
        QListView* view = tab->listView();
        const QModelIndex index = tab->listModel().index(row);
        // A row outside the view has its rectangle outside the viewport, and the click would miss
        // it.
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), button, {}, view->visualRect(index).center());
    }
    // A scripted list of `n` pending requests.
    QJsonObject pendingAnswer(int n) {
        QJsonArray list;
        for (int i = 0; i < n; ++i)
            list.append(QJsonObject{{"id", QString::number(i)},
                                    {"fromUserId", QString("u" + QString::number(i))}});
        return QJsonObject{{"success", true}, {"data", list}};
    }
};

TEST_F(ContactsTabTest, ShowsTheStoredFriendsFirstThenTheServersList) {
    await(db->auxiliary().saveFriends(
        {QVariantMap{{"userId", "old"}, {"displayName", QStringLiteral("旧朋友")}}}));
    ContactsTab* tab = makeTab();
    QList<QStringList> grouped;
    // Connected before the tab is hosted, so the first grouping, from the store, is caught too.
    QObject::connect(tab, &ContactsTab::friendsGrouped, tab, [&] { grouped << shownNames(tab); });
    hostNarrow(tab);
    waitLoaded(tab);
    // The stored list ends the loading; the server's answer may still be on
    // its way to the tab once the server is done with it.
    ASSERT_TRUE(waitUntil([&] { return grouped.size() >= 2; })) << "the server's list never came";
    pump(30);
    ASSERT_EQ(grouped.size(), 2);
    EXPECT_EQ(grouped.at(0), QStringList{QStringLiteral("旧朋友")});
    EXPECT_EQ(grouped.at(1), QStringList{QStringLiteral("鲍勃")});
    EXPECT_EQ(storedFriendIds(), QStringList{bob});  // the server's list rewrote the table
    EXPECT_EQ(tab->sections().entries("B").size(), 1);
}

TEST_F(ContactsTabTest, AFailedServerListKeepsTheLocalOneOrShowsNone) {
    await(db->auxiliary().saveFriends(
        {QVariantMap{{"userId", "old"}, {"displayName", QStringLiteral("旧朋友")}}}));
    server->failNextRequests(1, 500, "/appserver/api/friend/list");
    ContactsTab* tab = openNarrow();
    EXPECT_EQ(shownNames(tab), QStringList{QStringLiteral("旧朋友")});

    // Nothing stored and no list: the empty sections, no longer loading.
    await(db->auxiliary().deleteFriends({"old"}));
    window.reset();
    server->failNextRequests(1, 500, "/appserver/api/friend/list");
    // The first tab's requests are in the count already, so the wait below is for one more.
    const int before = requestCount("/api/friend/list");
    ContactsTab* second = hostNarrow(makeTab());
    ASSERT_TRUE(waitUntil([&] { return requestCount("/api/friend/list") > before; }));
    ASSERT_TRUE(waitUntil([&] { return !second->isLoading(); }));
    EXPECT_TRUE(shownNames(second).isEmpty());
    // Only the three entry rows (no empty-list text), and the index bar.
    EXPECT_EQ(second->listModel().rowCount(), ContactListModel::kEntryRowCount);
    EXPECT_TRUE(second->indexBar()->isVisible());
}

TEST_F(ContactsTabTest, TheThreeStreamsReloadWhatTheySayAndStopWithTheTab) {
    openNarrow();
    ASSERT_TRUE(waitUntil([&] { return requestCount("/api/friend/requests") >= 1; }));
    // The tab's opening loads must be over, or they would be counted against the first case.
    pump(50);
    struct Case {
        const char* name;
        std::function<void()> emit;
        int lists;
        int pending;
    };
    // The last two numbers are the extra requests each signal causes: a friend event reloads only
    // the pending count, the other two reload both.
    const QList<Case> cases{
        {"friend event", [&] { Q_EMIT sync->friendEvents(QJsonObject{}); }, 0, 1},
        {"contacts changed", [&] { sync->notifyContactsChanged(); }, 1, 1},
        {"initial list", [&] { Q_EMIT sync->initialSync(); }, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int lists = requestCount("/api/friend/list");
        const int pending = requestCount("/api/friend/requests");
        c.emit();
        ASSERT_TRUE(waitUntil([&] {
            return requestCount("/api/friend/list") == lists + c.lists &&
                   requestCount("/api/friend/requests") == pending + c.pending;
        }));
        // The wait ends as soon as the counts match; the pause and second look catch a request too
        // many.
        pump(100);
        EXPECT_EQ(requestCount("/api/friend/list"), lists + c.lists);
        EXPECT_EQ(requestCount("/api/friend/requests"), pending + c.pending);
    }
    // Closed: the subscriptions are gone with it.
    window.reset();
    const int lists = requestCount("/api/friend/list");
    const int pending = requestCount("/api/friend/requests");
    // The sync layer outlives the tab, so a connection left behind would show here as new
    // requests.
    sync->notifyContactsChanged();
    Q_EMIT sync->friendEvents(QJsonObject{});
    pump(200);
    EXPECT_EQ(requestCount("/api/friend/list"), lists);
    EXPECT_EQ(requestCount("/api/friend/requests"), pending);
}

TEST_F(ContactsTabTest, APushedFriendRequestShowsOnTheBadge) {
    connectAndSettle();
    ContactsTab* tab = openNarrow();
    EXPECT_EQ(tab->listModel().pendingBadge(), "");
    const QString carol = server->addUser("carol", "secret-pass", QStringLiteral("陈思思"));
    // Carol gets a client and token of her own, so alice's session stays as it is and hears of the
    // request only through the socket.
    ApiClient carolApi(server->baseUrl());
    carolApi.setToken(server->issueToken(carol, "dev-c"));
    ASSERT_TRUE(await(contacts::FriendApi(carolApi, *db).sendFriendRequest(alice, "hi")).success);
    ASSERT_TRUE(waitUntil([&] { return tab->pendingCount() == 1; }));
    EXPECT_EQ(tab->listModel().pendingBadge(), "1");
    const QString spoken =
        tab->listModel().data(tab->listModel().index(ContactListModel::newFriends)).toString();
    EXPECT_TRUE(spoken.startsWith(QStringLiteral("新的朋友"))) << spoken.toStdString();
    EXPECT_TRUE(spoken.contains("1")) << spoken.toStdString();
}

TEST_F(ContactsTabTest, TheBadgeReadsTheCountAndCapsAt99Plus) {
    ContactsTab* tab = openNarrow();
    struct Case {
        int count;
        QString badge;
    };
    for (const Case& c : QList<Case>{{99, "99"}, {100, "99+"}, {120, "99+"}, {1, "1"}, {0, ""}}) {
        SCOPED_TRACE(c.count);
        scriptAnswer("/api/friend/requests", pendingAnswer(c.count));
        await(tab->loadPendingRequestCount());
        // The count stays exact and only the badge is capped: 120 pending reads 120 here and 99+
        // there.
        EXPECT_EQ(tab->pendingCount(), c.count);
        EXPECT_EQ(tab->listModel().pendingBadge(), c.badge);
    }
    // A failure keeps the count.
    scriptAnswer("/api/friend/requests", pendingAnswer(7));
    // Seven differs from the 0 the loop ends on, so a count that was kept can be told from one
    // reset to zero.
    await(tab->loadPendingRequestCount());
    server->failNextRequests(1, 500, "/appserver/api/friend/requests");
    await(tab->loadPendingRequestCount());
    EXPECT_EQ(tab->pendingCount(), 7);
}

TEST_F(ContactsTabTest, SearchWaitsForTypingToPauseAndClearingShowsTheListAtOnce) {
    // The fixture shrinks delays, and then the state between typing and search could be over too
    // soon to see; this clock leaves them at full length.
    ManualClock realDelays(1'700'000'000'000, 1);
    Clock::setCurrent(&realDelays);
    server->addFriends(alice, {QStringLiteral("张三"), QStringLiteral("陈思思")});
    ContactsTab* tab = openNarrow();
    tab->searchField()->setFocus();
    QTest::keyClicks(tab->searchField(), "zs");
    // The field and the list are in different states here: the tab counts as searching as soon as
    // keys are typed, the model only once the query is taken over.
    EXPECT_TRUE(tab->searching());
    EXPECT_FALSE(tab->listModel().searching());  // the query waits 300 ms
    ASSERT_TRUE(waitUntil([&] { return tab->listModel().searching(); }, 5000));
    EXPECT_EQ(tab->query(), "zs");
    ASSERT_EQ(tab->listModel().rowCount(), 1);
    EXPECT_EQ(tab->listModel().entryAt(0)->name, QStringLiteral("张三"));

    // The bold part follows the query as typed, in any case.
    tab->searchField()->setText("ZHANG");
    ASSERT_TRUE(waitUntil([&] { return tab->query() == "ZHANG"; }, 5000));
    EXPECT_EQ(tab->listModel().rowCount(), 1);

    tab->searchField()->setText("nobody");
    ASSERT_TRUE(waitUntil([&] { return tab->query() == "nobody"; }, 5000));
    // No match is a row of its own kind, not an empty model.
    EXPECT_EQ(tab->listModel().kindAt(0), ContactListModel::RowKind::noResult);

    tab->searchField()->clear();
    EXPECT_FALSE(tab->listModel().searching());  // the sections show at once
    EXPECT_EQ(tab->query(), "nobody");           // the query empties later
    ASSERT_TRUE(waitUntil([&] { return tab->query().isEmpty(); }, 5000));
    Clock::setCurrent(&clock);
}

TEST_F(ContactsTabTest, LettersJumpByTheEstimateAndTheIndexBarAnswersDragsOnly) {
    QStringList names;
    // Six letters with six names each, and bob under B, make a list longer than the window, which
    // the jumps need.
    for (const char* first : {"a", "b", "c", "d", "m", "x"})
        for (int i = 0; i < 6; ++i) names << QString::fromLatin1(first) + QString::number(i);
    server->addFriends(alice, names);
    ContactsTab* tab = openNarrow();
    QScrollBar* bar = tab->listView()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);

    tab->jumpToLetter("C");
    // At a factor of 1, C lies at 180 + (28 + 6 * 50) + (28 + 7 * 50) = 886; B has seven rows
    // because of bob. The minimum with the scroll bar's end matters for letters near the bottom.
    const int expected =
        int(std::lround(contacts::letterOffset(tab->sections(), "C", scaledHeight(1))));
    EXPECT_EQ(tab->listView()->scrollTarget(), std::min(expected, bar->maximum()));
    EXPECT_EQ(tab->currentLetter(), "C");
    EXPECT_TRUE(tab->letterPopup()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return bar->value() == tab->listView()->scrollTarget(); }, 5000));
    // The estimate is exact for rows of the stated heights: C's header is on top.
    pump(30);
    EXPECT_EQ(tab->listView()->pinnedSection(), "C");

    // A letter without friends: the sum of every section, clamped to the end.
    tab->jumpToLetter("Q");
    EXPECT_EQ(tab->listView()->scrollTarget(), bar->maximum());
    // "★" stands for "#", which shows last.
    tab->jumpToLetter("#");
    EXPECT_EQ(tab->letterPopup()->shownText(), QStringLiteral("★"));

    // A click on the bar does nothing; a drag names the letter under it.
    contacts::IndexBar* index = tab->indexBar();
    tab->jumpToLetter("A");
    // 27 labels share the height, so 13.5 slots down is the middle of slot 13: ★ is 0, A is 1, M
    // is 13.
    const double slot = double(index->height()) / 27;
    const QPoint onM(index->width() / 2, int(slot * 13.5));  // "M" is the 14th label
    QTest::mouseClick(index, Qt::LeftButton, {}, onM);
    EXPECT_EQ(tab->currentLetter(), "A");
    QTest::mousePress(index, Qt::LeftButton, {}, onM);
    // Built by hand to carry a held left button, which makes it a drag. The 6 pixels have to stay
    // within half a slot, or the letter would be the next one, N.
    QMouseEvent move(QEvent::MouseMove, QPointF(onM + QPoint(0, 6)),
                     QPointF(index->mapToGlobal(onM + QPoint(0, 6))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(index, &move);
    EXPECT_EQ(tab->currentLetter(), "M");
    EXPECT_EQ(index->currentKey(), "M");
    QTest::mouseRelease(index, Qt::LeftButton, {}, onM + QPoint(0, 6));
    // Cleared 500 ms (shrunk by the clock) after the drag.
    ASSERT_TRUE(waitUntil([&] { return tab->currentLetter().isEmpty(); }, 5000));
    EXPECT_FALSE(tab->letterPopup()->isVisible());
}

TEST_F(ContactsTabTest, RowsArePaintedNotBuiltAndReadByTheirModel) {
    QStringList names;
    for (int i = 0; i < 200; ++i) names << QStringLiteral("用户%1").arg(i);
    server->addFriends(alice, names);
    ContactsTab* tab = openNarrow();
    ASSERT_EQ(tab->sections().friendCount(), 201);
    // Grabbing the tab makes it paint, so the delegate has run before the widgets are counted.
    const QImage shot = tab->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    // No widget per friend under the list.
    EXPECT_LT(tab->listView()->findChildren<QWidget*>().size(), 20);
    // The rows read out through the model, the headers pinned while scrolling.
    const ContactListModel& m = tab->listModel();
    EXPECT_EQ(m.data(m.index(ContactListModel::savedGroups)).toString(), QStringLiteral("群聊"));
    // Rows 0 to 2 are the entry rows, so row 3 is the first section header.
    EXPECT_EQ(m.data(m.index(3)).toString(), "B");  // 鲍勃 under B
    // 200 of the 201 friends are under Y, so halfway down is well inside that section.
    tab->listView()->verticalScrollBar()->setValue(tab->listView()->verticalScrollBar()->maximum() /
                                                   2);
    pump(30);
    EXPECT_EQ(tab->listView()->pinnedSection(), "Y");  // 用户 is yong hu
    (void)tab->listView()->grab();
}

TEST_F(ContactsTabTest, WideSelectionSurvivesReloadsUntilAnEntryRowOpens) {
    ContactsTab* tab = openWide();
    const int row = rowOf(tab, bob);
    ASSERT_GE(row, 0);
    clickRow(tab, row);
    EXPECT_EQ(tab->selectedId(), bob);
    ASSERT_NE(stack->top(), nullptr);
    EXPECT_EQ(stack->top()->objectName(), "UserHomePage");
    EXPECT_TRUE(tab->listModel()
                    .data(tab->listModel().index(rowOf(tab, bob)), ContactListModel::SelectedRole)
                    .toBool());

    const int lists = requestCount("/api/friend/list");
    sync->notifyContactsChanged();
    ASSERT_TRUE(waitUntil([&] { return requestCount("/api/friend/list") > lists; }));
    pump(200);
    // The selection is held by user id and not by row, so it can outlast a reload that regroups
    // the list.
    EXPECT_EQ(tab->selectedId(), bob);

    clickRow(tab, ContactListModel::savedGroups);
    EXPECT_EQ(tab->selectedId(), "");
    EXPECT_NE(qobject_cast<contacts::SavedGroupsPage*>(stack->top()), nullptr);
    clickRow(tab, ContactListModel::channels);
    EXPECT_NE(qobject_cast<contacts::ChannelsPage*>(stack->top()), nullptr);
    clickRow(tab, ContactListModel::newFriends);
    auto* requests = qobject_cast<contacts::FriendRequestsPage*>(stack->top());
    ASSERT_NE(requests, nullptr);
    EXPECT_TRUE(requests->detailPane());
}

TEST_F(ContactsTabTest, TheActionSheetStartsAChatOrOnlyCloses) {
    ContactsTab* tab = openNarrow();
    // The two actions that only close the sheet come first; chat is last because it covers the tab
    // with a new page.
    for (const char* action : {"desktop", "report", "chat"}) {
        SCOPED_TRACE(action);
        const QPoint at =
            tab->listView()->visualRect(tab->listModel().index(rowOf(tab, bob))).center();
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at,
                               tab->listView()->viewport()->mapToGlobal(at));
        // The menu event goes to the viewport, whose coordinates visualRect uses.
        QApplication::sendEvent(tab->listView()->viewport(), &menu);
        ASSERT_TRUE(answerModal(action));
        // The closed sheet has to be gone before the next round, since answerModal clicks in
        // whichever layer is on top.
        pump(50);
    }
    ASSERT_EQ(openedChats.size(), 1);
    // The route's id is the friend's user id, while conversationId() gives the direct
    // conversation.
    EXPECT_EQ(openedChats.first().conversation.value("id").toString(), bob);
    EXPECT_EQ(openedChats.first().conversationId(), direct);
    EXPECT_EQ(nav->top()->objectName(), "chatPage");
}

// The sheet's avatar has no shape of its own: the round one of the app.
TEST_F(ContactsTabTest, TheActionSheetShowsTheFriendRound) {
    ContactsTab* tab = openNarrow();
    const QPoint at = tab->listView()->visualRect(tab->listModel().index(rowOf(tab, bob))).center();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at,
                           tab->listView()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tab->listView()->viewport(), &menu);
    ASSERT_TRUE(waitUntil([] { return ui::ModalLayer::top() != nullptr; }, 5000))
        << "the action sheet never opened";
    auto* avatar = ui::ModalLayer::top()->findChild<ui::PersonAvatar*>();
    ASSERT_NE(avatar, nullptr);
    avatar->setAttribute(Qt::WA_TranslucentBackground);
    // Starting from full transparency makes alpha tell painted pixels from untouched ones;
    // DrawChildren alone leaves out the window background, which would fill the corners.
    QImage shot(avatar->size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    avatar->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    // For a width of 40 this point is (4, 4), about 22.6 from the centre and so outside the
    // circle's radius of 20, yet inside a square. The second point, a quarter of the height from
    // the top, lies inside both.
    const int tenth = avatar->width() / 10;
    EXPECT_EQ(qAlpha(shot.pixel(tenth, tenth)), 0) << "a square, not a circle";
    EXPECT_EQ(qAlpha(shot.pixel(avatar->width() / 2, avatar->height() / 4)), 255);
    ASSERT_TRUE(answerModal("report"));
    pump(50);
}

TEST_F(ContactsTabTest, NarrowEntryRowsPushTheirPagesAndNewFriendsReloadsTheCountAfter) {
    ContactsTab* tab = openNarrow();
    ASSERT_TRUE(waitUntil([&] { return requestCount("/api/friend/requests") >= 1; }));
    pump(50);
    clickRow(tab, ContactListModel::newFriends);
    auto* page = qobject_cast<contacts::FriendRequestsPage*>(nav->top());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->detailPane());
    // The page loads pending requests of its own, so the count is taken only after that load is
    // over.
    ASSERT_TRUE(waitUntil([&] { return !page->pendingLoading(); }));
    const int before = requestCount("/api/friend/requests");
    nav->pop();
    // The extra request is the tab refreshing its badge once the page is left.
    ASSERT_TRUE(waitUntil([&] { return requestCount("/api/friend/requests") == before + 1; }));
    clickRow(tab, ContactListModel::channels);
    EXPECT_NE(qobject_cast<contacts::ChannelsPage*>(nav->top()), nullptr);
}

}  // namespace
}  // namespace zelvora::test
