/*
 * Drives the devserver's message handling through real client sockets: recall, deletion, sync,
 * group state, read points and error texts. The tests put users, conversations and messages
 * straight into the server, connect clients, send frames and take the answers by type, then
 * compare the pushes to other members and the stored state. To show that a push was not sent, they
 * first exchange a ping and pong on the socket concerned and then look for frames left over.
 * Taking a frame removes it from what is left, so the order of the takes matters.
 */
#include "server_fixture.h"

namespace zelvora::test {
namespace {

using MessagePipelineTest = DevServerTest;

// Sorting makes the result a matter of which messages are present and not of their order. A test
// about order has to read the answer itself, as the sync paging test does. An entry without a
// seqId counts as 0.
QList<qint64> seqIds(const QJsonArray& list) {
    QList<qint64> out;
    for (const QJsonValue& v : list) out.append(v.toObject().value("seqId").toInteger());
    std::sort(out.begin(), out.end());
    return out;
}

// An id that is not in the list gives an empty object, whose isRecalled reads as false.
QJsonObject findById(const QJsonArray& list, const QJsonValue& id) {
    for (const QJsonValue& v : list)
        if (v.toObject().value("id") == id) return v.toObject();
    return {};
}

// Sends a ping and waits for its pong: every frame sent before it was handled.
void settle(WsClient& client) {
    client.send({{"type", "ping"}});
    // A fatal assertion ends only this helper. When no pong arrives, the test is marked as failed
    // but the calling test carries on.
    ASSERT_TRUE(client.take("pong"));
}

// Searches for parts of words, ignoring case, so "Not authorised" and even "author" count as a
// match. An error text has to avoid these letters altogether.
bool soundsLikeCredentialFailure(const QString& text) {
    const QString lower = text.toLower();
    return lower.contains("auth") || lower.contains("token") || lower.contains("user not found");
}

// Follows one recall that is allowed, three that are refused and one made by the server itself.
// Amy has two sockets, so the sender's other device is checked too, and dan is connected but not
// in the group.
TEST_F(MessagePipelineTest, RecallReachesEverySocketAndOnlyTheSenderMayRecall) {
    const Account a = makeUser("amy"), b = makeUser("ben"), c = makeUser("cat"),
                  d = makeUser("dan");
    const QString group = server.addGroup(QStringLiteral("周末"), a.id, {b.id, c.id});
    const QJsonObject mine = server.addMessage(group, a.id, "mine");
    const QJsonObject bens = server.addMessage(group, b.id, "his");
    auto amy = connect(a, "d1");
    auto amyPad = connect(a, "d2");
    auto ben = connect(b, "d");
    auto cat = connect(c, "d");
    auto dan = connect(d, "d");

    amy->send({{"type", "message_recall"}, {"messageId", mine.value("id")}});
    const QJsonObject expected{{"conversationId", group}, {"messageId", mine.value("id")}};
    for (WsClient* client : {amy.get(), amyPad.get(), ben.get(), cat.get()}) {
        const auto recalled = client->take("message_recalled");
        ASSERT_TRUE(recalled);
        EXPECT_EQ(recalled->value("data").toObject(), expected);
    }
    // Recalling does not remove the message: it stays in the history with isRecalled set, while
    // its neighbour remains unmarked.
    cat->send({{"type", "get_history"}, {"conversationId", group}, {"limit", 30}});
    const auto history = cat->take("history_response");
    ASSERT_TRUE(history);
    const QJsonArray items = history->value("data").toArray();
    EXPECT_TRUE(findById(items, mine.value("id")).value("isRecalled").toBool());
    EXPECT_FALSE(findById(items, bens.value("id")).value("isRecalled").toBool());

    // Someone else's message, an unknown one, one of a conversation the sender is not in.
    struct Case {
        WsClient* client;
        QJsonValue messageId;
    };
    const Case refused[] = {{amy.get(), bens.value("id")},
                            {amy.get(), QStringLiteral("999999")},
                            {dan.get(), mine.value("id")}};
    for (const Case& r : refused) {
        r.client->send({{"type", "message_recall"}, {"messageId", r.messageId}});
        const auto error = r.client->take("error");
        ASSERT_TRUE(error) << r.messageId.toString().toStdString();
        // The refusal repeats the id that was asked for, so a client can tell which of its recalls
        // failed.
        EXPECT_EQ(error->value("messageId"), r.messageId);
        EXPECT_FALSE(error->value("message").toString().isEmpty());
        EXPECT_FALSE(soundsLikeCredentialFailure(error->value("message").toString()));
    }
    // Ben's one permitted push was taken above. After the pong, anything still left would have
    // come from one of the refused recalls.
    settle(*ben);
    EXPECT_TRUE(ben->all("message_recalled").isEmpty());
    EXPECT_FALSE(findById(server.messages(group), bens.value("id")).value("isRecalled").toBool());

    // The scripting call recalls as the sender would.
    EXPECT_TRUE(server.recallMessage(bens.value("id").toString()));
    // An unknown id gives false here, where the client frame is answered with an error.
    EXPECT_FALSE(server.recallMessage(QStringLiteral("999999")));
    for (WsClient* client : {amy.get(), amyPad.get(), ben.get(), cat.get()})
        EXPECT_TRUE(client->take("message_recalled")) << "every member, the sender too";
    EXPECT_TRUE(findById(server.messages(group), bens.value("id")).value("isRecalled").toBool());
    // Dan's own attempt named a message of this group, and still neither recall may reach him.
    EXPECT_TRUE(dan->all("message_recalled").isEmpty());
}

// Amy deletes a message for herself alone. It has to vanish from each way she can read the
// conversation, on both her devices, while ben and the store keep it.
TEST_F(MessagePipelineTest, AnOwnDeletionLeavesThatUsersHistoryAndSyncOnly) {
    const Account a = makeUser("amy"), b = makeUser("ben");
    const QString conv = server.addFriendship(a.id, b.id);
    QList<QJsonObject> stored;
    // Amy writes the odd messages and ben the even ones, so stored[1] is ben's message with seqId
    // 2. This shows that a user may remove somebody else's message from the own view.
    for (int i = 1; i <= 4; ++i) stored.append(server.addMessage(conv, i % 2 ? a.id : b.id, "m"));
    auto amy = connect(a, "d1");
    auto amyPad = connect(a, "d2");
    auto ben = connect(b, "d");

    amy->send(
        {{"type", "message_delete"}, {"messageId", stored[1].value("id")}, {"forAll", false}});
    const auto done = amy->take("message_delete_success");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->value("messageId"), stored[1].value("id"));

