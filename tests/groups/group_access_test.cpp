// The group pages by keyboard and screen reader, and the member grid.
#include <QScrollArea>

#include "chat/settings/settings_switch.h"
#include "group_fixture.h"
#include "groups/group_announcements_page.h"
#include "groups/group_avatar_face.h"
#include "groups/group_dialogs.h"
#include "groups/group_entrance.h"
#include "groups/group_member_grid.h"
#include "groups/group_profile_header.h"
#include "groups/group_sections.h"
#include "groups/group_tiles.h"
#include "support/accessibility_check.h"

namespace zelvora::test {
namespace {

using groups::GroupSettingsPage;

// Checks the group pages by walking focus and reading the accessibility tree, and checks the
// member grid and the profile header as widgets on their own. The helpers divide by where Tab may
// go: a whole page is checked by checkAccessibility(), while a modal layer is walked key by key
// from the control that already has focus. Tests of the settings page start from ownerPage(),
// which waits for the owner's rights before anything is clicked. The ASSERT lines inside a helper
// leave only that helper, so the calling test goes on after such a failure.
class GroupAccess : public GroupFixture {
protected:
    // The window is activated first because focus, and with it the Tab order, depends on an active
    // window.
    void expectClean(QWidget* root, const char* what) {
        root->activateWindow();
        QApplication::setActiveWindow(root->window());
        const AccessibilityReport report = checkAccessibility(root);
        EXPECT_TRUE(report.clean()) << what << "\n" << report.describe().toStdString();
    }
    // A modal layer keeps Tab inside itself, so it is walked from its own
    // focused control: every control named, ticks with their state, and each
    // reached by Tab.
    void expectLayerReadsWell(ui::ModalLayer* layer, const QString& what) {
        // The walk needs a starting point inside the layer, so a layer that opens without taking
        // focus fails here, before any key is sent.
        QWidget* start = QApplication::focusWidget();
        ASSERT_TRUE(start && layer->isAncestorOf(start))
            << what.toStdString() << ": no focus inside";
        QSet<QWidget*> visited{start};
        // Forty presses plus the starting control cover at most 41 stops. In a smaller layer focus
        // comes round again, and the set absorbs the repeats.
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            ASSERT_TRUE(now && layer->isAncestorOf(now))
                << what.toStdString() << ": Tab left the layer";
            visited.insert(now);
        }
        for (QWidget* w : layer->content()->findChildren<QWidget*>()) {
            // Hidden controls and those that take focus by click alone are no Tab stops, so they
            // need neither a visit nor a name here.
            if (!w->isVisible() || !(w->focusPolicy() & Qt::TabFocus)) continue;
            EXPECT_TRUE(visited.contains(w))
                << what.toStdString() << ": " << describeWidget(w).toStdString();
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(iface, nullptr);
            EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty())
                << what.toStdString() << ": " << describeWidget(w).toStdString();
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // focus stays inside
    }
    // Waits with EXPECT because ASSERT cannot be used in a function that returns a value. The page
    // is returned even when the wait fails.
    GroupSettingsPage* ownerPage() {
        GroupSettingsPage* page = openPage(groupChatMap());
        EXPECT_TRUE(waitUntil([&] { return page->state().isOwner(); }));
        return page;
    }
};

TEST_F(GroupAccess, PageSheetsDialogsAndAnnouncementsReadWell) {
    GroupSettingsPage* page = ownerPage();
    expectClean(page, "settings page");

    // Tab walks the blocks top to bottom.
    const AccessibilityReport report = checkAccessibility(page);
    // The position in this list is the rank a block must have in the Tab order: header 0, member
    // grid 1, info 2, settings 3.
    QList<QWidget*> blocks{page->header(), page->memberGrid(), page->infoSection(),
                           page->settingsSection()};
    int lastBlock = -1;
    // The report holds guarded pointers, which turn null when their widget is destroyed, so such
    // entries are skipped.
    for (const QPointer<QWidget>& w : report.tabOrderFrom(page->backButton())) {
        if (!w) continue;
        for (int b = 0; b < blocks.size(); ++b) {
            if (blocks.at(b)->isAncestorOf(w)) {
                // Ranks may repeat but not fall: 0, 0, 1, 3 passes, while 0, 2, 1 fails at the 1
                // because lastBlock is already 2.
                EXPECT_GE(b, lastBlock) << describeWidget(w).toStdString();
                lastBlock = std::max(lastBlock, b);
            }
        }
    }
    // Rank 3 shows the walk got as far as the settings section. Without this, an order that
    // touches no block at all would pass the loop.
    EXPECT_EQ(lastBlock, 3);

    // Switches are check boxes whose state follows the value; Space asks.
    chat::SettingsSwitch* knob = page->settingsSection()->muteAllTile()->switchView();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(knob);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::CheckBox);
    EXPECT_TRUE(iface->state().checkable);
    EXPECT_FALSE(iface->state().checked);
    knob->setFocus();
    QTest::keyClick(knob, Qt::Key_Space);
    // The key press only asks for the change, so the value is waited for before the accessible
    // state is compared with it.
    ASSERT_TRUE(waitUntil([&] { return knob->isOn(); }));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(knob)->state().checked);

    // Both sheets and both kinds of dialog, each closed by Escape.
    for (QAbstractButton* row :
         {static_cast<QAbstractButton*>(page->settingsSection()->joinModeRow()),
          static_cast<QAbstractButton*>(page->settingsSection()->addFriendModeRow()),
          static_cast<QAbstractButton*>(page->infoSection()->remarkRow()),
          static_cast<QAbstractButton*>(page->settingsSection()->dangerButton())}) {
        // Each round starts and ends without a layer, so topLayer() can only be the one this row
        // has just opened.
        QTest::mouseClick(row, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([] { return topLayer() != nullptr; }));
        ui::ModalLayer* layer = topLayer();
        expectLayerReadsWell(layer, row->accessibleName());
        // Escape goes to the focused control, as it would from a real keyboard, and to the layer
        // itself if nothing has focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : layer,
                        Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([] { return topLayer() == nullptr; }))
            << "Escape left " << row->accessibleName().toStdString();
    }
    // The danger button's dialog was among those closed by Escape, so dismissing it must not have
    // sent either request.
    EXPECT_TRUE(aliceSent("group_quit").isEmpty());
    EXPECT_TRUE(aliceSent("group_disband").isEmpty());

    // The announcements page.
    page->openAnnouncements();
    ASSERT_TRUE(
        waitUntil([&] { return qobject_cast<groups::GroupAnnouncementsPage*>(nav->top()); }));
    expectClean(nav->top(), "announcements page");
}

