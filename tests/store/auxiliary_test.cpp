// Group tables, outbox, stickers, friends, sync state and the moments cache.
#include <QJsonArray>
#include <QJsonObject>

#include "platform/clock.h"
#include "store/auxiliary_dao.h"
#include "store/database_error.h"
#include "store/moments_cache_dao.h"
#include "store/records/wire_reader.h"
#include "store_fixture.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// Exercises the storage of group members, read positions, join requests, outgoing messages,
// stickers, friends and cached moments. The tests wait for each call through sync() and check
// either what the store returns or, where its accessors hide a column, the rows themselves through
// raw_. A manual clock is current during each test and moves only when a test advances it, so
// stored times can be compared exactly. The moments tests reuse the same setup.
class AuxiliaryTest : public UserStoreTest {
protected:
    void SetUp() override {
        // Installed before the base setup so that work done there already reads the manual clock.
        Clock::setCurrent(&clock_);
        UserStoreTest::SetUp();
    }
    void TearDown() override {
        UserStoreTest::TearDown();
        // Cleared only after the base teardown, so nothing torn down there loses the clock early.
        // It must be cleared at all because clock_ dies with the fixture.
        Clock::setCurrent(nullptr);
    }
    // Keeps the order in which the store returns the members, since several tests check that
    // order.
    QStringList memberIds(const QString& conv) {
        QStringList out;
        for (const auto& r : sync(store().auxiliary().getGroupMembers(conv))) out << r.userId;
        return out;
    }
    ManualClock clock_{1'700'000'000'000};
};

TEST_F(AuxiliaryTest, ReplaceAddAndEditGroupMembers) {
    // Roles decide the order, highest first: b has 2, c has 1 and a has 0. The role of c arrives
    // as text and still has to count as a number, or c would not land between the others.
    sync(store().auxiliary().replaceGroupMembers(
        "g", wireMembers({QVariantMap{{"userId", "a"}, {"role", 0}},
                          QVariantMap{{"userId", "b"}, {"role", 2}},
                          QVariantMap{{"userId", "c"}, {"role", "1"}}})));
    // A second group, to show later that replacing the members of one leaves the other alone.
    sync(store().auxiliary().replaceGroupMembers("other",
                                                 wireMembers({QVariantMap{{"userId", "z"}}})));
    EXPECT_EQ(memberIds("g"), (QStringList{"b", "c", "a"}));

    // Replacing leaves exactly the new list; an empty list leaves the cache.
    sync(store().auxiliary().replaceGroupMembers("g",
                                                 wireMembers({QVariantMap{{"userId", "d"},
                                                                          {"displayName", "Dee"},
                                                                          {"avatarUrl", "d.png"},
                                                                          {"myNickname", "D"},
                                                                          {"role", 1},
                                                                          {"lastActiveAt", 77}},
                                                              QString("skipped")})));
    sync(store().auxiliary().replaceGroupMembers("g", wireMembers({})));
    const auto members = sync(store().auxiliary().getGroupMembers("g"));
    // One row out of two entries: the plain string in the list is not a map and is dropped without
    // failing the call.
    ASSERT_EQ(members.size(), 1);
    // Compared as a whole record, so each wire key above has to end up in its own field.
    store::GroupMember expected;
    expected.conversationId = "g";
    expected.userId = "d";
    expected.displayName = "Dee";
    expected.avatarUrl = "d.png";
    expected.myNickname = "D";
    expected.role = 1;
    expected.lastActiveAt = 77;
    EXPECT_EQ(members.first(), expected);
    EXPECT_EQ(memberIds("other"), QStringList{"z"});

    // Members who join are added; the cached others stay.
    sync(store().auxiliary().addGroupMembers(
        "g", wireMembers({QVariantMap{{"userId", "e"}, {"role", 0}}})));
    // The order again follows the role: d has 1 and e has 0.
    EXPECT_EQ(memberIds("g"), (QStringList{"d", "e"}));

    sync(store().auxiliary().updateGroupMemberNickname("g", "e", "Eve"));
    // The last row is e, because its role is the lowest.
    EXPECT_EQ(sync(store().auxiliary().getGroupMembers("g")).last().myNickname, "Eve");
    sync(store().auxiliary().deleteGroupMember("g", "d"));
    EXPECT_EQ(memberIds("g"), QStringList{"e"});

    // Members without an id share the empty id.
    sync(store().auxiliary().replaceGroupMembers(
        "n", wireMembers({QVariantMap{{"role", 1}}, QVariantMap{{"role", 2}}})));
    // Two entries without an id end as one row, so a repeated id inside one list is not an error.
    EXPECT_EQ(memberIds("n"), QStringList{""});
}

