// A live burst of 20,000 "new_message" frames into the whole signed-in client,
// beside the socket and store alone, in one run (offscreen):
//   BM_SocketAndStore: the frames handed to the socket service's read handler
//   of a bare socket, sync layer and store (what bench/ws measures);
//   BM_WholeClient: a burst from bob to alice, whose client shows the home
//   shell with the chat list, a chat page open on another conversation, the
//   banner and the desktop notifications (in the background, so both
//   announce): pushed by the devserver (on its own thread, over loopback;
//   handed_to_socket:0), or handed to the session socket's read handler as
//   the floor's frames are (handed_to_socket:1).
// Each burst is timed from its first message reaching the sync layer until
// its last row is stored; rows_per_s is the median of the iterations, and
// share_of_floor its share of the floor's median in the same run. Also: the
// time from the push until stored and until every ack reached the server,
// the longest UI-thread event (wall and CPU) while bursts are handled,
// banners and notifications shown and how many of them followed another of
// the same conversation within a second, and whether the unread counts in
// the store, the list and the badge came out right.
// BURST_MESSAGES overrides the burst size; ACCESSIBLE=1 turns accessibility
// on (with QT_QPA_PLATFORM=xcb under Xvfb and an AT-SPI bus, its bridge too).
#include <benchmark/benchmark.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include "account/session.h"
#include "account/session_manager.h"
#include "account/session_services.h"
#include "app/chat_opener.h"
#include "app/desktop_notification_service.h"
#include "app/home_install.h"
#include "app/home_shell.h"
#include "app/home_shell_state.h"
#include "app/main_window.h"
#include "app/message_banner_service.h"
#include "app/root_view.h"
#include "chat/page/chat_page.h"
#include "conversations/chat_list_page.h"
#include "conversations/conversation_list_model.h"
#include "dev_server.h"
#include "graph/service_graph.h"
#include "net/net_settings.h"
#include "net/websocket_service.h"
#include "platform/desktop_notifier.h"
#include "platform/log.h"
#include "store/change_feed.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "support/bench_media.h"
#include "support/frame_timing.h"
#include "support/signed_in_graph.h"
#include "sync/sync_service.h"
#include "ui/chat_page_factory.h"
#include "ui/navigator.h"

using namespace zelvora;

namespace {

int burstSize() {
    const int n = qEnvironmentVariableIntValue("BURST_MESSAGES");
    return n > 0 ? n : 20'000;
}

bench::TimedApp& timedApp() {
    return *bench::TimedApp::get();
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs = 60'000) {
    return bench::waitFor(done, timeoutMs);
}

void spin(int ms) {
    bench::waitFor([] { return false; }, ms);
}

// Waits until `target` rows are stored: counted after each write of messages
// the store reports (never more than one count at a time, so that the counting
// takes little from the database thread the burst needs).
bool waitForRows(DatabaseService& db, qint64 target, int timeoutMs = 120'000) {
    bool written = true;
    const QMetaObject::Connection c = QObject::connect(
        &db.changeFeed(), &store::ChangeFeed::messagesChanged, [&] { written = true; });
    const bool done = spinUntil(
        [&] {
            if (!written) return false;
            written = false;
            return QCoro::waitFor(db.messages().countMessages()) >= target;
        },
        timeoutMs);
    QObject::disconnect(c);
    return done;
}

// --- the floor: socket, sync layer and store, frames handed to the read handler ------

QString floorFrame(qint64 seq) {
    const QJsonObject data{{"id", QStringLiteral("f-%1").arg(seq)},
                           {"conversationId", "floor-conv"},
                           {"senderId", "u2"},
                           {"senderName", QStringLiteral("鲍勃")},
                           {"content", QStringLiteral("第 %1 条消息，内容长度适中").arg(seq)},
                           {"contentType", 0},
                           {"seqId", seq},
                           {"createdAt", 1'700'000'000'000 + seq},
                           {"clientMessageId", QStringLiteral("cm-%1").arg(seq)}};
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"type", "new_message"}, {"data", data}})
                                 .toJson(QJsonDocument::Compact));
}

