// Group frames of the wrong shape, each followed by the frame that removes or
// changes the group: the list never shows an id twice, the page's model
// always catches up, a malformed group reaches neither the list nor the
// store, and the list goes on following messages.
#include "chat_list_fixture.h"
#include "conversations/conversation_list_model.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

class HostileGroupFrames : public ChatListFixture {
protected:
    void SetUp() override {
        ChatListFixture::SetUp();
        group = server->addGroup(QStringLiteral("周末爬山群"), alice, {bob});
        storeConversations(QJsonArray{
            QJsonObject{
                {"id", direct}, {"type", 0}, {"peerUserId", bob}, {"lastMessageTime", 1'000}},
            QJsonObject{{"id", group},
                        {"type", 1},
                        {"groupName", "周末爬山群"},
                        {"lastMessageTime", 2'000}}});
        makeList();
    }

    // The rows the page's model shows after a rebuild, which must equal the
    // list's rows, each id once.
    QStringList modelIds() {
        model.refresh(list->chats(), false);
        QStringList ids;
        for (int i = 0; i < model.conversationCount(); ++i) ids << model.rowAt(i)->id;
        return ids;
    }

    QString group;
    conversations::ConversationListModel model;
};

QString noted(const QJsonValue& v) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact));
}

}  // namespace

TEST_F(HostileGroupFrames, MalformedSequencesNeitherFreezeTheListNorEnterIt) {
    // Characters a store cannot keep: it would hand the id back spelt otherwise.
    const QString unkeepable = QString::fromUtf16(u"\u0000\ud7ff\uffff", 3);
    const QString respelt = QString::fromUtf16(u"\u0000\ud7ff\ufffd", 3);
    struct Case {
        QJsonValue id;
        QJsonValue name;
        const char* then;  // the frame that follows "group_created"
        bool listed;       // whether the created group is a row until then
    };
    const Case cases[] = {
        {"x", 7, "group_disbanded", false},
        {"x", QJsonArray{}, "group_member_left", false},
        {"x", QJsonObject{}, "group_member_joined", false},
        {"x", true, "group_join_approved", false},
        {unkeepable, "群", "group_member_left", false},
        {unkeepable, 7, "group_disbanded", false},
        {unkeepable, "群", "group_member_joined", false},
        {7, "群", "group_disbanded", false},
        {QJsonArray{}, "群", "group_disbanded", false},
        {1e308, "群", "group_member_left", false},
        // Well formed: comes and goes.
        {"g-fine", "新群", "group_disbanded", true},
        {"g-left", "新群", "group_member_left", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(noted(c.id).toStdString() + " " + noted(c.name).toStdString() + " " + c.then);
        const QString id = c.id.isString() ? c.id.toString() : QString();
        dispatch("group_created", QJsonObject{{"conversationId", c.id},
                                              {"name", c.name},
                                              {"groupName", c.name},
                                              {"memberCount", 3}});
        if (c.listed) {
            ASSERT_TRUE(waitUntil([&] { return row(id) != nullptr; }, 5'000))
                << "the well-formed group never showed";
        }
        settle();
        dispatch(c.then, QJsonObject{{"conversationId", c.id},
                                     {"userId", alice},
                                     {"groupName", c.name},
                                     {"newMembers", QJsonArray{QJsonObject{{"userId", alice}}}}});
        settle();
        const QStringList ids = modelIds();
        EXPECT_EQ(ids, order());
        EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size()) << "an id twice";
        EXPECT_TRUE(ids.contains(direct));
        EXPECT_TRUE(ids.contains(group));
        EXPECT_EQ(ids.size(), 2) << ids.join(',').toStdString();
        EXPECT_EQ(row(group)->groupName, QStringLiteral("周末爬山群"));
        for (const QString& spelling : {id, respelt}) {
            if (!spelling.isEmpty()) {
                EXPECT_FALSE(stored(spelling)) << "the group was stored";
            }
        }
    }
    // The list still follows a peer's message.
    dispatch("new_message", serverMessage(direct, 1, bob, "还在吗", 9'000));
    ASSERT_TRUE(waitUntil([&] { return row(direct)->lastMessageContent == "还在吗"; }, 5'000));
    EXPECT_EQ(modelIds().first(), direct);
}

// A message naming a conversation by an id the store keeps spelt otherwise
// finds the stored row, which is listed already: it is not listed twice.
TEST_F(HostileGroupFrames, AnIdTheStoreSpellsOtherwiseNeverListsARowTwice) {
    const QString unkeepable = QString::fromUtf16(u"\u0000\ud7ff\uffff", 3);
    storeConversations(QJsonArray{QJsonObject{
        {"id", unkeepable}, {"type", 1}, {"groupName", "怪群"}, {"lastMessageTime", 3'000}}});
    ASSERT_TRUE(await(db->conversations().getConversation(unkeepable)).has_value());
    list.reset();
    makeList();
    ASSERT_EQ(order().size(), 3);
    for (int seq = 1; seq <= 3; ++seq) {
        dispatch("new_message", serverMessage(unkeepable, seq, bob, "嗨", 4'000 + seq));
        settle();
    }
    const QStringList ids = modelIds();
    EXPECT_EQ(ids, order());
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size()) << "an id twice";
}