TEST_F(AuxiliaryTest, FailedMemberReplacementKeepsThePreviousList) {
    sync(store().auxiliary().replaceGroupMembers("g", wireMembers({QVariantMap{{"userId", "a"}}})));
    // The first new entry is valid and the second fails, because a list cannot be stored as a
    // display name. Seeing only a afterwards shows that the removal of the old rows and the insert
    // of b were both undone.
    EXPECT_THROW(
        sync(store().auxiliary().replaceGroupMembers(
            "g", wireMembers({QVariantMap{{"userId", "b"}},
                              QVariantMap{{"userId", "c"}, {"displayName", QVariantList{1}}}}))),
        DatabaseError);
    EXPECT_EQ(memberIds("g"), QStringList{"a"});
}

// A members answer stored as it came gives the rows the parsed list gives;
// an empty answer leaves the cache and a malformed one fails without a trace.
TEST_F(AuxiliaryTest, MembersAnswerStoredAsItCame) {
    const QJsonArray answer{
        QJsonObject{{"userId", "a"}, {"role", 0}, {"isMuted", true}},
        QJsonObject{{"userId", "b"}, {"role", 2}, {"displayName", "Bee"}, {"lastActiveAt", 9}},
        QJsonValue("skipped")};
    // The same answer goes in by both routes, under two conversation ids so that the results can
    // be read side by side.
    sync(store().auxiliary().replaceGroupMembers("parsed", store::groupMembersFromWire(answer)));
    sync(store().auxiliary().replaceGroupMembersFromWire("g", answer));
    const auto stored = sync(store().auxiliary().getGroupMembers("g"));
    auto parsed = sync(store().auxiliary().getGroupMembers("parsed"));
    // The conversation id is the one field that differs by design, so it is made equal before the
    // comparison.
    for (auto& m : parsed) m.conversationId = "g";
    EXPECT_EQ(stored, parsed);
    EXPECT_EQ(memberIds("g"), (QStringList{"b", "a"}));

    sync(store().auxiliary().replaceGroupMembersFromWire("g", QJsonArray{}));
    // An array with nothing usable in it counts as empty: the number is skipped and the cached
    // members stay.
    sync(store().auxiliary().replaceGroupMembersFromWire("g", QJsonArray{QJsonValue(3)}));
    EXPECT_EQ(memberIds("g"), (QStringList{"b", "a"}));
    // The first object alone would be accepted. The array used as a display name in the second
    // makes the whole call fail, so c must not appear either.
    EXPECT_THROW(
        sync(store().auxiliary().replaceGroupMembersFromWire(
            "g", QJsonArray{QJsonObject{{"userId", "c"}},
                            QJsonObject{{"userId", "d"}, {"displayName", QJsonArray{1}}}})),
        DatabaseError);
    EXPECT_EQ(memberIds("g"), (QStringList{"b", "a"}));
}

