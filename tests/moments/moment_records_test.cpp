// Moment records: reading the server's JSON, writing it back, and the cache
// round trip through a real store file.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTemporaryDir>

#include "moments/moment_records.h"
#include "moments/moments_cache_table.h"
#include "store/database_service.h"
#include "support/async.h"

namespace zelvora::test {
namespace {

using moments::Moment;
using moments::MomentComment;
using moments::MomentLike;
using moments::MomentMedia;

// Checks how a moment is read from server JSON and from cache rows, how it is written back, and
// how a list of posts survives a real database file. The two readers are tested with tables of
// inputs, each saying whether it must be accepted. Server data goes through fromJson, which sorts
// comments by time, while cache rows keep the order they were stored in. The location is read from
// the server but is neither written to JSON nor kept in the cache, and several tests rely on that.
QJsonObject parse(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Fills in the fields a comment must have, so the sorting test varies just the id and the time.
QJsonObject comment(const QString& id, qint64 createdAt) {
    return QJsonObject{{"id", id},          {"userId", "u1"},          {"userDisplayName", "A"},
                       {"content", "hi"},   {"createdAt", createdAt}};
}

TEST(MomentRecords, ReadRulesAsATable) {
    struct Case {
        const char* name;
        const char* json;
        bool ok;
    };
    // The post's own fields may be missing or null and then take defaults, but a value of the
    // wrong type is refused. Nested records are stricter: a media needs its sortOrder, a like its
    // display name, a location its name. One bad element fails the whole post, it is not skipped.
    // Whole-number fields refuse fractions, while coordinates take both.
    const Case cases[] = {
        {"empty map reads with defaults", "{}", true},
        {"nulls read as defaults",
         R"({"id":null,"userId":null,"content":null,"visibilityType":null,"createdAt":null,
             "medias":null,"likes":null,"comments":null,"location":null})",
         true},
        {"integer createdAt", R"({"createdAt":1700000000000})", true},
        {"createdAt with a fraction", R"({"createdAt":1700000000000.5})", false},
        {"createdAt 2.5", R"({"createdAt":2.5})", false},
        // Qt's reader keeps no trace of how a whole number was spelled: 1.7e12
        // reaches us as the integer it names.
        {"createdAt spelled 1.7e12", R"({"createdAt":1.7e12})", true},
        {"createdAt as text", R"({"createdAt":"5"})", false},
        {"id as a number", R"({"id":5})", false},
        {"content as a number", R"({"content":5})", false},
        {"medias not a list", R"({"medias":{}})", false},
        {"media without sortOrder", R"({"medias":[{"url":"u","type":"IMAGE"}]})", false},
        {"media with fractional sortOrder",
         R"({"medias":[{"url":"u","type":"IMAGE","sortOrder":0.5}]})", false},
        {"media element not a map", R"({"medias":["u"]})", false},
        {"like missing its name", R"({"likes":[{"id":"l","userId":"u","createdAt":1}]})", false},
        {"comment missing userDisplayName",
         R"({"comments":[{"id":"c","userId":"u","content":"x","createdAt":1}]})", false},
        {"comment with null reply target",
         R"({"comments":[{"id":"c","userId":"u","userDisplayName":"n","replyToUserId":null,
             "content":"x","createdAt":1}]})",
         true},
        {"location without name", R"({"location":{"address":"x"}})", false},
        {"location with any numbers",
         R"({"location":{"name":"n","latitude":1,"longitude":2.5}})", true},
        {"location latitude as text", R"({"location":{"name":"n","latitude":"1"}})", false},
    };
    for (const Case& c : cases) {
        const auto m = Moment::fromJson(parse(c.json));
        // The error text exists only when the read failed, so it is asked for in that case alone.
        EXPECT_EQ(m.has_value(), c.ok) << c.name << (m ? "" : qPrintable(m.error()));
    }
}

TEST(MomentRecords, DefaultsSortingAndWriting) {
    // The comments arrive with times 5, 3, 5. Sorted by time they become three, five, five-b; the
    // two with equal times must keep their order of arrival.
    const auto m = Moment::fromJson(QJsonObject{
        {"id", "m1"},
        {"location", QJsonObject{{"name", "Park"}, {"latitude", 1.5}}},
        {"medias", QJsonArray{QJsonObject{{"url", "u"}, {"type", "IMAGE"}, {"sortOrder", 0}}}},
        {"comments", QJsonArray{comment("five", 5), comment("three", 3), comment("five-b", 5)}}});
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->visibilityType, "PUBLIC");
    EXPECT_EQ(m->createdAt, 0);
    ASSERT_TRUE(m->location.has_value());
    EXPECT_EQ(m->location->latitude, 1.5);
    QStringList order;
    for (const MomentComment& c : m->comments) order << c.id;
    EXPECT_EQ(order, (QStringList{"three", "five", "five-b"}));  // stable

    const QJsonObject written = m->toJson();
    // The location was read above but is left out of the written JSON, so a second read of the
    // output has none.
    EXPECT_EQ(written.keys().size(), 10);
    EXPECT_FALSE(written.contains("location"));
    // Without a thumbnail the media writes three keys. A video that has one, at the end of this
    // test, writes it as a further key.
    EXPECT_EQ(written.value("medias").toArray().first().toObject().keys().size(), 3);
    const QJsonObject c = written.value("comments").toArray().first().toObject();
    // All seven keys are written even though the helper sets five: an absent reply target becomes
    // an explicit null instead of a missing key.
    EXPECT_EQ(c.keys().size(), 7);
    EXPECT_TRUE(c.value("replyToUserId").isNull());
    const auto again = Moment::fromJson(written);
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->location.has_value());

    MomentMedia video{"v", "VIDEO", 0, QStringLiteral("t")};
    EXPECT_EQ(video.toJson().value("thumbnailUrl").toString(), "t");
}