TEST_F(GroupAccess, GridShowsFiveAndTheInviteTile) {
    groups::GroupMemberGrid grid;
    grid.resize(420, 200);
    grid.show();
    // No members yet: the invite tile alone; the count comes from its input.
    grid.setValues({}, 12, alice, {});
    EXPECT_EQ(grid.memberTileCount(), 0);
    EXPECT_EQ(grid.countLabel()->text(), QStringLiteral("(12)"));
    EXPECT_TRUE(grid.inviteTile()->isVisibleTo(&grid));

    QList<QVariantMap> seven;
    for (int i = 0; i < 7; ++i)
        seven.append(
            {{"userId", QString::number(i)}, {"displayName", QStringLiteral("成员%1").arg(i)}});
    // The picture address is only compared as text further down, so nothing has to answer there.
    seven[0]["avatar"] = "http://127.0.0.1:1/a.png";
    seven[1]["nickname"] = QStringLiteral("昵称");
    // Member 0 is both owner and admin, member 1 is neither and member 2 is admin only, which
    // gives the three badge results below.
    grid.setValues(seven, 7, QStringLiteral("0"), {QStringLiteral("0"), QStringLiteral("2")});
    EXPECT_EQ(grid.memberTileCount(), 5);
    // Seven members are cut to five tiles, and the invite tile takes the sixth and last slot.
    EXPECT_EQ(grid.slots().size(), 6);
    EXPECT_EQ(grid.slots().last()->child(), grid.inviteTile());
    // The owner listed among the admins wears the owner badge only.
    EXPECT_EQ(grid.memberTile(0)->badge(), groups::GroupMemberTile::Badge::owner);
    EXPECT_EQ(grid.memberTile(1)->badge(), groups::GroupMemberTile::Badge::none);
    EXPECT_EQ(grid.memberTile(2)->badge(), groups::GroupMemberTile::Badge::admin);
    EXPECT_EQ(grid.memberTile(0)->face()->url(), QStringLiteral("http://127.0.0.1:1/a.png"));
    // A nickname wins over the display name. Member 3 has no nickname and so keeps the display
    // name.
    EXPECT_EQ(grid.memberTile(1)->caption()->text(), QStringLiteral("昵称"));
    EXPECT_EQ(grid.memberTile(3)->caption()->text(), QStringLiteral("成员3"));

    // Member tiles take no taps; the invite tile and the title row do.
    QSignalSpy invites(&grid, &groups::GroupMemberGrid::invite);
    QSignalSpy all(&grid, &groups::GroupMemberGrid::viewAll);
    EXPECT_TRUE(grid.memberTile(0)->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTest::mouseClick(grid.inviteTile(), Qt::LeftButton);
    QTest::mouseClick(grid.titleRow(), Qt::LeftButton);
    EXPECT_EQ(invites.size(), 1);
    EXPECT_EQ(all.size(), 1);

    // A rebuild does not replay entrances; a new position runs its own.
    ASSERT_TRUE(waitUntil([&] {
        for (groups::EntranceSlot* slot : grid.slots())
            if (!slot->settled()) return false;
        return true;
    })) << "entrances never settled";
    const int started = grid.entrancesStarted();
    // Five members fill the same five positions as before, so no slot is new and the number of
    // entrances started must not move.
    grid.setValues(seven.mid(0, 5), 5, QStringLiteral("0"), {});
    EXPECT_EQ(grid.entrancesStarted(), started);
}

TEST_F(GroupAccess, HeaderEntranceRunsOnce) {
    groups::GroupProfileHeader header;
    header.setValues(QStringLiteral("爬山"), QString(), 3, true, false);
    header.show();
    EXPECT_EQ(header.entranceRuns(), 1);
    // Lets the first run end, so that the later hide and show would be free to start a second one.
    ASSERT_TRUE(
        waitUntil([&] { return header.entrance().state() == QAbstractAnimation::Stopped; }));
    header.setValues(QStringLiteral("周末爬山"), QString(), 4, true, true);
    header.hide();
    header.show();
    EXPECT_EQ(header.entranceRuns(), 1);
    EXPECT_EQ(header.roleBadge()->text(), QStringLiteral("群主"));
    EXPECT_EQ(header.countLabel()->text(), QStringLiteral("4 位成员"));
    EXPECT_DOUBLE_EQ(header.avatarButton()->face()->scale(), 1.0);
    // A press shrinks the avatar of an admin; releasing over it asks for a new one.
    QSignalSpy asked(&header, &groups::GroupProfileHeader::avatarRequested);
    QTest::mousePress(header.avatarButton(), Qt::LeftButton);
    // The press is animated, so the test waits for the scale to pass 0.93 on its way down and,
    // after the release, to come back above 0.999.
    ASSERT_TRUE(waitUntil([&] { return header.avatarButton()->pressScale() < 0.93; }));
    QTest::mouseRelease(header.avatarButton(), Qt::LeftButton);
    EXPECT_EQ(asked.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return header.avatarButton()->pressScale() > 0.999; }));
    // The name is plain text whatever it holds.
    header.setValues(QStringLiteral("<a href=\"x\">链接</a>"), QString(), 4, false, false);
    EXPECT_EQ(header.nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(header.roleBadge()->isVisibleTo(&header));
}

}  // namespace
}  // namespace zelvora::test