TEST_F(AuxiliaryTest, GroupReadMapAndJoinRequests) {
    // Read positions arrive in mixed types. Text digits are parsed, 15.7 is cut to 15 and text
    // that is no number becomes 0.
    sync(store().auxiliary().saveGroupReadMap("g",
                                              {{"a", "15"}, {"b", 15.7}, {"c", "x"}, {"d", 4}}));
    // Saving merges by user: d is overwritten, even by a lower value, while a, b and c keep
    // theirs. The empty map after it changes nothing.
    sync(store().auxiliary().saveGroupReadMap("g", {{"d", 2}}));
    sync(store().auxiliary().saveGroupReadMap("g", {}));
    const QHash<QString, qint64> expected = {{"a", 15}, {"b", 15}, {"c", 0}, {"d", 2}};
    EXPECT_EQ(sync(store().auxiliary().getGroupReadMap("g")), expected);
    EXPECT_TRUE(sync(store().auxiliary().getGroupReadMap("other")).isEmpty());

    sync(store().auxiliary().saveGroupJoinRequest({{"requestId", "r1"},
                                                   {"conversationId", "g"},
                                                   {"applicantId", "u"},
                                                   {"applicantName", "Una"},
                                                   {"message", "let me in"},
                                                   {"status", 1},
                                                   {"createdAt", 99}}));
    // The same fields in their snake_case spelling, with most of them left out.
    sync(store().auxiliary().saveGroupJoinRequest(
        {{"id", "r2"}, {"conv_id", "g"}, {"created_at", 5}}));
    // A request without any id is still stored, under the empty id.
    sync(store().auxiliary().saveGroupJoinRequest({{"conversationId", "g"}}));
    // The empty id sorts before r1 and r2, which fixes the row positions used below.
    const auto rows = raw_->rows("SELECT * FROM group_join_requests ORDER BY id");
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]["id"].toString(), "");
    EXPECT_EQ(rows[1]["applicant_name"].toString(), "Una");
    EXPECT_EQ(rows[1]["status"].toInt(), 1);
    EXPECT_EQ(rows[1]["created_at"].toInt(), 99);
    EXPECT_EQ(rows[2]["conv_id"].toString(), "g");
    EXPECT_EQ(rows[2]["created_at"].toInt(), 5);
    // A field the request did not carry stays NULL and does not become empty text.
    EXPECT_TRUE(rows[2]["applicant_name"].isNull());
}

TEST_F(AuxiliaryTest, OutboxOrderStatusAndRetries) {
    sync(store().auxiliary().savePendingMessage("p1", "c", "one", 0, "{\"frame\":1}"));
    // p1 keeps the start time, while p2 and p3 are both saved 5 ms later.
    clock_.advance(5);
    sync(store().auxiliary().savePendingMessage("p2", "d", "two", 1, "payload",
                                                QString("{\"id\":\"r\"}"), QString("me")));
    sync(store().auxiliary().savePendingMessage("p3", "c", "three", 0,
                                                "payload"));  // same millisecond
    // Without a conversation the outbox is listed across all conversations, with one it is
    // narrowed to that conversation.
    auto ids = [&](std::optional<QString> conv) {
        QStringList out;
        for (const auto& r : sync(store().auxiliary().getPendingMessages(conv)))
            out << r.clientMessageId;
        return out;
    };
    EXPECT_EQ(ids(std::nullopt), (QStringList{"p1", "p2", "p3"}));
    EXPECT_EQ(ids(QString("c")), (QStringList{"p1", "p3"}));

    const auto p2 = sync(store().auxiliary().getPendingMessages(QString("d"))).first();
    // The clock has not moved since p2 was saved, so the present time is its send time.
    EXPECT_EQ(p2.sentAt, clock_.nowMs());
    EXPECT_EQ(p2.replyToJson, "{\"id\":\"r\"}");
    EXPECT_EQ(p2.senderId, "me");
    EXPECT_EQ(p2.contentType, 1);
    EXPECT_EQ(p2.content, "two");
    EXPECT_EQ(p2.payload, "payload");

    auto aux = [&]() -> AuxiliaryDao& { return store().auxiliary(); };
    sync(aux().incrementPendingRetry("p1"));
    sync(aux().incrementPendingRetry("p1"));
    // An unknown id is neither an error nor a reason to create a row; the count of three further
    // down confirms it. The same goes for the status change on an unknown id.
    sync(aux().incrementPendingRetry("unknown"));
    sync(store().auxiliary().setPendingSendStatus("p1", 1));
    sync(store().auxiliary().setPendingSendStatus("gone", 1));
    auto p1 = sync(store().auxiliary().getPendingMessages(QString("c"))).first();
    // Two increments, starting from 0.
    EXPECT_EQ(p1.retryCount, 2);
    EXPECT_EQ(p1.sendStatus, store::PendingMessage::kFailed);

    // Saving the same id again starts over.
    clock_.advance(100);
    sync(store().auxiliary().savePendingMessage("p1", "c", "one", 0, "{\"frame\":1}"));
    // p1 now carries a time 100 ms after that of p3, so it moves from first to last in its
    // conversation.
    p1 = sync(store().auxiliary().getPendingMessages(QString("c"))).last();
    EXPECT_EQ(p1.clientMessageId, "p1");
    EXPECT_EQ(p1.retryCount, 0);
    EXPECT_EQ(p1.sendStatus, store::PendingMessage::kSending);
    EXPECT_EQ(p1.senderId, std::nullopt);
    EXPECT_EQ(p1.replyToJson, std::nullopt);
    // Still three rows: saving p1 again replaced its row.
    EXPECT_EQ(raw_->value("SELECT COUNT(*) FROM pending_messages").toInt(), 3);

    sync(store().auxiliary().deletePendingMessage("p1"));
    EXPECT_EQ(ids(QString("c")), QStringList{"p3"});
}

