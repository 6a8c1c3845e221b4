// Conversation rows: the merge of server records, the list query and the
// per-conversation values.
#include "store/database_error.h"
#include "store_fixture.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

class ConversationTest : public UserStoreTest {
protected:
    // The stored row as it is on disk; the store must also find it.
    QVariantMap row(const QString& id) {
        EXPECT_TRUE(sync(store().conversations().getConversation(id)).has_value())
            << id.toStdString();
        const auto rows = raw_->rows("SELECT * FROM conversations WHERE id = ?", {id});
        return rows.isEmpty() ? QVariantMap{} : rows.first();
    }
    static store::Conversation patch(const QString& id) {
        store::Conversation c;
        c.id = id;
        return c;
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
        sync(store().conversations().upsertConversations(wireConversations({item})));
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
    sync(store().conversations().upsertConversations(
        wireConversations({QVariantMap{{"id", "a"}, {"peerUserName", "A"}}})));
    const QVariantList items = {
        QVariantMap{{"id", "a"}, {"peerUserName", "changed"}},
        QVariantMap{{"id", "b"}, {"peerUserName", QVariantMap{{"x", 1}}}},
    };
    EXPECT_THROW(sync(store().conversations().upsertConversations(wireConversations(items))),
                 DatabaseError);
    EXPECT_EQ(row("a")["peer_user_name"].toString(), "A");
    EXPECT_FALSE(sync(store().conversations().getConversation("b")).has_value());
}

TEST_F(ConversationTest, ItemsWithoutIdAreSkippedAndSameIdTwiceKeepsTheLater) {
    sync(store().conversations().upsertConversations(wireConversations({
        QVariantMap{{"peerUserName", "nobody"}},
        QVariantMap{{"id", ""}},
        QString("not a map"),
        QVariantMap{{"id", "c"}, {"peerUserName", "first"}},
        QVariantMap{{"id", "c"}, {"peerUserName", "second"}},
    })));
    EXPECT_EQ(sync(store().conversations().getConversations()).size(), 1);
    EXPECT_EQ(row("c")["peer_user_name"].toString(), "second");
}

// An unread clear issued while an upsert of the same conversation is queued
// is never overwritten by values the upsert computed from an older read.
TEST_F(ConversationTest, UnreadClearIssuedAfterAnUpsertWins) {
    for (int round = 0; round < 20; ++round) {
        auto upsert = store().conversations().upsertConversations(wireConversations({QVariantMap{
            {"id", "c"}, {"unreadCount", round + 1}, {"lastMessageTime", 1000 + round}}}));
        auto clear = store().conversations().clearUnreadCount("c");
        sync(std::move(upsert));
        sync(std::move(clear));
        EXPECT_EQ(row("c")["unread_count"].toInt(), 0) << round;
    }
    // And a newer record after the clear counts again.
    sync(store().conversations().upsertConversations(wireConversations(
        {QVariantMap{{"id", "c"}, {"unreadCount", 2}, {"lastMessageTime", 5000}}})));
    EXPECT_EQ(row("c")["unread_count"].toInt(), 2);
}

TEST_F(ConversationTest, ListComputesThePreviewFromStoredMessages) {
    raw_->exec(
        "INSERT INTO conversations (id, type, last_message_time, last_message_content, "
        "last_message_content_type, pinned) VALUES "
        "('recalled', 0, 100, 'old', 1, 0), ('empty', 0, 7000, 'stored', 5, 0), "
        "('group', 1, 0, NULL, 0, 0), ('pinned', 0, 1, 'p', 0, 1), "
        "('stale', 0, 99000, 'newer stored', 0, 0)");
    raw_->exec(
        "INSERT INTO friends (user_id, display_name) VALUES ('fr', 'Friend Name'), "
        "('fr2', 'Only A Friend')");
    raw_->exec(
        "INSERT INTO group_members (conv_id, user_id, display_name) VALUES "
        "('group', 'mem', 'Member Name'), ('group', 'fr', 'Member Of Friend')");
    sync(store().messages().upsertMessages(wireMessages({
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
    })));
    sync(store().messages().markMessageDeleted("g3"));

    const auto list = sync(store().conversations().getConversations());
    QStringList order;
    QMap<QString, store::Conversation> byId;
    for (const auto& r : list) {
        order << r.id;
        byId.insert(r.id, r);
    }
    EXPECT_EQ(order, (QStringList{"pinned", "stale", "group", "empty", "recalled"}));

    EXPECT_EQ(byId["recalled"].lastMessageContent, QString::fromUtf8("[消息已撤回]"));
    EXPECT_EQ(byId["recalled"].lastMessageContentType, 0);
    EXPECT_EQ(byId["recalled"].lastMessageTime, 6000);
    ASSERT_TRUE(byId["recalled"].lastMessageSenderName.has_value());
    EXPECT_TRUE(byId["recalled"].lastMessageSenderName->isNull());

    EXPECT_EQ(byId["empty"].lastMessageContent, "stored");
    EXPECT_EQ(byId["empty"].lastMessageContentType, 5);
    EXPECT_EQ(byId["empty"].lastMessageTime, 7000);

    EXPECT_EQ(byId["group"].lastMessageContent, "from stranger");
    // A sender the store cannot name has no name (never the id), but the id is told.
    ASSERT_TRUE(byId["group"].lastMessageSenderName.has_value());
    EXPECT_TRUE(byId["group"].lastMessageSenderName->isNull());
    EXPECT_EQ(byId["group"].lastMessageSenderId, "stranger");
    EXPECT_EQ(byId["stale"].lastMessageTime, 99000);
    EXPECT_EQ(byId["stale"].lastMessageContent, "older message");

    // The sender name prefers the friend's name, then the member's; blank ones pass over.
    sync(store().messages().markMessageDeleted("g2"));
    auto senderOfGroup = [&] {
        for (const auto& r : sync(store().conversations().getConversations()))
            if (r.id == "group") return r.lastMessageSenderName.value_or("(none)");
        return QString();
    };
    EXPECT_EQ(senderOfGroup(), "Member Name");
    sync(store().messages().upsertMessages(
        wireMessages({msg("g4", "group", 4, "friend again", 0, 9500, "fr")})));
    EXPECT_EQ(senderOfGroup(), "Friend Name");
    raw_->exec("UPDATE friends SET display_name = '  ' WHERE user_id = 'fr'");
    EXPECT_EQ(senderOfGroup(), "Member Of Friend");
    raw_->exec("UPDATE friends SET display_name = 'Friend Name' WHERE user_id = 'fr'");
    sync(store().messages().upsertMessages(
        wireMessages({msg("g5", "group", 5, "friend only", 0, 9600, "fr2")})));
    EXPECT_EQ(senderOfGroup(), "Only A Friend");

    // One conversation's newest kept message, computed the same way.
    auto last = sync(store().conversations().getLastMessagePreview("group"));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->content, "friend only");
    EXPECT_EQ(last->senderId, "fr2");
    EXPECT_EQ(last->senderName, "Only A Friend");
    EXPECT_EQ(last->createdAt, 9600);
    last = sync(store().conversations().getLastMessagePreview("group", "g5"));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->content, "friend again");
    EXPECT_EQ(last->senderName, "Friend Name");
    last = sync(store().conversations().getLastMessagePreview("recalled"));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->content, QString::fromUtf8("[消息已撤回]"));
    EXPECT_EQ(last->contentType, 0);
    EXPECT_TRUE(last->senderName.isNull());  // no group
    EXPECT_FALSE(sync(store().conversations().getLastMessagePreview("empty")));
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
    EXPECT_EQ(sync(store().conversations().getTotalUnreadCount()), 5);
    EXPECT_EQ(sync(store().conversations().getMaxLastMessageTime()), 50);

    sync(store().conversations().updateReadSeqId("a", 3));
    sync(store().conversations().updateReadSeqId("b", 8));
    sync(store().conversations().updateReadSeqId("missing", 8));
    QMap<QString, qint64> points;
    for (const auto& r : sync(store().conversations().getReadPoints()))
        points.insert(r.conversationId, r.seqId);
    EXPECT_EQ(points, (QMap<QString, qint64>{{"a", 5}, {"b", 8}}));

    QStringList saved;
    for (const auto& r : sync(store().conversations().getSavedGroups())) saved << r.id;
    EXPECT_EQ(saved, (QStringList{"g1", "g2"}));
    QStringList official;
    for (const auto& r : sync(store().conversations().getOfficialAccounts())) official << r.id;
    EXPECT_EQ(official, (QStringList{"o2", "o1"}));

    EXPECT_EQ(sync(store().conversations().getConversationByPeer("ub")).value_or(patch("")).id,
              "b");
    EXPECT_FALSE(sync(store().conversations().getConversationByPeer("nobody")).has_value());
    EXPECT_EQ(sync(store().conversations().findPeerRemark("b")), std::optional<QString>("Bee"));
    EXPECT_EQ(sync(store().conversations().findPeerRemark("a")), std::nullopt);
    EXPECT_EQ(sync(store().conversations().findPeerRemark("missing")), std::nullopt);
}

