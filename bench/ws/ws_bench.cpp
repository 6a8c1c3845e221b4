// Incoming "new_message" frames through the connection service: decode,
// dispatch, persist to a real SQLite store and ack, beside the raw parse of
// the same frames; the time from receipt to the messageEvents emit; and the
// longest stretch the event loop is blocked by a burst of 5,000 frames.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <memory>

#include "graph/service_graph.h"
#include "net/ack_batcher.h"
#include "net/websocket_service.h"
#include "platform/log.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "sync/sync_service.h"

using namespace zelvora;

namespace {

QString frameText(qint64 seq) {
    const QJsonObject data{{"id", QStringLiteral("b-%1").arg(seq)},
                           {"conversationId", "bench-conv"},
                           {"senderId", "u2"},
                           {"senderName", QStringLiteral("鲍勃")},
                           {"senderAvatar", "https://example.invalid/a.png"},
                           {"content", QStringLiteral("第 %1 条消息，内容长度适中").arg(seq)},
                           {"contentType", 0},
                           {"seqId", seq},
                           {"isRecalled", false},
                           {"createdAt", 1'700'000'000'000 + seq},
                           {"clientMessageId", QStringLiteral("cm-%1").arg(seq)}};
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"type", "new_message"}, {"data", data}})
                                 .toJson(QJsonDocument::Compact));
}

void spinUntil(const std::function<bool()>& done, int timeoutMs = 60'000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

qint64 storedCount(DatabaseService& db) {
    qint64 n = -1;
    bool ready = false;
    [](DatabaseService& db, qint64& n, bool& ready) -> QCoro::Task<void> {
        n = co_await db.messages().countMessages();
        ready = true;
    }(db, n, ready);
    spinUntil([&] { return ready; });
    return n;
}

struct Rig {
    Rig() {
        setDebugLoggingEnabled(false);
        test::ServiceGraph::Options options;
        options.dir = dir.path();
        options.prefsPrefix = QStringLiteral("bench_");
        options.userId = QStringLiteral("me");
        graph = std::make_unique<test::ServiceGraph>(options);
        db = graph->db.get();
        ws = graph->ws.get();
        sync = graph->sync.get();
        bool switched = false;
        [](DatabaseService& db, bool& done) -> QCoro::Task<void> {
            co_await db.switchUser(QStringLiteral("me"));
            done = true;
        }(*db, switched);
        spinUntil([&] { return switched; });
    }
    QTemporaryDir dir;
    std::unique_ptr<test::ServiceGraph> graph;
    DatabaseService* db = nullptr;
    WebSocketService* ws = nullptr;
    sync::SyncService* sync = nullptr;
};

std::unique_ptr<Rig> g_rig;

Rig& rig() {
    if (!g_rig) g_rig = std::make_unique<Rig>();
    return *g_rig;
}

// Times every event the UI thread handles, to name the longest one.
class TimingApp : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        // Only the UI thread's events count (the database thread's jobs are events too).
        if (!watching || QThread::currentThread() != thread())
            return QCoreApplication::notify(receiver, event);
        // The receiver (and the event) may be deleted while handled: name them first.
        const char* receiverClass = receiver->metaObject()->className();
        const QObject* owner = receiver->parent();
        const char* ownerClass = owner ? owner->metaObject()->className() : "none";
        const int eventType = int(event->type());
        QElapsedTimer t;
        t.start();
        const double cpuBefore = threadCpuMs();
        const bool r = QCoreApplication::notify(receiver, event);
        const double ms = t.nsecsElapsed() / 1e6;
        // CPU time tells our own work from time the thread spent preempted.
        longestCpuMs = std::max(longestCpuMs, threadCpuMs() - cpuBefore);
        if (ms > longestMs) {
            longestMs = ms;
            longestWhat =
                QStringLiteral("%1 of %2, event %3")
                    .arg(QString::fromLatin1(receiverClass), QString::fromLatin1(ownerClass))
                    .arg(eventType);
        }
        return r;
    }
    static double threadCpuMs() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    }
    bool watching = false;  // only while a burst is handled
    double longestCpuMs = 0;
    double longestMs = 0;
    QString longestWhat;
};

TimingApp& timingApp() {
    return *static_cast<TimingApp*>(QCoreApplication::instance());
}

constexpr int kBurst = 5000;
qint64 g_nextSeq = 1;