TEST_F(AuxiliaryTest, FavouriteStickers) {
    // The stickers mix camelCase and snake_case keys, and true and 1 as the flag, so both
    // spellings and both kinds of value have to be understood.
    sync(store().auxiliary().saveSticker({{"id", "low"},
                                          {"originalUrl", "u1"},
                                          {"isFavorite", true},
                                          {"sortOrder", 3},
                                          {"createdAt", 50}}));
    sync(store().auxiliary().saveSticker({{"id", "high-old"},
                                          {"original_url", "u2"},
                                          {"is_favorite", 1},
                                          {"sort_order", 5},
                                          {"created_at", 10}}));
    sync(store().auxiliary().saveSticker({{"id", "high-new"},
                                          {"originalUrl", "u3"},
                                          {"isFavorite", 1},
                                          {"sortOrder", 5},
                                          {"createdAt", 20},
                                          {"localPath", "/tmp/s.png"}}));
    sync(store().auxiliary().saveSticker({{"id", "unflagged"}, {"originalUrl", "u4"}}));
    // A numeric id is stored as the text 42, and with no sort order given this sticker has to come
    // after the others.
    sync(store().auxiliary().saveSticker({{"id", 42}, {"originalUrl", "u5"}, {"isFavorite", 1}}));
    QStringList order;
    for (const auto& r : sync(store().auxiliary().getFavoriteStickers()))
        order << r["id"].toString();
    // The higher sort order comes first and, within the same order, the newer sticker: 5 with time
    // 20, 5 with time 10, then 3. Sticker 42 has the latest creation time of all and is still
    // last, so time only breaks ties. The unflagged one is left out.
    EXPECT_EQ(order, (QStringList{"high-new", "high-old", "low", "42"}));
    EXPECT_EQ(raw_->value("SELECT is_favorite FROM stickers WHERE id = 'unflagged'").toInt(), 0);
    // Without a creation time the sticker gets the present time of the clock.
    EXPECT_EQ(raw_->value("SELECT created_at FROM stickers WHERE id = '42'").toLongLong(),
              clock_.nowMs());
    EXPECT_EQ(sync(store().auxiliary().getFavoriteStickers()).first()["local_path"].toString(),
              "/tmp/s.png");
    sync(store().auxiliary().deleteSticker("high-new"));
    EXPECT_EQ(sync(store().auxiliary().getFavoriteStickers()).size(), 3);
}

TEST_F(AuxiliaryTest, FriendSyncVersion) {
    // Nothing has been saved yet, and that reads as version 0.
    EXPECT_EQ(sync(store().auxiliary().getFriendSyncVersion()), 0);
    sync(store().auxiliary().saveFriendSyncVersion(42));
    EXPECT_EQ(sync(store().auxiliary().getFriendSyncVersion()), 42);
    for (const auto& [stored, expected] :
         QList<QPair<QVariant, qint64>>{{"17", 17}, {17.9, 17}, {"abc", 0}}) {
        // Writes odd values past the store, into the row that the save above created. Text digits
        // are parsed, 17.9 is cut to 17 and other text reads as 0.
        raw_->exec("UPDATE sync_state SET value = ? WHERE key = 'friend_sync_version'", {stored});
        EXPECT_EQ(sync(store().auxiliary().getFriendSyncVersion()), expected)
            << stored.toString().toStdString();
    }
}