    struct Case {
        QJsonObject request;
        QString answer;
    };
    // Three ways of reading that would all include message 2 if it had not been deleted. In the
    // second, the page ends before seqId 4 and still spans 1 to 3.
    const Case reads[] = {
        {{{"type", "get_history"}, {"conversationId", conv}, {"limit", 30}}, "history_response"},
        {{{"type", "get_history"}, {"conversationId", conv}, {"limit", 30}, {"beforeSeqId", 4}},
         "history_response"},
        {{{"type", "sync"}, {"conversationId", conv}, {"afterSeqId", 0}}, "sync_response"},
    };
    for (const Case& r : reads) {
        // The deletion was sent from the first socket, but it belongs to the account, so the
        // second one must not see the message either.
        for (WsClient* client : {amy.get(), amyPad.get()}) {
            client->send(r.request);
            const auto answer = client->take(r.answer);
            ASSERT_TRUE(answer);
            EXPECT_FALSE(seqIds(answer->value("data").toArray()).contains(2))
                << r.answer.toStdString();
        }
        // Ben sends the same request as a control: his answer still holds message 2.
        ben->send(r.request);
        const auto theirs = ben->take(r.answer);
        ASSERT_TRUE(theirs);
        EXPECT_TRUE(seqIds(theirs->value("data").toArray()).contains(2)) << r.answer.toStdString();
    }
    amy->send({{"type", "batch_get_history"}, {"conversationIds", QJsonArray{conv}}});
    const auto batch = amy->take("batch_history_response");
    ASSERT_TRUE(batch);
    // The batch answer groups its messages by conversation id. Of 1 to 4, only 2 is gone, and the
    // other numbers are not moved up.
    EXPECT_EQ(seqIds(batch->value("data").toObject().value(conv).toArray()),
              (QList<qint64>{1, 3, 4}));
    settle(*ben);
    EXPECT_TRUE(ben->all("message_deleted").isEmpty());
    // All four are still stored; the deletion only hides one from amy.
    EXPECT_EQ(server.messages(conv).size(), 4);
}

// Deletes through the server call instead of a client frame, which takes the message away for
// everybody. Afterwards history, sync, recall, pins and the conversation preview are checked, as
// each could still hold on to it.
TEST_F(MessagePipelineTest, AServerDeletionReachesEveryMemberAndLeavesEveryList) {
    const Account a = makeUser("amy"), b = makeUser("ben");
    const QString group = server.addGroup("g", a.id, {b.id});
    const QJsonObject first = server.addMessage(group, a.id, "one");
    const QJsonObject second = server.addMessage(group, b.id, "two");
    auto amy = connect(a, "d");
    auto ben = connect(b, "d");
    // Pins the message that is about to be deleted, so that the pin list checked later has
    // something to lose.
    amy->send(
        {{"type", "pin_message"}, {"conversationId", group}, {"messageId", second.value("id")}});
    ASSERT_TRUE(amy->take("pin_message_success"));

    EXPECT_TRUE(server.deleteMessage(second.value("id").toString()));
    // The same call again finds nothing to delete and says so with false.
    EXPECT_FALSE(server.deleteMessage(second.value("id").toString()));
    for (WsClient* client : {amy.get(), ben.get()}) {
        const auto deleted = client->take("message_deleted");
        ASSERT_TRUE(deleted);
        EXPECT_EQ(deleted->value("data").toObject(),
                  (QJsonObject{{"conversationId", group}, {"messageId", second.value("id")}}));
        client->send({{"type", "get_history"}, {"conversationId", group}, {"limit", 30}});
        const auto history = client->take("history_response");
        ASSERT_TRUE(history);
        EXPECT_EQ(seqIds(history->value("data").toArray()), QList<qint64>{1});
        client->send({{"type", "sync"}, {"conversationId", group}, {"afterSeqId", 0}});
        const auto sync = client->take("sync_response");
        ASSERT_TRUE(sync);
        EXPECT_EQ(seqIds(sync->value("data").toArray()), QList<qint64>{1});
    }
    EXPECT_EQ(server.messages(group).size(), 1);
    // Gone for recall and pins too.
    ben->send({{"type", "message_recall"}, {"messageId", second.value("id")}});
    EXPECT_TRUE(ben->take("error"));
    amy->send(
        {{"type", "pin_message"}, {"conversationId", group}, {"messageId", first.value("id")}});
    const auto pinned = amy->take("pin_message_success");
    ASSERT_TRUE(pinned);
    // The answer to a new pin lists all pins of the conversation. One entry, the new one, shows
    // that the earlier pin went away with its message.
    const QJsonArray all = pinned->value("allPinned").toArray();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.at(0).toObject().value("messageId"), first.value("id"));
    // The conversation's preview is the newest message left.
    amy->send({{"type", "conversation_list"}});
    const auto list = amy->take("conversation_list_response");
    ASSERT_TRUE(list);
    // Amy has just this one conversation, so row 0 is the group.
    EXPECT_EQ(list->value("data").toArray().at(0).toObject().value("lastMessageContent").toString(),
              "one");
}

