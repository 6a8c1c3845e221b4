// Conversation rows: the merge of server records, the list query and the
// per-conversation values.
#include "store/database_error.h"
#include "store_fixture.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

class ConversationTest : public UserStoreTest {
protected:
    QVariantMap row(const QString& id) {
        const auto r = sync(store().getConversation(id));
        EXPECT_TRUE(r.has_value()) << id.toStdString();
        return r.value_or(QVariantMap{});
    }
};

struct MergeCase {
    const char* name;
    const char* localInsert;  // SQL inserting the stored row "c", or nullptr
    QVariantMap item;         // "id" is added
    QVariantMap expected;     // column -> value; an invalid QVariant means NULL
};

TEST_F(ConversationTest, MergeRules) {
    const QList<MergeCase> cases = {
        {"new row takes the unread count", nullptr, {{"unreadCount", 3}}, {{"unread_count", 3}}},
        {"read locally and the record is not newer",
         "INSERT INTO conversations (id, unread_count, last_message_time) VALUES ('c', 0, 2000)",
         {{"unreadCount", 2}, {"lastMessageTime", 1500}},
         {{"unread_count", 0}, {"last_message_time", 2000}}},
        {"read locally up to a later read point",
         "INSERT INTO conversations (id, unread_count, read_seq_id, last_message_time) "
         "VALUES ('c', 0, 10, 1000)",
         {{"unreadCount", 2}, {"readSeqId", 8}, {"lastMessageTime", 3000}},
         {{"unread_count", 0}, {"read_seq_id", 10}, {"last_message_time", 3000}}},
        {"newer messages without read points count",
         "INSERT INTO conversations (id, unread_count, read_seq_id, last_message_time) "
         "VALUES ('c', 0, 0, 1000)",
         {{"unreadCount", 2}, {"readSeqId", 0}, {"lastMessageTime", 3000}},
         {{"unread_count", 2}}},
        {"stored unread other than 0 is replaced",
         "INSERT INTO conversations (id, unread_count, last_message_time) VALUES ('c', 4, 5000)",
         {{"unreadCount", 2}, {"lastMessageTime", 1000}},
         {{"unread_count", 2}, {"last_message_time", 5000}}},
        {"snake_case keys",
         "INSERT INTO conversations (id, unread_count, read_seq_id) VALUES ('c', 7, 3)",
         {{"unread_count", 5}, {"last_message_time", 900}, {"read_seq_id", 6}},
         {{"unread_count", 5}, {"last_message_time", 900}, {"read_seq_id", 6}}},
        {"read point never moves back",
         "INSERT INTO conversations (id, read_seq_id) VALUES ('c', 12)",
         {{"readSeqId", 3}},
         {{"read_seq_id", 12}}},
        {"changed announcement is unread",
         "INSERT INTO conversations (id, announcement, announcement_read) VALUES ('c', 'A', 1)",
         {{"announcement", "B"}},
         {{"announcement", "B"}, {"announcement_read", 0}}},
        {"empty announcement keeps the read mark",
         "INSERT INTO conversations (id, announcement, announcement_read) VALUES ('c', 'A', 1)",
         {{"announcement", ""}},
         {{"announcement_read", 1}}},
        {"same announcement keeps unread",
         "INSERT INTO conversations (id, announcement, announcement_read) VALUES ('c', 'A', 0)",
         {{"announcement", "A"}},
         {{"announcement_read", 0}}},
        {"new group with an announcement",
         nullptr,
         {{"type", 1}, {"announcement", "Welcome"}},
         {{"announcement_read", 0}, {"type", 1}}},
        {"new row without an announcement",
         nullptr,
         {},
         {{"announcement_read", 1}, {"announcement", ""}}},
        {"absent remark keeps the stored one",
         "INSERT INTO conversations (id, peer_remark) VALUES ('c', 'Bestie')",
         {{"peerUserName", "Bea"}},
         {{"peer_remark", "Bestie"}, {"peer_user_name", "Bea"}}},
        {"empty remark is stored",
         "INSERT INTO conversations (id, peer_remark) VALUES ('c', 'Bestie')",
         {{"peerRemark", ""}},
         {{"peer_remark", ""}}},
        {"server clear mark is ignored",
         "INSERT INTO conversations (id, cleared_before_seq_id) VALUES ('c', 40)",
         {{"clearedBeforeSeqId", 99}, {"cleared_before_seq_id", 99}},
         {{"cleared_before_seq_id", 40}}},
        {"draft and pinned list survive",
         "INSERT INTO conversations (id, draft, pinned_messages_json) "
         "VALUES ('c', 'half a sentence', '[{\"messageId\":\"m1\"}]')",
         {{"peerUserName", "Bea"}, {"unreadCount", 1}, {"lastMessageTime", 10}},
         {{"draft", "half a sentence"}, {"pinned_messages_json", "[{\"messageId\":\"m1\"}]"}}},
        {"a partial record keeps what it does not carry",
         "INSERT INTO conversations (id, type, peer_user_name, peer_user_avatar, group_name, "
         "group_avatar, mentioned_seq_ids, muted, pinned, member_count, last_message_content, "
         "unread_count) VALUES ('c', 1, 'P', 'pa', 'G', 'ga', '[5]', 1, 1, 9, 'last', 3)",
         {{"muteAll", true}},
         {{"type", 1},
          {"peer_user_name", "P"},
          {"peer_user_avatar", "pa"},
          {"group_name", "G"},
          {"group_avatar", "ga"},
          {"mentioned_seq_ids", "[5]"},
          {"muted", 1},
          {"pinned", 1},
          {"member_count", 9},
          {"last_message_content", "last"},
          {"unread_count", 3},
          {"mute_all", 1}}},
        {"mentions as JSON text",
         nullptr,
         {{"mentionedSeqIds", QVariantList{4, 9}}},
         {{"mentioned_seq_ids", "[4,9]"}}},
        {"new row without mentions", nullptr, {}, {{"mentioned_seq_ids", "[]"}}},
        {"flags from booleans and integers",
         nullptr,
         {{"muted", true},
          {"pinned", 1},
          {"muteAll", "true"},
          {"blockLinks", 0},
          {"savedToContacts", 2}},
         {{"muted", 1},
          {"pinned", 1},
          {"mute_all", 0},
          {"block_links", 0},
          {"saved_to_contacts", 1}}},
        {"searchable and history visible default to true",
         nullptr,
         {},
         {{"searchable", 1}, {"history_visible", 1}}},
        {"searchable and history visible given",
         nullptr,
         {{"searchable", false}, {"history_visible", 0}},
         {{"searchable", 0}, {"history_visible", 0}}},
        {"whole numbers from text and reals",
         nullptr,
         {{"type", "2"}, {"memberCount", 12.9}, {"joinMode", "1.5"}, {"add_friend_mode", 3}},
         {{"type", 2}, {"member_count", 12}, {"join_mode", 0}, {"add_friend_mode", 3}}},
        {"missing texts are NULL on a new row",
         nullptr,
         {},
         {{"peer_user_name", QVariant()}, {"peer_remark", QVariant()}, {"group_name", QVariant()}}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        raw_->exec("DELETE FROM conversations");
        if (c.localInsert) raw_->exec(c.localInsert);
        QVariantMap item = c.item;
        item.insert("id", "c");
        sync(store().upsertConversations({item}));
        const QVariantMap stored = row("c");
        for (auto it = c.expected.constBegin(); it != c.expected.constEnd(); ++it) {
            const QVariant actual = stored.value(it.key());
            if (!it.value().isValid()) {
                EXPECT_TRUE(actual.isNull())
                    << it.key().toStdString() << " is " << actual.toString().toStdString();
            } else {
                EXPECT_FALSE(actual.isNull()) << it.key().toStdString();
                EXPECT_EQ(actual.toString(), it.value().toString()) << it.key().toStdString();
            }
        }
    }
}

TEST_F(ConversationTest, BadFieldFailsTheWholeBatch) {
    sync(store().upsertConversations({QVariantMap{{"id", "a"}, {"peerUserName", "A"}}}));
    const QVariantList items = {
        QVariantMap{{"id", "a"}, {"peerUserName", "changed"}},
        QVariantMap{{"id", "b"}, {"peerUserName", QVariantMap{{"x", 1}}}},
    };
    EXPECT_THROW(sync(store().upsertConversations(items)), DatabaseError);
    EXPECT_EQ(row("a")["peer_user_name"].toString(), "A");
    EXPECT_FALSE(sync(store().getConversation("b")).has_value());
}

TEST_F(ConversationTest, ItemsWithoutIdAreSkippedAndSameIdTwiceKeepsTheLater) {
    sync(store().upsertConversations({
        QVariantMap{{"peerUserName", "nobody"}},
        QVariantMap{{"id", ""}},
        QString("not a map"),
        QVariantMap{{"id", "c"}, {"peerUserName", "first"}},
        QVariantMap{{"id", "c"}, {"peerUserName", "second"}},
    }));
    EXPECT_EQ(sync(store().getConversations()).size(), 1);
    EXPECT_EQ(row("c")["peer_user_name"].toString(), "second");
}

// An unread clear issued while an upsert of the same conversation is queued
// is never overwritten by values the upsert computed from an older read.
TEST_F(ConversationTest, UnreadClearIssuedAfterAnUpsertWins) {
    for (int round = 0; round < 20; ++round) {
        auto upsert = store().upsertConversations({QVariantMap{
            {"id", "c"}, {"unreadCount", round + 1}, {"lastMessageTime", 1000 + round}}});
        auto clear = store().markConversationRead("c");
        sync(std::move(upsert));
        sync(std::move(clear));
        EXPECT_EQ(row("c")["unread_count"].toInt(), 0) << round;
    }
    // And a newer record after the clear counts again.
    sync(store().upsertConversations(
        {QVariantMap{{"id", "c"}, {"unreadCount", 2}, {"lastMessageTime", 5000}}}));
    EXPECT_EQ(row("c")["unread_count"].toInt(), 2);
}

TEST_F(ConversationTest, ListComputesThePreviewFromStoredMessages) {
    raw_->exec(
        "INSERT INTO conversations (id, type, last_message_time, last_message_content, "
        "last_message_content_type, pinned) VALUES "
        "('recalled', 0, 100, 'old', 1, 0), ('empty', 0, 7000, 'stored', 5, 0), "
        "('group', 1, 0, NULL, 0, 0), ('pinned', 0, 1, 'p', 0, 1), "
        "('stale', 0, 99000, 'newer stored', 0, 0)");
    raw_->exec("INSERT INTO friends (user_id, display_name) VALUES ('fr', 'Friend Name')");
    raw_->exec(
        "INSERT INTO group_members (conv_id, user_id, display_name) VALUES "
        "('group', 'mem', 'Member Name'), ('group', 'fr', 'Member Of Friend')");
    sync(store().upsertMessages({
        msg("r1", "recalled", 1, "first", 0, 5000),
        QVariantMap{{"id", "r2"},
                    {"conversationId", "recalled"},
                    {"senderId", "x"},
                    {"content", "oops"},
                    {"contentType", 2},
                    {"seqId", 2},
                    {"createdAt", 6000},
                    {"isRecalled", 1}},
        msg("g1", "group", 1, "from member", 0, 8000, "mem"),
        msg("g2", "group", 2, "from stranger", 0, 8100, "stranger"),
        msg("g3", "group", 3, "deleted newest", 0, 9000, "fr"),
        msg("s1", "stale", 1, "older message", 0, 10),
    }));
    sync(store().markMessageDeleted("g3"));

    const auto list = sync(store().getConversations());
    QStringList order;
    QMap<QString, QVariantMap> byId;
    for (const auto& r : list) {
        order << r["id"].toString();
        byId.insert(r["id"].toString(), r);
    }
    EXPECT_EQ(order, (QStringList{"pinned", "stale", "group", "empty", "recalled"}));

    EXPECT_EQ(byId["recalled"]["last_message_content"].toString(),
              QString::fromUtf8("[消息已撤回]"));
    EXPECT_EQ(byId["recalled"]["last_message_content_type"].toInt(), 0);
    EXPECT_EQ(byId["recalled"]["last_message_time"].toLongLong(), 6000);
    EXPECT_TRUE(byId["recalled"]["last_message_sender_name"].isNull());

    EXPECT_EQ(byId["empty"]["last_message_content"].toString(), "stored");
    EXPECT_EQ(byId["empty"]["last_message_content_type"].toInt(), 5);
    EXPECT_EQ(byId["empty"]["last_message_time"].toLongLong(), 7000);

    EXPECT_EQ(byId["group"]["last_message_content"].toString(), "from stranger");
    EXPECT_EQ(byId["group"]["last_message_sender_name"].toString(), "stranger");
    EXPECT_EQ(byId["stale"]["last_message_time"].toLongLong(), 99000);
    EXPECT_EQ(byId["stale"]["last_message_content"].toString(), "older message");

    // The sender name prefers the friend's name, then the member's.
    sync(store().markMessageDeleted("g2"));
    auto senderOfGroup = [&] {
        for (const auto& r : sync(store().getConversations()))
            if (r["id"] == "group") return r["last_message_sender_name"].toString();
        return QString();
    };
    EXPECT_EQ(senderOfGroup(), "Member Name");
    sync(store().upsertMessages({msg("g4", "group", 4, "friend again", 0, 9500, "fr")}));
    EXPECT_EQ(senderOfGroup(), "Friend Name");
}

TEST_F(ConversationTest, ReadPointsUnreadTotalsAndLookups) {
    raw_->exec(
        "INSERT INTO conversations (id, type, peer_user_id, unread_count, muted, "
        "read_seq_id, saved_to_contacts, group_name, last_message_time, peer_remark) VALUES "
        "('a', 0, 'ua', 3, 0, 5, 0, NULL, 10, '  '), "
        "('b', 0, 'ub', 4, 1, 0, 0, NULL, 30, 'Bee'), "
        "('g2', 1, NULL, 2, 0, 0, 1, 'Zeta', 20, NULL), "
        "('g1', 1, NULL, 0, 0, 0, 1, 'Alpha', 0, NULL), "
        "('g3', 1, NULL, 0, 0, 0, 0, 'Unsaved', 0, NULL), "
        "('o1', 2, NULL, 0, 0, 0, 0, NULL, 5, NULL), ('o2', 2, NULL, 0, 0, 0, 0, NULL, 50, NULL)");
    EXPECT_EQ(sync(store().getTotalUnreadCount()), 5);
    EXPECT_EQ(sync(store().getMaxLastMessageTime()), 50);

    sync(store().updateReadSeqId("a", 3));
    sync(store().updateReadSeqId("b", 8));
    sync(store().updateReadSeqId("missing", 8));
    QMap<QString, qint64> points;
    for (const auto& r : sync(store().getReadPoints()))
        points.insert(r["id"].toString(), r["read_seq_id"].toLongLong());
    EXPECT_EQ(points, (QMap<QString, qint64>{{"a", 5}, {"b", 8}}));

    QStringList saved;
    for (const auto& r : sync(store().getSavedGroups())) saved << r["id"].toString();
    EXPECT_EQ(saved, (QStringList{"g1", "g2"}));
    QStringList official;
    for (const auto& r : sync(store().getOfficialAccounts())) official << r["id"].toString();
    EXPECT_EQ(official, (QStringList{"o2", "o1"}));

    EXPECT_EQ(sync(store().getConversationByPeer("ub")).value_or(QVariantMap{})["id"], "b");
    EXPECT_FALSE(sync(store().findConversationByPeer("nobody")).has_value());
    EXPECT_EQ(sync(store().findPeerRemark("b")), std::optional<QString>("Bee"));
    EXPECT_EQ(sync(store().findPeerRemark("a")), std::nullopt);
    EXPECT_EQ(sync(store().findPeerRemark("missing")), std::nullopt);
}

TEST_F(ConversationTest, EmptyTableTotalsAreZero) {
    EXPECT_EQ(sync(store().getTotalUnreadCount()), 0);
    EXPECT_EQ(sync(store().getMaxLastMessageTime()), 0);
    EXPECT_EQ(sync(store().getClearedBeforeSeqId("none")), 0);
}

TEST_F(ConversationTest, ConversationsWithMessagesIgnoresDeletedOnes) {
    sync(store().upsertMessages({msg("m1", "a", 1), msg("m2", "b", 1), msg("m3", "c", 1)}));
    sync(store().markMessageDeleted("m2"));
    QStringList found = sync(store().conversationsWithMessages({"a", "b", "x", "c"}));
    found.sort();
    EXPECT_EQ(found, (QStringList{"a", "c"}));
    EXPECT_TRUE(sync(store().conversationsWithMessages({})).isEmpty());
}

TEST_F(ConversationTest, DraftsAndPinnedLists) {
    raw_->exec("INSERT INTO conversations (id, cleared_before_seq_id) VALUES ('c', 17)");
    EXPECT_EQ(sync(store().getClearedBeforeSeqId("c")), 17);
    EXPECT_EQ(sync(store().getDraft("missing")), std::nullopt);
    const auto none = sync(store().getDraft("c"));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isNull());
    sync(store().saveDraft("c", "hello"));
    EXPECT_EQ(sync(store().getDraft("c")), std::optional<QString>("hello"));
    sync(store().saveConversationDraft("missing", "lost"));
    EXPECT_FALSE(sync(store().getConversation("missing")).has_value());

    EXPECT_TRUE(sync(store().getPinnedMessages("c")).isEmpty());
    const QVariantList pinned = {QVariantMap{{"messageId", "m1"}, {"content", "one"}},
                                 QVariantMap{{"messageId", "m2"}, {"content", "two"}}};
    sync(store().savePinnedMessages("c", pinned));
    EXPECT_EQ(sync(store().getPinnedMessages("c")), pinned);
    sync(store().removePinnedMessage("c", "unknown"));
    EXPECT_EQ(sync(store().getPinnedMessages("c")), pinned);
    sync(store().removePinnedMessage("c", "m1"));
    EXPECT_EQ(sync(store().getPinnedMessages("c")), QVariantList{pinned[1]});

    for (const char* text : {"not json", "{\"messageId\":\"m\"}", "", "[1,2]"}) {
        raw_->exec("UPDATE conversations SET pinned_messages_json = ? WHERE id = 'c'", {text});
        EXPECT_TRUE(sync(store().getPinnedMessages("c")).isEmpty()) << text;
    }
}