TEST_F(AuxiliaryTest, FriendsRoundTrip) {
    EXPECT_TRUE(sync(store().auxiliary().getFriends()).isEmpty());
    // Four entries, two friends. An entry needs userId or id to be kept, so the one with only a
    // name and the plain string are both dropped.
    sync(store().auxiliary().saveFriends({
        QVariantMap{{"userId", "b"},
                    {"username", "bob"},
                    {"displayName", "Bob"},
                    {"avatarUrl", "b.png"},
                    {"conversationId", "cb"},
                    {"id", "fs1"},
                    {"version", 3},
                    {"extra", "kept"}},
        QVariantMap{{"id", "a"}, {"displayName", "Al"}},
        QVariantMap{{"displayName", "no id"}},
        QString("not a map"),
    }));
    const QVariantList friends = sync(store().auxiliary().getFriends());
    ASSERT_EQ(friends.size(), 2);
    // b was saved first but a is returned first, so the result does not follow the order of
    // saving.
    EXPECT_EQ(friends[0].toMap()["displayName"], "Al");
    // A key without a column of its own survives because the entry is also stored whole as JSON.
    EXPECT_EQ(friends[1].toMap()["extra"], "kept");
    const auto row = raw_->rows("SELECT * FROM friends WHERE user_id = 'b'").first();
    // When userId is present, id is the id of the friendship.
    EXPECT_EQ(row["friendship_id"].toString(), "fs1");
    EXPECT_EQ(row["version"].toInt(), 3);
    EXPECT_EQ(row["updated_at"].toLongLong(), clock_.nowMs());
    // When only id is present, it serves as both the user id and the friendship id.
    EXPECT_EQ(raw_->value("SELECT friendship_id FROM friends WHERE user_id = 'a'").toString(), "a");

    // A row whose stored JSON does not decode comes back from its columns.
    raw_->exec("UPDATE friends SET raw_json = 'not json' WHERE user_id = 'b'");
    // Only what the columns can supply comes back, so the extra key is lost, and the version is
    // not part of the rebuilt map either.
    EXPECT_EQ(sync(store().auxiliary().getFriends())[1].toMap(),
              (QVariantMap{{"userId", "b"},
                           {"username", "bob"},
                           {"displayName", "Bob"},
                           {"avatarUrl", "b.png"},
                           {"conversationId", "cb"},
                           {"id", "fs1"}}));

    // An empty list deletes nothing. In the next call the unknown id is ignored and b still goes,
    // which leaves a.
    sync(store().auxiliary().deleteFriends({}));
    sync(store().auxiliary().deleteFriends({"b", "missing"}));
    EXPECT_EQ(sync(store().auxiliary().getFriends()).size(), 1);
}

// Adds a ready-made post and a short way to read the cached ids to the setup above.
class MomentsTest : public AuxiliaryTest {
protected:
    MomentsCacheDao& moments() { return store().momentsCache(); }
    // A full post in wire form. Tests vary the id and the creation time, and the content follows
    // from the id.
    static QVariantMap moment(const QString& id, qint64 createdAt) {
        return {{"id", id},
                {"userId", "author"},
                {"userDisplayName", "Author"},
                {"userAvatarUrl", "a.png"},
                {"content", QString("post " + id)},
                {"visibilityType", "FRIENDS"},
                {"createdAt", createdAt},
                {"medias",
                 QVariantList{QVariantMap{{"url", "m.jpg"}, {"type", "image"}, {"sortOrder", 0}}}},
                {"likes", QVariantList{}},
                {"comments", QVariantList{QVariantMap{{"id", "c1"}, {"content", "nice"}}}}};
    }
    // Gives the ids in the order the cache loads them, newest post first.
    QStringList loadedIds() {
        QStringList out;
        for (const auto& r : sync(moments().loadCachedMoments())) out << r["id"].toString();
        return out;
    }
};