double g_floorRowsPerSecond = 0;

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// When a burst's messages reached the sync layer, from the burst's start.
class BurstClock {
public:
    BurstClock(sync::SyncService& sync, QString conversationId, int n)
        : n_(n), conversationId_(std::move(conversationId)) {
        c_ = QObject::connect(&sync, &sync::SyncService::messageReceived,
                              [this](const store::Message& m) {
                                  if (m.conversationId != conversationId_) return;
                                  const double at = t_.nsecsElapsed() / 1e9;
                                  if (++seen_ == 1) firstAt_ = at;
                                  if (seen_ == n_) lastAt_ = at;
                              });
        t_.start();
    }
    ~BurstClock() { QObject::disconnect(c_); }
    double now() const { return t_.nsecsElapsed() / 1e9; }
    double firstAt() const { return firstAt_; }
    double lastAt() const { return lastAt_; }

private:
    int n_;
    QString conversationId_;
    QElapsedTimer t_;
    int seen_ = 0;
    double firstAt_ = 0, lastAt_ = 0;
    QMetaObject::Connection c_;
};

void BM_SocketAndStore(benchmark::State& state) {
    QTemporaryDir dir;
    test::ServiceGraph::Options options;
    options.dir = dir.path();
    options.prefsPrefix = QStringLiteral("ingest_floor_");
    options.userId = QStringLiteral("me");
    auto graph = std::make_unique<test::ServiceGraph>(options);
    QCoro::waitFor(graph->db->switchUser(QStringLiteral("me")));
    const int n = burstSize();
    qint64 seq = 1;
    std::vector<double> rates;
    for (auto _ : state) {
        state.PauseTiming();
        QStringList frames;
        frames.reserve(n);
        for (int i = 0; i < n; ++i) frames.append(floorFrame(seq++));
        const qint64 target = QCoro::waitFor(graph->db->messages().countMessages()) + n;
        state.ResumeTiming();
        BurstClock clock(*graph->sync, QStringLiteral("floor-conv"), n);
        for (const QString& f : frames) graph->ws->onSocketText(f);
        if (!waitForRows(*graph->db, target)) state.SkipWithError("rows not stored in time");
        rates.push_back(n / (clock.now() - clock.firstAt()));
        state.PauseTiming();
        spinUntil([&] { return graph->ws->pendingAckCount() == 0; });
        state.ResumeTiming();
    }
    g_floorRowsPerSecond = median(rates);
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["rows_per_s"] = g_floorRowsPerSecond;
    graph.reset();
}
BENCHMARK(BM_SocketAndStore)->Unit(benchmark::kMillisecond)->Iterations(5);

// --- the whole client -------------------------------------------------------------------

class CountingNotifier : public DesktopNotifier {
public:
    QCoro::Task<bool> initialize() override { co_return true; }
    QCoro::Task<bool> show(DesktopNotification n) override {
        shown.append({n.payload, clock.elapsed()});
        co_return true;
    }
    struct Shown {
        QString conversation;
        qint64 atMs;
    };
    QList<Shown> shown;
    QElapsedTimer clock;
};

// Announcements of one conversation that followed another of it within a second.
template <typename List>
int closerThanASecond(const List& shown) {
    QHash<QString, qint64> last;
    int n = 0;
    for (const auto& s : shown) {
        const auto it = last.constFind(s.conversation);
        if (it != last.cend() && s.atMs - *it < 1000) ++n;
        last.insert(s.conversation, s.atMs);
    }
    return n;
}

struct Client {
    // The devserver on a thread of its own, so that serving never counts as
    // UI-thread work; the acks it received.
    bench::ServerThread host;
    std::atomic<int> acks{0};
    QString alice, bob, carol, burstConversation, openConversation;
    QTemporaryDir dir;
    std::unique_ptr<bench::SignedInGraph> signedIn;
    std::unique_ptr<MainWindow> window;
    RootView* root = nullptr;
    QPointer<app::HomeShell> shell;
    QPointer<QWidget> chatPage;
    CountingNotifier notifier;
    std::unique_ptr<DesktopNotificationService> notifications;
    std::unique_ptr<MessageBannerService> banners;
    QList<CountingNotifier::Shown> bannersShown;