TEST_F(ConversationTest, EmptyTableTotalsAreZero) {
    EXPECT_EQ(sync(store().conversations().getTotalUnreadCount()), 0);
    EXPECT_EQ(sync(store().conversations().getMaxLastMessageTime()), 0);
    EXPECT_EQ(sync(store().conversations().getClearedBeforeSeqId("none")), 0);
}

TEST_F(ConversationTest, ConversationsWithMessagesIgnoresDeletedOnes) {
    sync(store().messages().upsertMessages(
        wireMessages({msg("m1", "a", 1), msg("m2", "b", 1), msg("m3", "c", 1)})));
    sync(store().messages().markMessageDeleted("m2"));
    QStringList found =
        sync(store().conversations().conversationsWithMessages({"a", "b", "x", "c"}));
    found.sort();
    EXPECT_EQ(found, (QStringList{"a", "c"}));
    EXPECT_TRUE(sync(store().conversations().conversationsWithMessages({})).isEmpty());
}

TEST_F(ConversationTest, DraftsAndPinnedLists) {
    raw_->exec("INSERT INTO conversations (id, cleared_before_seq_id) VALUES ('c', 17)");
    EXPECT_EQ(sync(store().conversations().getClearedBeforeSeqId("c")), 17);
    EXPECT_EQ(sync(store().conversations().getDraft("missing")), std::nullopt);
    const auto none = sync(store().conversations().getDraft("c"));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isNull());
    sync(store().conversations().saveDraft("c", "hello"));
    EXPECT_EQ(sync(store().conversations().getDraft("c")), std::optional<QString>("hello"));
    sync(store().conversations().saveDraft("missing", "lost"));
    EXPECT_FALSE(sync(store().conversations().getConversation("missing")).has_value());

    EXPECT_TRUE(sync(store().conversations().getPinnedMessages("c")).isEmpty());
    const QVariantList pinned = {QVariantMap{{"messageId", "m1"}, {"content", "one"}},
                                 QVariantMap{{"messageId", "m2"}, {"content", "two"}}};
    sync(store().conversations().savePinnedMessages("c", pinned));
    EXPECT_EQ(sync(store().conversations().getPinnedMessages("c")), pinned);
    sync(store().conversations().removePinnedMessage("c", "unknown"));
    EXPECT_EQ(sync(store().conversations().getPinnedMessages("c")), pinned);
    sync(store().conversations().removePinnedMessage("c", "m1"));
    EXPECT_EQ(sync(store().conversations().getPinnedMessages("c")), QVariantList{pinned[1]});

    for (const char* text : {"not json", "{\"messageId\":\"m\"}", "", "[1,2]"}) {
        raw_->exec("UPDATE conversations SET pinned_messages_json = ? WHERE id = 'c'", {text});
        EXPECT_TRUE(sync(store().conversations().getPinnedMessages("c")).isEmpty()) << text;
    }
}