// Reads a long conversation page by page. The first and last entries are read straight from the
// answer, without sorting, so a page sent newest first would fail.
TEST_F(MessagePipelineTest, SyncAnswersHoldAtMost500OldestFirst) {
    const Account a = makeUser("amy"), b = makeUser("ben");
    const QString conv = server.addFriendship(a.id, b.id);
    // The new conversation numbers its messages from 1, so these are seqIds 1 to 1200 without
    // gaps.
    for (int i = 0; i < 1200; ++i) server.addMessage(conv, b.id, "m");
    auto amy = connect(a, "d");
    struct Case {
        qint64 after;
        qint64 first, last;
        int count;
    };
    // afterSeqId is exclusive: after 0 comes 1 to 500, after 500 comes 501 to 1000, and after 1000
    // the remaining 200, up to 1200. Passing the last seqId of one page as the next start thus
    // neither skips nor repeats a message.
    const Case cases[] = {{0, 1, 500, 500}, {500, 501, 1000, 500}, {1000, 1001, 1200, 200}};
    for (const Case& c : cases) {
        amy->send({{"type", "sync"}, {"conversationId", conv}, {"afterSeqId", c.after}});
        const auto answer = amy->take("sync_response");
        ASSERT_TRUE(answer);
        const QJsonArray data = answer->value("data").toArray();
        ASSERT_EQ(data.size(), c.count) << c.after;
        EXPECT_EQ(data.first().toObject().value("seqId").toInteger(), c.first);
        EXPECT_EQ(data.last().toObject().value("seqId").toInteger(), c.last);
    }
}

