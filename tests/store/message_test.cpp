// Message rows: mapping, re-storing, page and window queries, media, search.
#include "store/message_dao.h"
#include "store_fixture.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// Messages go in through MessageDao and are checked either through its queries or by reading the
// table over a second, raw connection. The raw path shows columns and deleted rows that the
// queries hide. The tests cover the mapping from wire maps, what a second store of the same
// message keeps, the bounds of the page queries and the text search. Deletion is a mark on the
// row, so a deleted message can vanish from a result while its row is still stored. SearchTest
// adds names and sample texts on top of the same fixture.
class MessageTest : public UserStoreTest {
protected:
    // Reads the row past the DAO, so deleted messages are found too. An unknown id gives an empty
    // map, which callers can test for.
    QVariantMap stored(const QString& id) {
        const auto rows = raw_->rows("SELECT * FROM messages WHERE id = ?", {id});
        return rows.isEmpty() ? QVariantMap{} : rows.first();
    }
    static QList<qint64> seqs(const QList<store::Message>& messages) {
        QList<qint64> out;
        for (const auto& m : messages) out << m.seqId;
        return out;
    }
    // Builds a falling list with both ends included, matching the newest-first order of the
    // queries: range(30, 26) is 30, 29, 28, 27, 26.
    static QList<qint64> range(qint64 from, qint64 downTo) {
        QList<qint64> out;
        for (qint64 s = from; s >= downTo; --s) out << s;
        return out;
    }
    // Message s gets the id "conv-s" and sequence number s, so a test can delete c-8 and know that
    // number 8 must be missing.
    void fill(const QString& conv, int count) {
        QVariantList batch;
        for (int s = 1; s <= count; ++s) batch << msg(QString("%1-%2").arg(conv).arg(s), conv, s);
        sync(store().messages().upsertMessages(wireMessages(batch)));
    }
};

