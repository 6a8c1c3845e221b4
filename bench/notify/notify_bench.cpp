// Announcing new messages, beside floors measured in the same run:
// - notificationPreviewText over plain texts and JSON contents, beside a raw
//   QJsonDocument::fromJson of the same contents (Google Benchmark);
// - "new_message" -> banner on screen at 50 messages/s, the banner's entrance
//   frames beside a plain card of the same size, 500 messages in 10 s (one
//   banner entry left, memory before and after);
// - 200 background messages/s over 50 conversations with desktop
//   notifications to a fake daemon: the longest UI-thread event, and the
//   Notify round trip;
// - `zelvora <link>` until the running instance handles it, beside a bare Qt
//   process that exits at once.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/announce_pacer.h"
#include "app/desktop_notification_service.h"
#include "app/main_window.h"
#include "app/message_banner_service.h"
#include "app/notification_preview.h"
#include "app/private_bus.h"
#include "app/root_view.h"
#include "dev_server.h"
#include "graph/service_graph.h"
#include "net/websocket_service.h"
#include "platform/freedesktop_notifier.h"
#include "platform/log.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/records/wire_reader.h"
#include "support/async.h"
#include "support/bench_views.h"
#include "support/frame_timing.h"
#include "sync/sync_service.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"

using namespace zelvora;
using bench::TimedApp;

namespace {

// Nearest-rank percentile over a sorted copy. With 20 values, p = 0.5 gives 0.5 * 19 + 0.5 = 10,
// the eleventh smallest, and p = 0.99 gives 19.31, cut to 19, the largest. No samples give 0, so a
// printed 0.00 can also mean that nothing was measured.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * (v.size() - 1) + 0.5))];
}

long rssKb() {
    return long(bench::rssBytes() / 1024);
}

// --- previews -------------------------------------------------------------

QStringList plainTexts() {
    // The number is filled in before repeating, so text i holds its sentence one, two or three
    // times, depending on i % 3.
    QStringList out;
    for (int i = 0; i < 64; ++i)
        out << QStringLiteral("周六一起去爬山吗？第 %1 条，带上水和外套")
                   .arg(i)
                   .repeated(1 + i % 3);
    return out;
}
const QString kFileJson = QStringLiteral(
    "{\"url\":\"https://bucket.example/files/2024/report-final.pdf\",\"name\":\"季度报告.pdf\","
    "\"size\":1048576,\"mime\":\"application/pdf\"}");