// An update writes the fields its record carries and nothing else; values
// are bound, never put into the statement.
TEST_F(ConversationTest, UpdateWritesOnlyTheCarriedFields) {
    raw_->exec(
        "INSERT INTO conversations (id, unread_count, muted, peer_remark, draft) "
        "VALUES ('c', 3, 0, 'Bee', 'half')");
    store::Conversation values = patch("c");
    values.muted = true;
    values.groupName = "Team";
    sync(store().conversations().updateConversation(values));
    EXPECT_EQ(row("c")["muted"].toInt(), 1);
    EXPECT_EQ(row("c")["group_name"].toString(), "Team");
    EXPECT_EQ(row("c")["unread_count"].toInt(), 3);
    EXPECT_EQ(row("c")["draft"].toString(), "half");

    values = patch("c");
    values.groupName = "unread_count = 0, muted";
    values.peerRemark = QString();  // NULL
    values.mentionedSeqIds = "[]";
    sync(store().conversations().updateConversation(values));
    EXPECT_EQ(row("c")["group_name"].toString(), "unread_count = 0, muted");
    EXPECT_TRUE(row("c")["peer_remark"].isNull());
    EXPECT_EQ(row("c")["unread_count"].toInt(), 3);
    EXPECT_EQ(row("c")["muted"].toInt(), 1);

    // A record that carries nothing writes nothing; another id is untouched.
    sync(store().conversations().updateConversation(patch("c")));
    values = patch("other");
    values.unreadCount = 9;
    sync(store().conversations().updateConversation(values));
    EXPECT_FALSE(sync(store().conversations().getConversation("other")).has_value());
}

