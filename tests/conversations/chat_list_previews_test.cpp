// A group row's preview and sender name against the devserver: what the row
// shows after the last message is deleted or recalled, and the sender's name
// on every road (live frames, the store read back, recalls and deletions).
#include "chat_list_fixture.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

class ChatListPreviews : public ChatListFixture {
protected:
    void SetUp() override {
        ChatListFixture::SetUp();
        carol = server->addUser("carol", "secret-pass", QStringLiteral("卡罗尔"));
        group = server->addGroup(QStringLiteral("周末爬山群"), alice, {bob, carol});
    }

    // Signed in with the list showing the group.
    void start() {
        connectAndSettle();
        makeList();
        ASSERT_TRUE(waitUntil([&] { return row(group) != nullptr; }));
        // The user's own profile has arrived.
        ASSERT_TRUE(waitUntil([&] { return sync->currentUser().has_value(); }));
    }

    // A message of another member, delivered to alice as the server does.
    QString deliver(const QString& sender, const QString& content) {
        const QJsonObject m = server->addMessage(group, sender, content);
        server->pushToUser(alice, QJsonObject{{"type", "new_message"}, {"data", m}});
        const QString id = m.value("id").toString();
        waitStored(id);
        return id;
    }
    // Alice's own message, sent over her socket and acknowledged.
    QString send(const QString& content) {
        const QString clientId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        ws->send(QJsonObject{{"type", "chat_message"},
                             {"conversationId", group},
                             {"content", content},
                             {"contentType", 0},
                             {"clientMessageId", clientId}});
        QString id;
        EXPECT_TRUE(waitUntil([&] {
            for (const QJsonValue& v : server->messages(group))
                if (v.toObject().value("clientMessageId").toString() == clientId)
                    id = v.toObject().value("id").toString();
            return !id.isEmpty();
        }));
        waitStored(id);
        return id;
    }
    void waitStored(const QString& id) {
        EXPECT_TRUE(waitUntil(
            [&] { return await(db->messages().getMessageConversationId(id)).has_value(); }));
    }

    QString preview() const { return row(group)->lastMessageContent.value_or("(none)"); }
    QString sender() const { return row(group)->lastMessageSenderName.value_or("(none)"); }
    bool shows(const QString& content, const QString& name) const {
        return row(group) && preview() == content && sender() == name;
    }
    // The list read back from the store shows the same.
    void expectReadBackShows(const QString& content, const QString& name) {
        settle();
        await(list->loadLocalConversations());
        ASSERT_TRUE(row(group));
        EXPECT_EQ(preview(), content);
        EXPECT_EQ(sender(), name);
    }

    QString carol, group;
};

}  // namespace

TEST_F(ChatListPreviews, TheLastMessageDeletedOrRecalledGivesWayToTheNewestKeptOne) {
    start();
    const QString fromBob = deliver(bob, "第一条");
    ASSERT_TRUE(waitUntil([&] { return shows("第一条", "鲍勃"); }));
    const QString mine = send("第二条");
    ASSERT_TRUE(waitUntil([&] { return shows("第二条", "爱丽丝"); }));

    // The user deletes their own last message: the server confirms it by id only.
    ws->send(QJsonObject{{"type", "message_delete"}, {"messageId", mine}});
    ASSERT_TRUE(waitUntil([&] { return shows("第一条", "鲍勃"); })) << preview().toStdString();
    expectReadBackShows("第一条", "鲍勃");

    // The sender recalls the message that is now the last one.
    ASSERT_TRUE(server->recallMessage(fromBob));
    ASSERT_TRUE(waitUntil([&] { return shows("[消息已撤回]", "鲍勃"); }))
        << preview().toStdString();
    EXPECT_EQ(row(group)->lastMessageContentType, 0);
    expectReadBackShows("[消息已撤回]", "鲍勃");

    // A message deleted for everyone: the recalled one is the newest kept again.
    const QString fromCarol = deliver(carol, "第三条");
    ASSERT_TRUE(waitUntil([&] { return shows("第三条", "卡罗尔"); }));
    ASSERT_TRUE(server->deleteMessage(fromCarol));
    ASSERT_TRUE(waitUntil([&] { return shows("[消息已撤回]", "鲍勃"); }))
        << preview().toStdString();
    expectReadBackShows("[消息已撤回]", "鲍勃");

    // Nothing left: an empty preview without a sender, in memory and stored.
    ws->send(QJsonObject{{"type", "message_delete"}, {"messageId", fromBob}});
    ASSERT_TRUE(waitUntil([&] { return shows("", ""); })) << preview().toStdString();
    settle();
    EXPECT_EQ(stored(group)->lastMessageContent, QStringLiteral(""));
}

TEST_F(ChatListPreviews, SendersAreNamedAliveAndReadBackAlikeNeverByTheirId) {
    start();
    // The user's own message: no friend row and no member list name the user.
    send("我先到");
    ASSERT_TRUE(waitUntil([&] { return shows("我先到", "爱丽丝"); }));
    expectReadBackShows("我先到", "爱丽丝");

    // A member who is nobody's friend, whose frame carries only an id for a name.
    QJsonObject m = server->addMessage(group, carol, "我也到了");
    m.insert("senderName", carol);
    server->pushToUser(alice, QJsonObject{{"type", "new_message"}, {"data", m}});
    ASSERT_TRUE(waitUntil([&] { return preview() == "我也到了"; }));
    EXPECT_EQ(sender(), "");
    waitStored(m.value("id").toString());
    expectReadBackShows("我也到了", "");

    // The same member named by a frame: live and read back give that name.
    deliver(carol, "路上堵车");
    ASSERT_TRUE(waitUntil([&] { return shows("路上堵车", "卡罗尔"); }));
    expectReadBackShows("路上堵车", "卡罗尔");

    // Once the group's members are stored, the store names them by their
    // member name even when the frame carries none.
    QJsonObject member{{"userId", carol}, {"displayName", "卡罗尔"}};
    await(db->auxiliary().replaceGroupMembers(group,
                                              store::groupMembersFromWire(QJsonArray{member})));
    QJsonObject bare = server->addMessage(group, carol, "到山脚了");
    bare.insert("senderName", carol);
    server->pushToUser(alice, QJsonObject{{"type", "new_message"}, {"data", bare}});
    ASSERT_TRUE(waitUntil([&] { return shows("到山脚了", "卡罗尔"); })) << sender().toStdString();
    waitStored(bare.value("id").toString());
    expectReadBackShows("到山脚了", "卡罗尔");
}

TEST_F(ChatListPreviews, AFreshSignInNamesTheUsersOwnLastGroupMessage) {
    // Stored before the list starts, as the history of an earlier session.
    const QJsonObject own = server->addMessage(group, alice, "上次说到这");
    connectAndSettle();
    ASSERT_TRUE(waitUntil([&] { return sync->currentUser().has_value(); }));
    await(db->messages().upsertMessages(store::messagesFromWire(QJsonArray{own})));
    makeList();
    ASSERT_TRUE(waitUntil([&] { return row(group) && preview() == "上次说到这"; }));
    EXPECT_EQ(sender(), "爱丽丝");
    EXPECT_NE(sender(), alice);
}