// Changes a group's roles, settings and announcement through the server calls and checks each in
// the push to connected members, in the member list and in the conversation list. Later steps
// build on earlier ones, so their order has to stay.
TEST_F(MessagePipelineTest, GroupStateTravelsWithMembersConversationsAndPushes) {
    const Account a = makeUser("amy"), b = makeUser("ben"), c = makeUser("cat"),
                  d = makeUser("dan");
    const QString group = server.addGroup(QStringLiteral("小组"), a.id, {b.id, c.id});
    // A one-to-one conversation, used below to show that the group calls refuse anything that is
    // not a group.
    const QString direct = server.addFriendship(a.id, d.id);
    auto amy = connect(a, "d");
    auto ben = connect(b, "d");
    auto cat = connect(c, "d");

    EXPECT_TRUE(server.setGroupRole(group, b.id, 1));
    const QJsonObject settings{
        {"muteAll", true},    {"blockLinks", true}, {"mutedMembers", QJsonArray{c.id}},
        {"addFriendMode", 1}, {"joinMode", 2},      {"historyVisible", false}};
    ASSERT_TRUE(server.setGroupSettings(group, settings));
    // The push holds the changed settings plus the conversation id. This first change touches all
    // six, so all six are expected.
    QJsonObject pushed = settings;
    pushed.insert("conversationId", group);
    for (WsClient* client : {amy.get(), ben.get(), cat.get()}) {
        const auto update = client->take("group_settings_updated");
        ASSERT_TRUE(update);
        EXPECT_EQ(update->value("data").toObject(), pushed);
    }
    // Only what changed is pushed; nothing changed, nothing pushed.
    ASSERT_TRUE(server.setGroupSettings(group, {{"muteAll", true}, {"blockLinks", false}}));
    const auto second = amy->take("group_settings_updated");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->value("data").toObject(),
              (QJsonObject{{"conversationId", group}, {"blockLinks", false}}));
    // joinMode is already 2. The call succeeds but changes nothing, so it must not cause a push.
    ASSERT_TRUE(server.setGroupSettings(group, {{"joinMode", 2}}));
    // Refused whole: not a group, an unknown key, a value of the wrong type.
    EXPECT_FALSE(server.setGroupSettings(direct, {{"muteAll", true}}));
    // The joinMode of 0 would be fine by itself. It is paired with a bad entry to show that
    // nothing of a refused call is kept, and the conversation row further down must still read 2.
    EXPECT_FALSE(server.setGroupSettings(group, {{"joinMode", 0}, {"colour", "red"}}));
    // The number 1 does not pass for true; the setting takes a boolean.
    EXPECT_FALSE(server.setGroupSettings(group, {{"joinMode", 0}, {"muteAll", 1}}));
    // The list is checked inside as well: its entries must be text ids, not numbers.
    EXPECT_FALSE(server.setGroupSettings(group, {{"mutedMembers", QJsonArray{7}}}));
    // Both earlier pushes have been taken from amy's socket, so after the pong a leftover one
    // would come from the unchanged setting or from a refused call.
    settle(*amy);
    EXPECT_TRUE(amy->all("group_settings_updated").isEmpty());

    ASSERT_TRUE(server.setGroupAnnouncement(group, QStringLiteral("周六集合")));
    EXPECT_FALSE(server.setGroupAnnouncement(direct, QStringLiteral("x")));
    for (WsClient* client : {amy.get(), ben.get(), cat.get()}) {
        const auto update = client->take("group_announcement_updated");
        ASSERT_TRUE(update);
        EXPECT_EQ(
            update->value("data").toObject(),
            (QJsonObject{{"conversationId", group}, {"announcement", QStringLiteral("周六集合")}}));
    }

    cat->send({{"type", "get_group_members"}, {"conversationId", group}});
    const auto members = cat->take("group_members_response");
    ASSERT_TRUE(members);
    EXPECT_EQ(members->value("conversationId").toString(), group);
    // Comparing with a QJsonValue demands a real boolean. Reading through toBool() would turn a
    // missing key into false without notice.
    EXPECT_EQ(members->value("muteAll"), QJsonValue(true));
    EXPECT_EQ(members->value("blockLinks"), QJsonValue(false));
    EXPECT_EQ(members->value("mutedMembers").toArray(), QJsonArray{c.id});
    // Keyed by user id, so the test does not depend on the order in which members are listed.
    QMap<QString, QJsonObject> byId;
    for (const QJsonValue& v : members->value("data").toArray())
        byId.insert(v.toObject().value("userId").toString(), v.toObject());
    ASSERT_EQ(byId.size(), 3);
    // Role 2 is the owner, 1 an admin and 0 a plain member. Amy is the owner because the group was
    // created with her id in that place.
    EXPECT_EQ(byId[a.id].value("role").toInt(), 2);
    EXPECT_EQ(byId[b.id].value("role").toInt(), 1);
    EXPECT_EQ(byId[c.id].value("role").toInt(), 0);
    EXPECT_EQ(byId[c.id].value("isMuted"), QJsonValue(true));
    EXPECT_EQ(byId[b.id].value("isMuted"), QJsonValue(false));

    ben->send({{"type", "conversation_list"}});
    const auto list = ben->take("conversation_list_response");
    ASSERT_TRUE(list);
    // Ben belongs to the group only, as the one-to-one conversation is between amy and dan; row 0
    // is therefore the group.
    const QJsonObject row = list->value("data").toArray().at(0).toObject();
    EXPECT_EQ(row.value("id").toString(), group);
    EXPECT_EQ(row.value("ownerId").toString(), a.id);
    EXPECT_EQ(row.value("adminIds").toArray(), QJsonArray{b.id});
    // The final state after both accepted changes: blockLinks was turned off by the second, the
    // rest dates from the first. Other keys in the row are not compared.
    const QJsonObject expected{{"muteAll", true},
                               {"blockLinks", false},
                               {"mutedMembers", QJsonArray{c.id}},
                               {"addFriendMode", 1},
                               {"joinMode", 2},
                               {"historyVisible", false},
                               {"announcement", QStringLiteral("周六集合")}};
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(row.value(it.key()), *it) << it.key().toStdString();

    // Roles: one owner; handing over makes the old owner a member.
    EXPECT_FALSE(server.setGroupRole(group, a.id, 0));
    // Dan is not a member, 3 is not a role, and a one-to-one conversation has no roles. Each of
    // these is refused for its own reason.
    EXPECT_FALSE(server.setGroupRole(group, d.id, 1));
    EXPECT_FALSE(server.setGroupRole(group, c.id, 3));
    EXPECT_FALSE(server.setGroupRole(direct, d.id, 1));
    EXPECT_TRUE(server.setGroupRole(group, c.id, 2));
    ben->send({{"type", "conversation_list"}});
    const auto after = ben->take("conversation_list_response");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->value("data").toArray().at(0).toObject().value("ownerId").toString(), c.id);
    ben->send({{"type", "get_group_members"}, {"conversationId", group}});
    const auto roles = ben->take("group_members_response");
    ASSERT_TRUE(roles);
    for (const QJsonValue& v : roles->value("data").toArray()) {
        const QJsonObject m = v.toObject();
        // Cat is the owner now, ben keeps his admin role through the handover, and amy falls to
        // plain member.
        const int want = m.value("userId").toString() == c.id   ? 2
                         : m.value("userId").toString() == b.id ? 1
                                                                : 0;
        EXPECT_EQ(m.value("role").toInt(), want) << m.value("userId").toString().toStdString();
    }
}

