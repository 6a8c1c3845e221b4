// The open chat's hot paths, each beside its floor in the same run:
//  - open: initConversation of a conversation of 10,000 messages in a store
//    of 100,000, until the newest 30 records are in the model and signalled;
//    floor: the same page through DatabaseService (and, by sqlite_floor.sh,
//    the statement in the sqlite3 shell on the same file).
//  - merge: a 500-message "history_response" into 1,000 loaded records;
//    floor: the JSON parse of the same frame.
//  - incoming: one "new_message" from the socket's receive to its row in the
//    model with 1,000 records loaded; floor: receive to the messageEvents emit.
// ZELVORA_BENCH_KEEP=<folder> keeps the store file there.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <ctime>
#include <memory>

#include "graph/service_graph.h"
#include "messaging/chat_message_model.h"
#include "messaging/chat_message_state.h"
#include "messaging/chat_scroll_controller.h"
#include "messaging/message_builders.h"
#include "net/websocket_service.h"
#include "platform/log.h"
#include "store/auxiliary_dao.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "support/event_spin.h"
#include "sync/sync_service.h"

using namespace zelvora;
using namespace zelvora::messaging;

namespace {

const QString kMe = QStringLiteral("me");
const QString kPeer = QStringLiteral("peer");
// kBig is the stored conversation that the open benchmarks read. kLive gets a conversation row
// from the rig but no stored messages, so the merge and incoming benchmarks put their own records
// into it.
const QString kBig = QStringLiteral("big");
const QString kLive = QStringLiteral("live");
constexpr int kBigCount = 10'000;
constexpr int kOtherConversations = 90;
constexpr int kPerOther = 1'000;
// The kLive sequence numbers follow from these two counts: history takes 1 to 500, the loaded
// records take 501 to 1500, and incoming frames start at 1501. The ranges touch but never overlap,
// so no id occurs in two of them.
constexpr int kLoaded = 1'000;
constexpr int kHistory = 500;

using bench::run;
using bench::spinUntil;
using bench::threadCpuMs;

// The id is built from conversation and sequence number alone, so the same pair gives the same id
// on each call. Times step by one second per sequence number, which keeps time order and sequence
// order the same.
QJsonObject serverMessage(const QString& conv, qint64 seq, const QString& sender) {
    return QJsonObject{{"id", QStringLiteral("%1-%2").arg(conv).arg(seq)},
                       {"conversationId", conv},
                       {"senderId", sender},
                       {"senderName", QStringLiteral("鲍勃")},
                       {"senderAvatar", "https://example.invalid/a.png"},
                       {"senderRole", 0},
                       {"content", QStringLiteral("第 %1 条消息，内容长度适中").arg(seq)},
                       {"contentType", 0},
                       {"seqId", seq},
                       {"isRecalled", false},
                       {"mentions", QJsonArray()},
                       {"createdAt", 1'700'000'000'000 + seq * 1000}};
}

// Both ends are included, so 1 to 5000 gives 5,000 rows, in ascending order.
QList<store::Message> storedRows(const QString& conv, qint64 from, qint64 to) {
    QList<store::Message> rows;
    rows.reserve(int(to - from + 1));
    for (qint64 seq = from; seq <= to; ++seq) {
        store::Message m;
        m.id = QStringLiteral("%1-%2").arg(conv).arg(seq);
        m.conversationId = conv;
        // Every third row is the user's own: 3, 6 and 9 come from kMe, while 1, 2, 4 and 5 come
        // from kPeer.
        m.senderId = seq % 3 ? kPeer : kMe;
        m.content =
            QStringLiteral("stored message %1 of %2 with some ordinary words").arg(seq).arg(conv);
        m.seqId = seq;
        m.createdAt = 1'600'000'000'000 + seq * 1000;
        rows.append(m);
    }
    return rows;
}

struct Rig {
    Rig() {
        setDebugLoggingEnabled(false);
        const QByteArray keep = qgetenv("ZELVORA_BENCH_KEEP");
        test::ServiceGraph::Options options;
        // An unset variable and an empty one both read as empty here, and then the store goes into
        // the temporary folder that is removed with the rig.
        options.dir = keep.isEmpty() ? dir.path() : QString::fromLocal8Bit(keep);
        options.prefsPrefix = QStringLiteral("bench_");
        options.userId = kMe;
        graph = std::make_unique<test::ServiceGraph>(options);
        db = graph->db.get();
        ws = graph->ws.get();
        sync = graph->sync.get();
        run(db->switchUser(kMe));
        path = run(db->currentDatabasePath());

        QElapsedTimer t;
        t.start();
        // Two batches, 1 to 5000 and 5001 to 10000. The upper end is not clamped, so kBigCount has
        // to stay a multiple of 5,000: with 12,000 the last batch would run on to 15000, and the
        // newest row would no longer be the kBigCount that the open benchmark checks for.
        for (qint64 from = 1; from <= kBigCount; from += 5000)
            run(db->messages().upsertMessages(storedRows(kBig, from, from + 4999)));
        // These 90 conversations of 1,000 rows bring the store to 100,000 messages. They are
        // ballast: no benchmark opens them, and they get no conversation row below.
        for (int i = 0; i < kOtherConversations; ++i)
            run(db->messages().upsertMessages(
                storedRows(QStringLiteral("other-%1").arg(i), 1, kPerOther)));
        QList<store::Conversation> conversations;
        for (const QString& id : {kBig, kLive}) {
            store::Conversation c;
            c.id = id;
            c.type = 0;
            c.peerUserId = kPeer;
            c.readSeqId = 100;
            c.unreadCount = 2;
            conversations.append(c);
        }
        run(db->conversations().upsertConversations(conversations));
        run(db->auxiliary().saveFriends(
            QVariantList{QVariantMap{{"userId", kPeer}, {"displayName", "Peer"}}}));
        // This goes to stderr because the benchmark report is written to stdout by default, and a
        // report piped to a tool must not have this line in it.
        std::fprintf(stderr, "store of %lld messages built in %lld ms: %s\n",
                     run(db->messages().countMessages()), t.elapsed(), qPrintable(path));
    }
    QVariantMap map(const QString& id) const {
        return {{"id", id}, {"type", 0}, {"peerId", kPeer}, {"name", "Peer"}};
    }

