// Group membership frames on the devserver: who may do what, and who hears
// of it. A refused frame answers "error" to the sender and pushes nothing.

#include "server_fixture.h"

namespace zelvora::test {
namespace {

// The starting state for each test is a group of three: owner, admin and member. outsider is the
// owner's friend but not in the group, while stranger is neither in the group nor anyone's friend,
// so friendship and membership can be tested apart.
class GroupMembershipServerTest : public DevServerTest {
protected:
    void SetUp() override {
        DevServerTest::SetUp();
        owner = makeUser("owner");
        admin = makeUser("admin");
        member = makeUser("member");
        outsider = makeUser("outsider");
        stranger = makeUser("stranger");
        server.addFriendship(owner.id, outsider.id);
        server.addFriendship(owner.id, admin.id);
        group = server.addGroup("山", owner.id, {admin.id, member.id});
        ownerWs = connect(owner, "o");
        adminWs = connect(admin, "a");
        memberWs = connect(member, "m");
        // The promotion goes through the owner's socket like any client's. The ASSERT below waits
        // for the answer, so the role is in place before a test body sends its first frame.
        ownerWs->send({{"type", "group_set_admin"},
                       {"conversationId", group},
                       {"targetId", admin.id},
                       {"isAdmin", true}});
        ASSERT_TRUE(ownerWs->take("group_set_admin_success").has_value());
    }
    // Sends one frame and reports whether an "error" came back on the same socket. False means the
    // wait ran out without one.
    bool refused(WsClient& ws, const QJsonObject& frame) {
        ws.send(frame);
        return ws.take("error").has_value();
    }
    Account owner, admin, member, outsider, stranger;
    QString group;
    std::unique_ptr<WsClient> ownerWs, adminWs, memberWs;
};

// Refusals come first, then one creation that has to be cleaned up by the server: a padded name, a
// stranger and an empty id.
TEST_F(GroupMembershipServerTest, CreateKeepsOnlyFriendsAndChecksTheName) {
    struct Case {
        const char* what;
        QJsonObject frame;
    };
    // The first three frames name a friend, so only the name or the join mode can be at fault. The
    // last one has a good name but no friend left once stranger and the empty id are dropped. The
    // long name is 21 characters but 63 bytes in UTF-8.
    const QList<Case> refusals{
        {"blank name",
         {{"type", "create_group"}, {"name", "  "}, {"memberIds", QJsonArray{outsider.id}}}},
        {"21 characters",
         {{"type", "create_group"},
          {"name", QString(21, QChar(0x5C71))},
          {"memberIds", QJsonArray{outsider.id}}}},
        {"join mode 3",
         {{"type", "create_group"},
          {"name", "a"},
          {"joinMode", 3},
          {"memberIds", QJsonArray{outsider.id}}}},
        {"strangers only",
         {{"type", "create_group"}, {"name", "a"}, {"memberIds", QJsonArray{stranger.id, ""}}}},
    };
    for (const Case& c : refusals) EXPECT_TRUE(refused(*ownerWs, c.frame)) << c.what;
    // Checked after all four refusals, so a success sent for any one of them would show up here.
    EXPECT_FALSE(ownerWs->take("create_group_success", 200).has_value());

    // The invited friend has to be online before the group is created, or there is no socket to
    // push "group_created" to.
    auto outsiderWs = connect(outsider, "x");
    ownerWs->send({{"type", "create_group"},
                   {"name", " 读书会 "},
                   {"memberIds", QJsonArray{stranger.id, outsider.id, ""}},
                   {"joinMode", 1},
                   {"maxMembers", 5000}});
    const auto created = outsiderWs->take("group_created");
    ASSERT_TRUE(created.has_value());
    const QJsonObject data = created->value("data").toObject();
    EXPECT_EQ(data.value("name").toString(), "读书会");
    // Of the three ids sent only outsider counts; with the creator that makes 1 + 1 = 2.
    EXPECT_EQ(data.value("memberCount").toInt(), 2);
    EXPECT_TRUE(ownerWs->take("group_created").has_value());
    // The creator gets both the push and an answer to the request. The conversation id ties the
    // two to the same group.
    const auto success = ownerWs->take("create_group_success");
    ASSERT_TRUE(success.has_value());
    EXPECT_EQ(success->value("conversationId").toString(), data.value("conversationId").toString());
}

// The steps build on each other: refusals that must change nothing, then an invite, a mute, a
// removal and finally the transfer.
TEST_F(GroupMembershipServerTest, RolesDecideWhoMayAct) {
    struct Case {
        const char* what;
        // Borrowed from the fixture's unique_ptrs, which outlive the table.
        WsClient* ws;
        QJsonObject frame;
    };
    const QList<Case> refusals{
        {"member transfers",
         memberWs.get(),
         {{"type", "group_transfer_owner"}, {"conversationId", group}, {"newOwnerId", admin.id}}},
        {"transfer to an outsider",
         ownerWs.get(),
         {{"type", "group_transfer_owner"},
          {"conversationId", group},
          {"newOwnerId", outsider.id}}},
        {"admin sets admin",
         adminWs.get(),
         {{"type", "group_set_admin"},
          {"conversationId", group},
          {"targetId", member.id},
          {"isAdmin", true}}},
        {"admin mutes the owner",
         adminWs.get(),
         {{"type", "group_mute_member"},
          {"conversationId", group},
          {"targetId", owner.id},
          {"mute", true}}},
        {"member kicks",
         memberWs.get(),
         {{"type", "group_kick"}, {"conversationId", group}, {"targetId", admin.id}}},
        {"admin kicks the owner",
         adminWs.get(),
         {{"type", "group_kick"}, {"conversationId", group}, {"targetId", owner.id}}},
        {"invite of members only",
         ownerWs.get(),
         {{"type", "group_invite"},
          {"conversationId", group},
          {"memberIds", QJsonArray{member.id}}}},
    };
    // Later steps rely on these refusals having no effect: admin must still hold the role and all
    // three members must still be there for the count of 4 below.
    for (const Case& c : refusals) EXPECT_TRUE(refused(*c.ws, c.frame)) << c.what;

    // Join mode 2: only admins invite.
    ownerWs->send({{"type", "group_set_join_mode"}, {"conversationId", group}, {"mode", 2}});
    // Frames on different sockets have no order between them. Waiting for this push makes sure
    // mode 2 applies before the member tries to invite.
    ASSERT_TRUE(memberWs->take("group_settings_updated").has_value());
    EXPECT_TRUE(refused(*memberWs, {{"type", "group_invite"},
                                    {"conversationId", group},
                                    {"memberIds", QJsonArray{outsider.id}}}));
    adminWs->send({{"type", "group_invite"},
                   {"conversationId", group},
                   {"memberIds", QJsonArray{outsider.id}}});
    const auto joined = memberWs->take("group_member_joined");
    ASSERT_TRUE(joined.has_value());
    // Three members from SetUp plus the outsider.
    EXPECT_EQ(joined->value("data").toObject().value("memberCount").toInt(), 4);

    // An admin mutes and removes ordinary members; kick_inactive skips others.
    adminWs->send({{"type", "group_mute_member"},
                   {"conversationId", group},
                   {"targetId", member.id},
                   {"mute", true}});
    EXPECT_TRUE(adminWs->take("group_mute_member_success").has_value());
    adminWs->send({{"type", "group_kick_inactive"},
                   {"conversationId", group},
                   {"userIds", QJsonArray{owner.id, member.id}}});
    EXPECT_TRUE(adminWs->take("group_kick_inactive_success").has_value());
    // The removed member is told as well. An owner removed by mistake would come first in the list
    // and show here as another userId.
    const auto left = memberWs->take("group_member_left");
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->value("data").toObject().value("userId").toString(), member.id);
    EXPECT_TRUE(ownerWs->take("group_member_left").has_value());  // a remaining member
    // The owner hands the group over; everyone hears.
    ownerWs->send(
        {{"type", "group_transfer_owner"}, {"conversationId", group}, {"newOwnerId", admin.id}});
    // Read from the new owner's socket, not the sender's: the success frame goes to others in the
    // group too.
    const auto handed = adminWs->take("group_transfer_owner_success");
    ASSERT_TRUE(handed.has_value());
    EXPECT_EQ(handed->value("data").toObject().value("newOwnerId").toString(), admin.id);
}

TEST_F(GroupMembershipServerTest, JoinRequestsAreDecidedOnceByOwnersAndAdmins) {
    // Put straight into the server, so one request is pending before any frame is sent.
    const QString request = server.addJoinRequest(group, outsider.id, "hi");
    ASSERT_FALSE(request.isEmpty());
    auto outsiderWs = connect(outsider, "x");
    // The refused attempt must leave the request pending, since the admin approves the same id
    // next.
    EXPECT_TRUE(refused(*memberWs, {{"type", "group_approve_join"}, {"requestId", request}}));
    EXPECT_TRUE(refused(*ownerWs, {{"type", "group_approve_join"}, {"requestId", ""}}));
    adminWs->send({{"type", "group_approve_join"}, {"requestId", request}});
    EXPECT_TRUE(adminWs->take("group_approve_join_success").has_value());
    EXPECT_TRUE(outsiderWs->take("group_join_approved").has_value());
    // The owner did not decide this request but still hears the new count: one pending, one
    // approved, 0 left.
    const auto count = ownerWs->take("group_join_request_count_updated");
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(count->value("data").toObject().value("pendingCount").toInt(), 0);
    // A decided request cannot be decided again, not even the other way and by the owner.
    EXPECT_TRUE(refused(*ownerWs, {{"type", "group_reject_join"}, {"requestId", request}}));
}

TEST_F(GroupMembershipServerTest, LastActiveIsTheNewestMessageElseTheHook) {
    server.addMessage(group, member.id, "hello");
    memberWs->send({{"type", "get_group_members"}, {"conversationId", group}});
    const auto answer = memberWs->take("group_members_response");
    ASSERT_TRUE(answer.has_value());
    // Stays 0 if the member is missing from the list, so the check below covers that case too.
    qint64 lastActive = 0;
    for (const QJsonValue& m : answer->value("data").toArray())
        if (m.toObject().value("userId").toString() == member.id)
            lastActive = m.toObject().value("lastActiveAt").toInteger();
    EXPECT_GT(lastActive, 0);
    // Once set, the hook's 5 is what the list reports, although the message added above gave a
    // later time.
    server.setMemberLastActive(group, member.id, 5);
    memberWs->send({{"type", "get_group_members"}, {"conversationId", group}});
    const auto again = memberWs->take("group_members_response");
    ASSERT_TRUE(again.has_value());
    for (const QJsonValue& m : again->value("data").toArray())
        if (m.toObject().value("userId").toString() == member.id) {
            EXPECT_EQ(m.toObject().value("lastActiveAt").toInteger(), 5);
        }
}

}  // namespace
}  // namespace zelvora::test