void BM_PreviewPlainText(benchmark::State& state) {
    const QStringList texts = plainTexts();
    qsizetype i = 0;
    for (auto _ : state) {
        // The mask wraps the index because the list has 64 entries, a power of two: 64 & 63 is 0
        // again. Another list size needs another way to wrap.
        benchmark::DoNotOptimize(notificationPreviewText(0, texts[i++ & 63]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PreviewPlainText);

void BM_PreviewJsonContent(benchmark::State& state) {
    // The first argument is the same 0 as for the plain texts, so just the string itself tells the
    // two cases apart.
    for (auto _ : state) benchmark::DoNotOptimize(notificationPreviewText(0, kFileJson));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PreviewJsonContent);

void BM_FloorRawFromJson(benchmark::State& state) {
    // The UTF-8 conversion is inside the timed loop, so it counts towards the floor too.
    for (auto _ : state) benchmark::DoNotOptimize(QJsonDocument::fromJson(kFileJson.toUtf8()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorRawFromJson);

// --- a store with 50 conversations and the sync layer over it ----------------

struct Graph {
    // Declared before `graph` and so destroyed after it: the services are gone before their
    // directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<test::ServiceGraph> graph;
    QStringList conversations;

    Graph() {
        test::ServiceGraph::Options options;
        options.dir = dir.path();
        options.userId = QStringLiteral("me");
        graph = std::make_unique<test::ServiceGraph>(options);
        // The user's database has to be open before the conversations are written below.
        test::await(graph->db->switchUser(QStringLiteral("me")));
        QList<store::Conversation> rows;
        // Creates c-0 to c-49. Those divisible by five, ten in all, get type 1 and the others type
        // 0.
        for (int i = 0; i < 50; ++i) {
            const QString id = QStringLiteral("c-%1").arg(i);
            conversations << id;
            rows << store::conversationFromWire(
                QJsonObject{{"id", id},
                            {"type", i % 5 == 0 ? 1 : 0},
                            {"peerUserName", QStringLiteral("王大伟")},
                            {"groupName", QStringLiteral("周末群 %1").arg(i)}});
        }
        // Stored before any message is delivered, so each message refers to a conversation that
        // already exists.
        test::await(graph->db->conversations().upsertConversations(rows));
        // The current user is "me" while deliver() sends as "u2", so the messages come from
        // somebody else.
        graph->sync->setCurrentUser(QJsonObject{{"id", "me"}});
    }
    // Feeds one message in as a server frame, without a socket. The sequence number also makes the
    // id and the timestamp, so callers pass a new, higher one each time. For example, 14 becomes
    // "m-14", 14 ms after the base time, with contentType 11 because it is divisible by seven.
    void deliver(qint64 seq, const QString& conversationId) {
        const QJsonObject data{{"id", QStringLiteral("m-%1").arg(seq)},
                               {"conversationId", conversationId},
                               {"senderId", "u2"},
                               {"senderName", QStringLiteral("王大伟")},
                               {"content", QStringLiteral("第 %1 条消息").arg(seq)},
                               {"contentType", seq % 7 == 0 ? 11 : 0},
                               {"seqId", seq},
                               {"createdAt", qint64(1'700'000'000'000) + seq}};
        graph->ws->dispatchServerFrame(QJsonObject{{"type", "new_message"}, {"data", data}});
    }
};

// Paint durations of one widget (and the end of its first paint).
class PaintClock : public QObject {
public:
    // Times a paint by delivering the event itself and then reporting it as handled. Child widgets
    // receive their own paint events, which are not part of the sample. The watched object must be
    // a widget because of the unchecked cast.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Paint) return false;
        QElapsedTimer t;
        t.start();
        // Without this, the event sent on the next line would come back to this filter and recurse
        // endlessly.
        static_cast<QWidget*>(o)->removeEventFilter(this);
        QApplication::sendEvent(o, e);
        o->installEventFilter(this);
        paintsMs.push_back(t.nsecsElapsed() / 1e6);
        if (!firstPaintDone) {
            // Set before the callback, so it runs once per clock.
            firstPaintDone = true;
            onFirstPaint();
        }
        // The widget has already painted; returning false would make it paint a second time.
        return true;
    }
    std::vector<double> paintsMs;
    bool firstPaintDone = false;
    // Empty by default, so the filter can call it without a check when nobody is interested, as
    // with the floor card.
    std::function<void()> onFirstPaint = [] {};
};

// A plain card of the banner's size: a white frame with two labels.
QWidget* plainCard(QWidget* parent, QSize size) {
    // Owned by its parent, so the caller does not delete it.
    auto* card = new QFrame(parent);
    card->setStyleSheet("QFrame{background:white;border-radius:16px;}");
    auto* box = new QVBoxLayout(card);
    box->addWidget(new QLabel(QStringLiteral("王大伟"), card));
    box->addWidget(new QLabel(QStringLiteral("第 1 条消息"), card));
    card->setGeometry(QRect(QPoint(16, 8), size));
    card->show();
    return card;
}

// A timer delivers messages through the sync layer, the banner service reacts with bannerShown,
// and each banner gets its own PaintClock at that moment. Everything runs on the UI thread, so the
// shared counters and vectors need no lock.
void bannerScenario(TimedApp& app) {
    Graph g;
    NavigatorKey key;
    MainWindow window;
    window.resize(1200, 800);
    auto* root = new RootView(key, &window);
    window.setContent(root);
    window.show();
    MessageBannerService banners;
    banners.start(key);
    banners.attach(g.graph->sync.get());

    std::vector<double> onScreenMs, entranceMs;
    QElapsedTimer since;
    QObject::connect(&banners, &MessageBannerService::bannerShown, &banners, [&](MessageBanner* b) {
        auto* clock = new PaintClock;
        // A child of the banner, so it is deleted together with it.
        clock->setParent(b);
        const qint64 sentAt = since.nsecsElapsed();
        clock->onFirstPaint = [&, sentAt] {
            onScreenMs.push_back((since.nsecsElapsed() - sentAt) / 1e6);
        };
        b->installEventFilter(clock);
    });
    long rssAt100 = 0;
    const int total = 500;
    int sent = 0;
    QTimer tick;
    tick.setInterval(20);  // 50 messages/s
    since.start();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // The timer keeps firing until the function ends; this stops it from sending more than
        // `total` messages.
        if (sent == total) return;
        since.restart();
        ++sent;
        // Goes round the conversations, so neighbouring messages belong to different ones: message
        // 1 goes to c-1, message 50 to c-0.
        g.deliver(sent, g.conversations[sent % 50]);
        // Taken after 100 messages so that first-use allocations do not show up as growth in the
        // comparison with the end.
        if (sent == 100) rssAt100 = rssKb();
    });
    app.timing = true;
    // Cleared just before the run, so building the window does not count as the longest event.
    app.longestNs = 0;
    tick.start();
    test::waitUntil([&] { return sent == total; }, 60000);
    // Gives the banner work that is still pending time to finish while events are being timed.
    test::pump(400);
    app.timing = false;
    // Entrance frames: every paint of every banner while it slid in.
    for (MessageBanner* b : root->overlay()->findChildren<MessageBanner*>())
        if (auto* c = b->findChild<PaintClock*>())
            entranceMs.insert(entranceMs.end(), c->paintsMs.begin(), c->paintsMs.end());
    // Entries and memory are read before the floor card is created, so it cannot affect them.
    const int entries = root->overlay()->entryCount();
    const long rssEnd = rssKb();

    // Floor: the same window paints a plain card of the banner's size.
    PaintClock floorClock;
    // 1168 is the window width of 1200 less 16 on both sides; plainCard places the card at x = 16.
    QWidget* card = plainCard(root->overlay(), QSize(1168, 80));
    // A hidden widget is not painted by repaint(), so the parent has to be visible for the floor
    // to get samples.
    root->overlay()->show();
    card->installEventFilter(&floorClock);
    for (int i = 0; i < 300; ++i) {
        // repaint() paints at once, whereas update() would merge the 300 requests into a few
        // paints.
        card->repaint();
    }
    std::printf(
        "banner: new_message -> banner painted p50 %.2f ms p99 %.2f ms (%zu banners, 50/s)\n",
        percentile(onScreenMs, 0.5), percentile(onScreenMs, 0.99), onScreenMs.size());
    std::printf(
        "banner: entrance frame p50 %.3f ms p99 %.3f ms; floor plain card p50 %.3f ms p99 "
        "%.3f ms\n",
        percentile(entranceMs, 0.5), percentile(entranceMs, 0.99),
        percentile(floorClock.paintsMs, 0.5), percentile(floorClock.paintsMs, 0.99));
    // The seconds are the nominal duration, 500 / 50 = 10.0, not a measured one.
    std::printf(
        "banner: after %d messages in %.1f s: %d overlay entr%s, RSS %ld KiB at 100, %ld KiB "
        "at 500\n",
        total, total / 50.0, entries, entries == 1 ? "y" : "ies", rssAt100, rssEnd);
    std::printf("banner: longest UI-thread event %.2f ms (%s)\n", app.longestNs / 1e6,
                qPrintable(app.longestWhat));
    // Removes what is still shown while the window and its overlay exist.
    banners.dismissMessageBanner();
}

// Measures the notification path with the service in the inactive state. The bus and the daemon
// are declared first and so outlive the notifier and the service that talk to them.
void backgroundScenario(TimedApp& app) {
    test::PrivateBus bus;
    test::FakeNotifyDaemon daemon;
    // The daemon needs a running bus, so it is not tried when the bus fails. Returning here still
    // lets main go on to the link scenario.
    if (!bus.start() || !daemon.start(bus, {"actions", "body", "sound"})) {
        std::printf("background: no private bus or fake daemon; skipped\n");
        return;
    }
    Graph g;
    NavigatorKey key;
    // Connected to the private bus, so nothing reaches the desktop session of the person running
    // the benchmark.
    FreedesktopNotifier notifier(bus.connection("bench"));
    // Keeps a pointer to the notifier, which therefore has to be declared before it.
    DesktopNotificationService service(&notifier);
    test::await(service.start(key));
    service.attach(g.graph->sync.get());
    service.setLifecycleState(Qt::ApplicationInactive);

    // The Notify round trip alone, one call after another.
    std::vector<double> roundTrip;
    // Each call is awaited before the next, so no sample includes queueing behind another. Failed
    // calls are left out of the samples.
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        bool ok = test::await(notifier.show({i, "t", "b", "c"}));
        if (ok) roundTrip.push_back(t.nsecsElapsed() / 1e6);
    }
    int shown = 0;
    // Connected after the round-trip calls above, which bypass the service, so `shown` counts just
    // the announcements of the run below.
    QObject::connect(&service, &DesktopNotificationService::notificationShown, &service,
                     [&] { ++shown; });
    const int total = 1000;  // 5 s at 200/s
    int sent = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (sent == total) return;
        ++sent;
        // Each conversation gets 1000 / 50 = 20 messages, one every 250 ms. That is four per
        // second, more than the pacer lets through, so most of them are held back or merged.
        g.deliver(100000 + sent, g.conversations[sent % 50]);
    });
    app.timing = true;
    app.longestNs = 0;
    tick.start();
    test::waitUntil([&] { return sent == total; }, 60000);
    // The pacer shows at most one notification per conversation and second, so
    // fewer than `total` are shown: the run is over once its last held messages
    // are out, i.e. nothing new was shown for two pacing windows.
    int lastShown = -1;
    // Time since the last new notification. The first check always restarts it, because lastShown
    // begins at -1.
    QElapsedTimer quiet;
    quiet.start();
    test::waitUntil(
        [&] {
            if (shown != lastShown) {
                lastShown = shown;
                quiet.restart();
            }
            // Two windows plus 200 ms of slack: with a window of 1000 ms, the run ends after 2200
            // ms without a notification.
            return quiet.elapsed() > 2 * AnnouncePacer::kWindowMs + 200;
        },
        30000);
    // Switched off after the quiet phase, so the work for held messages counts towards the longest
    // event.
    app.timing = false;
    std::printf(
        "background: %d messages over 50 conversations at 200/s -> %d notifications; "
        "longest UI-thread event %.2f ms (%s)\n",
        total, shown, app.longestNs / 1e6, qPrintable(app.longestWhat));
    std::printf("background: Notify round trip p50 %.3f ms p99 %.3f ms\n",
                percentile(roundTrip, 0.5), percentile(roundTrip, 0.99));
}

