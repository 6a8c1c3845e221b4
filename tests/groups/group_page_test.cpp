// The group settings page against the real devserver: what it asks for, how
// it follows pushed frames, and what each control sends, writes and shows.
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>

#include "chat/settings/settings_switch.h"
#include "group_fixture.h"
#include "groups/group_dialogs.h"
#include "groups/group_member_grid.h"
#include "groups/group_profile_header.h"
#include "groups/group_sections.h"
#include "groups/group_tiles.h"
#include "groups/group_values.h"
#include "ui/presentation.h"

namespace zelvora::test {
namespace {

using groups::GroupSettingsPage;

// The tests below drive the page through real clicks and key presses, then read the effect back
// from the frames alice sent, the shared map, the page's working copy and the stored row. The two
// helpers cover the steps that repeat: filling in a text dialog, and fetching the newest frame of
// a type.
class GroupPage : public GroupFixture {
protected:
    // Opens the text dialog from `row`, types `text` over its field and confirms.
    void answerTextDialog(QAbstractButton* row, const QString& text) {
        // The layer is polled for after the click, so the helper does not depend on the dialog
        // opening within the click itself.
        QTest::mouseClick(row, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([] { return topLayer() != nullptr; }));
        // The cast gives null when the top layer holds some other content. A failed ASSERT returns
        // only from this helper, so the calling test carries on and its own checks report the
        // consequence.
        auto* dialog = qobject_cast<groups::GroupTextInputDialog*>(topLayer()->content());
        ASSERT_NE(dialog, nullptr);
        dialog->field()->setText(text);
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        // Waiting for the layer to go keeps the next call honest: its wait for a layer would
        // otherwise be met by this dialog while it closes.
        ASSERT_TRUE(waitUntil([] { return topLayer() == nullptr; }));
    }
    // Waits for a frame of the type, then returns the newest one. An older frame of the same type
    // already satisfies that wait, so a test that expects a second one first calls waitSent with a
    // count of 2. On a timeout the result is an empty object, and the caller's field checks fail
    // instead of reading from an empty list.
    QJsonObject lastSent(const QString& type) {
        EXPECT_TRUE(waitSent(type)) << type.toStdString();
        const QList<QJsonObject> frames = aliceSent(type);
        return frames.isEmpty() ? QJsonObject() : frames.last();
    }
};

// Follows one open page through a series of events that reach it from the server. The steps share
// the page and the group, so the later counts build on the earlier ones: three members until carol
// quits, then two.
TEST_F(GroupPage, OpensAsksForMembersAndFollowsTheServer) {
    storeGroupRow();
    GroupSettingsPage* page = openPage(groupChatMap());
    const QList<QJsonObject> asked = aliceSent("get_group_members");
    // Exactly one request is allowed, so a page that asks twice while opening fails here. The
    // check is fatal because first() must not be called on an empty list.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().value("conversationId").toString(), group);
    // The member list made me owner: the join requests are asked for.
    ASSERT_TRUE(waitUntil([&] { return page->state().isOwner(); }));
    EXPECT_TRUE(waitSent("get_join_requests"));
    EXPECT_EQ(page->header()->countLabel()->text(), QStringLiteral("3 位成员"));
    EXPECT_EQ(page->memberGrid()->memberTileCount(), 3);
    // Alice owns the group, and her tile is expected first in the grid with the owner badge on it.
    EXPECT_EQ(page->memberGrid()->memberTile(0)->badge(), groups::GroupMemberTile::Badge::owner);
    EXPECT_EQ(page->memberGrid()->memberTile(0)->caption()->text(), QStringLiteral("爱丽丝"));
    EXPECT_TRUE(page->settingsSection()->manageCard()->isVisibleTo(page));
    EXPECT_TRUE(page->settingsSection()->ownerCard()->isVisibleTo(page));
    EXPECT_EQ(page->settingsSection()->dangerButton()->text(), QStringLiteral("解散群聊"));

    // A request to join reaches the badge, and is in the row's name.
    const QString dave = server->addUser("dave", "secret-pass", QStringLiteral("张伟"));
    ASSERT_FALSE(server->addJoinRequest(group, dave, QStringLiteral("带我一个")).isEmpty());
    // The test pushes no frame here itself. The count has to reach the page through what the
    // server sends after the request is added.
    ASSERT_TRUE(waitUntil([&] { return page->state().pendingJoinCount() == 1; }));
    EXPECT_TRUE(page->settingsSection()->pendingBadge()->isVisibleTo(page));
    EXPECT_EQ(page->settingsSection()->pendingBadge()->text(), QStringLiteral("1"));
    EXPECT_TRUE(page->settingsSection()->joinRequestsRow()->accessibleName().contains("1"));

    // A pin notice for this group passes the page by.
    const int renders = page->renderCount();
    // The frame names this very group, so a page that filtered on the conversation id alone would
    // render again and fail the count below.
    pushToAlice(
        QJsonObject{{"type", "message_pinned"}, {"data", QJsonObject{{"conversationId", group}}}});
    // Something that must not happen cannot be polled for, so the event loop runs for a fixed time
    // before the count is compared.
    pump(20);
    EXPECT_EQ(page->renderCount(), renders);

    // bob joins the admins and turns on mute-all: alice's open page shows it.
    ASSERT_TRUE(server->setGroupRole(group, bob, 1));
    // Bob sends this over his own connection, after the server has made him an admin with role 1.
    // The change therefore comes to alice's page from outside and not from her own switch.
    bobClient().send(
        QJsonObject{{"type", "group_set_mute_all"}, {"conversationId", group}, {"mute", true}});
    ASSERT_TRUE(waitUntil([&] { return page->settingsSection()->muteAllTile()->value(); }))
        << "mute-all never reached the page";
    // The event updates the page's working copy only. Alice's own switch behaves differently:
    // CommandsSendWriteAndShow expects it to write the shared map as well.
    EXPECT_TRUE(groups::muteAllOf(page->workingCopy()->values()));
    // The shared map hears nothing of events.
    EXPECT_FALSE(shared->contains("muteAll"));

    // carol quits over her own socket: the count and the grid drop her.
    WsClient carolSocket(server->wsUrl());
    // The socket authenticates before it sends anything, with a token issued for the same device
    // id that it then presents.
    ASSERT_TRUE(carolSocket.auth(server->issueToken(carol, "dev-c"), "dev-c"));
    carolSocket.send(QJsonObject{{"type", "group_quit"}, {"conversationId", group}});
    // Taking carol's own answer first separates the two possible failures: either the server did
    // not accept the quit, or alice's page did not follow it.
    ASSERT_TRUE(carolSocket.take("group_quit_success").has_value());
    ASSERT_TRUE(waitUntil([&] { return page->state().members().size() == 2; }));
    EXPECT_EQ(page->header()->countLabel()->text(), QStringLiteral("2 位成员"));
    EXPECT_EQ(page->memberGrid()->memberTileCount(), 2);
    // The other member's quit did not close alice's page.
    EXPECT_EQ(nav->top(), page);
}

// Checks the rules twice: first on the bare state object, with no widgets, then on a live page
// whose role is moved from member to admin to owner and back by pushed frames.
TEST_F(GroupPage, WhoSeesWhat) {
    struct Case {
        const char* who;
        int role;  // bob's role in the group
        // Mode 2 lets only admins invite. It takes the invitation from bob at role 0 but leaves it
        // to him at role 1, which is the difference between the second and third rows.
        int joinMode;
        bool qr, manage, owner;
        const char* danger;
    };
    const QList<Case> cases{
        {"member", 0, 0, true, false, false, "退出群聊"},
        {"member, admins invite", 0, 2, false, false, false, "退出群聊"},
        {"admin, admins invite", 1, 2, true, true, false, "退出群聊"},
        {"admin", 1, 0, true, true, false, "退出群聊"},
    };
    for (const Case& c : cases) {
        // The state is built as bob sees it, in a group owned by alice, so isOwner is false in
        // every row. His role goes in through adminIds: role 1 puts him in the list, role 0 leaves
        // it empty.
        groups::GroupSettingsState state(
            {{"id", group},
             {"ownerId", alice},
             {"joinMode", c.joinMode},
             {"adminIds", c.role == 1 ? QVariantList{bob} : QVariantList{}}},
            bob);
        EXPECT_EQ(state.inviteAllowed(), c.qr) << c.who;
        EXPECT_EQ(state.isAdmin(), c.manage) << c.who;
        EXPECT_EQ(state.isOwner(), c.owner) << c.who;
    }
    // The page shows the same: alice as a plain member of bob's group.
    const QString bobsGroup = server->addGroup(QStringLiteral("鲍勃的群"), bob, {alice});
    GroupSettingsPage* page =
        openPage({{"id", bobsGroup}, {"type", 1}, {"ownerId", bob}, {"joinMode", 2}});
    // Waiting for both members means that the checks below see the page after the member list has
    // arrived, not just the map it was opened with.
    ASSERT_TRUE(waitUntil([&] { return page->state().members().size() == 2; }));
    // Join mode 2 hides the QR row from a plain member, while the invite tile in the grid stays.
    // The two do not follow the same rule.
    EXPECT_FALSE(page->infoSection()->qrRow()->isVisibleTo(page));
    EXPECT_TRUE(page->memberGrid()->inviteTile()->isVisibleTo(page));
    EXPECT_FALSE(page->settingsSection()->manageCard()->isVisibleTo(page));
    EXPECT_FALSE(page->settingsSection()->ownerCard()->isVisibleTo(page));
    EXPECT_EQ(page->settingsSection()->dangerButton()->text(), QStringLiteral("退出群聊"));
    // A plain member's header: no badge, no edit icon, no action.
    EXPECT_FALSE(page->header()->roleBadge()->isVisibleTo(page));
    EXPECT_FALSE(page->header()->editIcon()->isVisibleTo(page));
    EXPECT_FALSE(page->header()->editBadge()->isVisibleTo(page));
    EXPECT_FALSE(page->header()->avatarButton()->editable());
    // Without a focus policy the name row cannot be reached with the Tab key either, so the
    // keyboard offers no way round the missing edit action.
    EXPECT_EQ(page->header()->nameRow()->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(page->header()->nameRow(), Qt::LeftButton);
    // Gives a dialog time to appear before the next line claims that there is none.
    pump(50);
    EXPECT_EQ(topLayer(), nullptr);
    // A members answer that makes me admin shows "群管理".
    ASSERT_TRUE(server->setGroupRole(bobsGroup, alice, 1));
    // The answer gives alice role 1 and bob role 2, matching the role just set on the server. The
    // conversation id stands beside the type here because data is an array, whereas the transfer
    // frames below carry it inside data.
    pushToAlice(QJsonObject{{"type", "group_members_response"},
                            {"conversationId", bobsGroup},
                            {"data", QJsonArray{QJsonObject{{"userId", bob}, {"role", 2}},
                                                QJsonObject{{"userId", alice}, {"role", 1}}}}});
    ASSERT_TRUE(waitUntil([&] { return page->state().isAdmin(); }));
    EXPECT_TRUE(page->settingsSection()->manageCard()->isVisibleTo(page));
    // The join mode is still 2. The QR row comes back only because alice now counts as an admin.
    EXPECT_TRUE(page->infoSection()->qrRow()->isVisibleTo(page));
    // The join requests are asked for as soon as the role allows it, on a page that is already
    // open.
    EXPECT_TRUE(waitSent("get_join_requests"));
    // A transfer to me, then away from me.
    pushToAlice(
        QJsonObject{{"type", "group_transfer_owner_success"},
                    {"data", QJsonObject{{"conversationId", bobsGroup}, {"newOwnerId", alice}}}});
    // No new member list is pushed, so newOwnerId by itself has to move the ownership.
    ASSERT_TRUE(waitUntil([&] { return page->state().isOwner(); }));
    EXPECT_EQ(page->settingsSection()->dangerButton()->text(), QStringLiteral("解散群聊"));
    EXPECT_TRUE(page->settingsSection()->ownerCard()->isVisibleTo(page));
    EXPECT_TRUE(toasts.shown.contains(QStringLiteral("群主已转让")));
    pushToAlice(
        QJsonObject{{"type", "group_transfer_owner_success"},
                    {"data", QJsonObject{{"conversationId", bobsGroup}, {"newOwnerId", bob}}}});
    // The same frame with bob's id takes the ownership away again, and the owner card and the
    // button text must follow it back.
    ASSERT_TRUE(waitUntil([&] { return !page->state().isOwner(); }));
    EXPECT_FALSE(page->settingsSection()->ownerCard()->isVisibleTo(page));
    EXPECT_EQ(page->settingsSection()->dangerButton()->text(), QStringLiteral("退出群聊"));
}

// Works through the controls on one page, in order. Sent frames pile up across the steps, which is
// why some waits ask for a second frame of a type and others check that none has been sent.
TEST_F(GroupPage, CommandsSendWriteAndShow) {
    storeGroupRow();
    GroupSettingsPage* page = openPage(groupChatMap());
    // The owner's controls are used below, so the test first waits until the page knows that alice
    // owns the group.
    ASSERT_TRUE(waitUntil([&] { return page->state().isOwner(); }));
    auto* info = page->infoSection();
    auto* settings = page->settingsSection();

    // Switches: each sends a JSON boolean and writes both maps.
    struct SwitchCase {
        groups::GroupSwitchTile* tile;
        const char* type;
        // The name of the boolean differs from command to command, so it is part of each row.
        const char* field;
        // The values expected under each key once the switch is flipped. Most settings are held
        // under more than one spelling, and a row lists each spelling it expects to change.
        QVariantMap maps;
    };
    // The history switch starts on and the others start off. One flip therefore expects false for
    // history and true, or 1, for the rest.
    const QList<SwitchCase> switches{
        {settings->muteAllTile(),
         "group_set_mute_all",
         "mute",
         {{"muteAll", true}, {"mute_all", 1}}},
        {settings->blockLinksTile(),
         "group_set_block_links",
         "block",
         {{"blockLinks", true}, {"block_links", 1}}},
        {settings->historyTile(),
         "group_set_history_visible",
         "value",
         {{"historyVisible", false}, {"history_visible", false}}},
        {info->saveTile(),
         "group_save_to_contacts",
         "save",
         {{"savedToContacts", true},
          {"saved_to_contacts", 1},
          {"is_saved", true},
          {"isSaved", true}}},
        {info->muteTile(), "set_conversation_mute", "muted", {{"muted", true}}},
    };
    for (const SwitchCase& c : switches) {
        // Read before the key press, because the frame and the tile are both checked against its
        // opposite.
        const bool was = c.tile->value();
        // The key goes to the switch inside the tile, so this also covers use by keyboard.
        QTest::keyClick(c.tile->switchView(), Qt::Key_Space);
        const QJsonObject frame = lastSent(c.type);
        // The type is checked apart from the value because toBool() returns false for anything
        // that is not a boolean. A history frame carrying 0 would otherwise pass.
        EXPECT_TRUE(frame.value(c.field).isBool()) << c.type;
        EXPECT_EQ(frame.value(c.field).toBool(), !was) << c.type;
        EXPECT_EQ(frame.value("conversationId").toString(), group);
        for (auto it = c.maps.begin(); it != c.maps.end(); ++it) {
            EXPECT_EQ(shared->value(it.key()), it.value())
                << c.type << " " << it.key().toStdString();
            EXPECT_EQ(page->workingCopy()->value(it.key()), it.value()) << c.type;
        }
        EXPECT_EQ(c.tile->value(), !was) << c.type;
    }
    // The database write is polled for, since it may land after the frame has gone out. A column
    // without a value counts as not muted.
    ASSERT_TRUE(waitUntil([&] {
        const auto row = storedRow();
        return row && row->muted.value_or(false);
    })) << "muted never stored";

    // Modes: the sheet sends an integer; the current mode is sent again.
    QTest::mouseClick(settings->joinModeRow(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return topLayer() != nullptr; }));
    // Options are found by object name, and the number at the end is the mode they send: choosing
    // modeOption2 must give 2 in the frame.
    auto* option = topLayer()->findChild<groups::GroupModeOptionRow*>("modeOption2");
    ASSERT_NE(option, nullptr);
    EXPECT_FALSE(option->selected());
    EXPECT_TRUE(topLayer()->findChild<groups::GroupModeOptionRow*>("modeOption0")->selected());
    QTest::mouseClick(option, Qt::LeftButton);
    QJsonObject frame = lastSent("group_set_join_mode");
    // JSON has a single number type, which Qt reports as double, so this rules out a mode sent as
    // a string.
    EXPECT_TRUE(frame.value("mode").isDouble());
    EXPECT_EQ(frame.value("mode").toInt(), 2);
    EXPECT_EQ(shared->value("join_mode").toInt(), 2);
    EXPECT_EQ(settings->joinModeText()->text(), QStringLiteral("仅管理员"));
    QTest::mouseClick(settings->joinModeRow(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return topLayer() != nullptr; }));
    QTest::mouseClick(topLayer()->findChild<groups::GroupModeOptionRow*>("modeOption2"),
                      Qt::LeftButton);
    // The count of 2 matters: the frame from the first choice is still in the list and would
    // satisfy a plain wait.
    EXPECT_TRUE(waitSent("group_set_join_mode", 2));
    // Escape closes a sheet and sends nothing.
    QTest::mouseClick(settings->addFriendModeRow(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return topLayer() != nullptr; }));
    QTest::keyClick(topLayer(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([] { return topLayer() == nullptr; }));
    // A frame sent by mistake gets time to show up before the list is checked for being empty.
    pump(50);
    EXPECT_TRUE(aliceSent("group_set_add_friend_mode").isEmpty());

    // Texts: the remark is trimmed and stripped, cleared to null.
    answerTextDialog(info->remarkRow(), QStringLiteral(" <b>家</b> "));
    // The input " <b>家</b> " loses its outer spaces and its tags, and the same 家 must reach the
    // frame, both spellings in the map, the label and the stored row.
    frame = lastSent("group_update_remark");
    EXPECT_EQ(frame.value("remark").toString(), QStringLiteral("家"));
    EXPECT_EQ(shared->value("groupRemark").toString(), QStringLiteral("家"));
    EXPECT_EQ(shared->value("group_remark").toString(), QStringLiteral("家"));
    EXPECT_EQ(info->remarkText()->text(), QStringLiteral("家"));
    ASSERT_TRUE(waitUntil([&] {
        const auto row = storedRow();
        return row && row->groupRemark.value_or(QString()) == QStringLiteral("家");
    }));
    answerTextDialog(info->remarkRow(), QStringLiteral("   "));
    // The first remark frame is already in the list, so the wait asks for two before the last one
    // is read.
    ASSERT_TRUE(waitSent("group_update_remark", 2));
    frame = aliceSent("group_update_remark").last();
    // This needs the key to be present with a JSON null. A missing key reads as undefined, for
    // which isNull() is false.
    EXPECT_TRUE(frame.value("remark").isNull());
    EXPECT_EQ(shared->value("groupRemark").toString(), QString());
    EXPECT_EQ(info->remarkText()->text(), QStringLiteral("未设置"));
    // The optional must hold a value, and that value must be a null QString. An empty string that
    // is not null would fail, so clearing the remark has to store NULL and not blank text.
    ASSERT_TRUE(waitUntil([&] {
        const auto row = storedRow();
        return row && row->groupRemark && row->groupRemark->isNull();
    })) << "the remark column never became NULL";

    answerTextDialog(info->nicknameRow(), QStringLiteral("小雨"));
    frame = lastSent("group_update_my_nickname");
    EXPECT_EQ(frame.value("nickname").toString(), QStringLiteral("小雨"));
    EXPECT_EQ(shared->value("my_nickname").toString(), QStringLiteral("小雨"));
    ASSERT_TRUE(waitUntil([&] {
        const auto row = storedRow();
        return row && row->myNickname.value_or(QString()) == QStringLiteral("小雨");
    }));

    // Rename: blank sends nothing; a name goes alone in "group_update".
    answerTextDialog(page->header()->nameRow(), QStringLiteral("   "));
    pump(50);
    EXPECT_TRUE(aliceSent("group_update").isEmpty());
    answerTextDialog(page->header()->nameRow(), QStringLiteral("周末爬山"));
    // The blank attempt sent nothing, so the newest group_update frame can only come from this
    // rename.
    frame = lastSent("group_update");
    EXPECT_EQ(frame.value("name").toString(), QStringLiteral("周末爬山"));
    EXPECT_FALSE(frame.contains("avatarUrl"));
    EXPECT_EQ(shared->value("groupName").toString(), QStringLiteral("周末爬山"));
    EXPECT_EQ(shared->value("name").toString(), QStringLiteral("周末爬山"));
    // bob hears the new name from the server, in both spellings.
    const std::optional<QJsonObject> info2 = bobClient().take("group_info_updated");
    // Fatal, because the optional is dereferenced on the next line.
    ASSERT_TRUE(info2.has_value());
    EXPECT_EQ(info2->value("data").toObject().value("groupName").toString(),
              QStringLiteral("周末爬山"));

    // Disband: the page stays until the server's success arrives.
    QTest::mouseClick(settings->dangerButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return topLayer() != nullptr; }));
    auto* alert = qobject_cast<ui::AlertDialog*>(topLayer()->content());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->messageLabel()->text(), QStringLiteral("确定要解散群聊吗？"));
    // An empty title and a hidden title label are both accepted as an alert without a title.
    EXPECT_TRUE(alert->titleLabel()->text().isEmpty() || alert->titleLabel()->isHidden());
    // The server is stalled before the confirm click. Its own answer could otherwise arrive during
    // the pump and close the page before the check that it is still there.
    server->setStallFrames(true);
    QTest::mouseClick(alert->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitSent("group_disband"));
    pump(50);
    EXPECT_EQ(nav->top(), page);
    server->setStallFrames(false);
    // The success is pushed by hand, so the moment at which the page may leave is set by the test.
    pushToAlice(QJsonObject{{"type", "group_disband_success"},
                            {"data", QJsonObject{{"conversationId", group}}}});
    ASSERT_TRUE(waitUntil([&] { return nav->depth() == 1; })) << "the page did not leave";
}

