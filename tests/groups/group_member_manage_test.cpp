// The member management page against the real devserver: alice owns "爬山"
// with bob and carol; her store file and socket are real.

#include <QComboBox>
#include <QContextMenuEvent>

#include "group_fixture.h"
#include "groups/group_member_manage_page.h"
#include "groups/group_page_bar.h"
#include "platform/clock.h"
#include "render/page_factories.h"
#include "store/auxiliary_dao.h"
#include "store/database_service.h"
#include "support/accessibility_check.h"

namespace zelvora::test {
namespace {

// Checks the member management page from what it is fed to what it shows, stores and sends. Member
// lists reach the page in two ways: the server answers its request, or a test builds a frame with
// membersFrame and hands it to onGroupEvent. openManage puts the page on the navigator and
// normally waits for the three-member answer, because most row lookups need a filled model. The
// role of alice, taken from the opener's flags or from her own record, then decides which sheets,
// buttons and profile taps the tests expect.
class GroupMemberManageTest : public GroupFixture {
protected:
    void TearDown() override {
        // A test's ManualClock is a local of its body and is already destroyed here, so the global
        // pointer has to be dropped before the fixture's teardown can ask for the time.
        Clock::setCurrent(nullptr);
        GroupFixture::TearDown();
    }
    groups::GroupMemberManagePage* openManage(bool isAdmin = true, bool isOwner = true,
                                              int addFriendMode = 0, bool waitAnswer = true) {
        // A plain widget goes underneath first, so the page is never the root and popping back to
        // index 0 removes it.
        nav->push(Route{new QWidget, RouteTransition::none});
        auto* page =
            new groups::GroupMemberManagePage(*sync, group, isAdmin, isOwner, addFriendMode);
        nav->push(Route{page, RouteTransition::none});
        // Pass waitAnswer as false when the server is stalled or the test supplies its own list;
        // otherwise this would wait for an answer that does not come or does not matter.
        if (waitAnswer) {
            // ASSERT macros need a void function, so a missing list is reported here without
            // stopping and the caller still gets the page.
            EXPECT_TRUE(waitUntil([page] { return page->members().size() == 3; }))
                << "no member list";
        }
        return page;
    }
    static QString title(groups::GroupMemberManagePage* page) {
        return page->bar()->titleLabel()->text();
    }
    static QStringList shownIds(groups::GroupMemberManagePage* page) {
        QStringList out;
        for (const groups::GroupMemberRow& m : page->shownMembers()) out.append(m.userId);
        return out;
    }
    // Looks the row up by user id and gives -1 when the member is not listed. Sorting, cleanup and
    // fresh lists move rows, so callers ask again before each use and do not keep the number.
    static int rowOf(groups::GroupMemberManagePage* page, const QString& id) {
        for (int r = 0; r < page->model()->rowCount(); ++r)
            if (page->model()->index(r).data(groups::GroupMemberListModel::UserIdRole) == id)
                return r;
        return -1;
    }
    // Button texts come in the order findChildren meets them, and comparisons with a whole list
    // depend on that order. Without a layer the result is empty.
    QStringList sheetActions() {
        QStringList out;
        if (ui::ModalLayer* layer = topLayer())
            for (QPushButton* b : layer->findChildren<QPushButton*>()) out.append(b->text());
        return out;
    }
    QJsonObject membersFrame(const QJsonArray& data, const QJsonValue& id) const {
        QJsonObject f{{"type", "group_members_response"}, {"data", data}};
        // An undefined id leaves the key out altogether, which makes an answer that names no
        // group.
        if (!id.isUndefined()) f.insert("conversationId", id);
        return f;
    }
};

// Frames are stalled before the page opens, so its request gets no answer, and the pump leaves
// time for the stored rows, of which there are none, to be read.
TEST_F(GroupMemberManageTest, NothingStoredAndNoAnswerShowsEmpty) {
    server->setStallFrames(true);
    auto* page = openManage(true, true, 0, false);
    pump(100);
    EXPECT_EQ(title(page), QStringLiteral("群成员 (0)"));
    EXPECT_TRUE(page->emptyLabel()->isVisible());
    EXPECT_EQ(page->emptyLabel()->text(), QStringLiteral("暂无成员"));
}

// With the server stalled, the injected frame is the one answer the page gets. The pump after it
// gives a late read of the store its chance to overwrite the list.
TEST_F(GroupMemberManageTest, AnswerIsSortedByRoleStoredAndNeverReplacedByStoredRows) {
    server->setStallFrames(true);
    auto* page = openManage(true, true, 0, false);
    // The answer arrives before the stored rows could: it stays.
    page->onGroupEvent(
        membersFrame(QJsonArray{QJsonObject{{"userId", bob}, {"displayName", "B"}, {"role", 0}},
                                QJsonObject{{"userId", carol}, {"displayName", "C"}, {"role", 1}},
                                QJsonObject{{"userId", alice}, {"displayName", "A"}, {"role", 2}}},
                     group));
    pump(100);
    EXPECT_EQ(title(page), QStringLiteral("群成员 (3)"));
    // The frame lists roles 0, 1, 2 and the page shows 2, 1, 0: alice, carol, bob.
    EXPECT_EQ(shownIds(page), (QStringList{alice, carol, bob}));
    EXPECT_EQ(page->model()->index(0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("A，群主"));
    // Storing runs in the background, so the table is polled until the three rows are there.
    ASSERT_TRUE(waitUntil([&] {
        return await(db->auxiliary().getGroupMembers(group)).size() == 3;
    })) << "the answer was not stored";
}

// Elements that are no records add no blank rows; the viewer's own record
// without a role leaves the role the opener knew, with one it is read.
TEST_F(GroupMemberManageTest, OddRecordsFromTheServer) {
    auto* page = openManage(false, false);
    // Five elements, of which 7 and null are dropped. Role 1.9 is cut to 1 and "2" as text counts
    // as 0.
    const QJsonArray odd{7, QJsonObject{{"userId", alice}, {"displayName", "A"}}, QJsonValue::Null,
                         QJsonObject{{"userId", bob}, {"displayName", "B"}, {"role", 1.9}},
                         QJsonObject{{"userId", carol}, {"myNickname", ""}, {"role", "2"}}};
    page->onGroupEvent(membersFrame(odd, group));
    EXPECT_EQ(title(page), QStringLiteral("群成员 (3)"));
    // bob leads with role 1. alice without a role and carol with a text role both sort as 0 and
    // keep the order of the frame.
    EXPECT_EQ(shownIds(page), (QStringList{bob, alice, carol}));
    EXPECT_EQ(page->myRole(), 0);
    // carol's nickname is present but empty, and it still wins over the display name, so the row
    // shows no text.
    EXPECT_EQ(page->model()->index(2).data(Qt::DisplayRole).toString(), QString());
    EXPECT_EQ(page->model()->index(0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("B，管理员"));

    // The same records on a page opened as owner: alice's record has no role, so here the fallback
    // is 2 where the first page had 0.
    auto* owner = openManage(false, true);
    owner->onGroupEvent(membersFrame(odd, group));
    EXPECT_EQ(owner->myRole(), 2) << "a record without a role falls back to the opener's";
    EXPECT_TRUE(owner->cleanupButton()->isVisibleTo(owner));
    QJsonArray demoted = odd;
    // Index 1 is alice's record. Now the role key is there but holds text, so the opener's role no
    // longer applies and the cleanup button goes.
    demoted.replace(1, QJsonObject{{"userId", alice}, {"role", "2"}});
    owner->onGroupEvent(membersFrame(demoted, group));
    EXPECT_EQ(owner->myRole(), 0) << "a role that is no number counts as 0";
    EXPECT_FALSE(owner->cleanupButton()->isVisibleTo(owner));
}

// openManage has already taken the answer to the page's request, so none is open when these frames
// come. A frame without a conversationId can then belong to nothing, and even an empty list must
// not clear the page.
TEST_F(GroupMemberManageTest, AnswersForOtherGroupsOrUnaskedAreIgnored) {
    auto* page = openManage();
    const QJsonArray one{QJsonObject{{"userId", "x"}, {"role", 0}}};
    page->onGroupEvent(membersFrame(one, QStringLiteral("other")));
    page->onGroupEvent(membersFrame(one, QJsonValue::Undefined));  // no request open
    page->onGroupEvent(membersFrame(QJsonArray(), QJsonValue::Undefined));
    EXPECT_EQ(page->members().size(), 3);
    // Gives a mistaken write time to reach the store before its rows are counted.
    pump(50);
    EXPECT_EQ(await(db->auxiliary().getGroupMembers(group)).size(), 3);
}

// The manual clock fixes the present, so the cutoff can be tested to the millisecond. The page
// starts at three months, which count as 90 days.
TEST_F(GroupMemberManageTest, CleanupListsOrdinaryMembersBeforeTheCutoff) {
    ManualClock clock(1'800'000'000'000);
    Clock::setCurrent(&clock);
    auto* page = openManage();
    // 90 days are 7,776,000,000 ms, too many for a 32-bit int, hence the LL. The cutoff here is
    // 1,792,224,000,000.
    const qint64 cutoff = clock.nowMs() - 90LL * 24 * 3600 * 1000;
    struct Case {
        const char* what;
        QJsonValue lastActive;
        bool listed;
    };
    // The comparison is strict: a member active exactly at the cutoff is not listed, one
    // millisecond earlier is. A member with no recorded activity counts as inactive.
    const QList<Case> cases{{"at the cutoff", cutoff, false},
                            {"1 ms older", cutoff - 1, true},
                            {"absent", QJsonValue::Undefined, true},
                            {"recent", clock.nowMs(), false}};
    for (const Case& c : cases) {
        QJsonObject bobRow{{"userId", bob}, {"role", 0}};
        if (!c.lastActive.isUndefined()) bobRow.insert("lastActiveAt", c.lastActive);
        // carol and alice have activity 0, far before the cutoff, so carol's absence from the list
        // below can come only from her role.
        page->onGroupEvent(membersFrame(
            QJsonArray{bobRow, QJsonObject{{"userId", carol}, {"role", 1}, {"lastActiveAt", 0}},
                       QJsonObject{{"userId", alice}, {"role", 2}, {"lastActiveAt", 0}}},
            group));
        page->enterCleanup();
        EXPECT_EQ(shownIds(page).contains(bob), c.listed) << c.what;
        EXPECT_FALSE(shownIds(page).contains(carol)) << c.what;
        page->leaveCleanup();
    }
}

TEST_F(GroupMemberManageTest, SelectionFollowsMonthsTicksAndSelectAll) {
    auto* page = openManage();
    // A time of 1 ms after the epoch is older than any cutoff the page offers. The change is made
    // on the server alone, so the page has to fetch the list again to see it.
    server->setMemberLastActive(group, bob, 1);
    server->setMemberLastActive(group, carol, 1);
    page->onGroupEvent(QJsonObject{{"type", "group_kick_success"}});  // asks again
    // Both times are set before the request, so once bob's has arrived the same answer has brought
    // carol's too.
    ASSERT_TRUE(waitUntil([&] {
        for (const groups::GroupMemberRow& m : page->members())
            if (m.userId == bob) return m.lastActiveAt == 1;
        return false;
    }));
    page->enterCleanup();
    EXPECT_TRUE(page->monthBox()->isVisible());
    EXPECT_EQ(page->monthBox()->currentText(), QStringLiteral("3 个月"));
    EXPECT_FALSE(page->removeButton()->isVisible());
    page->selectAll();
    EXPECT_EQ(page->selectedUserIds().size(), 2);
    page->selectAll();  // never clears
    EXPECT_EQ(page->removeButton()->text(), QStringLiteral("移除 (2)"));
    // Changing the period drops the ticks even though bob and carol both remain listed; a
    // selection does not outlive the filter it was made under.
    page->setInactiveMonths(6);  // the same two stay listed
    EXPECT_TRUE(page->selectedUserIds().isEmpty());
    // Activating a row in cleanup toggles its tick. The remove button shows while something is
    // ticked and hides again when the second activation clears it.
    page->activateRow(rowOf(page, bob));
    EXPECT_TRUE(page->removeButton()->isVisible());
    EXPECT_EQ(page->model()->index(rowOf(page, bob)).data(Qt::CheckStateRole).toInt(),
              int(Qt::Checked));
    page->activateRow(rowOf(page, bob));
    EXPECT_FALSE(page->removeButton()->isVisible());
    // Confirmed removal, then the success leaves cleanup and asks once.
    page->activateRow(rowOf(page, carol));
    // Forgets the earlier list requests, so the count further down covers just what the removal
    // causes.
    server->clearRecords();
    page->confirmRemoveSelected();
    ui::ModalLayer* layer = topLayer();
    ASSERT_NE(layer, nullptr);
    auto* dialog = layer->findChild<ui::AlertDialog*>();
    ASSERT_NE(dialog, nullptr);
    Q_EMIT dialog->answered(true);
    ASSERT_TRUE(waitSent("group_kick_inactive"));
    EXPECT_EQ(aliceSent("group_kick_inactive").first().value("userIds").toArray(),
              (QJsonArray{carol}));
    ASSERT_TRUE(waitUntil([&] { return !page->cleanupMode(); }));
    EXPECT_TRUE(page->selectedUserIds().isEmpty());
    ASSERT_TRUE(waitSent("get_group_members"));
    // A second request would need a moment to reach the server; without this pause the count of
    // one could pass too early.
    pump(100);
    EXPECT_EQ(aliceSent("get_group_members").size(), 1);
    EXPECT_TRUE(waitUntil([&] { return page->members().size() == 2; }));
}

TEST_F(GroupMemberManageTest, ActionSheetsByRole) {
    auto* page = openManage();
    // The owner's own row: no sheet.
    EXPECT_FALSE(page->actionsOffered(rowOf(page, alice)));
    page->openActions(rowOf(page, carol));
    EXPECT_EQ(sheetActions(), (QStringList{QStringLiteral("设为管理员"), QStringLiteral("禁言"),
                                           QStringLiteral("踢出 陈思思"), QStringLiteral("取消")}));
    // The old sheet has to be gone before the next one opens, or topLayer could still return it.
    topLayer()->close();
    pump(20);
    // An admin's own row: mute and remove only; "myNickname" "" names nobody.
    page->onGroupEvent(membersFrame(
        QJsonArray{
            QJsonObject{{"userId", alice}, {"role", 1}, {"myNickname", ""}, {"displayName", "A"}},
            QJsonObject{{"userId", bob}, {"role", 2}}},
        group));
    // bob is now the owner and alice an admin, and an admin is offered nothing on the owner's row.
    EXPECT_FALSE(page->actionsOffered(rowOf(page, bob)));
    page->openActions(rowOf(page, alice));
    // The empty nickname leaves the remove action with no name after the blank.
    EXPECT_EQ(sheetActions(), (QStringList{QStringLiteral("禁言"), QStringLiteral("踢出 "),
                                           QStringLiteral("取消")}));
}

// The mute shows through a newly fetched list: the success makes the page ask once, and the sheet
// built from the new row offers the opposite action.
TEST_F(GroupMemberManageTest, MuteAsksAgainAndTheSheetThenOffersUnmute) {
    auto* page = openManage();
    server->clearRecords();
    page->openActions(rowOf(page, carol));
    ui::ModalLayer* layer = topLayer();
    ASSERT_NE(layer, nullptr);
    QTest::mouseClick(layer->findChild<QPushButton*>(QStringLiteral("muteAction")), Qt::LeftButton);
    ASSERT_TRUE(waitSent("group_mute_member"));
    EXPECT_TRUE(aliceSent("group_mute_member").first().value("mute").toBool());
    ASSERT_TRUE(waitUntil([&] {
        const int r = rowOf(page, carol);
        // The row is looked up inside the wait, and the check for -1 guards rowAt while the list
        // is being replaced.
        return r >= 0 && page->model()->rowAt(r).isMuted;
    })) << "no fresh list after the mute";
    EXPECT_EQ(aliceSent("get_group_members").size(), 1);
    page->openActions(rowOf(page, carol));
    EXPECT_TRUE(sheetActions().contains(QStringLiteral("解除禁言")));
}

TEST_F(GroupMemberManageTest, SetAdminShowsTheBadgeAndKickRemoves) {
    auto* page = openManage();
    page->openActions(rowOf(page, bob));
    QTest::mouseClick(topLayer()->findChild<QPushButton*>(QStringLiteral("adminAction")),
                      Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        const int r = rowOf(page, bob);
        return r >= 0 && page->model()->index(r).data(groups::GroupMemberListModel::RoleRole) == 1;
    }));
    // Lets the first sheet finish closing, so that topLayer finds carol's.
    pump(20);
    page->openActions(rowOf(page, carol));
    QTest::mouseClick(topLayer()->findChild<QPushButton*>(QStringLiteral("kickAction")),
                      Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->members().size() == 2; }));
    EXPECT_EQ(rowOf(page, carol), -1);
}

