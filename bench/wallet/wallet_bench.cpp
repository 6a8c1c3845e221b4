// The wallet's hot paths beside floors measured in the same run:
//  - the bill scrolled through 1,000 transactions, fetched page by page (50
//    pages of 20) from the devserver as the list nears its end, beside a bare
//    QListView of the same rows as plain text;
//  - 200 red packet cards each asking for and applying their status, beside
//    200 bare info round trips over the same socket;
//  - formatBalance of 100,000 amounts, beside QString::toDouble and
//    QString::number of the same texts.

#include <benchmark/benchmark.h>

#include <QListView>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "dev_server.h"
#include "graph/service_graph.h"
#include "net/api_client.h"
#include "net/websocket_service.h"
#include "support/bench_main.h"
#include "support/bench_media.h"
#include "support/bench_views.h"
#include "support/frame_timing.h"
#include "support/scroll_counters.h"
#include "sync/sync_service.h"
#include "wallet/decimal_text.h"
#include "wallet/red_packet_bubble.h"
#include "wallet/red_packet_status.h"
#include "wallet/wallet_bill_page.h"
#include "wallet/wallet_install.h"

using namespace zelvora;

namespace {

constexpr int kTransactions = 1'000;
constexpr int kPackets = 200;
constexpr int kAmounts = 100'000;
constexpr int kScrollStep = 120;

// Builds the texts that both balance benches read. The fixed seed yields the same list on each
// call, so their times compare. The fraction is padded to three digits: 1234567 and 7 give
// "1234567.007", where unpadded text would read as seven tenths.
QStringList amountTexts() {
    QStringList out;
    QRandomGenerator rng(42);
    out.reserve(kAmounts);
    for (int i = 0; i < kAmounts; ++i)
        out.append(QString::number(rng.bounded(10'000'000)) + QLatin1Char('.') +
                   QString::number(rng.bounded(1000)).rightJustified(3, QLatin1Char('0')));
    return out;
}

void BM_FormatBalance(benchmark::State& state) {
    const QStringList amounts = amountTexts();
    for (auto _ : state)
        for (const QString& a : amounts) benchmark::DoNotOptimize(wallet::formatBalance(a));
    state.SetItemsProcessed(state.iterations() * kAmounts);
}
BENCHMARK(BM_FormatBalance)->Unit(benchmark::kMillisecond);

// The floor for BM_FormatBalance: the same texts go through a double and come back with two
// decimals. The list is built before the loop, so neither bench times its creation.
void BM_FloorToDoubleAndNumber(benchmark::State& state) {
    const QStringList amounts = amountTexts();
    for (auto _ : state)
        for (const QString& a : amounts)
            benchmark::DoNotOptimize(QString::number(a.toDouble(), 'f', 2));
    state.SetItemsProcessed(state.iterations() * kAmounts);
}
BENCHMARK(BM_FloorToDoubleAndNumber)->Unit(benchmark::kMillisecond);

// Fills the devserver with transactions inside server.run, then scrolls a real bill page that
// fetches them through api. Pages arrive while the paced scroll is running, so the frame figures
// include the work of taking them in.
void BM_BillScrollThousandFromServer(benchmark::State& state) {
    bench::ServerThread server;
    server.run([&] {
        const QString user = server.server->userIdByName("bench");
        server.server->addTransactions(user, kTransactions);
    });
    ApiClient api(server.baseUrl());
    api.setToken(server.token);
    for (auto _ : state) {
        auto* page = new wallet::WalletBillPage(api);
        auto window = bench::windowOf(page, QSize(480, 800));
        window->show();
        // Scrolling starts once tab 0 has stopped loading, so the wait for the first page stays
        // out of the frame figures.
        if (!bench::waitFor([&] { return !page->tab(0).loading; }))
            state.SkipWithError("first page");
        QListView* list = page->listOf(0);
        QScrollBar* bar = list->verticalScrollBar();
        const bench::ScrollRun run = bench::scrollPaced(
            list, [bar] { bar->setValue(bar->value() + kScrollStep); },
            [&] {
                // Reaching the bar's maximum is not enough: with only some pages loaded, the bar
                // can stand at the end of those rows while the next fetch is under way. Steps
                // taken then change nothing, because QScrollBar clamps its value, and scrolling
                // resumes once new rows raise the maximum.
                return page->tab(0).items.size() >= kTransactions && !page->tab(0).hasMore &&
                       bar->value() >= bar->maximum();
            });
        // The end test above accepts 1,000 items or more; this exact comparison also catches a
        // surplus, such as a page appended twice.
        if (page->tab(0).items.size() != kTransactions) state.SkipWithError("not every page came");
        // The page index counts from zero, so a last page of 49 is reported as 50.
        state.counters["pages"] = double(page->tab(0).page + 1);
        bench::reportScrollCounters(state, run);
        bench::report("bill", run);
    }
}
// Manual time makes the reported time the sum of paint durations set by reportScrollCounters, so
// pacing and waiting for the server do not count as cost.
BENCHMARK(BM_BillScrollThousandFromServer)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

void BM_FloorBareListViewScroll(benchmark::State& state) {
    for (auto _ : state) {
        QStandardItemModel model;
        for (int i = 0; i < kTransactions; ++i)
            model.appendRow(
                new QStandardItem(QStringLiteral("红包领取 +%1.00 流水 %2").arg(i).arg(i)));
        auto* list = new QListView;
        list->setModel(&model);
        list->setUniformItemSizes(true);
        // Makes the scroll bar count pixels. Counted in items, the step of 120 / 4 = 30 would jump
        // 30 rows a frame instead of 30 pixels.
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        auto window = bench::windowOf(list, QSize(480, 800));
        window->show();
        // Gives the new window time to lay out its rows. While the bar's maximum is still 0, the
        // end test below reads 0 >= 0 and the run would stop before it scrolled.
        bench::runEvents(100);
        QScrollBar* bar = list->verticalScrollBar();
        // The same distance per frame over rows of the bill's height would
        // take more frames; a bare row is what it costs to show text at all.
        const bench::ScrollRun run = bench::scrollPaced(
            list, [bar] { bar->setValue(bar->value() + kScrollStep / 4); },
            [bar] { return bar->value() >= bar->maximum(); });
        bench::reportScrollCounters(state, run);
        bench::report("bare", run);
        // The model lives on this iteration's stack, so the list lets go of it before the scope
        // ends.
        list->setModel(nullptr);
    }
}
BENCHMARK(BM_FloorBareListViewScroll)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// A signed-in socket and sync layer against a devserver on its own thread,
// with `kPackets` red packets in a conversation of the user.
struct PacketSetup {
    // Members are destroyed in reverse order, so the graph goes first, while its folder and the
    // server it talks to still exist.
    bench::ServerThread server;
    QTemporaryDir dir;
    std::unique_ptr<test::ServiceGraph> graph;
    QStringList ids;