// A frame that names another group must leave the page open. One with no conversation id at all is
// taken as meant for this page and closes it, just like one with the matching id.
TEST_F(GroupPage, QuitSuccessLeavesOnlyForThisGroup) {
    struct Case {
        QJsonObject frame;
        bool leaves;
    };
    const QList<Case> cases{
        {QJsonObject{{"type", "group_quit_success"},
                     {"data", QJsonObject{{"conversationId", "another"}}}},
         false},
        {QJsonObject{{"type", "group_quit_success"}, {"data", QJsonObject{}}}, true},
        {QJsonObject{{"type", "group_quit_success"},
                     {"data", QJsonObject{{"conversationId", group}}}},
         true},
    };
    for (const Case& c : cases) {
        // Each round opens a fresh page. The first case leaves its page standing, so the end of
        // the round pops the navigator back to depth 1 for the next one.
        GroupSettingsPage* page = openPage(groupChatMap());
        const int depth = nav->depth();
        pushToAlice(c.frame);
        pump(30);
        if (c.leaves) {
            EXPECT_TRUE(waitUntil([&] { return nav->depth() == 1; }));
        } else {
            EXPECT_EQ(nav->depth(), depth);
            EXPECT_EQ(nav->top(), page);
        }
        while (nav->depth() > 1) nav->pop();
        pump(20);
    }
}

