// The moments service against the devserver: what each call sends and how
// it reads the answers.

#include <QJsonArray>
#include <QUrlQuery>

#include "moments/moments_badge.h"
#include "moments_fixture.h"
#include "platform/preferences.h"

namespace zelvora::test {
namespace {

// Drives the moments service against a local devserver and checks both directions of the traffic.
// For requests, each call is run and the server's log is compared with the expected method, path,
// query and body. For answers, a prepared reply is set for a path just before the call, or the
// server is told to fail or stall, and the returned value is checked. Failures surface differently
// by call: counters give 0, likes give false, publishing gives no id, and list reads give an error
// text.
class MomentServiceTest : public MomentsFixture {};

TEST_F(MomentServiceTest, EveryOperationSendsItsRequest) {
    const QString post = server->addMoment(bob, "hi", {});
    // One row per operation. The call awaits its own answer, so by the time it returns the request
    // is already in the server's log.
    struct Case {
        const char* name;
        std::function<void()> call;
        QString method;
        QString path;
        QString query;
        QJsonObject body;
    };
    moments::MomentService& s = *service;
    // Holds a slash and a question mark, which would split the path or start a query if the
    // service put the id into the address unencoded.
    const QString odd = QStringLiteral("a/b?c");
    const QList<Case> cases{
        {"unread", [&] { await(s.getMomentsUnreadCount()); }, "GET", "/api/moments/unread-count", "", {}},
        {"latest", [&] { await(s.getMomentsLatestTimestamp()); }, "GET",
         "/api/moments/latest-timestamp", "", {}},
        {"clear", [&] { await(s.clearMomentsUnreadCount()); }, "POST",
         "/api/moments/unread-count/clear", "", {}},
        {"timeline", [&] { (void)await(s.fetchTimeline(2)); }, "GET", "/api/moments/timeline",
         "page=2&size=10", {}},
        {"user", [&] { (void)await(s.fetchUserMoments(bob, 1)); }, "GET",
         "/api/moments/user/" + bob, "page=1&size=10", {}},
        {"cover", [&] { (void)await(s.getMyCoverUrl(alice)); }, "GET", "/api/user/" + alice, "", {}},
        {"cover update", [&] { (void)await(s.updateMyCoverUrl("http://127.0.0.1/c.jpg")); },
         "POST", "/api/user/update", "", QJsonObject{{"momentsBgUrl", "http://127.0.0.1/c.jpg"}}},
        {"relation", [&] { (void)await(s.getRelationSetting(bob)); }, "GET",
         "/api/moments/privacy/relation/" + bob, "", {}},
        {"relation update", [&] { (void)await(s.updateRelationSetting(bob, true, false)); }, "POST",
         "/api/moments/privacy/relation", "",
         QJsonObject{{"targetUserId", bob}, {"hideMyMoments", true}, {"hideHisMoments", false}}},
        {"global", [&] { (void)await(s.updateGlobalPrivacy("7days")); }, "POST",
         "/api/moments/privacy/global", "", QJsonObject{{"momentsVisibility", "7days"}}},
        {"publish", [&] { (void)await(s.publishMoment("t", std::nullopt, {}, "public")); }, "POST",
         "/api/moments/publish", "",
         QJsonObject{{"content", "t"}, {"visibilityType", "public"}, {"medias", QJsonArray()},
                     {"visibilityList", QJsonArray()}}},
        {"comment", [&] { (void)await(s.addComment(post, "x")); }, "POST", "/api/moments/comment",
         "", QJsonObject{{"momentId", post}, {"content", "x"}}},
        {"reply", [&] { (void)await(s.addComment(post, "y", carol)); }, "POST",
         "/api/moments/comment", "",
         QJsonObject{{"momentId", post}, {"content", "y"}, {"replyToUserId", carol}}},
        {"comment delete", [&] { (void)await(s.deleteComment("temp_5")); }, "DELETE",
         "/api/moments/comment/temp_5", "", {}},
        {"delete", [&] { (void)await(s.deleteMoment(odd)); }, "DELETE", "/api/moments/" + odd, "", {}},
        {"like", [&] { (void)await(s.likeMoment(odd)); }, "POST", "/api/moments/" + odd + "/like",
         "", {}},
        {"unlike", [&] { (void)await(s.unlikeMoment(post)); }, "POST",
         "/api/moments/" + post + "/unlike", "", {}},
    };
    for (const Case& c : cases) {
        const qsizetype before = server->requests().size();
        c.call();
        const QList<RecordedRequest> all = server->requests();
        // Exactly one request per call: a retry or an extra read would show up here. It also makes
        // sure that the last entry belongs to this call.
        ASSERT_EQ(all.size(), before + 1) << c.name;
        const RecordedRequest& r = all.last();
        EXPECT_EQ(r.method, c.method) << c.name;
        // The path arrives decoded: an odd id stayed one segment on the way.
        EXPECT_EQ(r.path, "/appserver" + c.path) << c.name;
        // Both sides are compared in decoded form, so the table can hold plain text.
        EXPECT_EQ(QUrlQuery(r.query).toString(QUrl::FullyDecoded), c.query) << c.name;
        EXPECT_EQ(bodyOf(r), c.body) << c.name;
    }
    const RecordedRequest like = requestsTo("/api/moments/a").first();
    EXPECT_FALSE(like.query.contains("like")) << "the id's '?' was encoded, not a query";

    // An empty id sends nothing.
    const qsizetype before = server->requests().size();
    EXPECT_FALSE(await(s.likeMoment("")));
    EXPECT_FALSE(await(s.deleteMoment("")));
    EXPECT_FALSE(await(s.deleteComment("")));
    // The log has not grown, so the three refusals were made on the client and did not come from
    // the server.
    EXPECT_EQ(server->requests().size(), before);
}

TEST_F(MomentServiceTest, CountersAsTables) {
    struct Case {
        QByteArray body;
        qint64 unread;
    };
    // The count is read from data, or from the top level when it stands there. A count given as
    // text, or a body of another shape, reads as 0. Fractions are cut towards zero: 4.9 gives 4
    // and -2.5 gives -2, not -3.
    const Case unread[] = {
        {R"({"success":true,"data":{"count":3}})", 3},
        {R"({"count":2})", 2},
        {R"({"data":5})", 0},
        {R"({"data":{"count":"3"}})", 0},
        {R"({"data":{"count":4.9}})", 4},
        {R"({"data":{"count":-2.5}})", -2},
        {R"([1])", 0},
    };
    for (const Case& c : unread) {
        answerNext("/api/moments/unread-count", 200, c.body);
        EXPECT_EQ(await(service->getMomentsUnreadCount()), c.unread) << c.body.constData();
    }
    // Uses the same struct, so the field named unread holds the expected timestamp here. Unlike
    // the count, a timestamp at the top level is not accepted and reads as 0.
    const Case latest[] = {
        {R"({"data":{"latestTimestamp":1000}})", 1000},
        {R"({"latestTimestamp":1000})", 0},
        {R"({"data":{}})", 0},
        {R"({"data":{"latestTimestamp":12.9}})", 12},
    };
    for (const Case& c : latest) {
        answerNext("/api/moments/latest-timestamp", 200, c.body);
        EXPECT_EQ(await(service->getMomentsLatestTimestamp()), c.unread) << c.body.constData();
    }
    server->failNextRequests(1, 500, "/appserver/api/moments/unread-count");
    // A server error cannot be told apart from an empty counter: both give 0.
    EXPECT_EQ(await(service->getMomentsUnreadCount()), 0);
}

TEST_F(MomentServiceTest, TimelineShapes) {
    // Builds a bare JSON list of n posts that carry just an id, which is enough for a post to be
    // read.
    auto posts = [](int n) {
        QJsonArray list;
        for (int i = 0; i < n; ++i) list.append(QJsonObject{{"id", QString::number(i)}});
        return QJsonDocument(list).toJson(QJsonDocument::Compact);
    };
    struct Case {
        const char* name;
        QByteArray body;
        int count;  // -1: fails
        bool hasMore;
    };
    // A bare list carries no hasMore, so it is worked out from the length: a full page of 10 means
    // there may be more, while 9 means the end. An object says so itself, and its true is kept
    // even with a single post. Null or absent data is a failure, but an empty object is an empty
    // last page.
    const QList<Case> cases{
        {"object data keeps the server's hasMore",
         R"({"data":{"moments":[{"id":"a"}],"hasMore":true}})", 1, true},
        {"object data without members", R"({"data":{}})", 0, false},
        {"bare list of 10", posts(10), 10, true},
        {"bare list of 9", posts(9), 9, false},
        {"data list of 10", "{\"data\":" + posts(10) + "}", 10, true},
        {"data null fails", R"({"data":null})", -1, false},
        {"no data", R"({"success":true})", -1, false},
        {"a text body", R"("x")", -1, false},
        {"comment without name fails the page",
         R"({"data":{"moments":[{"id":"a","comments":[{"id":"c","userId":"u","content":"x","createdAt":1}]}]}})",
         -1, false},
    };
    for (const Case& c : cases) {
        answerNext("/api/moments/timeline", 200, c.body);
        const auto page = await(service->fetchTimeline(0));
        // A count of -1 marks a case that must fail, so this compares success with a count of zero
        // or more.
        ASSERT_EQ(page.has_value(), c.count >= 0) << c.name;
        if (!page) {
            EXPECT_TRUE(page.error().startsWith("Error loading timeline: ")) << c.name;
            continue;
        }
        EXPECT_EQ(page->moments.size(), c.count) << c.name;
        EXPECT_EQ(page->hasMore, c.hasMore) << c.name;
    }
    answerNext("/api/moments/timeline", 200, R"({"success":true})");
    EXPECT_EQ(await(service->fetchTimeline(0)).error(),
              "Error loading timeline: Unexpected JSON format");
    // The object with a moments list, which the timeline accepts, is an error for a single user's
    // posts: the two reads do not share their rules.
    answerNext("/api/moments/user/" + bob, 200, R"({"data":{"moments":[]}})");
    const auto user = await(service->fetchUserMoments(bob));
    ASSERT_FALSE(user.has_value());
    EXPECT_TRUE(user.error().startsWith("Error loading user moments: "));

    server->failNextRequests(1, 500, "/appserver/api/moments/timeline");
    EXPECT_TRUE(await(service->fetchTimeline(0)).error().startsWith("Error loading timeline: "));
    // A request that gets no answer must still end in an error with the same prefix, so callers do
    // not wait for ever.
    server->stallNextRequests(1, "/appserver/api/moments/timeline");
    const auto stalled = await(service->fetchTimeline(0));
    ASSERT_FALSE(stalled.has_value());
    EXPECT_TRUE(stalled.error().startsWith("Error loading timeline: "));
}

TEST_F(MomentServiceTest, ResultStyles) {
    const QString post = server->addMoment(bob, "hi", {});
    // Only a real boolean counts as success; the text "true" does not. The prepared answer serves
    // a single request, so the second like reaches the devserver's own handler and succeeds.
    answerNext("/api/moments/" + post + "/like", 200, R"({"success":"true"})");
    EXPECT_FALSE(await(service->likeMoment(post)));
    EXPECT_TRUE(await(service->likeMoment(post)));
    answerNext("/api/moments/" + post, 200, R"({"success":false})");
    EXPECT_TRUE(await(service->deleteMoment(post))) << "a 200 deletes whatever the body says";
    // The new post's id may stand at the top level of the answer. The next case has a number under
    // data and yields no id, and so does a server error.
    answerNext("/api/moments/publish", 200, R"({"success":true,"momentId":"m1"})");
    EXPECT_EQ(await(service->publishMoment("t", std::nullopt, {}, "public")), QStringLiteral("m1"));
    answerNext("/api/moments/publish", 200, R"({"data":{"momentId":7}})");
    EXPECT_EQ(await(service->publishMoment("t", std::nullopt, {}, "public")), std::nullopt);
    server->failNextRequests(1, 500, "/appserver/api/moments/publish");
    EXPECT_EQ(await(service->publishMoment("t", std::nullopt, {}, "public")), std::nullopt);
    // Missing settings read as false, so nothing is hidden when the server says nothing.
    answerNext("/api/moments/privacy/relation/" + bob, 200, R"({"data":{}})");
    const auto relation = await(service->getRelationSetting(bob));
    EXPECT_FALSE(relation.hideMyMoments);
    EXPECT_FALSE(relation.hideHisMoments);

    // The devserver's refusals.
    EXPECT_FALSE(await(service->likeMoment("unknown")));
    EXPECT_FALSE(await(service->deleteComment("unknown")));
    const QString own = server->addMoment(alice, "mine", {});
    EXPECT_TRUE(await(service->addComment(own, "x")));
    EXPECT_TRUE(await(service->deleteMoment(own)));
}

TEST_F(MomentServiceTest, CoverReadTwiceAroundAChange) {
    // No cover is set yet, which reads as no value, not as an empty address.
    EXPECT_EQ(await(service->getMyCoverUrl(alice)), std::nullopt);
    // Another GET of the same user fills the shared cache for 60 s...
    (void)await(api->get("/api/user/" + alice));
    // The change comes after the plain GET, so a cover read served from the cache would still show
    // the state without a cover.
    EXPECT_TRUE(await(service->updateMyCoverUrl("http://127.0.0.1/new.jpg")));
    // ...yet the cover read goes past it.
    EXPECT_EQ(await(service->getMyCoverUrl(alice)), QStringLiteral("http://127.0.0.1/new.jpg"));
}

TEST_F(MomentServiceTest, UploadFailuresCarryTheirText) {
    // The file does not exist, and the result must carry a text that can be shown, not just a
    // failure without a reason.
    const auto missing = await(service->uploadImageFile(dir.filePath("none.jpg")));
    ASSERT_FALSE(missing.has_value());
    EXPECT_FALSE(missing.error().isEmpty());
}

}  // namespace
}  // namespace zelvora::test