TEST_F(MessageTest, MappingOfReceivedMessages) {
    struct Case {
        const char* name;
        QVariantMap message;
        QVariantMap expected;  // invalid QVariant: NULL
    };
    // Both key spellings are accepted, and numbers may come as text or as a double: "3" is stored
    // as 3 and 2.0 as 2. The recalled flag is stricter, as true and 1 set it but the text "true"
    // does not. A reply given as a map is stored as JSON with sorted keys, so content precedes id;
    // a reply that is neither map nor text becomes NULL.
    const QList<Case> cases = {
        {"camelCase keys",
         {{"id", "a"},
          {"conversationId", "c"},
          {"senderId", "s"},
          {"content", "hi"},
          {"contentType", 4},
          {"seqId", 9},
          {"createdAt", 1234}},
         {{"conversation_id", "c"},
          {"sender_id", "s"},
          {"content", "hi"},
          {"content_type", 4},
          {"seq_id", 9},
          {"created_at", 1234},
          {"is_recalled", 0},
          {"is_deleted", 0},
          {"reply_to_json", QVariant()},
          {"voice_listened", 0}}},
        {"snake_case keys",
         {{"id", "b"},
          {"conversation_id", "c"},
          {"sender_id", "s"},
          {"content_type", "3"},
          {"seq_id", 2.0},
          {"created_at", 5}},
         {{"conversation_id", "c"},
          {"sender_id", "s"},
          {"content", ""},
          {"content_type", 3},
          {"seq_id", 2},
          {"created_at", 5}}},
        {"recalled as integer 1", {{"id", "r1"}, {"isRecalled", 1}}, {{"is_recalled", 1}}},
        {"recalled as true", {{"id", "r2"}, {"is_recalled", true}}, {{"is_recalled", 1}}},
        {"recalled as text true", {{"id", "r3"}, {"isRecalled", "true"}}, {{"is_recalled", 0}}},
        {"reply as a map",
         {{"id", "p1"}, {"replyTo", QVariantMap{{"id", "x"}, {"content", "q"}}}},
         {{"reply_to_json", "{\"content\":\"q\",\"id\":\"x\"}"}}},
        {"reply as text",
         {{"id", "p2"}, {"reply_to", "{\"id\":\"y\"}"}},
         {{"reply_to_json", "{\"id\":\"y\"}"}}},
        {"reply as a number", {{"id", "p3"}, {"replyTo", 5}}, {{"reply_to_json", QVariant()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sync(store().messages().upsertMessage(wireMessage(c.message)));
        const QVariantMap row = stored(c.message["id"].toString());
        ASSERT_FALSE(row.isEmpty());
        // The loop goes over the expected columns alone, so a case lists just what it is about and
        // other columns stay unchecked.
        for (auto it = c.expected.constBegin(); it != c.expected.constEnd(); ++it) {
            // NULL needs its own check because it would turn into an empty string below and look
            // the same as a stored empty text.
            if (!it.value().isValid())
                EXPECT_TRUE(row.value(it.key()).isNull()) << it.key().toStdString();
            else
                EXPECT_EQ(row.value(it.key()).toString(), it.value().toString())
                    << it.key().toStdString();
        }
    }
}

// What a page gives back: every stored field, the quoted message as its
// stored JSON text, and the marks only the table keeps.
TEST_F(MessageTest, RecordsReadBackWithEveryStoredField) {
    sync(store().messages().upsertMessages(wireMessages({
        QVariantMap{{"id", "a"},
                    {"conversationId", "c"},
                    {"senderId", "s"},
                    {"content", "hello"},
                    {"contentType", 5},
                    {"seqId", 3},
                    {"createdAt", 3000},
                    {"isRecalled", true},
                    {"replyTo", QVariantMap{{"messageId", "q"}}},
                    {"clientMessageId", "cm"}},
        QVariantMap{{"id", "b"}, {"conversationId", "c"}, {"seqId", 2}},
    })));
    // The listened mark is set by its own call because the wire message above does not carry it.
    sync(store().messages().markVoiceListened("a"));
    const auto page = sync(store().messages().loadMessagesPage("c", 10));
    ASSERT_EQ(page.size(), 2);
    // The whole record is compared, so fields not set here must come back with their defaults. The
    // quoted message is expected as a string, not as a parsed object.
    store::Message expected;
    expected.id = "a";
    expected.conversationId = "c";
    expected.senderId = "s";
    expected.content = "hello";
    expected.contentType = 5;
    expected.seqId = 3;
    expected.createdAt = 3000;
    expected.isRecalled = true;
    expected.replyTo = QString("{\"messageId\":\"q\"}");
    expected.voiceListened = true;
    EXPECT_EQ(page[0], expected);
    // Message b was sent without these fields: the time reads back as 0, the sender as empty text
    // and the reply as undefined rather than null.
    EXPECT_EQ(page[1].createdAt, std::optional<qint64>(0));
    EXPECT_TRUE(page[1].replyTo.isUndefined());
    EXPECT_EQ(page[1].senderId, "");
}

TEST_F(MessageTest, MessagesWithoutIdAndNonMapsAreSkipped) {
    sync(store().messages().upsertMessage(wireMessage({{"content", "no id"}})));
    // An empty id counts as a missing one, and bad entries do not stop the batch: the last of the
    // four items is still stored.
    sync(store().messages().upsertMessages(
        wireMessages({QVariantMap{{"id", ""}}, QString("text"), 5, msg("ok", "c", 1)})));
    EXPECT_EQ(raw_->value("SELECT COUNT(*) FROM messages").toInt(), 1);
}

// History and sync answers carry messages the user already deleted or played;
// storing them again keeps both marks and takes the rest from the server.
TEST_F(MessageTest, RestoringKeepsDeletionAndListenedMarks) {
    sync(store().messages().upsertMessages(
        wireMessages({msg("m1", "c", 1, "first"), msg("m2", "c", 2, "voice", 5)})));
    sync(store().messages().markMessageDeleted("m1"));
    sync(store().messages().markVoiceListened("m2"));
    // The first repeat goes through the batch call and the next through the single call, since
    // both must keep the marks. The final text "again" shows that the content of a deleted message
    // is still updated.
    sync(store().messages().upsertMessages(
        wireMessages({msg("m1", "c", 1, "edited"), msg("m2", "c", 2, "voice", 5)})));
    sync(store().messages().upsertMessage(wireMessage(msg("m1", "c", 1, "again"))));
    EXPECT_EQ(stored("m1")["is_deleted"].toInt(), 1);
    EXPECT_EQ(stored("m1")["content"].toString(), "again");
    EXPECT_TRUE(sync(store().messages().isVoiceListened("m2")));
    EXPECT_FALSE(sync(store().messages().isVoiceListened("unknown")));
    // Both rows exist, but m1 is still marked as deleted, so the page holds m2 alone.
    EXPECT_TRUE(sync(store().messages().loadMessagesPage("c", 10)).size() == 1);
}

TEST_F(MessageTest, RecallAndDeleteMarks) {
    sync(store().messages().upsertMessages(wireMessages({msg("m1", "c", 1), msg("m2", "c", 2)})));
    sync(store().messages().markMessageRecalled("m2"));
    sync(store().messages().markMessageRecalled("unknown"));
    EXPECT_EQ(stored("m2")["is_recalled"].toInt(), 1);
    // A recalled message keeps its place as the last one, but its text is replaced by a notice and
    // its type becomes 0, whatever was stored.
    const auto last = sync(store().messages().getLastDisplayMessage("c"));
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->content, QString::fromUtf8("[消息已撤回]"));
    EXPECT_EQ(last->contentType, 0);
    sync(store().messages().markMessageDeleted("m2"));
    // Deletion, unlike a recall, takes the message out of consideration, so the previous one moves
    // up. Its text is the default that the fixture gave m1.
    EXPECT_EQ((*sync(store().messages().getLastDisplayMessage("c"))).content, "mm1");
    sync(store().messages().markMessageDeleted("m1"));
    EXPECT_FALSE(sync(store().messages().getLastDisplayMessage("c")).has_value());
    // The count leaves out deleted messages even though their rows remain in the table.
    EXPECT_EQ(sync(store().messages().countMessages()), 0);
}

TEST_F(MessageTest, PageQueries) {
    fill("c", 30);
    // The second conversation uses the same sequence numbers, so a query that ignored the
    // conversation would return duplicates.
    fill("other", 5);
    sync(store().messages().markMessageDeleted("c-8"));
    struct Case {
        const char* name;
        int limit;
        std::optional<qint64> before;
        qint64 after;
        QList<qint64> expected;
    };
    // Both bounds are exclusive: before 10 and after 5 leaves 6 to 9, and 8 is missing because it
    // was deleted. With a limit the newest matches win, so before 12 with limit 3 gives 11, 10, 9.
    // An after value of 0 sets no effective lower bound for these rows, which start at 1.
    const QList<Case> cases = {
        {"newest page", 5, std::nullopt, 0, range(30, 26)},
        {"between two points", 100, 10, 5, {9, 7, 6}},
        {"older than a point", 3, 12, 0, {11, 10, 9}},
        {"newer than a point", 100, std::nullopt, 27, {30, 29, 28}},
        {"nothing older", 10, 1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(seqs(sync(store().messages().loadMessagesPage("c", c.limit, c.before, c.after))),
                  c.expected);
    }
}

// The window is cut by sequence number, not by row count: target 100 covers 81 to 120, and the
// deleted 100 is not made up for by 80. A cleared point is exclusive and can raise the lower end,
// so 90 makes the window start at 91. Near the beginning it simply gets shorter, as target 3
// reaches up to 23 and down to 1.
TEST_F(MessageTest, WindowAroundATarget) {
    fill("c", 150);
    sync(store().messages().markMessageDeleted("c-100"));
    const auto around = [&](qint64 target, qint64 cleared) {
        return seqs(sync(store().messages().queryMessagesAround("c", target, cleared)));
    };
    QList<qint64> expected = range(120, 81);
    expected.removeAll(100);
    EXPECT_EQ(around(100, 0), expected);
    expected = range(120, 91);
    expected.removeAll(100);
    EXPECT_EQ(around(100, 90), expected);
    EXPECT_EQ(around(3, 0), range(23, 1));
}

TEST_F(MessageTest, SeqIdOfAMessage) {
    // The three rows separate the cases: m1 is ordinary, m0 has sequence number 0, which is
    // reported as no number, and mr is recalled but keeps its number.
    sync(store().messages().upsertMessages(
        wireMessages({msg("m1", "c", 7), msg("m0", "c", 0), msg("mr", "c", 8)})));
    sync(store().messages().markMessageRecalled("mr"));
    EXPECT_EQ(sync(store().messages().getMessageSeqId("c", "m1")), std::optional<qint64>(7));
    EXPECT_EQ(sync(store().messages().getMessageSeqId("c", "mr")), std::optional<qint64>(8));
    EXPECT_EQ(sync(store().messages().getMessageSeqId("c", "m0")), std::nullopt);
    // The id alone is not enough; the message must also belong to the conversation asked for.
    EXPECT_EQ(sync(store().messages().getMessageSeqId("other", "m1")), std::nullopt);
    EXPECT_EQ(sync(store().messages().getMessageSeqId("", "m1")), std::nullopt);
    EXPECT_EQ(sync(store().messages().getMessageSeqId("c", "")), std::nullopt);
    sync(store().messages().markMessageDeleted("m1"));
    EXPECT_EQ(sync(store().messages().getMessageSeqId("c", "m1")), std::nullopt);
}

TEST_F(MessageTest, MediaPagesHoldOnlyKeptImagesAndVideos) {
    QVariantList batch;
    // Types cycle through 1, 2, 3, 0, so the odd numbers are the media messages, 50 of the 100.
    for (int s = 1; s <= 100; ++s) batch << msg(QString("m%1").arg(s), "c", s, "x", s % 4);
    // With sequence number 200 this image would come first if the conversation were not filtered.
    batch << msg("elsewhere", "d", 200, "x", 1);
    sync(store().messages().upsertMessages(wireMessages(batch)));
    sync(store().messages().markMessageRecalled("m99"));
    sync(store().messages().markMessageDeleted("m97"));

    const auto first = sync(store().messages().getMediaMessages("c"));
    ASSERT_EQ(first.size(), 48);  // 50 of types 1 and 3, less one recalled, one deleted
    for (const auto& r : first) {
        EXPECT_TRUE(r.contentType == 1 || r.contentType == 3);
        EXPECT_NE(r.id, "m99");
        EXPECT_NE(r.id, "m97");
    }
    // Message 100 has type 0, 99 is recalled, 98 has type 2, 97 is deleted and 96 has type 0,
    // which leaves 95 as the newest.
    EXPECT_EQ(first.first().seqId, 95);
    EXPECT_EQ(seqs(sync(store().messages().getMediaMessages("c", 6))), (QList<qint64>{5, 3, 1}));

    QVariantList many;
    // Seventy videos are more than one page holds, so the limit itself decides the size below.
    for (int s = 1; s <= 70; ++s) many << msg(QString("v%1").arg(s), "v", s, "x", 3);
    sync(store().messages().upsertMessages(wireMessages(many)));
    EXPECT_EQ(sync(store().messages().getMediaMessages("v")).size(), MessageDao::kMediaPageSize);
}

TEST_F(MessageTest, MaxSeqIdsConversationOfAMessageAndDeletion) {
    sync(store().messages().upsertMessages(
        wireMessages({msg("a1", "a", 4), msg("a2", "a", 9), msg("b1", "b", 0), msg("x", "", 3)})));
    sync(store().messages().markMessageDeleted("a2"));
    const auto max = sync(store().messages().getMaxSeqIds());
    // The deleted a2 had number 9, so the maximum falls back to the 4 of a1.
    EXPECT_EQ(max.value("a"), 4);
    // Conversation b has just a message numbered 0 and gets no entry. The test asks contains
    // because value would return 0 for a missing key.
    EXPECT_FALSE(max.contains("b"));

    EXPECT_EQ(sync(store().messages().getMessageConversationId("a1")), std::optional<QString>("a"));
    // Message x is stored, but its conversation is empty, and that is reported like an unknown
    // message.
    EXPECT_EQ(sync(store().messages().getMessageConversationId("x")), std::nullopt);
    EXPECT_EQ(sync(store().messages().getMessageConversationId("")), std::nullopt);
    EXPECT_EQ(sync(store().messages().getMessageConversationId("nope")), std::nullopt);

    sync(store().messages().deleteConversationMessages("a"));
    EXPECT_TRUE(sync(store().messages().loadMessagesPage("a", 10)).isEmpty());
    // The remaining two are b1 and x; a2 was already out of the count before its conversation was
    // deleted.
    EXPECT_EQ(sync(store().messages().countMessages()), 2);
}

class SearchTest : public MessageTest {
protected:
    // The base setup must run first because it provides the user's database that raw_ writes to.
    // The rows then leave different name fields empty or NULL, so each fallback is met once: g1
    // has a remark while g2 falls back to its group name, and a sender's name comes from the
    // nickname, the member name or the friends table. Message times differ from the order of
    // insertion, so sorting is tested too.
    void SetUp() override {
        MessageTest::SetUp();
        raw_->exec(
            "INSERT INTO conversations (id, type, peer_user_name, peer_user_avatar, "
            "group_name, group_remark, group_avatar) VALUES "
            "('dm', 0, 'Peer', 'peer.png', NULL, NULL, NULL), "
            "('g1', 1, NULL, NULL, 'Group One', 'My Group', 'g1.png'), "
            "('g2', 1, NULL, NULL, 'Group Two', '', 'g2.png')");
        raw_->exec(
            "INSERT INTO group_members (conv_id, user_id, display_name, my_nickname) VALUES "
            "('g1', 'nick', 'Shown', 'Nicky'), ('g1', 'plain', 'Plain Member', ''), "
            "('g2', 'friend', '', NULL)");
        raw_->exec("INSERT INTO friends (user_id, display_name) VALUES ('friend', 'Friendly')");
        sync(store().messages().upsertMessages(wireMessages({
            msg("d1", "dm", 1, "Hello there", 0, 100, "peer"),
            msg("g1a", "g1", 1, "hello from nick", 0, 300, "nick"),
            msg("g1b", "g1", 2, "HELLO plain", 0, 200, "plain"),
            msg("g2a", "g2", 1, "hello friend", 0, 400, "friend"),
            msg("orphan", "gone", 1, "hello orphan", 10, 50, "x"),
            msg("img", "dm", 2, "hello.png", 1, 500, "peer"),
            msg("rec", "dm", 3, "hello recalled", 0, 600, "peer"),
            msg("del", "dm", 4, "hello deleted", 0, 700, "peer"),
            msg("pct", "dm", 5, "100% sure", 0, 800, "peer"),
            msg("und", "dm", 6, "snake_case", 0, 900, "peer"),
            msg("wallet", "dm", 7, "{\"note\":\"hello money\"}", 12, 950, "peer"),
        })));
        // Both texts contain "hello" and are newer than most other matches, so they would stand
        // out in the results if the marks were ignored.
        sync(store().messages().markMessageRecalled("rec"));
        sync(store().messages().markMessageDeleted("del"));
    }
    static QStringList contents(const QList<MessageSearchHit>& hits) {
        QStringList out;
        for (const auto& h : hits) out << h.content;
        return out;
    }
};

TEST_F(SearchTest, FindsKeptTextMessagesNewestFirstWithNames) {
    // The spaces around the keyword are trimmed and case is ignored. The picture is left out
    // although its content is "hello.png", while types 10 and 12 are searched along with plain
    // text.
    const auto hits = sync(store().messages().searchMessages("  hello "));
    EXPECT_EQ(contents(hits),
              (QStringList{"{\"note\":\"hello money\"}", "hello friend", "hello from nick",
                           "HELLO plain", "Hello there", "hello orphan"}));
    struct Expect {
        QString content;
        std::optional<QString> peerName, peerAvatar, senderName;
        int conversationType;
    };
    // The peer in dm is neither a group member nor a friend, so there is no sender name. The
    // orphan's conversation has no row, which leaves its names unset and its type 0 but does not
    // drop the hit.
    const QList<Expect> expected = {
        {"hello friend", "Group Two", "g2.png", "Friendly", 1},
        {"hello from nick", "My Group", "g1.png", "Nicky", 1},
        {"HELLO plain", "My Group", "g1.png", "Plain Member", 1},
        {"Hello there", "Peer", "peer.png", std::nullopt, 0},
        {"hello orphan", std::nullopt, std::nullopt, std::nullopt, 0},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.content.toStdString());
        auto it = std::find_if(hits.begin(), hits.end(),
                               [&](const MessageSearchHit& h) { return h.content == e.content; });
        // This must stop the test, since the lines below dereference the iterator. It also lets
        // the lookup after the loop go without a check of its own.
        ASSERT_NE(it, hits.end());
        EXPECT_EQ(it->peerName, e.peerName);
        EXPECT_EQ(it->peerAvatar, e.peerAvatar);
        EXPECT_EQ(it->senderName, e.senderName);
        EXPECT_EQ(it->conversationType, e.conversationType);
    }
    const auto dm = std::find_if(hits.begin(), hits.end(), [](const MessageSearchHit& h) {
        return h.content == "Hello there";
    });
    EXPECT_EQ(dm->conversationId, "dm");
    EXPECT_EQ(dm->seqId, 1);
    EXPECT_EQ(dm->createdAt, 100);
}

TEST_F(SearchTest, InOneConversation) {
    EXPECT_EQ(contents(sync(store().messages().searchMessagesInConversation("g1", "hello"))),
              (QStringList{"hello from nick", "HELLO plain"}));
    // "there" occurs in dm alone, so a hit would mean that the search left g1.
    EXPECT_TRUE(sync(store().messages().searchMessagesInConversation("g1", "there")).isEmpty());
}

TEST_F(SearchTest, KeywordIsTakenLiterally) {
    struct Case {
        QString keyword;
        QStringList expected;
    };
    // As LIKE wildcards, "%" and "_" would match nearly everything and "h%o" would match "hello";
    // taken literally they match just the texts that contain them. A blank keyword gives no hits
    // instead of the whole history. The expected hits lie in dm, so the same lists hold for both
    // searches.
    const QList<Case> cases = {
        {"%", {"100% sure"}},  {"_", {"snake_case"}},
        {"0%", {"100% sure"}}, {"e_c", {"snake_case"}},
        {"h%o", {}},           {"'; DROP TABLE messages; --", {}},
        {"   ", {}},           {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword.toStdString());
        EXPECT_EQ(contents(sync(store().messages().searchMessages(c.keyword))), c.expected);
        EXPECT_EQ(contents(sync(store().messages().searchMessagesInConversation("dm", c.keyword))),
                  c.expected);
    }
    // Eleven messages were stored and one was deleted, so ten shows that the keyword with SQL in
    // it changed nothing.
    EXPECT_EQ(sync(store().messages().countMessages()), 10);
}

TEST_F(SearchTest, AtMostSixtyHits) {
    QVariantList batch;
    for (int i = 0; i < 75; ++i)
        batch << msg(QString("n%1").arg(i), "dm", 100 + i, "needle", 0, 2000 + i);
    sync(store().messages().upsertMessages(wireMessages(batch)));
    const auto hits = sync(store().messages().searchMessages("needle"));
    ASSERT_EQ(hits.size(), MessageDao::kSearchLimit);
    // Times run from 2000 to 2074, so the first hit shows that the limit cuts off the oldest
    // matches and keeps the newest.
    EXPECT_EQ(hits.first().createdAt, 2074);
}

TEST_F(SearchTest, AFailingQueryGivesNoHits) {
    // The raw connection works on the same database file, so the table is gone for the store as
    // well. Both searches would otherwise find matches in this data; here they return an empty
    // list and do not throw.
    raw_->exec("DROP TABLE friends");
    EXPECT_TRUE(sync(store().messages().searchMessages("hello")).isEmpty());
    EXPECT_TRUE(sync(store().messages().searchMessagesInConversation("dm", "hello")).isEmpty());
}

}  // namespace
