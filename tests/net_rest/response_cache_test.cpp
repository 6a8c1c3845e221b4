/*
 * Checks when ResponseCache answers from store, asks for revalidation or reports a miss, and which
 * answers it keeps. The tests build answers with ok(), store them under a URL and read the kind
 * that lookup returns. Time comes from a ManualClock that the fixture makes the current Clock, so
 * entries age when a test advances it and nobody waits. One test passes a 304 through refresh to
 * see the stored answer completed and its age restarted; the last ones cover refused answers, size
 * limits and eviction.
 */
#include "net/response_cache.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace zelvora {
namespace {

// The default body is the text that the freshness test compares with, so the two have to change
// together.
NetResponse ok(HeaderList headers, QByteArray body = "{\"success\":true}") {
    NetResponse r;
    r.status = 200;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

class ResponseCacheTest : public ::testing::Test {
protected:
    // Clock receives a pointer to a member of this fixture, so TearDown has to clear it before
    // that member dies with the test.
    void SetUp() override { Clock::setCurrent(&clock); }
    void TearDown() override { Clock::setCurrent(nullptr); }
    ManualClock clock;
    const QString url = QStringLiteral("https://h/appserver/api/x");
};

TEST_F(ResponseCacheTest, FreshnessFollowsTheServersHeaders) {
    struct Case {
        const char* name;
        HeaderList headers;
        // Time that passes between the store and the lookup.
        qint64 afterMs;
        ResponseCache::Kind expected;
    } cases[] = {
        {"max-age while fresh",
         {{"Cache-Control", "max-age=60"}, {"ETag", "\"a\""}},
         59'000,
         ResponseCache::Kind::Fresh},
        {"max-age expired, etag",
         {{"Cache-Control", "max-age=60"}, {"ETag", "\"a\""}},
         61'000,
         ResponseCache::Kind::Revalidate},
        {"max-age expired, no validator",
         {{"Cache-Control", "max-age=60"}},
         61'000,
         ResponseCache::Kind::Miss},
        {"no-cache revalidates at once",
         {{"Cache-Control", "private, no-cache"}, {"ETag", "\"a\""}},
         0,
         ResponseCache::Kind::Revalidate},
        {"no-store",
         {{"Cache-Control", "no-store"}, {"ETag", "\"a\""}},
         0,
         ResponseCache::Kind::Miss},
        {"no caching headers at all", {}, 0, ResponseCache::Kind::Miss},
        {"last-modified only",
         {{"Last-Modified", "Tue, 15 Nov 1994 12:45:26 GMT"}},
         0,
         ResponseCache::Kind::Revalidate},
        {"expires against date",
         {{"Date", "Tue, 15 Nov 1994 08:12:31 GMT"}, {"Expires", "Tue, 15 Nov 1994 08:14:31 GMT"}},
         100'000,
         ResponseCache::Kind::Fresh},
        {"age counts against max-age",
         {{"Cache-Control", "max-age=60"}, {"Age", "50"}},
         11'000,
         ResponseCache::Kind::Miss},
        {"five minutes cap a long max-age",
         {{"Cache-Control", "max-age=86400"}, {"ETag", "\"a\""}},
         5 * 60'000 + 1,
         ResponseCache::Kind::Miss},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock is not set back between cases. A new cache for each one means that only the
        // time since its own store counts.
        ResponseCache cache;
        cache.store(url, ok(c.headers));
        // Worked cases: Expires minus Date is 120 s, so after 100 s the answer is fresh. An Age of
        // 50 s plus 11 s makes 61 s, past max-age=60, and with no validator that is a miss. One
        // millisecond past five minutes is a miss even with an ETag, so the cap rules out
        // revalidation too.
        clock.advance(c.afterMs);
        const ResponseCache::Lookup hit = cache.lookup(url);
        EXPECT_EQ(int(hit.kind), int(c.expected));
        if (c.expected == ResponseCache::Kind::Fresh) {
            EXPECT_TRUE(hit.response.fromCache);
            EXPECT_EQ(hit.response.body, "{\"success\":true}");
        }
    }
}

TEST_F(ResponseCacheTest, RevalidationCarriesTheValidators) {
    ResponseCache cache;
    cache.store(url, ok({{"Cache-Control", "no-cache"},
                         {"ETag", "\"v1\""},
                         {"Last-Modified", "Tue, 15 Nov 1994 12:45:26 GMT"}}));
    const auto hit = cache.lookup(url);
    ASSERT_EQ(int(hit.kind), int(ResponseCache::Kind::Revalidate));
    EXPECT_TRUE(
        hit.validators.contains(qMakePair(QByteArray("If-None-Match"), QByteArray("\"v1\""))));
    EXPECT_TRUE(hit.validators.contains(
        qMakePair(QByteArray("If-Modified-Since"), QByteArray("Tue, 15 Nov 1994 12:45:26 GMT"))));
}

TEST_F(ResponseCacheTest, NotModifiedCompletesFromStoreAndRestartsTheClock) {
    ResponseCache cache;
    cache.store(url, ok({{"Cache-Control", "max-age=60"}, {"ETag", "\"v1\""}}, "body-1"));
    clock.advance(4 * 60'000);  // stale, still within five minutes
    ASSERT_EQ(int(cache.lookup(url).kind), int(ResponseCache::Kind::Revalidate));
    NetResponse notModified;
    notModified.status = 304;
    // The new max-age differs from the stored one, so the checks below can tell which of the two
    // won.
    notModified.headers = {{"Cache-Control", "max-age=120"}, {"ETag", "\"v1\""}};
    // Status and body come from the stored answer, the caching headers from the 304.
    const auto merged = cache.refresh(url, notModified);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->status, 200);
    EXPECT_EQ(merged->body, "body-1");
    EXPECT_EQ(merged->header("Cache-Control"), "max-age=120");
    // 240 s + 90 s = 330 s since the store, but 90 s since the refresh. Fresh therefore needs both
    // the restarted age and the new limit of 120 s; the old 60 s would have run out.
    clock.advance(90'000);  // five and a half minutes after the first store
    EXPECT_EQ(int(cache.lookup(url).kind), int(ResponseCache::Kind::Fresh));
}

TEST_F(ResponseCacheTest, OnlySuccessfulAnswersAreStored) {
    ResponseCache cache;
    // The headers alone would allow caching, so the refusal has to come from the failed status or
    // error.
    NetResponse error = ok({{"Cache-Control", "max-age=60"}});
    error.status = 404;
    error.error = HttpErrorKind::BadStatus;
    EXPECT_FALSE(cache.store(url, error));
    EXPECT_EQ(cache.count(), 0);
}

TEST_F(ResponseCacheTest, SizeLimitsPerEntryAndInTotal) {
    ResponseCache big;
    EXPECT_FALSE(big.store(url, ok({{"Cache-Control", "max-age=60"}},
                                   QByteArray(ResponseCache::kMaxEntryBytes + 1, 'x'))));
    // 100 bytes below the limit leave room for the short header, should it count towards the size.
    EXPECT_TRUE(big.store(url, ok({{"Cache-Control", "max-age=60"}},
                                  QByteArray(ResponseCache::kMaxEntryBytes - 100, 'x'))));

    // Two bodies of 400 bytes fit into 1000, a third would make 1200, so storing c has to push one
    // out. The lookup of a leaves b as the least recently used.
    ResponseCache small(1000);
    const HeaderList h{{"Cache-Control", "max-age=60"}};
    small.store(QStringLiteral("a"), ok(h, QByteArray(400, 'a')));
    small.store(QStringLiteral("b"), ok(h, QByteArray(400, 'b')));
    small.lookup(QStringLiteral("a"));  // a is now the most recently used
    small.store(QStringLiteral("c"), ok(h, QByteArray(400, 'c')));
    EXPECT_EQ(int(small.lookup(QStringLiteral("b")).kind), int(ResponseCache::Kind::Miss));
    EXPECT_EQ(int(small.lookup(QStringLiteral("a")).kind), int(ResponseCache::Kind::Fresh));
    EXPECT_EQ(int(small.lookup(QStringLiteral("c")).kind), int(ResponseCache::Kind::Fresh));
    EXPECT_LE(small.totalBytes(), 1000);
}

}  // namespace
}  // namespace zelvora