// Amy's read point in a group is raised, lowered and raised again while the others listen. Ben
// also shares a one-to-one conversation with her, which must move its read point without sending a
// read map.
TEST_F(MessagePipelineTest, GroupReadPointsReachTheOtherMembersAsAReadMap) {
    const Account a = makeUser("amy"), b = makeUser("ben"), c = makeUser("cat");
    const QString group = server.addGroup("g", a.id, {b.id, c.id});
    const QString direct = server.addFriendship(a.id, b.id);
    for (int i = 0; i < 10; ++i) server.addMessage(group, b.id, "m");
    server.addMessage(direct, b.id, "m");
    auto amy = connect(a, "d1");
    auto amyPad = connect(a, "d2");
    auto ben = connect(b, "d");
    auto cat = connect(c, "d");

    amy->send({{"type", "update_read_point"}, {"conversationId", group}, {"seqId", 6}});
    for (WsClient* client : {ben.get(), cat.get()}) {
        const auto update = client->take("group_read_update");
        ASSERT_TRUE(update);
        // The map holds the reader who moved and nobody else: amy's id with 6.
        EXPECT_EQ(update->value("data").toObject(),
                  (QJsonObject{{"conversationId", group}, {"readMap", QJsonObject{{a.id, 6}}}}));
        // Taken here so that the read_point_updated expected from ben's socket further down is a
        // new one and not this.
        EXPECT_TRUE(client->take("read_point_updated"));
    }
    // A lower point changes nothing; a one-to-one chat has no read map.
    amy->send({{"type", "update_read_point"}, {"conversationId", group}, {"seqId", 4}});
    amy->send({{"type", "update_read_point"}, {"conversationId", direct}, {"seqId", 1}});
    EXPECT_TRUE(ben->take("read_point_updated"));  // the one-to-one one
    // The batch frame has to raise the point and tell the others just as the single frame does.
    amy->send({{"type", "batch_update_read_points"},
               {"points", QJsonArray{QJsonObject{{"conversationId", group}, {"seqId", 9}}}}});
    // Cat's first update was taken above. Had the lower point 4 been sent out, it would have come
    // next in place of this one with 9.
    const auto raised = cat->take("group_read_update");
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->value("data").toObject().value("readMap").toObject().value(a.id).toInteger(),
              9);
    settle(*ben);
    EXPECT_EQ(ben->all("group_read_update").size(), 1);  // the 9; nothing for 4 or the direct chat
    // The map goes to the other members, so the reader's second device is checked for having
    // received none.
    settle(*amyPad);
    EXPECT_TRUE(amyPad->all("group_read_update").isEmpty());
    EXPECT_TRUE(amy->all("group_read_update").isEmpty());
    // The stored point went 6, stayed 6 when 4 was sent, and then became 9.
    EXPECT_EQ(server.readPoint(group, a.id), 9);
}

