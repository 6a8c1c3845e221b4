// Settings pages, each figure beside its floor in the same run:
//   a latency pass over 20 nodes of the local devserver (fast, 250 ms, 600 ms
//   and silent ones) beside 20 bare parallel GETs of the same addresses with
//   a 5 s limit (the pass may end no later than the slowest allowed test);
//   the devices page with 100 sessions from the answer to its first frame
//   beside an empty widget.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

#include "dev_server.h"
#include "graph/service_graph.h"
#include "net/api_client.h"
#include "net/net_settings.h"
#include "net/node_service.h"
#include "platform/preferences.h"
#include "settings/active_sessions_page.h"
#include "support/bench_main.h"
#include "support/frame_timing.h"
#include "sync/sync_service.h"

using namespace zelvora;

namespace {

// A local server inside this process, with a service graph pointed at it and 20 nodes configured.
// Each benchmark that needs one keeps its own static instance, built on first use, so the cost of
// setting up stays outside the timed loops.
struct SettingsServer {
    QTemporaryDir dir;
    DevServer server;
    std::unique_ptr<test::ServiceGraph> graph;
    QStringList speedUrls;
    SettingsServer() {
        NetSettings::setAllowInsecure(true);
        server.setRecording(false);
        server.start(0);
        test::ServiceGraph::Options o;
        o.dir = dir.path();
        o.apiBaseUrl = server.baseUrl();
        o.socketUrl = server.wsUrl();
        graph = std::make_unique<test::ServiceGraph>(o);
        const char* variants[] = {"", "?delay=250", "?delay=600&status=500", "?hang"};
        QJsonArray china, international;
        // The four variants repeat, giving five nodes of each kind. Node 6 has 6 % 4 = 2, so it
        // answers after 600 ms with status 500, and being even it goes to the international list.
        // Each list ends up with ten nodes.
        for (int i = 0; i < 20; ++i) {
            const QString url =
                server.origin() + "/speedtest" + QString::fromLatin1(variants[i % 4]);
            speedUrls.append(url);
            const QJsonObject node{
                {"id", QString("n%1").arg(i)},      {"name", QString("N%1").arg(i)},
                {"appServerUrl", server.baseUrl()}, {"websocketUrl", server.wsUrl()},
                {"baseUrl", server.origin()},       {"speedTestUrl", url}};
            (i % 2 ? china : international).append(node);
        }
        server.setNodeConfig(QJsonObject{{"china", china}, {"international", international}});
        // This setting belongs to the process, not to one instance, so the instance built last
        // decides where node lists are loaded from.
        NetSettings::setConfigUrl(server.cdnUrl());
    }
};

// Notes that a paint event has reached the watched object. The flag stays set until someone clears
// it.
class FirstPaint : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted = true;
        // Returning false passes the event on; returning true would swallow it and the widget
        // would not be painted.
        return false;
    }
};

void BM_LatencyPassOf20Nodes(benchmark::State& state) {
    static SettingsServer s;
    NodeService nodes(*s.graph->api, *s.graph->prefs);
    // The node list is loaded before the loop, so only the latency tests are timed.
    QCoro::waitFor(nodes.loadNodeConfig());
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QMap<QString, int> map = QCoro::waitFor(nodes.measureNodeLatencies());
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        state.counters["nodes"] = double(map.size());
    }
}
BENCHMARK(BM_LatencyPassOf20Nodes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_FloorTwentyBareGets(benchmark::State& state) {
    static SettingsServer s;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // A new manager for each run starts without open connections, so no run gains from those
        // of the one before.
        QNetworkAccessManager manager;
        manager.setTransferTimeout(5'000);
        int pending = int(s.speedUrls.size());
        for (const QString& url : s.speedUrls) {
            QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url)));
            // finished also comes for replies that the time limit aborts, so the silent addresses
            // are counted down as well and the wait can end. With them in the list, a run lasts
            // about 5 s at least.
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, &pending] {
                reply->readAll();
                reply->deleteLater();
                --pending;
            });
        }
        bench::waitFor([&] { return pending == 0; });
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_FloorTwentyBareGets)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

template <typename Make>
void devicesFirstFrame(benchmark::State& state, Make make) {
    std::vector<qint64> frames;
    for (auto _ : state) {
        auto window = std::make_unique<QWidget>();
        window->resize(600, 900);
        window->show();
        // Lets the new window show and paint itself first, so that its own start is not part of
        // the figure.
        bench::runEvents(5);
        QElapsedTimer t;
        FirstPaint paint;
        t.start();
        QWidget* page = make(window.get(), &paint);
        bench::waitFor([&] { return paint.painted; });
        frames.push_back(t.nsecsElapsed());
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        // The filter comes off while both objects exist: paint is declared after window and so is
        // destroyed first. The page is a child of the window and goes with it.
        page->removeEventFilter(&paint);
    }
    state.counters["p50_ms"] = bench::percentileMs(frames, 0.5);
    state.counters["p99_ms"] = bench::percentileMs(frames, 0.99);
}

void BM_DevicesPageWith100SessionsFirstFrame(benchmark::State& state) {
    static SettingsServer s;
    QJsonArray sessions;
    // Platforms alternate and each session was last active a minute before the previous one, so
    // session 99 is 99 minutes old. Only session 0 is the current one.
    for (int i = 0; i < 100; ++i)
        sessions.append(
            QJsonObject{{"id", QString::number(i)},
                        {"deviceName", QString("Device %1").arg(i)},
                        {"platform", QString(i % 2 ? "windows" : "ios")},
                        {"ip", QString("10.0.0." + QString::number(i))},
                        {"lastActiveAt", QDateTime::currentMSecsSinceEpoch() - i * 60'000},
                        {"isCurrent", i == 0}});
    const QJsonObject answer{{"type", "active_sessions_response"}, {"data", sessions}};
    devicesFirstFrame(state, [&](QWidget* window, FirstPaint* paint) {
        auto* page = new settings::ActiveSessionsPage(s.graph->sync.get());
        page->setParent(window);
        page->setGeometry(window->rect());
        page->show();
        // The page gets its first paint without data here. The filter is installed and the flag
        // cleared only afterwards, so the paint that ends the wait comes after the answer.
        bench::runEvents(2);
        page->installEventFilter(paint);
        paint->painted = false;
        // The answer is raised directly as the sync service's signal, which leaves the network and
        // the server out of the figure.
        Q_EMIT s.graph->sync->sessionEvents(answer);
        return page;
    });
}
BENCHMARK(BM_DevicesPageWith100SessionsFirstFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(30);

void BM_FloorEmptyWidgetFirstFrame(benchmark::State& state) {
    devicesFirstFrame(state, [](QWidget* window, FirstPaint* paint) {
        auto* w = new QWidget;
        // A plain QWidget draws nothing by itself; filling the background gives the floor a real,
        // if minimal, paint.
        w->setAutoFillBackground(true);
        // Installed before the widget is shown, since here the very first paint is the one that
        // counts.
        w->installEventFilter(paint);
        w->setParent(window);
        w->setGeometry(window->rect());
        w->show();
        return w;
    });
}
BENCHMARK(BM_FloorEmptyWidgetFirstFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
    return zelvora::bench::runTimedBenchmarks(argc, argv);
}
