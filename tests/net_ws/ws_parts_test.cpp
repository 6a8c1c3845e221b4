// The small parts of the connection service on their own: ack batching,
// read-point debounce, gap detection, the frame log text and the ordered
// decode queue.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include "net/ack_batcher.h"
#include "net/frame_decode_queue.h"
#include "net/frame_log_format.h"
#include "net/read_point_reporter.h"
#include "platform/clock.h"
#include "support/async.h"
#include "sync/gap_detector.h"

using namespace zelvora;
using zelvora::test::pump;
using zelvora::test::waitUntil;

namespace {

// Shrinks every delay tenfold (500 ms -> 50 ms, 800 ms -> 80 ms).
class FastClock : public ::testing::Test {
protected:
    // The clock is installed globally before the test body builds its objects and removed before
    // clock_ is destroyed, so the global pointer does not outlive it.
    void SetUp() override { Clock::setCurrent(&clock_); }
    void TearDown() override { Clock::setCurrent(nullptr); }
    ManualClock clock_{1'700'000'000'000, 10};
};

using AckBatcherTest = FastClock;

// Parses a sent frame so that tests compare JSON values instead of text, which makes key order and
// spacing irrelevant. Invalid text records a failure but does not stop the test; the caller then
// gets an empty object.
QJsonObject parsedInWsPartsTest(const QString& text) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << qPrintable(text);
    return doc.object();
}
using ReadPointReporterTest = FastClock;

}  // namespace

TEST_F(AckBatcherTest, BatchesWithinTheWindowAndStartsANewOneAfterIt) {
    QList<QJsonObject> sent;
    AckBatcher acks([&](const QString& t) { sent.append(parsedInWsPartsTest(t)); });
    acks.queue(5, QStringLiteral("c1"));
    acks.queue(6, QStringLiteral("c1"));
    acks.queue(QStringLiteral("7"), QStringLiteral("c2"));  // values kept as received
    // Queueing only opens the window, so nothing is sent inside these calls. All three acks leave
    // together when it ends, 50 ms later on this clock, even though they name different
    // conversations.
    EXPECT_TRUE(sent.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }));
    EXPECT_EQ(sent[0].value("type").toString(), "batch_ack");
    const QJsonArray batch = sent[0].value("acks").toArray();
    ASSERT_EQ(batch.size(), 3);
    EXPECT_EQ(batch[0].toObject(), (QJsonObject{{"seqId", 5}, {"conversationId", "c1"}}));
    EXPECT_EQ(batch[2].toObject(), (QJsonObject{{"seqId", "7"}, {"conversationId", "c2"}}));

    // A later ack opens its own window and goes out alone.
    acks.queue(8, QStringLiteral("c1"));
    // A lone ack is sent as message_ack with its fields at the top level, not as a batch_ack
    // holding a list of one.
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 2; }));
    EXPECT_EQ(sent[1],
              (QJsonObject{{"type", "message_ack"}, {"seqId", 8}, {"conversationId", "c1"}}));
}