TEST(MomentRecords, CacheRowsAndInteractions) {
    struct Case {
        const char* name;
        QVariantMap row;
        bool ok;
        int likes;
    };
    const QVariantMap base{{"id", "m1"}, {"user_id", "u1"}, {"content", "x"},
                           {"created_at", qlonglong(7)}};
    // Copies the base row and replaces or adds one column, so each case differs from a valid row
    // in a single value.
    auto with = [&](const char* key, const QVariant& v) {
        QVariantMap r = base;
        r.insert(QLatin1String(key), v);
        return r;
    };
    // List columns hold JSON as text. A null column reads as an empty list, but broken JSON or an
    // object in place of the list fails the row. The time has to be a number: the text "7" is
    // refused, though it looks like one.
    const Case cases[] = {
        {"plain row", base, true, 0},
        {"null likes_json", with("likes_json", QVariant()), true, 0},
        {"likes_json list",
         with("likes_json", R"([{"id":"l","userId":"u","userDisplayName":"n","createdAt":1}])"),
         true, 1},
        {"likes_json not a list", with("likes_json", "{}"), false, 0},
        {"broken JSON", with("comments_json", "[{"), false, 0},
        {"missing user_id", QVariantMap{{"id", "m1"}}, false, 0},
        {"created_at as text", with("created_at", "7"), false, 0},
    };
    for (const Case& c : cases) {
        const auto m = Moment::fromCacheRow(c.row);
        // Asserts rather than expects, because the code below reads the value and may do so only
        // when the result is as the table says.
        ASSERT_EQ(m.has_value(), c.ok) << c.name;
        if (!m) continue;
        EXPECT_EQ(m->likes.size(), c.likes) << c.name;
        EXPECT_EQ(m->visibilityType, "PUBLIC") << c.name;
        EXPECT_FALSE(m->location.has_value());
    }

    Moment post;
    post.comments = {MomentComment{"c", "u", "n", {}, {}, "x", 1}};
    // A list that is given replaces the old one, and an absent one leaves it alone. That makes
    // nullopt and an empty list different: the second call keeps the likes and removes all
    // comments.
    const Moment liked = post.withInteractions(QList<MomentLike>{{"temp", "me", "Me", 2}});
    EXPECT_EQ(liked.likes.size(), 1);
    EXPECT_EQ(liked.comments, post.comments);
    const Moment commented = liked.withInteractions(std::nullopt, QList<MomentComment>{});
    EXPECT_EQ(commented.likes, liked.likes);
    EXPECT_TRUE(commented.comments.isEmpty());
}

TEST(MomentRecords, CacheKeepsTheNewestThirtyInAStoreFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DatabaseService db(dir.path());
    await(db.switchUser(QStringLiteral("u1")));
    moments::MomentsCacheTable cache(db);

    QList<Moment> posts;
    // Thirty-five posts with rising times, m0 the oldest. Keeping the newest thirty drops m0 to
    // m4, so the list comes back as m34 down to m5, the reverse of the order it was saved in.
    for (int i = 0; i < 35; ++i) {
        Moment m;
        m.id = QStringLiteral("m%1").arg(i);
        m.userId = "u2";
        m.createdAt = 1000 + i;
        m.location = moments::MomentLocation{"Park", {}, {}, {}};
        // Stored comment order is kept on the way back, not sorted again.
        m.comments = {MomentComment{"b", "u", "n", {}, {}, "x", 9},
                      MomentComment{"a", "u", "n", QStringLiteral("u3"), {}, "y", 1}};
        posts.append(m);
    }
    await(cache.saveCachedMoments(posts));
    auto loaded = await(cache.loadCachedMoments());
    ASSERT_TRUE(loaded.has_value()) << qPrintable(loaded.error());
    ASSERT_EQ(loaded->size(), 30);
    EXPECT_EQ(loaded->first().id, "m34");
    EXPECT_EQ(loaded->last().id, "m5");
    EXPECT_FALSE(loaded->first().location.has_value());
    // The times 9 and 1 would put "a" first if the reader sorted them; getting "b" shows that the
    // stored order was kept.
    EXPECT_EQ(loaded->first().comments.first().id, "b");
    EXPECT_EQ(loaded->first().comments.last().replyToUserId, QStringLiteral("u3"));

    // An empty list, saved with the second argument true, clears what was stored, so the next load
    // succeeds with no posts rather than failing.
    await(cache.saveCachedMoments({}, true));
    loaded = await(cache.loadCachedMoments());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(loaded->isEmpty());
}

}  // namespace
}  // namespace zelvora::test