    Client() {
        NetSettings::setAllowInsecure(true);
        Navigator::setAnimationsEnabled(false);
        setDebugLoggingEnabled(false);
        QString token, baseUrl, wsUrl;
        host.run([&] {
            DevServer& s = *host.server;
            s.setOfferProtobuf(false);
            s.setRecording(false);
            QObject::connect(&s, &DevServer::frameReceived, &s,
                             [this](int, const QJsonObject& frame) {
                                 const QString type = frame.value("type").toString();
                                 if (type == QLatin1String("batch_ack"))
                                     acks += int(frame.value("acks").toArray().size());
                                 else if (type == QLatin1String("message_ack"))
                                     ++acks;
                             });
            alice = s.addUser("alice", "alice-pass", QStringLiteral("林小雨"));
            bob = s.addUser("bob", "bob-pass", QStringLiteral("王大伟"));
            carol = s.addUser("carol", "carol-pass", QStringLiteral("卡罗"));
            burstConversation = s.addFriendship(alice, bob);
            openConversation = s.addFriendship(alice, carol);
            s.addMessage(burstConversation, bob, QStringLiteral("在吗"));
            for (int i = 0; i < 30; ++i)
                s.addMessage(openConversation, i % 2 ? alice : carol,
                             QStringLiteral("打开的会话里的第 %1 条").arg(i));
            s.seedConversations(alice, 40);
            token = s.issueToken(alice);
            baseUrl = s.baseUrl();
            wsUrl = s.wsUrl();
        });
        signedIn = std::make_unique<bench::SignedInGraph>(dir.path(), baseUrl, wsUrl, alice, token,
                                                          QStringLiteral("i"));
        // What start-up installs: the home shell's tab pages, the frame rows.
        app::installHomeShell();
        // The chat page of this session (start-up's factory asks the process-wide one).
        ui::setChatPageFactory([this](const ui::ChatRouteArgs& args) -> QWidget* {
            return new chat::ChatPage(session().sync(), args);
        });

        window = std::make_unique<MainWindow>();
        window->resize(1200, 800);
        root = new RootView(navigatorKey(), window.get());
        window->setContent(root);
        window->show();
        shell = new app::HomeShell(*signedIn->graph->services);
        root->showHome(shell);
        spinUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
                  5000);
        spin(1500);  // rows, badges, version check

        notifier.clock.start();
        notifications = std::make_unique<DesktopNotificationService>(&notifier);
        QCoro::waitFor(notifications->start(navigatorKey()));
        notifications->attach(&session().sync());
        // In the background, so that every message is announced both ways.
        notifications->setLifecycleState(Qt::ApplicationInactive);
        banners = std::make_unique<MessageBannerService>();
        banners->start(navigatorKey());
        banners->attach(&session().sync());
        QObject::connect(banners.get(), &MessageBannerService::bannerShown,
                         [this](MessageBanner* b) {
                             bannersShown.append({b->content().title, notifier.clock.elapsed()});
                         });

        // A chat page on another conversation, in the detail pane.
        const auto row =
            QCoro::waitFor(session().db().conversations().getConversation(openConversation));
        if (row)
            chatPage =
                openChatPage(navigatorKey(), chatRouteArguments(openConversation, *row), false);
        spin(1500);
    }
    ~Client() {
        banners.reset();
        notifications.reset();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        signedIn.reset();
        ui::setChatPageFactory({});
    }
    Session& session() { return signedIn->session(); }
    DatabaseService& db() { return session().db(); }

    conversations::ChatListPage* listPage() const {
        return shell ? shell->findChild<conversations::ChatListPage*>() : nullptr;
    }
    // The unread count the list shows for a conversation; -1 without its row.
    qint64 listedUnread(const QString& id) const {
        conversations::ChatListPage* page = listPage();
        if (!page) return -1;
        const conversations::ConversationListModel& model = page->listModel();
        for (int i = 0; i < model.conversationCount(); ++i)
            if (const auto* row = model.rowAt(i); row && row->id == id)
                return conversations::unreadOf(*row);
        return -1;
    }
};

Client* g_client = nullptr;

Client& client() {
    if (!g_client) g_client = new Client;
    return *g_client;
}