// Tells a fixed window from a sliding one by time. The second ack comes at about 300 ms: a fixed
// window flushes at about 500 ms, a restarted one not before 800 ms.
TEST_F(AckBatcherTest, WindowIsNotRestartedByLaterAcks) {
    clock_.setDelayDivisor(1);  // the real 500 ms window
    QList<QJsonObject> sent;
    qint64 flushedAt = -1;
    // Declared before the batcher because its callback reads the timer, and started right before
    // the first ack so that flushedAt counts from the opening of the window.
    QElapsedTimer since;
    AckBatcher acks([&](const QString& t) {
        sent.append(parsedInWsPartsTest(t));
        flushedAt = since.elapsed();
    });
    since.start();
    acks.queue(1, QStringLiteral("c"));
    pump(300);
    const qint64 secondAt = since.elapsed();
    acks.queue(2, QStringLiteral("c"));
    ASSERT_TRUE(waitUntil([&] { return !sent.isEmpty(); }, 30'000));
    // A restarted window would end 500 ms after the second ack, not before.
    EXPECT_LT(flushedAt, secondAt + 500);
    // On a slow machine pump(300) can overrun the window, and the second ack then rightly belongs
    // to a new one. The batch size is therefore checked only when that ack came at least 50 ms
    // before the window's end.
    if (secondAt < 450) {  // the first window was still open for the second ack
        EXPECT_EQ(sent[0].value("acks").toArray().size(), 2);
    }
}

TEST_F(AckBatcherTest, FrameTextIsWhatTheJsonWriterWouldWrite) {
    // Picks values where hand-written JSON tends to go wrong: quotes, backslashes, a newline, a
    // control character, Chinese text, a whole number just below 2^53, a fraction, null, and
    // nested values. Both fields take any JSON value, not just numbers and strings.
    const QList<std::pair<QJsonValue, QJsonValue>> values{
        {5, QStringLiteral("plain")},
        {QStringLiteral("7"), QStringLiteral("q\"u\\o\nt\u0001e 中文")},
        {9'007'199'254'740'000.0, 12},
        {2.5, QJsonValue::Null},
        {true, QJsonObject{{"k", 1}}},
        {-3, QJsonArray{1, "x"}}};
    QList<QJsonObject> sent;
    AckBatcher acks([&](const QString& t) { sent.append(parsedInWsPartsTest(t)); });
    QJsonArray expected;
    for (const auto& [seq, conv] : values) {
        acks.queue(seq, conv);
        expected.append(QJsonObject{{"seqId", seq}, {"conversationId", conv}});
    }
    // flush() sends inside the call, without waiting for the window, so the result can be checked
    // on the next line.
    acks.flush();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0], (QJsonObject{{"type", "batch_ack"}, {"acks", expected}}));
    // A single ack takes the message_ack form, so escaping is checked there too, this time with a
    // tab in the sequence value.
    acks.queue(QStringLiteral("8\t"), QStringLiteral("c1"));
    acks.flush();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1],
              (QJsonObject{{"type", "message_ack"}, {"seqId", "8\t"}, {"conversationId", "c1"}}));
}

TEST_F(AckBatcherTest, ABurstGoesOutInFramesOfBoundedSize) {
    constexpr int kMax = AckBatcher::kMaxPerFrame;
    for (const bool objects : {false, true}) {
        SCOPED_TRACE(objects ? "object frames" : "text frames");
        QList<QJsonObject> sent;
        AckBatcher acks([&](const QString& t) { sent.append(parsedInWsPartsTest(t)); });
        // The predicate chooses the output: when it returns true, frames go to the second callback
        // as objects, otherwise to the constructor's callback as text. Both feed the same list, so
        // the limits below are checked alike for both.
        acks.setObjectMode([objects] { return objects; },
                           [&](const QJsonObject& f) { sent.append(f); });
        // Two full frames go out during this loop, before any timer can fire, which leaves exactly
        // 10 acks pending.
        for (int seq = 1; seq <= 2 * kMax + 10; ++seq) acks.queue(seq, QStringLiteral("c"));
        // Full frames leave at once; the rest waits for its window.
        ASSERT_EQ(sent.size(), 2);
        EXPECT_EQ(acks.pendingCount(), 10);
        ASSERT_TRUE(waitUntil([&] { return sent.size() == 3; }));
        qint64 next = 1;
        for (const QJsonObject& frame : sent) {
            const QJsonArray list = frame.value("acks").toArray();
            EXPECT_LE(list.size(), kMax);
            for (const QJsonValue& a : list)
                EXPECT_EQ(a.toObject().value("seqId").toInteger(), next++);
        }
        // next starts at 1 and advances once per ack, so ending at 2 * kMax + 11 shows that all 2
        // * kMax + 10 numbers arrived, in order and without a repeat.
        EXPECT_EQ(next, 2 * kMax + 11);
    }
}

TEST_F(AckBatcherTest, CancelledWindowKeepsAcksForTheNextFlush) {
    QList<QJsonObject> sent;
    AckBatcher acks([&](const QString& t) { sent.append(parsedInWsPartsTest(t)); });
    acks.queue(1, QStringLiteral("c"));
    acks.cancelTimer();
    // Longer than the 50 ms window, so a timer that was still running would have fired by now.
    // Cancelling stops the timer but leaves the ack queued.
    pump(80);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(acks.pendingCount(), 1);
    acks.flush();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].value("type").toString(), "message_ack");
    acks.flush();  // nothing left: nothing sent
    EXPECT_EQ(sent.size(), 1);
}

