// A row reads the same whichever road its data took: an offline catch-up
// written before or after the list was read, a title change that carries the
// last message again, a draft saved as a chat closes.
#include "chat_list_fixture.h"
#include "conversations/row_facts.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

class ChatListRoads : public ChatListFixture {
protected:
    QString preview(const QString& id) const {
        return row(id) ? row(id)->lastMessageContent.value_or("(none)")
                       : QStringLiteral("(no row)");
    }
    // The newest sequence number stored for the conversation.
    qint64 storedNewest(const QString& id) {
        return await(db->messages().getMaxSeqIds()).value(id, 0);
    }
    void waitStored(const QString& messageId) {
        ASSERT_TRUE(waitUntil([&] {
            return await(db->messages().getMessageConversationId(messageId)).has_value();
        })) << "message "
            << messageId.toStdString() << " never stored";
    }
};

}  // namespace

TEST_F(ChatListRoads, AnOfflineCatchUpShowsTheNewestMessageInTheRow) {
    // An earlier session: the user's own last message, seen and stored.
    connectAndSettle();
    makeList();
    const QJsonObject mine = server->addMessage(direct, alice, "周六见");
    server->pushToUser(alice, QJsonObject{{"type", "new_message"}, {"data", mine}});
    waitStored(mine.value("id").toString());
    ASSERT_TRUE(waitUntil([&] { return preview(direct) == "周六见"; }));
    settle();

    // The client is gone while 50 messages arrive.
    list.reset();
    dropSocket();
    QStringList contents;
    for (int i = 1; i <= 50; ++i) contents << QStringLiteral("离线消息 %1").arg(i);
    const QJsonArray sent = server->addMessages(direct, bob, contents);
    ASSERT_EQ(sent.size(), 50);
    const qint64 newest = sent.last().toObject().value("seqId").toInteger();

    // Started again: the list shows what the store holds, then signs in.
    renewSocket();
    makeList();
    EXPECT_EQ(preview(direct), "周六见");
    connectAndSettle();
    ASSERT_TRUE(waitUntil([&] { return storedNewest(direct) == newest; }))
        << "the catch-up stored up to " << storedNewest(direct) << " of " << newest;
    ASSERT_TRUE(waitUntil([&] { return preview(direct) == "离线消息 50"; }, 10'000))
        << "the row shows " << preview(direct).toStdString();
    EXPECT_EQ(row(direct)->unreadCount, 50);
    EXPECT_EQ(conversations::accessibleRowText(*row(direct), listClock.nowMs())
                  .contains(QStringLiteral("50条未读")),
              true);

    // Read back from the store, the row says the same.
    settle();
    await(list->loadLocalConversations());
    EXPECT_EQ(preview(direct), "离线消息 50");
    EXPECT_EQ(stored(direct)->lastMessageContent, "离线消息 50");
}

TEST_F(ChatListRoads, AHistoryAnswerNeverTakesBackANewerLiveMessage) {
    connectAndSettle();
    makeList();
    const QJsonObject first = server->addMessage(direct, bob, "第一条");
    server->pushToUser(alice, QJsonObject{{"type", "new_message"}, {"data", first}});
    waitStored(first.value("id").toString());
    ASSERT_TRUE(waitUntil([&] { return preview(direct) == "第一条"; }));

    // An answer of older messages, then at once a live one: the live message stays.
    dispatch(QJsonObject{
        {"type", "history_response"}, {"conversationId", direct}, {"data", QJsonArray{first}}});
    dispatch("new_message", serverMessage(direct, 99, bob, "最新的", listClock.nowMs() + 60'000));
    settle();
    pump(50);
    EXPECT_EQ(preview(direct), "最新的");
}

TEST_F(ChatListRoads, ARemarkKeepsTheRecalledPreviewOfTheLastMessage) {
    connectAndSettle();
    makeList();
    const QJsonObject picture = server->addMessage(
        direct, bob, R"({"url":"https://example.com/p.jpg","width":10,"height":10})", 1);
    server->pushToUser(alice, QJsonObject{{"type", "new_message"}, {"data", picture}});
    waitStored(picture.value("id").toString());
    ASSERT_TRUE(waitUntil([&] { return row(direct) && row(direct)->lastMessageContentType == 1; }));
    ASSERT_TRUE(server->recallMessage(picture.value("id").toString()));
    ASSERT_TRUE(waitUntil([&] { return preview(direct) == "[消息已撤回]"; }));

    // Only the title changes: the server sends the whole conversation back.
    ws->send(QJsonObject{
        {"type", "set_conversation_peer_remark"}, {"conversationId", direct}, {"remark", "老鲍"}});
    ASSERT_TRUE(waitUntil([&] { return row(direct)->peerRemark == QStringLiteral("老鲍"); }));
    EXPECT_EQ(preview(direct), "[消息已撤回]");
    EXPECT_EQ(row(direct)->lastMessageContentType, 0);
    EXPECT_EQ(conversations::conversationTitle(*row(direct)), "老鲍");

    // Read back from the store, the same.
    settle();
    await(list->loadLocalConversations());
    EXPECT_EQ(preview(direct), "[消息已撤回]");
}

TEST_F(ChatListRoads, ASavedDraftShowsInItsRowAtOnce) {
    connectAndSettle();
    makeList();
    ASSERT_TRUE(waitUntil([&] { return row(direct) != nullptr; }));
    const auto line = [&] {
        return conversations::previewPlainText(
            conversations::conversationPreviewLine(*row(direct)));
    };

    // Saved as a chat page saves it when it closes; the list is not read again.
    await(db->conversations().saveDraft(direct, "明天再说"));
    ASSERT_TRUE(waitUntil([&] { return line() == "[草稿] 明天再说"; }, 5'000))
        << line().toStdString();
    await(db->conversations().saveDraft(direct, ""));
    ASSERT_TRUE(waitUntil([&] { return !line().startsWith("[草稿]"); }, 5'000))
        << line().toStdString();

    // A draft of a conversation the list does not show changes nothing.
    const qsizetype rows = list->chats().size();
    await(db->conversations().saveDraft("not-listed", "无人可见"));
    pump(50);
    EXPECT_EQ(list->chats().size(), rows);
}