void BM_WholeClient(benchmark::State& state) {
    Client& c = client();
    const bool viaServer = state.range(0) == 0;
    const int n = burstSize();
    static int burst = 0;
    std::vector<double> rates, fromPush, acked;
    double longest = 0, longestCpu = 0;
    QString longestWhat, longestCpuWhat;
    bool countsRight = true;
    const qsizetype bannersBefore = c.bannersShown.size();
    const qsizetype notificationsBefore = c.notifier.shown.size();
    for (auto _ : state) {
        state.PauseTiming();
        QJsonArray messages;
        QStringList contents;
        contents.reserve(n);
        for (int i = 0; i < n; ++i)
            contents.append(QStringLiteral("突发第 %1-%2 条消息，内容长度适中").arg(burst).arg(i));
        c.host.run(
            [&] { messages = c.host.server->addMessages(c.burstConversation, c.bob, contents); });
        ++burst;
        // As bob's client sent them: each with its own id for the message.
        QList<QJsonObject> frames;
        QStringList texts;
        frames.reserve(messages.size());
        for (const QJsonValue& m : std::as_const(messages)) {
            QJsonObject data = m.toObject();
            data.insert("clientMessageId",
                        QString(QStringLiteral("bob-") + data.value("id").toVariant().toString()));
            frames.append(QJsonObject{{"type", "new_message"}, {"data", data}});
            if (!viaServer)
                texts.append(
                    QString::fromUtf8(QJsonDocument(frames.last()).toJson(QJsonDocument::Compact)));
        }
        const qint64 target = QCoro::waitFor(c.db().messages().countMessages()) + n;
        const qint64 unreadBefore =
            QCoro::waitFor(c.db().conversations().getConversation(c.burstConversation))
                ->unreadCount.value_or(0);
        const int acksBefore = c.acks;
        timedApp().longestNs = 0;
        timedApp().longestCpuNs = 0;
        timedApp().timing = true;
        state.ResumeTiming();

        BurstClock clock(c.session().sync(), c.burstConversation, n);
        if (viaServer) {
            c.host.run([&] {
                for (const QJsonObject& f : std::as_const(frames))
                    c.host.server->pushToUser(c.alice, f);
            });
        } else {
            for (const QString& text : std::as_const(texts))
                c.session().socket().onSocketText(text);
        }
        if (!waitForRows(c.db(), target)) state.SkipWithError("rows not stored in time");
        const double storedAt = clock.now();
        rates.push_back(n / (storedAt - clock.firstAt()));
        fromPush.push_back(storedAt);
        state.PauseTiming();
        if (!spinUntil([&] { return c.acks - acksBefore >= n; }, 60'000))
            state.SkipWithError("acks missing");
        acked.push_back(clock.now());
        spin(1500);  // the last announcements and the list settle
        timedApp().timing = false;
        if (timedApp().longestNs / 1e6 >= longest) longestWhat = timedApp().longestWhat;
        longest = std::max(longest, timedApp().longestNs / 1e6);
        if (timedApp().longestCpuNs / 1e6 >= longestCpu) longestCpuWhat = timedApp().longestCpuWhat;
        longestCpu = std::max(longestCpu, timedApp().longestCpuNs / 1e6);

        const qint64 stored =
            QCoro::waitFor(c.db().conversations().getConversation(c.burstConversation))
                ->unreadCount.value_or(0);
        const qint64 listed = c.listedUnread(c.burstConversation);
        const qint64 badge = c.shell ? c.shell->state()->chatsCount() : -1;
        const qint64 total = QCoro::waitFor(c.db().conversations().getTotalUnreadCount());
        const bool right = stored == unreadBefore + n && listed == stored && badge == total;
        if (!right)
            std::fprintf(stderr,
                         "counts: stored %lld (expected %lld), listed %lld, badge %lld of %lld\n",
                         qint64(stored), qint64(unreadBefore + n), qint64(listed), qint64(badge),
                         qint64(total));
        countsRight = countsRight && right;
        state.ResumeTiming();
    }
    const double rate = median(rates);
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["rows_per_s"] = rate;
    if (g_floorRowsPerSecond > 0) state.counters["share_of_floor"] = rate / g_floorRowsPerSecond;
    state.counters["from_push_stored_s"] = median(fromPush);
    state.counters["from_push_acked_s"] = median(acked);
    state.counters["max_event_ms"] = longest;
    state.counters["max_event_cpu_ms"] = longestCpu;
    const auto since = [](const auto& list, qsizetype from) {
        return std::decay_t<decltype(list)>(list.begin() + from, list.end());
    };
    const auto banners = since(c.bannersShown, bannersBefore);
    const auto notifications = since(c.notifier.shown, notificationsBefore);
    state.counters["banners"] = double(banners.size());
    state.counters["banners_within_1s"] = closerThanASecond(banners);
    state.counters["notifications"] = double(notifications.size());
    state.counters["notifications_within_1s"] = closerThanASecond(notifications);
    state.counters["counts_right"] = countsRight ? 1 : 0;
    std::fprintf(stderr,
                 "longest UI-thread event during the bursts: %.2f ms wall (%s), %.2f ms CPU (%s)\n",
                 longest, qPrintable(longestWhat), longestCpu, qPrintable(longestCpuWhat));
}
BENCHMARK(BM_WholeClient)
    ->ArgName("handed_to_socket")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    bench::TimedApp app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Zelvora"));
    QCoreApplication::setApplicationName(QStringLiteral("ZelvoraBench"));
    if (qEnvironmentVariableIntValue("ACCESSIBLE") == 1) QAccessible::setActive(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The session and its store go before the devserver's thread stops.
    delete g_client;
    benchmark::Shutdown();
    return 0;
}