    // The folder is declared before the graph, so it is destroyed after it and the store's files
    // are not deleted under running services. The three raw pointers are borrowed from the graph
    // and live as long as it does.
    QTemporaryDir dir;
    std::unique_ptr<test::ServiceGraph> graph;
    DatabaseService* db = nullptr;
    WebSocketService* ws = nullptr;
    sync::SyncService* sync = nullptr;
    QString path;
};

// Built on first use and then shared, so the store is filled once per process, and a run filtered
// to the JSON parse alone does not build it. The benchmarks call rig() before their loop, which
// keeps the build out of the timings.
std::unique_ptr<Rig> g_rig;
Rig& rig() {
    if (!g_rig) g_rig = std::make_unique<Rig>();
    return *g_rig;
}

// --- open ----------------------------------------------------------------------------

void BM_OpenConversation(benchmark::State& state) {
    Rig& r = rig();
    ChatScrollController scroll;
    for (auto _ : state) {
        // Each iteration gets a new chat with its own model, so rows left from the previous
        // opening cannot satisfy the row count below.
        auto* chat = new ChatMessageState(*r.sync, ChatConversation::create(r.map(kBig)));
        bool shown = false;
        // Connected before the opening starts, so that no insert is missed. The count is taken
        // anew on each insert, so a page that arrives in several pieces counts as shown only once
        // it is complete. With the chat as context, the connection ends when the chat is deleted.
        QObject::connect(chat->model(), &QAbstractItemModel::rowsInserted, chat,
                         [&] { shown = chat->model()->rowCount() >= ChatMessageState::kPageSize; });
        QElapsedTimer t;
        t.start();
        chat->subscribeTypingAndPresence();
        // The task is held but not awaited: the clock stops when the rows are signalled, even if
        // initConversation still has work to do after that.
        [[maybe_unused]] auto opening = chat->initConversation(&scroll);
        spinUntil([&] { return shown; });
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        // The list is newest first, so its first record must have sequence 10000. SkipWithError
        // marks the run as failed but does not leave the function, so the chat below is still
        // disposed of and deleted.
        if (chat->messages().size() != ChatMessageState::kPageSize ||
            chat->messages().first().seqId != kBigCount)
            state.SkipWithError("the newest page did not arrive");
        chat->disposeChatState(kBig);
        delete chat;
    }
}
// With manual time only the span given to SetIterationTime is reported; making and disposing of
// the chat are left out.
BENCHMARK(BM_OpenConversation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_OpenFloorDatabaseService(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        // The 30 is a literal, while the benchmark above checks kPageSize. The two must stay equal
        // for this to be the floor of the same page.
        const QList<store::Message> page = run(r.db->messages().loadMessagesPage(kBig, 30));
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_OpenFloorDatabaseService)->Unit(benchmark::kMillisecond)->Iterations(200);

// --- merge ---------------------------------------------------------------------------

QJsonObject historyFrame() {
    QJsonArray items;
    // The page older than the loaded records, newest first as the server sends it.
    for (qint64 seq = kHistory; seq >= 1; --seq) items.append(serverMessage(kLive, seq, kPeer));
    return QJsonObject{{"type", "history_response"}, {"conversationId", kLive}, {"data", items}};
}

// Sequences 501 to 1500, oldest first, passed through normalizeMessage with this chat's own sender
// context, so they have the form the model holds before a frame is merged into them.
QList<store::Message> loadedRecords(const ChatMessageState& chat) {
    QList<store::Message> records;
    for (qint64 seq = kHistory + 1; seq <= kHistory + kLoaded; ++seq)
        records.append(normalizeMessage(serverMessage(kLive, seq, seq % 3 ? kPeer : kMe),
                                        chat.senderContext()));
    return records;
}

void BM_MergeHistoryPage(benchmark::State& state) {
    Rig& r = rig();
    const QJsonObject frame = historyFrame();
    ChatScrollController scroll;
    for (auto _ : state) {
        auto* chat = new ChatMessageState(*r.sync, ChatConversation::create(r.map(kLive)));
        // Here the opening is awaited to its end, so its own loading is over before the records go
        // in and the clock starts.
        run(chat->initConversation(&scroll));
        chat->mergeMessages(loadedRecords(*chat));
        QElapsedTimer t;
        t.start();
        // The frame is handed over already parsed, so JSON parsing is not in this figure. The size
        // is checked right after the call without returning to the event loop, so the merge has to
        // be complete when the call returns.
        chat->onChatSocketMessage(frame);
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        // Exactly 1,500 is required: lost records fail the test, and so do records added twice.
        if (chat->messages().size() != kLoaded + kHistory)
            state.SkipWithError("the page was not merged");
        chat->disposeChatState(kLive);
        delete chat;
    }
}
BENCHMARK(BM_MergeHistoryPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_MergeFloorJsonParse(benchmark::State& state) {
    const QByteArray text = QJsonDocument(historyFrame()).toJson(QJsonDocument::Compact);
    for (auto _ : state) {
        QJsonDocument doc = QJsonDocument::fromJson(text);
        benchmark::DoNotOptimize(doc);
    }
    state.counters["frame_kb"] = text.size() / 1024.0;
}
BENCHMARK(BM_MergeFloorJsonParse)->Unit(benchmark::kMillisecond);

// --- incoming ------------------------------------------------------------------------

// One iteration per frame: receive -> messageEvents (the floor) and receive
// -> the row in the model, wall and UI-thread CPU time, with the chat open.
void BM_IncomingMessage(benchmark::State& state) {
    Rig& r = rig();
    ChatScrollController scroll;
    QElapsedTimer t;
    double cpuStart = 0;
    double toEmitUs = 0, toRowUs = 0, toRowCpuUs = 0;
    qint64 rows = 0;
    // Connected before the chat subscribes: it runs first on each emit.
    const QMetaObject::Connection emitted =
        QObject::connect(r.sync, &sync::SyncService::messageEvents,
                         [&](const QJsonObject&) { toEmitUs += t.nsecsElapsed() / 1e3; });
    auto* chat = new ChatMessageState(*r.sync, ChatConversation::create(r.map(kLive)));
    run(chat->initConversation(&scroll));
    chat->mergeMessages(loadedRecords(*chat));
    // Connected only after the 1,000 records are in, so their inserts do not count. Each signal
    // adds one to rows, however many rows it covers.
    QObject::connect(chat->model(), &QAbstractItemModel::rowsInserted, chat, [&] {
        toRowUs += t.nsecsElapsed() / 1e3;
        toRowCpuUs += (threadCpuMs() - cpuStart) * 1e3;
        ++rows;
    });
    // Incremented before use, so the first frame is 1501 and the last of the 2,000 iterations is
    // 3500. Each frame therefore has a new id and is the newest message.
    qint64 seq = kHistory + kLoaded;
    for (auto _ : state) {
        state.PauseTiming();
        const QString text = QString::fromUtf8(
            QJsonDocument(
                QJsonObject{{"type", "new_message"}, {"data", serverMessage(kLive, ++seq, kPeer)}})
                .toJson(QJsonDocument::Compact));
        QCoreApplication::processEvents();  // earlier writes settle
        state.ResumeTiming();
        cpuStart = threadCpuMs();
        t.start();
        // The call takes text, so the parse is part of both the emit figure and the row figure.
        r.ws->onSocketText(text);
    }
    // This lambda has no context object and refers to locals of this function, while the sync
    // service lives on in the shared rig. Left connected, a later emit would write into a dead
    // stack frame.
    QObject::disconnect(emitted);
    const double n = double(state.iterations());
    state.counters["receive_to_emit_us"] = toEmitUs / n;
    state.counters["receive_to_row_us"] = toRowUs / n;
    state.counters["receive_to_row_cpu_us"] = toRowCpuUs / n;
    state.counters["rows"] = double(rows);
    chat->disposeChatState(kLive);
    delete chat;
}
BENCHMARK(BM_IncomingMessage)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void printMachine() {
    QFile cpu(QStringLiteral("/proc/cpuinfo"));
    QString model;
    // A file that cannot be opened leaves its text empty and the line is still printed. The
    // processor file repeats the name for each logical processor, so the first match is enough.
    if (cpu.open(QIODevice::ReadOnly))
        for (const QByteArray& line : cpu.readAll().split('\n'))
            if (line.startsWith("model name")) {
                model = QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
                break;
            }
    QFile load(QStringLiteral("/proc/loadavg"));
    QString loadavg;
    if (load.open(QIODevice::ReadOnly)) loadavg = QString::fromUtf8(load.readAll()).trimmed();
    std::fprintf(stderr, "machine: %s, %d threads; load average: %s\n", qPrintable(model),
                 QThread::idealThreadCount(), qPrintable(loadavg));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    printMachine();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The rig is destroyed while the application object still exists. Left to static destruction,
    // its Qt services would go after the application was gone. The machine line is printed again
    // so that a change in load during the run can be seen.
    g_rig.reset();
    printMachine();
    benchmark::Shutdown();
    return 0;
}