// Here the page sits in a detail pane's stack instead of the main navigator, and quitting the
// group must clear that stack.
TEST_F(GroupPage, QuitInTheDetailPaneEmptiesThePane) {
    window->resize(1200, 800);
    DetailPaneStack stack;
    auto* pane = new QWidget(window.get());
    pane->resize(700, 800);
    pane->show();
    // The constructor is not handed the stack. The pane, which becomes the page's parent, is what
    // ties the two together, and it is attached before the page is built.
    DetailPaneScope::attach(pane, &stack);
    auto* page =
        new GroupSettingsPage(*sync, messaging::ChatConversation::create(groupChatMap()), pane);
    // A second widget lies beneath the page, so popping the page alone would leave the stack
    // non-empty and fail the test.
    stack.push(new QWidget);
    stack.push(page);
    pushToAlice(QJsonObject{{"type", "group_quit_success"},
                            {"data", QJsonObject{{"conversationId", group}}}});
    EXPECT_TRUE(waitUntil([&] { return stack.isEmpty(); }));
}

TEST_F(GroupPage, GroupIdRowShortensAndCopiesWhole) {
    // The two ids sit on either side of the limit. Twelve characters are shown whole, while the
    // thirteen of "1234567890123" become "123456789012...".
    for (const QString& id : {QStringLiteral("123456789012"), QStringLiteral("1234567890123")}) {
        GroupSettingsPage* page = openPage({{"id", id}, {"type", 1}}, false);
        const QString shown = page->infoSection()->groupIdText()->text();
        EXPECT_EQ(shown, id.size() > 12 ? id.left(12) + "..." : id);
        QTest::mouseClick(page->infoSection()->copyButton(), Qt::LeftButton);
        // The clipboard outlives a round, but the ids differ, so text left over from the first
        // cannot pass for the second.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), id);
        EXPECT_TRUE(toasts.shown.contains(QStringLiteral("群聊 ID 已复制")));
        nav->pop();
        nav->pop();
    }
}

}  // namespace
}  // namespace zelvora::test