TEST_F(ReadPointReporterTest, DebouncesAndNeverLowersAPendingValue) {
    QList<QPair<QString, qint64>> sent;
    ReadPointReporter reporter([&](const QString& id, qint64 seq) { sent.append({id, seq}); });
    // Of 10, 8 and 12 for the same conversation only 12 is sent: the 8 does not replace the higher
    // pending value. Each conversation has its own pending value, so c2 is reported separately.
    reporter.report("c1", 10);
    reporter.report("c1", 8);
    reporter.report("c1", 12);
    reporter.report("c2", 3);
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 2; }));
    // Waits beyond another 80 ms debounce period, so that a second report for either conversation
    // would show up in the count.
    pump(100);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent.contains(qMakePair(QStringLiteral("c1"), qint64(12))));
    EXPECT_TRUE(sent.contains(qMakePair(QStringLiteral("c2"), qint64(3))));

    // Once sent, a lower value is a new report of its own.
    reporter.report("c1", 8);
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 3; }));
    EXPECT_EQ(sent[2], qMakePair(QStringLiteral("c1"), qint64(8)));
}

TEST_F(ReadPointReporterTest, CancelledTimersKeepValuesUntilFlush) {
    QList<QPair<QString, qint64>> sent;
    ReadPointReporter reporter([&](const QString& id, qint64 seq) { sent.append({id, seq}); });
    reporter.report("b", 4);
    reporter.report("a", 9);
    reporter.cancelTimers();
    // More than the 80 ms debounce, so silence here means that the timers are gone while the
    // values remain.
    pump(120);
    EXPECT_TRUE(sent.isEmpty());
    reporter.flush();
    ASSERT_EQ(sent.size(), 2);
    // b was reported before a, so this order cannot come from sorting by id.
    EXPECT_EQ(sent[0], qMakePair(QStringLiteral("b"), qint64(4)));  // first-reported order
    EXPECT_EQ(sent[1], qMakePair(QStringLiteral("a"), qint64(9)));
    // After a flush the conversation has no entry left: pending() gives 0 and no timer remains.
    EXPECT_EQ(reporter.pending("a"), 0);
    EXPECT_FALSE(reporter.hasTimer("a"));
}

TEST(GapDetectorTest, ReportsEachSkipOnce) {
    struct Step {
        qint64 seq;
        bool gap;
        qint64 from, to;
    };
    sync::GapDetector gaps;
    gaps.set("c", 5);
    // Starting from 5: 6 is next in line; 9 skips 7 and 8, so the gap is 7 to 8 and the last
    // number becomes 9; the late 8 reports nothing and does not lower it; 10 follows 9; the
    // repeated 10 and the old 3 change nothing. Had the 8 lowered the last number, 10 would report
    // a false gap at 9.
    const Step steps[] = {{6, false, 0, 0},  {9, true, 7, 8},   {8, false, 0, 0},
                          {10, false, 0, 0}, {10, false, 0, 0}, {3, false, 0, 0}};
    for (const Step& s : steps) {
        const sync::SeqGap g = gaps.detect("c", s.seq);
        EXPECT_EQ(g.hasGap, s.gap) << s.seq;
        EXPECT_EQ(g.fromSeq, s.from) << s.seq;
        EXPECT_EQ(g.toSeq, s.to) << s.seq;
    }
    EXPECT_EQ(gaps.last("c"), 10);
    // Without an earlier number there is nothing to measure a gap against, so 40 is simply taken
    // as the starting point.
    EXPECT_FALSE(gaps.detect("fresh", 40).hasGap);  // first number seen
    EXPECT_EQ(gaps.last("fresh"), 40);
}

TEST(FrameLogFormatTest, MasksSecretsAtAnyDepth) {
    const QString token = QStringLiteral("abcdefghij0123456789abcdefghij012345");  // 36 chars
    // Puts secrets at the top level, in a nested object and in an object inside an array. The null
    // token checks that a masked key whose value is not a string is handled too.
    const QJsonObject frame{
        {"type", "auth"},
        {"token", token},
        {"data", QJsonObject{{"password", "hunter22hunter22"},
                             {"nested", QJsonArray{QJsonObject{{"userSig", "sig-0123456789-xyz"},
                                                               {"paymentPassword", "123456"},
                                                               {"token", QJsonValue()}}}}}}};
    const QString text = formatFrameForLog(frame);
    // Tokens and signatures keep their first ten characters, enough to tell two apart in a log.
    // For the passwords below, not even the beginning may appear.
    EXPECT_TRUE(text.contains("\"token\": \"abcdefghij...\"")) << qPrintable(text);
    EXPECT_FALSE(text.contains(token));
    EXPECT_FALSE(text.contains("hunter22"));
    EXPECT_FALSE(text.contains("123456"));
    EXPECT_FALSE(text.contains("0123456789-xyz"));
    EXPECT_TRUE(text.contains("\"userSig\": \"sig-012345...\""));
    EXPECT_TRUE(text.contains("\n  \"type\": \"auth\""));  // two-space indent
    EXPECT_EQ(frame.value("token").toString(), token);     // the frame itself is untouched
}