TEST_F(ConversationTest, UpdateTakesOnlyColumnNames) {
    raw_->exec("INSERT INTO conversations (id, unread_count, muted) VALUES ('c', 3, 0)");
    sync(store().updateConversation("c", {{"muted", 1}, {"group_name", "Team"}}));
    EXPECT_EQ(row("c")["muted"].toInt(), 1);
    EXPECT_EQ(row("c")["group_name"].toString(), "Team");
    // Keys are never put into the statement unless they name a column.
    EXPECT_THROW(
        sync(store().updateConversation("c", {{"unread_count = 0, muted", 0}, {"muted", 0}})),
        DatabaseError);
    EXPECT_EQ(row("c")["unread_count"].toInt(), 3);
    EXPECT_EQ(row("c")["muted"].toInt(), 1);
}

TEST_F(ConversationTest, DeleteRemovesGroupRowsButNotMessagesOrJoinRequests) {
    sync(store().upsertConversations({QVariantMap{{"id", "g"}, {"type", 1}}}));
    sync(store().replaceGroupMembers("g", {QVariantMap{{"userId", "u1"}}}));
    sync(store().saveGroupReadMap("g", {{"u1", 4}}));
    sync(store().saveGroupJoinRequest({{"requestId", "r1"}, {"conversationId", "g"}}));
    sync(store().upsertMessages({msg("m1", "g", 1)}));
    sync(store().deleteConversation("g"));
    EXPECT_FALSE(sync(store().getConversation("g")).has_value());
    EXPECT_TRUE(sync(store().getGroupMembers("g")).isEmpty());
    EXPECT_TRUE(sync(store().getGroupReadMap("g")).isEmpty());
    EXPECT_EQ(raw_->value("SELECT COUNT(*) FROM group_join_requests").toInt(), 1);
    EXPECT_EQ(sync(store().countMessages()), 1);
}

}  // namespace