// A record read back carries every column, NULL kept apart from the empty
// text and from 0.
TEST_F(ConversationTest, RecordReadBackCarriesEveryColumn) {
    raw_->exec(
        "INSERT INTO conversations (id, type, peer_user_id, peer_user_name, peer_user_avatar, "
        "last_message_time, unread_count, group_name, group_avatar, owner_id, member_count, "
        "mute_all, block_links, announcement, my_nickname, group_remark, saved_to_contacts, "
        "mentioned_seq_ids, pinned, muted, peer_remark, read_seq_id, pinned_messages_json, "
        "last_message_content, last_message_content_type, cleared_before_seq_id, join_mode, "
        "add_friend_mode, searchable, history_visible, announcement_read, draft) VALUES "
        "('full', 1, 'pu', 'Pat', 'p.png', 1234, 5, 'G', 'g.png', 'own', 12, 1, 0, 'Hi', "
        "'Me', '', 1, '[3]', 1, 0, '', 44, '[{\"messageId\":\"m\"}]', 'last', 2, 7, 1, 2, 0, 1, "
        "0, 'draft')");
    raw_->exec(
        "INSERT INTO conversations (id, member_count, peer_remark, draft, last_message_time) "
        "VALUES ('sparse', NULL, NULL, NULL, NULL)");
    const store::Conversation full = *sync(store().conversations().getConversation("full"));
    EXPECT_EQ(full.type, 1);
    EXPECT_EQ(full.peerUserId, "pu");
    EXPECT_EQ(full.peerUserName, "Pat");
    EXPECT_EQ(full.peerUserAvatar, "p.png");
    EXPECT_EQ(full.lastMessageTime, 1234);
    EXPECT_EQ(full.unreadCount, 5);
    EXPECT_EQ(full.groupName, "G");
    EXPECT_EQ(full.groupAvatar, "g.png");
    EXPECT_EQ(full.ownerId, "own");
    EXPECT_EQ(full.memberCount, 12);
    EXPECT_EQ(full.muteAll, true);
    EXPECT_EQ(full.blockLinks, false);
    EXPECT_EQ(full.announcement, "Hi");
    EXPECT_EQ(full.myNickname, "Me");
    ASSERT_TRUE(full.groupRemark.has_value());
    EXPECT_FALSE(full.groupRemark->isNull());
    EXPECT_EQ(full.savedToContacts, true);
    EXPECT_EQ(full.mentionedSeqIds, "[3]");
    EXPECT_EQ(full.pinned, true);
    EXPECT_EQ(full.muted, false);
    ASSERT_TRUE(full.peerRemark.has_value());
    EXPECT_TRUE(full.peerRemark->isEmpty());
    EXPECT_FALSE(full.peerRemark->isNull());
    EXPECT_EQ(full.readSeqId, 44);
    EXPECT_EQ(full.pinnedMessagesJson, "[{\"messageId\":\"m\"}]");
    EXPECT_EQ(full.lastMessageContent, "last");
    EXPECT_EQ(full.lastMessageContentType, 2);
    EXPECT_EQ(full.clearedBeforeSeqId, 7);
    EXPECT_EQ(full.joinMode, 1);
    EXPECT_EQ(full.addFriendMode, 2);
    EXPECT_EQ(full.searchable, false);
    EXPECT_EQ(full.historyVisible, true);
    EXPECT_EQ(full.announcementRead, false);
    EXPECT_EQ(full.draft, "draft");
    EXPECT_EQ(full.lastMessageSenderName, std::nullopt);

    const store::Conversation sparse = *sync(store().conversations().getConversation("sparse"));
    EXPECT_EQ(sparse.memberCount, std::nullopt);
    EXPECT_EQ(sparse.lastMessageTime, std::nullopt);
    ASSERT_TRUE(sparse.peerRemark.has_value());
    EXPECT_TRUE(sparse.peerRemark->isNull());
    ASSERT_TRUE(sparse.draft.has_value());
    EXPECT_TRUE(sparse.draft->isNull());
    EXPECT_EQ(sparse.unreadCount, 0);
    EXPECT_EQ(sparse.searchable, true);
}

TEST_F(ConversationTest, DeleteRemovesGroupRowsButNotMessagesOrJoinRequests) {
    sync(store().conversations().upsertConversations(
        wireConversations({QVariantMap{{"id", "g"}, {"type", 1}}})));
    sync(
        store().auxiliary().replaceGroupMembers("g", wireMembers({QVariantMap{{"userId", "u1"}}})));
    sync(store().auxiliary().saveGroupReadMap("g", {{"u1", 4}}));
    sync(store().auxiliary().saveGroupJoinRequest({{"requestId", "r1"}, {"conversationId", "g"}}));
    sync(store().messages().upsertMessages(wireMessages({msg("m1", "g", 1)})));
    sync(store().conversations().deleteConversation("g"));
    EXPECT_FALSE(sync(store().conversations().getConversation("g")).has_value());
    EXPECT_TRUE(sync(store().auxiliary().getGroupMembers("g")).isEmpty());
    EXPECT_TRUE(sync(store().auxiliary().getGroupReadMap("g")).isEmpty());
    EXPECT_EQ(raw_->value("SELECT COUNT(*) FROM group_join_requests").toInt(), 1);
    EXPECT_EQ(sync(store().messages().countMessages()), 1);
}

}  // namespace