TEST(FrameLogFormatTest, CutsLongFramesWithTheirFullLength) {
    QJsonObject frame{{"type", "x"}, {"data", QString(2000, QLatin1Char('a'))}};
    const QString full = formatFrameForLog(QJsonObject{{"type", "x"}});
    EXPECT_FALSE(full.contains("已截断"));
    const QString cut = formatFrameForLog(frame);
    // The length is counted on the indented text: 31 characters of braces, keys, quotes and line
    // breaks plus the 2000 of data make 2031. The data key comes first because QJsonObject keeps
    // its keys sorted.
    const int total = 2000 + QStringLiteral("{\n  \"data\": \"\",\n  \"type\": \"x\"\n}").size();
    // Compares the text with its own first 1000 characters plus the notice, which fixes both where
    // the cut falls and the total it names.
    EXPECT_EQ(cut, cut.left(1000) + QStringLiteral("... (已截断，总长 %1 字符)").arg(total));
}

TEST(FrameDecodeQueueTest, LargeFramesDecodeOffThreadButKeepArrivalOrder) {
    QList<QJsonObject> out;
    FrameDecodeQueue queue([&](const ParsedFrame& f) {
        if (f.kind == ParsedFrame::Object) out.append(f.frame);
    });
    // Builds a valid object of exactly n characters. For 10240 and the id exact, the head takes 21
    // and the closing quote and brace 2, which leaves 10217 for padding.
    const auto frameOfLength = [](int n, const QString& id) -> QString {
        const QString head = QStringLiteral("{\"id\":\"%1\",\"pad\":\"").arg(id);
        return head + QString(n - head.size() - 2, QLatin1Char('x')) + QStringLiteral("\"}");
    };
    // Tests the boundary itself: a frame exactly at the limit is still decoded inside pushText().
    const QString exact = frameOfLength(FrameDecodeQueue::kInlineLimit, "exact");
    ASSERT_EQ(exact.size(), 10240);
    queue.pushText(exact);
    EXPECT_EQ(queue.offThreadCount(), 0);
    ASSERT_EQ(out.size(), 1);  // handed out at once

    queue.pushText(frameOfLength(4'000'000, "big"));
    EXPECT_EQ(queue.offThreadCount(), 1);
    // These are small enough to decode at once, but the big frame ahead of them is still being
    // worked on. They have to wait for it, or a later message would overtake an earlier one.
    queue.pushText(QStringLiteral("{\"id\":\"small1\"}"));
    queue.pushText(QStringLiteral("[1,2]"));  // not an object: skipped, order kept
    queue.pushText(QStringLiteral("{\"id\":\"small2\"}"));
    // Five frames were pushed, but the array never reaches out because the callback keeps only
    // objects.
    ASSERT_TRUE(waitUntil([&] { return out.size() == 4; }));
    QStringList ids;
    for (const QJsonObject& f : out) ids.append(f.value("id").toString());
    EXPECT_EQ(ids, (QStringList{"exact", "big", "small1", "small2"}));
}

TEST(FrameDecodeQueueTest, BurstIsHandedOutInSlices) {
    int handed = 0;
    FrameDecodeQueue queue([&](const ParsedFrame&) {
        ++handed;
        QElapsedTimer t;
        t.start();
        // Spins to hold the thread as a real handler would. At 0.1 ms each, 200 frames need at
        // least 20 ms, too much for one slice.
        while (t.nsecsElapsed() < 100'000) {
        }  // 0.1 ms of work per frame
    });
    // Pushed from inside one event, like a burst read from the socket.
    for (int i = 0; i < 200; ++i) queue.pushText(QStringLiteral("{\"i\":%1}").arg(i));
    // The event loop has not run since the first push, so whatever was handed out so far happened
    // inside the pushes. The rest arrives only once waitUntil() lets events through.
    EXPECT_LT(handed, 200);  // the first slice returned to the event loop
    ASSERT_TRUE(waitUntil([&] { return handed == 200; }));
}