// Sends a list of failing frames from a signed-in user and from a socket without an account, then
// checks the wording of each refusal, whatever its cause.
TEST_F(MessagePipelineTest, ErrorTextsNeverSoundLikeACredentialFailure) {
    const Account a = makeUser("amy"), b = makeUser("ben"), c = makeUser("cat");
    const QString conv = server.addFriendship(a.id, b.id);
    // Amy is not in this conversation, so frames naming it, or its message, fail on membership.
    const QString theirs = server.addFriendship(b.id, c.id);
    const QJsonObject bens = server.addMessage(conv, b.id, "m");
    const QJsonObject elsewhere = server.addMessage(theirs, c.id, "m");
    auto amy = connect(a, "d");
    // Built from the bare address with no account behind it, so the same frames are also refused
    // for want of a sign-in. That is where wording about credentials would come most readily.
    WsClient stranger(server.wsUrl());
    const QJsonObject frames[] = {
        {{"type", "message_recall"}, {"messageId", bens.value("id")}},
        {{"type", "message_recall"}, {"messageId", elsewhere.value("id")}},
        {{"type", "message_recall"}},
        {{"type", "message_delete"}, {"messageId", "nope"}},
        {{"type", "message_forward"},
         {"messageId", bens.value("id")},
         {"toConversationId", theirs}},
        {{"type", "pin_message"}, {"conversationId", conv}, {"messageId", elsewhere.value("id")}},
        {{"type", "get_group_members"}, {"conversationId", theirs}},
        {{"type", "get_group_members"}},
        {{"type", "sync"}, {"conversationId", theirs}},
        {{"type", "update_read_point"}, {"conversationId", conv}, {"seqId", "x"}},
        {{"type", "chat_message"}, {"conversationId", theirs}, {"content", "x"}},
        {{"type", "no_such_frame"}},
        {{"type", 5}},
    };
    for (const QJsonObject& frame : frames) {
        amy->send(frame);
        stranger.send(frame);
    }
    // After both pongs the replies to all the frames above have arrived, so the errors can be
    // gathered in one go.
    settle(*amy);
    settle(stranger);
    QList<QJsonObject> errors = amy->all("error") + stranger.all("error");
    // A chat message that cannot be sent may be answered by its own frame type, so these are added
    // to the general errors.
    errors += amy->all("message_send_failed");
    // With 13 frames from two clients there are 26 sends, and at least 25 must have produced a
    // refusal. The lower bound keeps the loop below from passing on an empty list.
    EXPECT_GE(errors.size(), qsizetype(std::size(frames)) * 2 - 1);
    for (const QJsonObject& error : errors) {
        // The text sits in "message" in one kind of refusal and in data.reason in the other. A
        // missing key reads as an empty string, so joining both covers either form.
        const QString text = error.value("message").toString() +
                             error.value("data").toObject().value("reason").toString();
        EXPECT_FALSE(text.isEmpty());
        EXPECT_FALSE(soundsLikeCredentialFailure(text)) << text.toStdString();
    }
}

}  // namespace
}  // namespace zelvora::test
