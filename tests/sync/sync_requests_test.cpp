// The gap check's bound and the scheduler of "sync" requests, alone.
#include "sync/sync_requests.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QSignalSpy>

#include "platform/clock.h"
#include "support/async.h"
#include "sync/gap_detector.h"

using namespace zelvora;
using namespace zelvora::sync;

namespace {

TEST(GapDetectorTest, SkipsAreReportedOnceAndWildNumbersAreNotBelieved) {
    constexpr qint64 kJump = GapDetector::kMaxJump;
    struct Step {
        qint64 seq;
        SeqGap expected;
        qint64 lastAfter;
    };
    struct Case {
        const char* name;
        qint64 seeded;  // 0: a conversation seen for the first time
        QList<Step> steps;
    } cases[] = {
        {"ordinary run", 5, {{6, {}, 6}, {9, {true, 7, 8}, 9}, {8, {}, 9}, {10, {}, 10}}},
        {"first number", 0, {{40, {}, 40}, {41, {}, 41}}},
        {"wild number ignored, next skip repaired",
         5,
         {{5 + kJump + 1, {}, 5}, {1'000'000'000'000, {}, 5}, {9, {true, 6, 8}, 9}}},
        {"a jump at the bound is a gap", 5, {{5 + kJump, {true, 6, 4 + kJump}, 5 + kJump}}},
        {"older and repeated numbers change nothing", 50, {{20, {}, 50}, {50, {}, 50}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GapDetector d;
        if (c.seeded) d.set("c", c.seeded);
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.seq);
            const SeqGap gap = d.detect("c", s.seq);
            EXPECT_EQ(gap.hasGap, s.expected.hasGap);
            EXPECT_EQ(gap.fromSeq, s.expected.fromSeq);
            EXPECT_EQ(gap.toSeq, s.expected.toSeq);
            EXPECT_EQ(d.last("c"), s.lastAfter);
        }
    }
}

TEST(GapDetectorTest, ANamedNumberIsTakenOnlyWithinTheBound) {
    GapDetector d;
    d.set("c", 100);
    EXPECT_FALSE(d.raise("c", 90));
    EXPECT_TRUE(d.raise("c", 700));
    EXPECT_EQ(d.last("c"), 700);
    EXPECT_FALSE(d.raise("c", 700 + GapDetector::kMaxJump + 1));
    EXPECT_EQ(d.last("c"), 700);
    EXPECT_FALSE(d.raise("new", 5 * GapDetector::kMaxJump));
    EXPECT_EQ(d.last("new"), 0);
}

class SyncRequestsTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::setCurrent(&clock); }
    void TearDown() override { Clock::setCurrent(nullptr); }

    // "conversation:after" of every request sent, in order.
    QStringList sent;
    bool open = true;
    ManualClock clock{1'700'000'000'000, 1};
    SyncRequests requests{[this](const QJsonObject& f) {
                              sent.append(f.value("conversationId").toString() + ':' +
                                          QString::number(f.value("afterSeqId").toInteger()));
                          },
                          [this] { return open; }};
};

TEST_F(SyncRequestsTest, PagesAreFollowedUntilTheTargetOrAnEmptyAnswer) {
    QSignalSpy settled(&requests, &SyncRequests::settled);
    requests.want("a", 100, 1200, false);
    requests.onAnswer("a", 600, false);
    requests.onAnswer("a", 1100, false);
    EXPECT_EQ(settled.count(), 0);
    requests.onAnswer("a", 1200, false);  // reached: nothing more
    EXPECT_EQ(sent, (QStringList{"a:100", "a:600", "a:1100"}));
    ASSERT_EQ(settled.count(), 1);
    EXPECT_EQ(settled.last().at(1).toLongLong(), 1200);
    EXPECT_TRUE(requests.isIdle());

    // A target the server cannot reach (deleted messages): the empty answer ends it.
    requests.want("b", 0, SyncRequests::kOpenEnd, false);
    requests.onAnswer("b", 500, false);
    requests.onAnswer("b", 0, true);
    EXPECT_EQ(sent.mid(3), (QStringList{"b:0", "b:500"}));
    EXPECT_EQ(settled.last().at(1).toLongLong(), SyncRequests::kOpenEnd);
    // An answer that does not move on ends it too, whatever its target.
    requests.want("c", 10, 100, false);
    requests.onAnswer("c", 10, false);
    EXPECT_TRUE(requests.isIdle());
    EXPECT_EQ(settled.count(), 3);
}

TEST_F(SyncRequestsTest, AFewConversationsAtATimeAndGapsFirst) {
    for (int i = 0; i < 6; ++i) requests.want(QStringLiteral("c%1").arg(i), 0, 10, false);
    EXPECT_EQ(sent, (QStringList{"c0:0", "c1:0", "c2:0", "c3:0"}));
    EXPECT_EQ(requests.inFlightCount(), SyncRequests::kMaxInFlight);
    requests.want("gap", 5, 8, true);  // a gap in live messages goes before the catch-up
    requests.onAnswer("c0", 10, false);
    EXPECT_EQ(sent.mid(4), (QStringList{"gap:5"}));
    requests.onAnswer("stray", 3, false);  // nothing asked: changes nothing
    requests.onAnswer("c1", 0, true);
    EXPECT_EQ(sent.mid(5), (QStringList{"c4:0"}));
    EXPECT_EQ(requests.inFlightCount(), SyncRequests::kMaxInFlight);
}

TEST_F(SyncRequestsTest, OneRequestPerConversationAndWhatItCoversIsNotAskedAgain) {
    requests.want("a", 100, 200, false);
    requests.want("a", 150, 400, true);  // inside the pages being followed: target raised
    requests.onAnswer("a", 200, false);
    EXPECT_EQ(sent, (QStringList{"a:100", "a:200"}));
    requests.want("a", 20, 30, true);  // below them: waits for the pages to end
    EXPECT_EQ(sent.size(), 2);
    requests.onAnswer("a", 400, false);
    EXPECT_EQ(sent, (QStringList{"a:100", "a:200", "a:20"}));
    requests.onAnswer("a", 30, false);
    EXPECT_TRUE(requests.isIdle());
}

TEST_F(SyncRequestsTest, NothingGoesOutWhileClosedOrPausedAndLostRequestsAreAskedAgain) {
    open = false;
    requests.want("a", 1, 9, true);
    EXPECT_TRUE(sent.isEmpty());
    open = true;
    requests.setPaused(true);
    requests.pump();
    EXPECT_TRUE(sent.isEmpty());
    requests.setPaused(false);
    EXPECT_EQ(sent, (QStringList{"a:1"}));
    // The socket went before the answer: the same request again on the next one.
    requests.requeueInFlight();
    EXPECT_EQ(requests.inFlightCount(), 0);
    requests.onAnswer("a", 9, false);  // a late answer of the old socket is not taken
    requests.pump();
    EXPECT_EQ(sent, (QStringList{"a:1", "a:1"}));
}

TEST_F(SyncRequestsTest, AnUnansweredRequestGivesItsPlaceUp) {
    clock.setDelayDivisor(1000);  // the two-minute time-out in 120 ms
    QSignalSpy settled(&requests, &SyncRequests::settled);
    for (int i = 0; i < 5; ++i) requests.want(QStringLiteral("c%1").arg(i), 0, 10, false);
    ASSERT_EQ(sent.size(), 4);
    ASSERT_TRUE(test::waitUntil([&] { return sent.size() == 5; }, 10'000));
    EXPECT_EQ(sent.last(), "c4:0");
    EXPECT_EQ(settled.count(), 0);
}

}  // namespace