TEST_F(GroupMemberManageTest, ProfileTapsFollowRoleAndAddFriendMode) {
    QStringList opened;
    // The factories are shared by the whole process, and the replacement captures the local list
    // by reference, so the saved set must be back before this test returns.
    render::PageFactories saved = render::pageFactories();
    render::PageFactories pages = saved;
    pages.userHome = [&opened](const QString& id) -> QWidget* {
        opened.append(id);
        return new QWidget;
    };
    render::setPageFactories(pages);
    struct Case {
        bool admin;
        int mode;
        bool opens;
    };
    // Modes 1 and 2 stop an ordinary member from opening a profile and mode 3 lets it through; an
    // admin gets through even in mode 1.
    const QList<Case> cases{
        {false, 1, false}, {false, 2, false}, {false, 3, true}, {true, 1, true}};
    for (const Case& c : cases) {
        opened.clear();
        toasts.shown.clear();
        auto* page = openManage(c.admin, false, c.mode, false);
        // alice as an ordinary member or an admin of bob's group.
        page->onGroupEvent(
            membersFrame(QJsonArray{QJsonObject{{"userId", alice}, {"role", c.admin ? 1 : 0}},
                                    QJsonObject{{"userId", bob}, {"role", 2}}},
                         group));
        // A tap on one's own row must open nothing, so a successful case ends with exactly one
        // entry, bob.
        page->activateRow(rowOf(page, alice));  // myself: nothing
        page->activateRow(rowOf(page, bob));
        EXPECT_EQ(opened, c.opens ? QStringList{bob} : QStringList{}) << c.mode;
        EXPECT_EQ(toasts.shown.contains(QStringLiteral("此群聊禁止添加其他人")), !c.opens)
            << c.mode;
        // Back to the root page, so each case starts from the same depth and the previous page is
        // off the navigator.
        nav->popUntil([](int index, QWidget*) { return index == 0; });
    }
    render::setPageFactories(saved);
}

