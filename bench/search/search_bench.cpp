// A word typed into the search over all messages, on a store of 100,000
// messages in 1,000 conversations, offscreen and painting for real: the time
// from the end of the typing pause (the search going to the store) to the
// result tiles painted. Beside it, the store's query alone; the floor (the
// same statement in the sqlite3 shell on the same file) is
// bench/search/sqlite_floor.sh.
//   ZELVORA_BENCH_KEEP=<folder> keeps the store file there.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "chat/search/message_search_page.h"
#include "chat/search/search_hit_list.h"
#include "platform/clock.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "support/store_rows.h"

using namespace zelvora;

namespace {

constexpr int kConversations = 1000;
constexpr int kPerConversation = 100;
constexpr qint64 kStart = 1'790'000'000'000;

// The typing pause is not what is measured: shortened so runs are quick.
class QuickPauseClock : public Clock {
public:
    int delayMs(int nominalMs) const override { return std::max(1, nominalMs / 35); }
};

std::unique_ptr<QTemporaryDir> tempDir;
std::unique_ptr<DatabaseService> service;

using bench::convId;
using bench::waitTask;

const char* const kWords[] = {"morning", "lunch",   "tomorrow", "meeting", "photo",  "weekend",
                              "train",   "project", "coffee",   "ticket",  "review", "dinner"};

// Every message has ordinary words; one in 100 mentions "hiking" (about
// 1,000 hits, so the page shows its 60), and five in the whole file
// "glacier" (the query reads every row to find so few).
QString contentOf(int conv, int seq) {
    const int n = conv * kPerConversation + seq;
    QString text = QStringLiteral("%1 %2 about the %3 and %4")
                       .arg(QLatin1String(kWords[n % 12]))
                       .arg(seq)
                       .arg(QLatin1String(kWords[(n / 12) % 12]))
                       .arg(QLatin1String(kWords[(n / 7) % 12]));
    if (n % 100 == 37) text += QStringLiteral(" — Hiking on Saturday?");
    if (n % 20'000 == 11'111) text += QStringLiteral(" the glacier trail");
    return text;
}

void buildStore() {
    service = std::make_unique<DatabaseService>(bench::storeFolder(tempDir));
    waitTask(service->switchUser(QStringLiteral("bench")));
    QList<store::Conversation> conversations;
    for (int i = 0; i < kConversations; ++i) {
        store::Conversation c;
        c.id = convId(i);
        c.type = i % 5 == 0 ? 1 : 0;
        if (*c.type == 1)
            c.groupName = QStringLiteral("Group %1").arg(i);
        else
            c.peerUserName = QStringLiteral("Peer %1").arg(i);
        conversations << c;
    }
    waitTask(service->conversations().upsertConversations(conversations));
    for (int i = 0; i < kConversations; ++i) {
        QList<store::Message> batch;
        for (int s = 1; s <= kPerConversation; ++s) {
            store::Message m;
            m.id = QStringLiteral("%1-%2").arg(convId(i)).arg(s);
            m.conversationId = convId(i);
            m.senderId = QStringLiteral("user-%1").arg(s % 7);
            m.content = contentOf(i, s);
            m.contentType = s % 9 == 0 ? 1 : 0;
            m.seqId = s;
            m.createdAt = kStart + (qint64(s) * kConversations + i) * 1000;
            batch << m;
        }
        waitTask(service->messages().upsertMessages(batch));
    }
    std::fprintf(stderr, "store file: %s (%lld messages)\n",
                 qPrintable(waitTask(service->currentDatabasePath())),
                 static_cast<long long>(waitTask(service->messages().countMessages())));
}

// Sleeps between events as the application's event loop does: a busy wait
// would take a core from the database thread.
template <typename F>
bool waitFor(F cond, int ms = 60'000) {
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.start(50);
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Types `word` into an idle page; the clock runs from the search going to
// the store to the first paint of the result list after the answer.
void typedWordToTilesPainted(benchmark::State& state, const QString& word) {
    QuickPauseClock clock;
    Clock::setCurrent(&clock);
    {
        auto window = std::make_unique<QWidget>();
        window->resize(1000, 800);
        auto* page = new chat::MessageSearchPage(*service, window.get());
        page->setGeometry(window->rect());
        window->show();
        waitFor([&] { return page->indexedCount() > 0; });

        QElapsedTimer t;
        bool started = false, answered = false, painted = false;
        qint64 answerNs = 0;
        QObject::connect(page, &chat::MessageSearchPage::searchStarted, page, [&] {
            started = true;
            t.start();
        });
        QObject::connect(page, &chat::MessageSearchPage::searchAnswered, page,
                         [&](const QString&, bool applied) {
                             if (!applied) return;
                             answered = true;
                             answerNs = t.nsecsElapsed();
                         });
        QObject::connect(page->list(), &chat::SearchHitListView::rowsPainted, page, [&] {
            if (answered && !painted) painted = true;
        });
        int tiles = 0;
        double queryMs = 0;
        for (auto _ : state) {
            started = answered = painted = false;
            QTest::keyClicks(page->field(), word);
            if (!waitFor([&] { return painted; })) {
                state.SkipWithError("no tiles painted");
                break;
            }
            state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
            tiles = page->model()->rowCount();
            queryMs += double(answerNs) / 1e6;
            page->clearSearchQuery();
            QCoreApplication::processEvents();
        }
        state.counters["tiles"] = tiles;
        // Until the answer was applied (model filled, list laid out); the
        // rest of the time is the paint.
        state.counters["applied_ms"] =
            state.iterations() ? queryMs / double(state.iterations()) : 0.0;
    }
    Clock::setCurrent(nullptr);
}

void BM_TypedWordToTilesPainted_60Hits(benchmark::State& state) {
    typedWordToTilesPainted(state, QStringLiteral("hiking"));
}
BENCHMARK(BM_TypedWordToTilesPainted_60Hits)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(30);

void BM_TypedWordToTilesPainted_5Hits(benchmark::State& state) {
    typedWordToTilesPainted(state, QStringLiteral("glacier"));
}
BENCHMARK(BM_TypedWordToTilesPainted_5Hits)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(30);

// The store's query alone, through the database thread.
void BM_StoreSearchMessages(benchmark::State& state) {
    const QString word = state.range(0) == 0 ? QStringLiteral("hiking") : QStringLiteral("glacier");
    for (auto _ : state) {
        auto hits = waitTask(service->messages().searchMessages(word));
        benchmark::DoNotOptimize(hits);
        state.counters["hits"] = double(hits.size());
    }
}
BENCHMARK(BM_StoreSearchMessages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    buildStore();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    service.reset();
    return 0;
}