    PacketSetup() {
        QString user;
        server.run([&] {
            DevServer& s = *server.server;
            user = s.userIdByName("bench");
            const QString other = s.addUser("other", "secret-pass", "Other");
            const QString conversation = s.addFriendship(user, other);
            // The sender pays for the packets: 200 of "1.00" need 200.00, well within this
            // balance.
            s.setWalletBalance(other, "100000.00");
            for (int i = 0; i < kPackets; ++i)
                ids.append(s.sendRedPacket(other, conversation, 1, 1, "1.00"));
        });
        QString ws;
        server.run([&] { ws = server.server->wsUrl(); });
        test::ServiceGraph::Options o;
        o.dir = dir.path();
        o.apiBaseUrl = server.baseUrl();
        o.socketUrl = ws;
        o.userId = user;
        o.deviceId = QStringLiteral("bench-dev");
        graph = std::make_unique<test::ServiceGraph>(o);
        graph->api->setToken(server.token);
        graph->ws->connect(server.token);
        // Requests made by the benches need an authenticated socket; the events run afterwards let
        // work that follows sign-in settle before any timing starts.
        bench::waitFor([&] { return graph->ws->authenticated(); });
        bench::runEvents(300);
    }
};

// Times the span from building the first bubble to the board having reported a status for each
// packet. Nothing here sends a request explicitly: constructing a bubble with the sync service is
// what sets it off.
void BM_TwoHundredRedPacketStatuses(benchmark::State& state) {
    PacketSetup setup;
    sync::SyncService& sync = *setup.graph->sync;
    for (auto _ : state) {
        // A set rather than a counter, so a packet whose status is reported twice still counts
        // once and the wait ends only at 200 different ids.
        QSet<QString> known;
        auto& board = wallet::RedPacketBoard::of(sync);
        // Connected before any bubble exists, so a status reported during construction is not
        // missed.
        auto hook = QObject::connect(
            &board, &wallet::RedPacketBoard::statusChanged,
            [&](const QString& id, const wallet::RedPacketState&) { known.insert(id); });
        QElapsedTimer t;
        t.start();
        std::vector<std::unique_ptr<wallet::RedPacketBubble>> bubbles;
        for (const QString& id : setup.ids) {
            QJsonObject content{{"redPacketId", id}};
            // The packet id travels as JSON inside the message's text, so each bubble's
            // construction is timed together with this encoding.
            const QJsonObject message{
                {"text", QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact))}};
            bubbles.push_back(
                std::make_unique<wallet::RedPacketBubble>(message, render::ContentInputs{}, &sync));
        }
        if (!bench::waitFor([&] { return known.size() == kPackets; }, 60'000))
            state.SkipWithError("answers");
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        // The lambda refers to this iteration's set, so the connection must be cut before the set
        // goes out of scope.
        QObject::disconnect(hook);
        bubbles.clear();
    }
}
BENCHMARK(BM_TwoHundredRedPacketStatuses)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

void BM_FloorTwoHundredBareRoundTrips(benchmark::State& state) {
    PacketSetup setup;
    sync::SyncService& sync = *setup.graph->sync;
    for (auto _ : state) {
        int answers = 0;
        auto hook =
            QObject::connect(&sync, &sync::SyncService::walletEvents, [&](const QJsonObject& f) {
                // The signal carries other wallet frames too; only info answers may advance the
                // count, or the wait could end early.
                if (f.value("type").toString() == QLatin1String("wallet_red_packet_info"))
                    ++answers;
            });
        QElapsedTimer t;
        t.start();
        // The requests are issued back to back before the loop waits, so the time is that of 200
        // overlapping round trips, not 200 in sequence.
        for (const QString& id : setup.ids) wallet::requestRedPacketInfo(sync, id);
        if (!bench::waitFor([&] { return answers == kPackets; }, 60'000))
            state.SkipWithError("answers");
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        QObject::disconnect(hook);
    }
}
BENCHMARK(BM_FloorTwoHundredBareRoundTrips)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace

// Frame registration is handed over as a callback, which leaves the moment it runs to
// runTimedBenchmarks.
int main(int argc, char** argv) {
    return zelvora::bench::runTimedBenchmarks(argc, argv, [] { wallet::registerWalletFrames(); });
}