TEST_F(GroupMemberManageTest, KeyboardOpensTheSheetAndThePageReadsWell) {
    auto* page = openManage();
    page->list()->setFocus();
    page->list()->setCurrentIndex(page->model()->index(rowOf(page, bob)));
    // The event carries a fixed point near the corner of the list, yet the sheet that opens is
    // bob's: with the keyboard the current row decides.
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(10, 10),
                           page->list()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(page->list(), &menu);
    ASSERT_NE(topLayer(), nullptr);
    EXPECT_TRUE(sheetActions().contains(QStringLiteral("踢出 鲍勃")));
    // The keyboard starts on the first action; Tab and Enter take the next.
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName(), QStringLiteral("adminAction"));
    QTest::keyClick(focused, Qt::Key_Tab);
    focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName(), QStringLiteral("muteAction"));
    QTest::keyClick(focused, Qt::Key_Return);
    ASSERT_TRUE(waitSent("group_mute_member")) << "Enter did not take the action";
    EXPECT_EQ(aliceSent("group_mute_member").first().value("targetId").toString(), bob);
    EXPECT_EQ(topLayer(), nullptr) << "the sheet stayed open";
    // The list comes again after the success; the keyboard is still on bob.
    ASSERT_TRUE(waitUntil([&] {
        for (const groups::GroupMemberRow& m : page->members())
            if (m.userId == bob) return m.isMuted;
        return false;
    })) << "no fresh list";
    // Compared by user id and not by row number, since the refreshed list may have been built anew
    // or sorted differently.
    EXPECT_EQ(
        page->list()->currentIndex().data(groups::GroupMemberListModel::UserIdRole).toString(),
        bob);
    pump(20);
    // The check runs in cleanup mode so that the month box and its name are part of what is
    // examined.
    page->enterCleanup();
    EXPECT_EQ(page->monthBox()->accessibleName(), QStringLiteral("未发言超过"));
    const AccessibilityReport report = checkAccessibility(page);
    EXPECT_TRUE(report.clean()) << report.describe().toStdString();
}

}  // namespace
}  // namespace zelvora::test