TEST_F(MomentsTest, StoresPostsAndLoadsTheNewestThirty) {
    QVariantList page;
    // Posts p0 to p44 with creation times 1000 to 1044, so a higher number is a newer post.
    for (int i = 0; i < 45; ++i) page << moment(QString("p%1").arg(i), 1000 + i);
    sync(moments().saveMoments(page));
    const auto rows = sync(moments().loadCachedMoments());
    ASSERT_EQ(rows.size(), MomentsCacheDao::kLoadLimit);
    EXPECT_EQ(rows.first()["id"].toString(), "p44");
    // The newest thirty of the 45 run from p44 down to p15.
    EXPECT_EQ(rows.last()["id"].toString(), "p15");
    EXPECT_EQ(rows.first()["likes_json"].toString(), "[]");
    EXPECT_EQ(rows.first()["visibility_type"].toString(), "FRIENDS");
    // Nested lists are stored as compact JSON text. Its keys come out in alphabetical order, not
    // in the order the post listed them.
    EXPECT_EQ(rows.first()["medias_json"].toString(),
              "[{\"sortOrder\":0,\"type\":\"image\",\"url\":\"m.jpg\"}]");
    EXPECT_EQ(rows.first()["cached_at"].toLongLong(), clock_.nowMs());

    // Saving a post again keeps one row with the later values.
    clock_.advance(1000);
    // The creation time stays 1044, so the edited post is still the newest and is found in first
    // place.
    QVariantMap again = moment("p44", 1044);
    again["content"] = "edited";
    sync(moments().saveMoments({again}));
    const auto first = sync(moments().loadCachedMoments()).first();
    EXPECT_EQ(first["content"].toString(), "edited");
    EXPECT_EQ(first["cached_at"].toLongLong(), clock_.nowMs());
    // All 45 posts are still stored: the limit applies to loading, not to what is kept.
    EXPECT_EQ(raw_->value("SELECT COUNT(*) FROM moments_cache").toInt(), 45);

    // Only the id, the author and the time are given, to show what the cache fills in: public
    // visibility and an empty comment list, but NULL for the name.
    QVariantMap sparse = {{"id", "bare"}, {"userId", "u"}, {"createdAt", 1}};
    sync(moments().saveMoments({sparse}));
    // Read by SQL because a creation time of 1 puts this post far behind the thirty that loading
    // returns.
    const auto bare = raw_->rows("SELECT * FROM moments_cache WHERE id = 'bare'").first();
    EXPECT_EQ(bare["visibility_type"].toString(), "PUBLIC");
    EXPECT_EQ(bare["comments_json"].toString(), "[]");
    EXPECT_TRUE(bare["user_display_name"].isNull());
}

TEST_F(MomentsTest, ClearFirstReplacesTheCacheInOneStep) {
    sync(moments().saveMoments({moment("old1", 1), moment("old2", 2)}));
    // Without the clear flag an empty page leaves the cache as it was.
    sync(moments().saveMoments({}));
    EXPECT_EQ(loadedIds().size(), 2);
    sync(moments().saveMoments({moment("new", 3)}, true));
    EXPECT_EQ(loadedIds(), QStringList{"new"});

    // A failing page leaves the previous cache, not an empty one.
    QVariantMap broken = moment("broken", 4);
    // The trigger refuses only the post named broken, so the failure comes in the middle of the
    // save and not at its start.
    raw_->exec(
        "CREATE TRIGGER no_broken BEFORE INSERT ON moments_cache "
        "WHEN NEW.id = 'broken' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The fresh post comes before the broken one in the page. Neither it nor an emptied cache may
    // remain, so clearing and inserting have to succeed or be undone together.
    EXPECT_THROW(sync(moments().saveMoments({moment("fresh", 5), broken}, true)), DatabaseError);
    EXPECT_EQ(loadedIds(), QStringList{"new"});

    // With the clear flag an empty page does empty the cache, unlike the same call without it.
    sync(moments().saveMoments({}, true));
    EXPECT_TRUE(loadedIds().isEmpty());
}

}  // namespace