// Keeps one client running and starts a second one with a link, twenty times. The hand-over counts
// as done when the running client's request for the linked user reaches the server.
void linkScenario() {
    QTemporaryDir dir;
    for (const char* sub : {"home", "run"}) QDir(dir.path()).mkpath(sub);
    // The XDG specification requires the runtime directory to be accessible by its owner alone.
    QFile::setPermissions(dir.filePath("run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Lives on this thread, so it answers only while waitUntil or pump runs the event loop. A
    // blocking wait in front of an expected request would hold that request up.
    DevServer server;
    server.start(0);
    test::PrivateBus bus;
    bus.start();
    // Starts empty, so the clients see just the variables inserted here and cannot reach the
    // user's own home, bus or running instance. Anything else a client needs has to be added
    // below.
    QProcessEnvironment env;
    env.insert("PATH", qEnvironmentVariable("PATH"));
    env.insert("HOME", dir.filePath("home"));
    env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    env.insert("ZELVORA_CONFIG_URL", server.cdnUrl());
    env.insert("ZELVORA_SERVER_URL", server.origin());
    env.insert("ZELVORA_ALLOW_INSECURE", "1");
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(ZELVORA_CLIENT_BIN, {});
    // The request for this file is the sign that the first client has come far enough in its
    // start-up to contact the server.
    const auto cdnAsked = [&] {
        for (const RecordedRequest& r : server.requests())
            if (r.path == "/config/cdn.json") return true;
        return false;
    };
    test::waitUntil(cdnAsked, 60000);
    test::pump(1500);  // start-up done: the root view listens for links

    std::vector<double> handover, floor;
    QString expected;
    qint64 arrivedNs = 0;
    QElapsedTimer clock;
    QObject::connect(&server, &DevServer::requestReceived, &server,
                     [&](const QString&, const QString& path) {
                         if (path == expected) arrivedNs = clock.nsecsElapsed();
                     });
    for (int i = 0; i < 20; ++i) {
        // Every round asks for another user, so a late request from an earlier round cannot stop
        // the clock. The link with bench-7 is matched by the path ending in bench-7.
        expected = QStringLiteral("/appserver/api/user/bench-%1").arg(i);
        // Zero means "not arrived yet", which both the wait and the check below rely on.
        arrivedNs = 0;
        QProcess second;
        // Both clients need the same home, runtime directory and bus, or the second could not find
        // the first.
        second.setProcessEnvironment(env);
        // Started before the process, so the sample covers launching it, passing the link on and
        // the first client's request.
        clock.start();
        second.start(ZELVORA_CLIENT_BIN, {QStringLiteral("zelvora://invite?=bench-%1").arg(i)});
        test::waitUntil([&] { return arrivedNs > 0; }, 10000);
        // A round that timed out adds no sample; the printed "of 20" count shows how many
        // succeeded.
        if (arrivedNs > 0) handover.push_back(arrivedNs / 1e6);
        // Waits after the sample is taken, so the second client's exit is not part of it.
        second.waitForFinished(5000);
    }
    for (int i = 0; i < 20; ++i) {
        QProcess bare;
        clock.start();
        bare.start(ZELVORA_BARE_BIN, {});
        // The floor runs until the process has exited, since a bare process gives no earlier
        // signal.
        bare.waitForFinished(5000);
        floor.push_back(clock.nsecsElapsed() / 1e6);
    }
    first.kill();
    // The client must be gone before its directories, bus and server are torn down on return.
    first.waitForFinished(5000);
    std::printf(
        "link: zelvora <link> -> handled by the running instance p50 %.1f ms p99 %.1f ms "
        "(%zu of 20); floor bare Qt process p50 %.1f ms p99 %.1f ms\n",
        percentile(handover, 0.5), percentile(handover, 0.99), handover.size(),
        percentile(floor, 0.5), percentile(floor, 0.99));
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the application object, whose constructor picks the platform plugin. A
    // value that is already set is kept, so the run can also use a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    setDebugLoggingEnabled(false);
    TimedApp app(argc, argv);
    Navigator::setAnimationsEnabled(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The scenarios are plain functions, not registered benchmarks, so a benchmark filter on the
    // command line does not leave them out.
    bannerScenario(app);
    backgroundScenario(app);
    linkScenario();
    return 0;
}
