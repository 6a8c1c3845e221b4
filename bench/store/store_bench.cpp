// Hot paths of the local store on a file of 100,000 messages in 1,000
// conversations. ZELVORA_BENCH_KEEP=<folder> keeps the file there so the same
// statements can be timed in the sqlite3 shell.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "store/records/wire_reader.h"
#include "support/store_rows.h"

using namespace zelvora;

namespace {

// Together these give the 100,000 messages, 1,000 × 100. BM_ConversationList1000 also checks its
// result against kConversations.
constexpr int kConversations = 1000;
constexpr int kPerConversation = 100;

// A QTemporaryDir removes its folder when destroyed, so it has to outlive every service that has
// the store open.
std::unique_ptr<QTemporaryDir> tempDir;
QString folder;
std::unique_ptr<DatabaseService> service;
// Starts at 101, just past the seeded sequence numbers, and is never reset, so each history batch
// carries ids not used before and measures inserts instead of updates.
qint64 nextSeq = kPerConversation + 1;

using bench::convId;
using bench::waitTask;

// A message as a history answer carries it.
QJsonObject message(const QString& conv, qint64 seq, const QString& idPrefix) {
    // The id is built from prefix, conversation and sequence number, for example "h-history-101",
    // so the same arguments give the same id again. Among sequence numbers 1 to 100, the multiples
    // of 9 get contentType 1, which is 11 messages per conversation.
    QJsonObject m;
    m.insert("id", QString(idPrefix + conv + QLatin1Char('-') + QString::number(seq)));
    m.insert("conversationId", conv);
    m.insert("senderId", QStringLiteral("user-%1").arg(seq % 7));
    m.insert("content",
             QStringLiteral("message %1 in %2 with some ordinary words").arg(seq).arg(conv));
    m.insert("contentType", seq % 9 == 0 ? 1 : 0);
    m.insert("seqId", seq);
    m.insert("createdAt", qint64(1'700'000'000'000) + seq * 1000);
    return m;
}

// The ids are the same on every call and only the times move with `stamp`: conversation i gets
// stamp + i, so one call spans stamp to stamp + 999. Every fifth record has type 1, 200 in all.
QJsonArray conversationRecords(qint64 stamp) {
    QJsonArray out;
    for (int i = 0; i < kConversations; ++i)
        out << QJsonObject{{"id", convId(i)},
                           {"type", i % 5 == 0 ? 1 : 0},
                           {"peerUserId", QStringLiteral("peer-%1").arg(i)},
                           {"peerUserName", QStringLiteral("Peer %1").arg(i)},
                           {"groupName", QStringLiteral("Group %1").arg(i)},
                           {"unreadCount", i % 3},
                           {"lastMessageTime", stamp + i},
                           {"readSeqId", 10},
                           {"mentionedSeqIds", QJsonArray{}}};
    return out;
}

void buildDatabase() {
    folder = bench::storeFolder(tempDir);
    service = std::make_unique<DatabaseService>(folder);
    // The user is chosen before the first use of conversations() or messages(), and each task is
    // waited for before the next starts.
    waitTask(service->switchUser(QStringLiteral("bench")));
    waitTask(service->conversations().upsertConversations(
        store::conversationsFromWire(conversationRecords(1'700'000'000'000))));
    for (int i = 0; i < kConversations; ++i) {
        // One upsert per conversation, so the seed is written in 1,000 batches of 100 messages.
        QJsonArray batch;
        for (int s = 1; s <= kPerConversation; ++s) batch << message(convId(i), s, {});
        waitTask(service->messages().upsertMessages(store::messagesFromWire(batch)));
    }
    std::fprintf(stderr, "store file: %s\n", qPrintable(waitTask(service->currentDatabasePath())));
}

// New rows go to a conversation of their own, removed afterwards, so that
// the other benchmarks keep seeing 100,000 messages. Timed from the decoded
// frame's array: reading the records off the wire is part of the path.
void BM_UpsertHistoryAnswer500(benchmark::State& state) {
    const QString conv = QStringLiteral("history");
    for (auto _ : state) {
        state.PauseTiming();
        QJsonArray batch;
        for (int i = 0; i < 500; ++i) batch << message(conv, nextSeq++, QStringLiteral("h-"));
        // Only building the JSON is left out of the time.
        state.ResumeTiming();
        waitTask(service->messages().upsertMessages(store::messagesFromWire(batch)));
    }
    state.SetItemsProcessed(state.iterations() * 500);
    // Runs after the timed loop. Without it the benchmarks registered below would work on a table
    // twice the size.
    waitTask(service->messages().deleteConversationMessages(conv));
}
// The fixed count bounds the growth: 200 rounds of 500 add 100,000 rows, so the last rounds write
// into a table of nearly 200,000.
BENCHMARK(BM_UpsertHistoryAnswer500)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

void BM_LoadOlderPage30(benchmark::State& state) {
    // Moves to the next conversation each time and wraps after 1,000, so successive reads don't
    // ask for the same page.
    int round = 0;
    for (auto _ : state) {
        auto rows = waitTask(
            service->messages().loadMessagesPage(convId(round++ % kConversations), 30, 60));
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_LoadOlderPage30)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ConversationList1000(benchmark::State& state) {
    for (auto _ : state) {
        auto rows = waitTask(service->conversations().getConversations());
        // Guards the figure: a conversation missing or left over from another benchmark would
        // change the work being timed.
        if (rows.size() != kConversations) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_ConversationList1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConversationListUpsert1000(benchmark::State& state) {
    qint64 stamp = 1'800'000'000'000;
    for (auto _ : state) {
        state.PauseTiming();
        // The step of 10,000 is wider than the 999 spread within one call, so every conversation
        // gets a later time than in the round before. The first round uses 1'800'000'010'000,
        // already above the seeded times.
        const QJsonArray records = conversationRecords(stamp += 10'000);
        state.ResumeTiming();
        waitTask(
            service->conversations().upsertConversations(store::conversationsFromWire(records)));
    }
    state.SetItemsProcessed(state.iterations() * kConversations);
}
BENCHMARK(BM_ConversationListUpsert1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchAllMessages(benchmark::State& state) {
    for (auto _ : state) {
        // A keyword no message holds: the whole table is scanned.
        auto hits = waitTask(service->messages().searchMessages(QStringLiteral("zebra")));
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_SearchAllMessages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchCommonWord(benchmark::State& state) {
    for (auto _ : state) {
        // This word is in the content of every seeded message, the opposite case to the keyword
        // without a match.
        auto hits = waitTask(service->messages().searchMessages(QStringLiteral("ordinary")));
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_SearchCommonWord)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenStore(benchmark::State& state) {
    for (auto _ : state) {
        // Opens the already filled store a second time while the shared service still exists.
        // `fresh` is destroyed at the end of each round, so closing is timed along with opening.
        DatabaseService fresh(folder);
        waitTask(fresh.switchUser(QStringLiteral("bench")));
        benchmark::DoNotOptimize(fresh);
    }
}
BENCHMARK(BM_OpenStore)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Checked before the build, so a mistyped flag ends the program at once.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    QElapsedTimer timer;
    timer.start();
    buildDatabase();
    std::fprintf(stderr, "built %d messages in %lld ms\n", kConversations * kPerConversation,
                 timer.elapsed());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The service is global and would otherwise be destroyed after `app`, which ends with main.
    service.reset();
    return 0;
}