QStringList makeFrames(int n) {
    QStringList frames;
    frames.reserve(n);
    for (int i = 0; i < n; ++i) frames.append(frameText(g_nextSeq++));
    return frames;
}

void BM_RawJsonParse(benchmark::State& state) {
    const QStringList frames = makeFrames(kBurst);
    for (auto _ : state) {
        for (const QString& f : frames) {
            QJsonDocument doc = QJsonDocument::fromJson(f.toUtf8());
            benchmark::DoNotOptimize(doc);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_RawJsonParse)->Unit(benchmark::kMillisecond);

// Decode, dispatch, persist and ack of a burst; timed until every row is stored.
void BM_IngestNewMessages(benchmark::State& state) {
    Rig& r = rig();
    double maxBlockMs = 0;
    double pushMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QStringList frames = makeFrames(kBurst);
        const qint64 target = storedCount(*r.db) + kBurst;
        state.ResumeTiming();

        // The event loop's longest stall while the burst is handled.
        QElapsedTimer gap;
        gap.start();
        double worst = 0;
        QTimer probe;
        probe.setInterval(0);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            worst = std::max(worst, gap.nsecsElapsed() / 1e6);
            gap.restart();
        });
        probe.start();
        timingApp().watching = true;
        gap.restart();
        for (const QString& f : frames) r.ws->onSocketText(f);  // one read's worth
        pushMs = std::max(pushMs, gap.nsecsElapsed() / 1e6);
        worst = std::max(worst, gap.nsecsElapsed() / 1e6);
        gap.restart();
        spinUntil([&] { return storedCount(*r.db) >= target; });
        // The burst's acknowledgement goes out when its 500 ms window closes:
        // not part of the ingest time, but part of what may block the UI thread.
        state.PauseTiming();
        spinUntil([&] { return r.ws->pendingAckCount() == 0; });
        probe.stop();
        timingApp().watching = false;
        maxBlockMs = std::max(maxBlockMs, worst);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
    state.counters["max_block_ms"] = maxBlockMs;
    // The part of it spent inside the one read that delivers the whole burst.
    state.counters["read_call_ms"] = pushMs;
}
BENCHMARK(BM_IngestNewMessages)->Unit(benchmark::kMillisecond)->Iterations(5);

// Queueing the acks of a burst and writing their one frame.
void BM_AckBurst(benchmark::State& state) {
    QList<QJsonObject> data;
    for (const QString& f : makeFrames(kBurst))
        data.append(QJsonDocument::fromJson(f.toUtf8()).object().value("data").toObject());
    qint64 bytes = 0;
    AckBatcher acks([&](const QString& text) { bytes += text.size(); });
    double worstFlushMs = 0;
    for (auto _ : state) {
        for (const QJsonObject& d : data) acks.queue(d.value("seqId"), d.value("conversationId"));
        QElapsedTimer t;
        t.start();
        acks.flush();
        worstFlushMs = std::max(worstFlushMs, t.nsecsElapsed() / 1e6);
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
    state.counters["flush_ms"] = worstFlushMs;
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_AckBurst)->Unit(benchmark::kMillisecond);

// From the socket's data handler to the messageEvents emit, one frame at a time.
void BM_ReceiveToEmit(benchmark::State& state) {
    Rig& r = rig();
    QElapsedTimer t;
    double totalUs = 0;
    qint64 emitted = 0;
    const QMetaObject::Connection c =
        QObject::connect(r.sync, &sync::SyncService::messageEvents, [&](const QJsonObject&) {
            totalUs += t.nsecsElapsed() / 1e3;
            ++emitted;
        });
    for (auto _ : state) {
        state.PauseTiming();
        const QString f = frameText(g_nextSeq++);
        QCoreApplication::processEvents();  // let earlier writes settle
        state.ResumeTiming();
        t.start();
        r.ws->onSocketText(f);
    }
    QObject::disconnect(c);
    state.counters["receive_to_emit_us"] = emitted ? totalUs / emitted : 0;
}
BENCHMARK(BM_ReceiveToEmit)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

int main(int argc, char** argv) {
    TimingApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::fprintf(stderr,
                 "longest UI-thread event during the bursts: %.2f ms wall (%s), %.2f ms CPU\n",
                 app.longestMs, qPrintable(app.longestWhat), app.longestCpuMs);
    // The database thread may still be writing the last frames: stop it before exit.
    g_rig.reset();
    benchmark::Shutdown();
    return 0;
}
