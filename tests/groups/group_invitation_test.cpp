// The group invitation page and its REST calls against the real devserver;
// alice's store file decides whether she is in the group already.

#include <QPushButton>

#include "contacts/contact_widgets.h"
#include "group_fixture.h"
#include "groups/group_invitation_page.h"
#include "groups/invite_api.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "support/accessibility_check.h"
#include "support/stand_ins/chat_page_stand_in.h"
#include "ui/chat_page_factory.h"
#include "ui/widgets/avatar_view.h"

namespace zelvora::test {
namespace {

// Opens the invitation page by code and checks what it shows, what its button does and which
// requests reach the server, both for a group alice is outside of and for her own. SetUp adds the
// outside group, bob's with carol in it. Tests start from openInvitation, which returns once
// loading has ended, and those about membership first write conversation rows to alice's store.
class GroupInvitationTest : public GroupFixture {
protected:
    void SetUp() override {
        GroupFixture::SetUp();
        // bob's group that alice is not in.
        outside = server->addGroup(QStringLiteral("外面的群"), bob, {carol});
    }
    groups::GroupInvitationPage* openInvitation(const QString& code) {
        // A blank route goes underneath each time, so a page that pops itself uncovers this one
        // and the depth grows by two per call.
        nav->push(Route{new QWidget, RouteTransition::none});
        auto* page = new groups::GroupInvitationPage(*sync, code);
        nav->push(Route{page, RouteTransition::none});
        // Loading also ends when the code is refused, so callers check errorText() where it
        // matters.
        EXPECT_TRUE(waitUntil([page] { return !page->isLoading(); })) << "never loaded";
        return page;
    }
    void storeGroup(const QString& id, const QString& name, int type = 1) {
        store::Conversation row;
        row.id = id;
        row.type = type;
        // Type 1 is a group and carries its name in groupName; another type is stored with the
        // name as the peer's, as a one-to-one chat has it.
        if (type == 1)
            row.groupName = name;
        else
            row.peerUserName = name;
        await(db->conversations().upsertConversations({row}));
    }
    QString outside;
};

TEST_F(GroupInvitationTest, CodeGoesAsOneSegmentAndBadCodesAskNothing) {
    auto* page = openInvitation(QStringLiteral("a/b?c#d"));
    QList<RecordedRequest> asked;
    for (const RecordedRequest& r : server->requests())
        if (r.path.startsWith("/appserver/api/invite/group/")) asked.append(r);
    ASSERT_EQ(asked.size(), 1);
    // The recorded path is decoded. Sent raw, the ? would have moved c into the query and the #
    // would have cut off d, so the whole code here and the empty query below show that it was
    // escaped.
    EXPECT_EQ(asked.first().path, QStringLiteral("/appserver/api/invite/group/a/b?c#d"));
    EXPECT_TRUE(asked.first().query.isEmpty());
    EXPECT_EQ(page->errorText(), QStringLiteral("二维码已失效"));
    // Neither an empty code nor one of 257 characters reaches the server, and their text differs
    // from the one for an unknown code that the server did answer.
    for (const QString& code : {QString(), QString(257, QLatin1Char('x'))}) {
        // Cleared before opening, so the check below covers requests of every kind made from here
        // on.
        server->clearRecords();
        auto* bad = openInvitation(code);
        EXPECT_EQ(bad->errorText(), QStringLiteral("获取群聊信息失败"));
        EXPECT_TRUE(server->requests().isEmpty());
    }
}

TEST_F(GroupInvitationTest, DetailsShowPlainTextAndTheApplyButton) {
    const QString code = server->addGroupInviteCode(outside, bob);
    auto* page = openInvitation(code);
    EXPECT_TRUE(page->errorText().isEmpty());
    EXPECT_EQ(page->nameLabel()->text(), QStringLiteral("外面的群"));
    // bob and carol; alice is not counted.
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("2 人"));
    EXPECT_EQ(page->inviterLabel()->text(), QStringLiteral("鲍勃 邀请你加入该群聊"));
    // A QLabel left on its default format renders text that looks like markup; names and
    // announcements are written by users and must show literally.
    EXPECT_EQ(page->inviterLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(page->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(page->announcementLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(page->alreadyMember());
    EXPECT_EQ(page->actionButton()->text(), QStringLiteral("申请入群"));
    const AccessibilityReport report = checkAccessibility(page);
    EXPECT_TRUE(report.clean()) << report.describe().toStdString();
}

TEST_F(GroupInvitationTest, TheInviterShowsWithTheirPicture) {
    const QString picture = putPicture(QStringLiteral("avatars/erin.png"), QColor(20, 180, 60));
    const QString erin = server->addUser("erin", "secret-pass", QStringLiteral("艾琳"), picture);
    const QString theirs = server->addGroup(QStringLiteral("艾琳的群"), erin, {carol});
    auto* page = openInvitation(server->addGroupInviteCode(theirs, erin));
    ASSERT_TRUE(page->errorText().isEmpty()) << page->errorText().toStdString();
    ASSERT_NE(page->inviterAvatar(), nullptr);
    EXPECT_EQ(page->inviterAvatar()->url(), picture);
    // The address is set with the details, but the picture is fetched separately and needs its own
    // wait.
    EXPECT_TRUE(waitUntil([&] { return page->inviterAvatar()->showsPicture(); }))
        << "the inviter's picture never showed";
    EXPECT_EQ(page->inviterLabel()->text(), QStringLiteral("艾琳 邀请你加入该群聊"));
}

TEST_F(GroupInvitationTest, MembershipIsDecidedByTheGroupsId) {
    // Has to live to the end of the test, because the last click opens a chat page.
    const StandInChatPages chatPages;
    // A one-to-one chat and a group of the same name are not the group.
    storeGroup(QStringLiteral("d-1"), QStringLiteral("外面的群"), 0);
    storeGroup(QStringLiteral("g-same-name"), QStringLiteral("外面的群"));
    const QString code = server->addGroupInviteCode(outside, bob);
    auto* page = openInvitation(code);
    // Two rows share the group's name, one of them even a group, yet neither has its id.
    EXPECT_FALSE(page->alreadyMember());
    // alice's own group, stored under another name, is hers.
    storeGroup(group, QStringLiteral("本地改的名字"));
    const QString mine = server->addGroupInviteCode(group, bob);
    auto* member = openInvitation(mine);
    EXPECT_TRUE(member->alreadyMember());
    EXPECT_EQ(member->existingConversationId(), group);
    EXPECT_EQ(member->actionButton()->text(), QStringLiteral("已在群聊中，发消息"));
    QTest::mouseClick(member->actionButton(), Qt::LeftButton);
    // The chat opened is identified by the group's id, not by the name stored locally.
    EXPECT_EQ(ui::viewKeyOf(nav->top()), ui::chatViewKey(group));
}

TEST_F(GroupInvitationTest, ApplyingSendsTheRequestTellsTheOwnerAndPops) {
    const QString code = server->addGroupInviteCode(outside, bob);
    auto* page = openInvitation(code);
    const int depth = nav->depth();
    QTest::mouseClick(page->actionButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil(
        [&] { return toasts.shown.contains(QStringLiteral("申请已发送，等待管理员审核")); }));
    // Checked without a wait: the page has to be gone by the time the toast is seen.
    EXPECT_EQ(nav->depth(), depth - 1);
    // take also removes the notification, or the last check of this test would find it again.
    const auto note = bobClient().take("group_join_request_notification");
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->value("data").toObject().value("pendingCount").toInt(), 1);
    // A second application keeps the one request.
    auto* again = openInvitation(code);
    QTest::mouseClick(again->actionButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil(
        [&] { return toasts.shown.count(QStringLiteral("申请已发送，等待管理员审核")) == 2; }));
    // Proving that nothing comes means waiting for it, so the wait is kept short.
    EXPECT_FALSE(bobClient().take("group_join_request_notification", 300).has_value());
}

TEST_F(GroupInvitationTest, RefusalToastsAndTheButtonWorksAgain) {
    const QString mine = server->addGroupInviteCode(group, bob);  // alice is in it
    auto* page = openInvitation(mine);
    // Applying to her own group is refused by the server.
    sync->fireAndForget(page->applyToJoin());
    // True straight after the call, so the flag is set before the request is answered. The method
    // is called directly because a member's button opens the chat instead of applying.
    EXPECT_TRUE(page->isApplying());
    // This test stores no group row itself, so the button's name is checked only if the page does
    // not count alice as a member.
    if (!page->alreadyMember()) {
        EXPECT_TRUE(page->actionButton()->accessibleName().contains(QStringLiteral("正在申请")));
    }
    EXPECT_TRUE(waitUntil([&] { return toasts.shown.contains(QStringLiteral("你已在该群中")); }));
    EXPECT_FALSE(page->isApplying());
    // Unlike a successful application, a refusal leaves the page open.
    EXPECT_EQ(nav->top(), page);
}

TEST_F(GroupInvitationTest, AnswerAfterCloseDoesNothing) {
    const QString code = server->addGroupInviteCode(outside, bob);
    auto* page = openInvitation(code);
    // Set after the page has loaded, so the stall hits the application and not the request for the
    // details.
    server->stallNextRequests(1, QStringLiteral("/appserver/api/invite/apply-via-qr"));
    sync->fireAndForget(page->applyToJoin());
    // The application must be at the server before the page closes; otherwise the pop could come
    // before anything was sent and the test would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return server->openRequests("/appserver/api/invite/") == 1; }));
    nav->pop();
    // Lifted only after the pop, so no answer can reach the page while it is still open.
    server->clearFaults();
    // The missing toast means something only once the event loop has had time to deliver a late
    // answer.
    pump(200);
    EXPECT_FALSE(toasts.shown.contains(QStringLiteral("申请已发送，等待管理员审核")));
}

}  // namespace
}  // namespace zelvora::test
