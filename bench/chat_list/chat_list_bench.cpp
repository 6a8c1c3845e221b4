// The chat list with a thousand conversations, each figure beside its floor
// in the same run:
//   first frame with rows out of a store of 1,000 conversations and 100,000
//   messages, beside the same statement in the sqlite3 shell and a bare
//   QListView painting 1,000 plain rows;
//   200 "new_message" a second over 100 conversations for 10 s with the home
//   layout mounted: the longest UI-thread event, list refreshes a second, and
//   whether order and counts are right afterwards;
//   a fling through the 1,000 rows: every frame timed (p50/p99), beside the
//   bare QListView flung the same way, and how often each avatar was fetched
//   and decoded;
//   resident memory of the page with the 1,000 rows (avatars drawn), above
//   the same page empty;
//   a list whose top row's last message is 15 MiB of text: time to the first
//   frame, the longest UI-thread event and the memory it adds.
// Times of UI-thread events come from an observer of every event the
// application delivers.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QListView>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

#include "app/home_layout.h"
#include "app/nav_rail.h"
#include "app/split_pane.h"
#include "conversations/chat_list.h"
#include "conversations/chat_list_page.h"
#include "conversations/conversation_list_model.h"
#include "conversations/conversation_list_view.h"
#include "graph/service_graph.h"
#include "net/websocket_service.h"
#include "platform/preferences.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "store/records/wire_reader.h"
#include "support/bench_views.h"
#include "support/frame_timing.h"
#include "sync/sync_service.h"
#include "ui/network_image_loader.h"
#include "ui/presentation.h"

using namespace zelvora;
using bench::AvatarSource;
using bench::peakRssBytes;
using bench::percentileMs;
using bench::rssBytes;
using bench::runEvents;
using bench::waitFor;
using bench::windowOf;
using conversations::ChatListPage;

namespace {

// Seeds SQLite stores through the app's own database service, opens the real widgets over them and
// reports timings, memory and correctness as benchmark counters. The main store is built on first
// use and then shared through storeDir(), while the huge-message scenario has one of its own. A
// scenario usually builds a service graph on a store, puts a page in a window, pumps events until
// rows are painted, then measures and drops the window before the graph. UI-thread event times
// come from the application object itself, which records between start() and stop(), so main()
// must create that class before a benchmark runs. Times are set by hand, so setup and teardown
// stay out of them.
constexpr int kConversations = 1000;
constexpr int kMessagesEach = 100;
const QString kUser = QStringLiteral("bench-user");
// The newest seeded time, in milliseconds. Conversation i lies i minutes before it, so
// conversation 999 is 59,940,000 ms older. A fixed value gives the same order in every run.
constexpr qint64 kBaseTime = 1'700'000'000'000;

// --- the event observer -----------------------------------------------------------------------

class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    // Times only the outermost delivery. An event sent from inside a handler finds depth_ above 0
    // and passes straight through, so its cost is counted once, as part of the outer event. Timing
    // it as well would add a second entry for the same work and shift the percentiles.
    bool notify(QObject* receiver, QEvent* event) override {
        // Only the UI thread's events; the store and the decoders have their own.
        if (!recording || depth_ > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        ++depth_;
        QElapsedTimer t;
        t.start();
        const bool handled = QApplication::notify(receiver, event);
        const qint64 ns = t.nsecsElapsed();
        --depth_;
        events.push_back(ns);
        // BENCH_SLOW=1 names the events above 6 ms.
        if (ns > 6'000'000 && qEnvironmentVariableIsSet("BENCH_SLOW"))
            fprintf(stderr, "slow %.1f ms: %s type %d\n", ns / 1e6,
                    receiver->metaObject()->className(), int(event->type()));
        return handled;
    }
    // Drops the figures of the previous recording, so they must be read or copied before the next
    // start(). stop() leaves them in place.
    void start() {
        events.clear();
        recording = true;
    }
    void stop() { recording = false; }
    bool recording = false;
    std::vector<qint64> events;

private:
    int depth_ = 0;
};

// The cast is unchecked: it relies on main() having made the application as a TimedApplication,
// not a plain QApplication.
TimedApplication* timedApp() {
    return static_cast<TimedApplication*>(QCoreApplication::instance());
}

// --- the store --------------------------------------------------------------------------------

QString conversationId(int i) {
    // Pads to four digits, so 7 gives conv-0007 and ids sort as text in the same order as their
    // numbers.
    return QStringLiteral("conv-%1").arg(i, 4, 10, QLatin1Char('0'));
}

// Derives every property from i, so the mix is repeatable. Each fifth conversation is a group, and
// 0, 97, 194 up to 970 are pinned. Unread counts sit on multiples of three and wrap at 120: 21
// gives 21, 123 gives 3, 120 gives 0. Times fall by a minute per step, so apart from the pinned
// ones a lower i belongs higher in the list.
QJsonObject conversationJson(int i) {
    const bool group = i % 5 == 0;
    QJsonObject c{{"id", conversationId(i)},
                  {"type", group ? 1 : 0},
                  {"unreadCount", i % 3 == 0 ? (i % 120) : 0},
                  {"muted", i % 11 == 0},
                  {"pinned", i % 97 == 0},
                  {"lastMessageTime", kBaseTime - qint64(i) * 60'000}};
    // One picture address per conversation, so fetches can be counted per avatar and no two rows
    // share a picture.
    const QString avatar = QStringLiteral("http://bench.invalid/avatar/%1.png").arg(i);
    if (group) {
        c.insert("groupName", QStringLiteral("项目讨论群 %1").arg(i));
        c.insert("groupAvatar", avatar);
        c.insert("announcement", i % 10 == 0 ? QStringLiteral("本周五下午三点例会") : QString());
        // Reached only for groups, which loses nothing because a multiple of 15 is also a multiple
        // of 5. The mentioned message is number 100, the newest one that writeMessages() stores.
        if (i % 15 == 0) c.insert("mentionedSeqIds", QJsonArray{kMessagesEach});
    } else {
        c.insert("peerUserId", QStringLiteral("user-%1").arg(i));
        c.insert("peerUserName", QStringLiteral("联系人%1号").arg(i));
        c.insert("peerUserAvatar", avatar);
    }
    return c;
}

// A store in `dir` holding `conversations`; `addMessages` writes the rest.
template <typename AddMessages>
void writeStore(const QString& dir, const QJsonArray& conversations, AddMessages addMessages) {
    // Opens the user's database, writes the conversations, then lets the caller add messages. Each
    // step is waited for, and the database is closed before returning, because a service graph or
    // the sqlite3 shell opens the same file next and has to find everything written.
    DatabaseService db(dir);
    QCoro::waitFor(db.switchUser(kUser));
    QCoro::waitFor(
        db.conversations().upsertConversations(store::conversationsFromWire(conversations)));
    addMessages(db);
    QCoro::waitFor(db.closeForLogout());
}

void writeMessages(DatabaseService& db) {
    QList<store::Message> batch;
    for (int i = 0; i < kConversations; ++i) {
        // Same formula as lastMessageTime in conversationJson(), so message 100 falls exactly on
        // the conversation's last time and the earlier ones step back a second each. For
        // conversation 2, message 99 is at the base time minus 121,000 ms.
        const qint64 last = kBaseTime - qint64(i) * 60'000;
        for (int s = 1; s <= kMessagesEach; ++s) {
            store::Message m;
            m.id = QStringLiteral("%1-m%2").arg(conversationId(i)).arg(s);
            m.conversationId = conversationId(i);
            m.senderId = QStringLiteral("user-%1").arg((i + s) % 50);
            m.content = QStringLiteral("第%1条消息：今天下午三点开会，记得带上周报。").arg(s);
            m.seqId = s;
            m.createdAt = last - qint64(kMessagesEach - s) * 1000;
            batch.append(m);
        }
        // Checked once per conversation, so a batch holds whole conversations: 50 of them at 100
        // messages each reach the limit. That bounds memory and makes 20 writes for the present
        // sizes. The write after the loop catches a remainder if the constants stop dividing
        // evenly.
        if (batch.size() >= 5000) {
            QCoro::waitFor(db.messages().upsertMessages(batch));
            batch.clear();
        }
    }
    if (!batch.isEmpty()) QCoro::waitFor(db.messages().upsertMessages(batch));
}

// One store file reused by every scenario (its folder lives until exit).
QString storeDir() {
    static QTemporaryDir dir;
    // The static initializer runs the build once per process, however many benchmarks ask for the
    // folder. Callers take the path before their timed loop, so the build never falls inside a
    // measurement.
    static const bool built = [] {
        QJsonArray items;
        for (int i = 0; i < kConversations; ++i) items.append(conversationJson(i));
        writeStore(dir.path(), items, writeMessages);
        return true;
    }();
    Q_UNUSED(built);
    return dir.path();
}

// Also builds the store on first use. The name has to come from the same user id that writeStore()
// switched to.
QString storeFile() {
    return storeDir() + QLatin1Char('/') + DatabaseService::fileNameFor(kUser);
}

// --- first frame --------------------------------------------------------------------------------

void BM_FirstFrameWithRows(benchmark::State& state) {
    const QString dir = storeDir();
    for (auto _ : state) {
        state.PauseTiming();
        // Made before the clock starts, so the figure covers building the page, its query and the
        // first paint, but not opening the service graph.
        bench::StoreGraph g(kUser, dir);
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        auto* page = new ChatListPage(g.sync());
        auto window = windowOf(page, QSize(400, 800));
        window->show();
        // Showing the window is not enough: the list may paint before its rows have arrived from
        // the store. Waiting for painted rows ends the timing at the first frame that shows
        // content.
        waitFor([&] { return page->listView()->rowsPainted() > 0; });
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        state.counters["rows"] = page->listModel().conversationCount();
        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
// With UseManualTime the reported time is what SetIterationTime() was given. The pause and resume
// calls affect only the CPU time column.
BENCHMARK(BM_FirstFrameWithRows)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The conversation list statement in the sqlite3 shell on the same file.
void BM_FloorSqliteShellListQuery(benchmark::State& state) {
    const QString file = storeFile();
    // Picks each conversation's newest undeleted message by seq_id in a subquery. Only groups
    // (type 1) get a sender name: the friend's name first, then the group member's, then the bare
    // id. The COALESCE calls inside MAX matter because SQLite's two-argument MAX gives NULL as
    // soon as one argument is NULL, which would spoil the sort for a conversation without
    // messages.
    const QByteArray sql =
        "SELECT c.*, m.id, m.content, m.content_type, m.is_recalled,"
        " CASE WHEN c.type = 1 AND m.id IS NOT NULL THEN COALESCE(f.display_name, gm.display_name,"
        " m.sender_id) END, MAX(COALESCE(c.last_message_time, 0), COALESCE(m.created_at, 0)) AS"
        " z_time FROM conversations c LEFT JOIN messages m ON m.rowid = (SELECT rowid FROM messages"
        " WHERE conversation_id = c.id AND is_deleted = 0 ORDER BY seq_id DESC LIMIT 1) LEFT JOIN"
        " friends f ON c.type = 1 AND f.user_id = m.sender_id LEFT JOIN group_members gm ON c.type"
        " = 1 AND gm.conv_id = c.id AND gm.user_id = m.sender_id ORDER BY c.pinned DESC, z_time"
        " DESC;\n";
    constexpr int kRounds = 20;
    // Runs the statement `rounds` times in one shell process and returns the nanoseconds until it
    // exits, or -1 if it could not start. The cast on -1 keeps both return types equal, which the
    // deduced lambda type needs.
    const auto shell = [&](int rounds) {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {file});
        if (!p.waitForStarted()) return qint64(-1);
        QElapsedTimer t;
        t.start();
        p.write("PRAGMA journal_mode=WAL;\n");
        for (int i = 0; i < rounds; ++i) p.write(sql);
        // End of input is what makes the shell quit once it has run the statements. Without it the
        // loop below would never see the process end.
        p.closeWriteChannel();
        while (p.state() != QProcess::NotRunning) {
            p.waitForReadyRead(50);
            // The output has to be drained while the shell runs, or it would pile up in this
            // process's memory and add to the cost.
            p.readAllStandardOutput();
        }
        return t.nsecsElapsed();
    };
    for (auto _ : state) {
        const qint64 empty = shell(0);
        const qint64 full = shell(kRounds);
        if (empty < 0 || full < 0) {
            state.SkipWithError("sqlite3 shell missing (scripts/bootstrap.sh installs it)");
            return;
        }
        state.SetIterationTime(double(full - empty) / kRounds / 1e9);
    }
}
BENCHMARK(BM_FloorSqliteShellListQuery)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// Each row joins a contact name with the text of the newest seeded message, so the plain list
// draws text much like that of the real one.
QStringList plainRows() {
    QStringList rows;
    for (int i = 0; i < kConversations; ++i)
        rows << QStringLiteral("联系人%1号  第100条消息：今天下午三点开会，记得带上周报。").arg(i);
    return rows;
}

void BM_FloorBareListViewFirstFrame(benchmark::State& state) {
    const QStringList rows = plainRows();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        auto* view = new QListView;
        auto* model = new QStringListModel(rows, view);
        view->setModel(model);
        // Lets the view measure one row and reuse its size, instead of asking for the size of all
        // 1,000. That keeps this floor low.
        view->setUniformItemSizes(true);
        auto window = windowOf(view, QSize(400, 800));
        window->show();
        QCoreApplication::processEvents();
        // repaint() paints at once, so the timed span is sure to contain a full paint.
        view->viewport()->repaint();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FloorBareListViewFirstFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// --- a burst of messages ----------------------------------------------------------------------

void BM_MessageBurst(benchmark::State& state) {
    constexpr int kRate = 200;  // a second
    constexpr int kSeconds = 10;
    constexpr int kTargets = 100;
    const QString dir = storeDir();
    for (auto _ : state) {
        bench::StoreGraph g(kUser, dir);
        // A copy of the store for this run: the burst writes into it.
        ChatListPage* page = nullptr;
        app::HomeLayout::Actions actions;
        actions.makeTabPage = [&](int index) -> QWidget* {
            // Only tab 0 gets the chat list; other tabs are empty widgets. `page` stays null until
            // the layout asks for that tab, which is why the wait below tests it first.
            if (index != 0) return new QWidget;
            page = new ChatListPage(g.sync());
            return page;
        };
        auto* home = new app::HomeLayout(actions);
        auto window = windowOf(home, QSize(1200, 800));
        window->show();
        waitFor([&] { return page && page->listView()->rowsPainted() > 0; });
        runEvents(500);
        // The seeded counts are not zero, so the later checks need these as a base to add the sent
        // messages to.
        QHash<QString, qint64> unreadBefore;
        for (const auto& r : page->chatList().chats())
            unreadBefore.insert(r.id, r.unreadCount.value_or(0));

        std::vector<qint64> refreshAt;
        QObject::connect(page, &ChatListPage::rebuilt, page,
                         [&] { refreshAt.push_back(QDateTime::currentMSecsSinceEpoch()); });
        QHash<QString, int> sent;
        QHash<QString, qint64> lastTime;
        int n = 0;
        const int total = kRate * kSeconds;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        // 1000 / 200 gives a 5 ms tick. The tick only sets how often the handler looks; the clock
        // decides how many messages are due.
        tick.setInterval(1000 / kRate);
        QElapsedTimer clock;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            // Catch up on ticks a slow turn delayed, so the rate holds.
            const qint64 due = std::min<qint64>(total, clock.elapsed() * kRate / 1000 + 1);
            // Sends everything due by now. At 52 ms, 52 * 200 / 1000 + 1 is 11, so if 6 have gone
            // out this turn sends 5. The cap at `total` stops a late turn from overshooting 2,000.
            while (n < due) {
                // Evaluated left to right: n = 1 gives 37 * 7 = 259, n = 3 gives 11 * 7 = 77. As
                // 37 and 100 share no factor, every 100 messages hit each of the 100 targets once,
                // so each gets 20 in all. The largest target is 693, inside the 1,000
                // conversations.
                const int target = (n * 37) % kTargets * 7;  // spread over the list
                const QString c = conversationId(target);
                // Continues after the 100 seeded messages, so the first one sent to a conversation
                // is number 101. Message ids are built from this number and must not repeat.
                const qint64 seq = kMessagesEach + 1 + sent.value(c);
                // Later than all seeded times and rising with n, so each message should move its
                // conversation above the other unpinned ones.
                const qint64 at = kBaseTime + 1'000 + n;
                g.graph->ws->dispatchServerFrame(QJsonObject{
                    {"type", "new_message"},
                    {"data", QJsonObject{{"id", QStringLiteral("%1-b%2").arg(c).arg(seq)},
                                         {"conversationId", c},
                                         {"senderId", "user-7"},
                                         {"senderName", "联系人7号"},
                                         {"content", QStringLiteral("新消息 %1").arg(n)},
                                         {"contentType", 0},
                                         {"seqId", seq},
                                         {"createdAt", at}}}});
                ++sent[c];
                lastTime[c] = at;
                ++n;
            }
            if (n >= total) tick.stop();
        });
        timedApp()->start();
        // Started before the tick, because the handler reads this clock on its first call.
        clock.start();
        tick.start();
        waitFor([&] { return n >= total; }, kSeconds * 3000);
        runEvents(300);
        timedApp()->stop();
        const std::vector<qint64> events = timedApp()->events;
        // Includes the settling time after the last message, so refreshes_per_s is averaged over
        // slightly more than the ten seconds of sending.
        const double seconds = clock.elapsed() / 1000.0;

        // Most refreshes in any one second.
        int most = 0;
        // Tries a one-second window starting at each refresh; the times are in order because they
        // were appended as they came. Refreshes at 0, 400, 900 and 1000 ms give 3, since the one
        // at exactly 1000 ms is outside the first window.
        for (std::size_t i = 0; i < refreshAt.size(); ++i) {
            std::size_t j = i;
            while (j < refreshAt.size() && refreshAt[j] - refreshAt[i] < 1000) ++j;
            most = std::max(most, int(j - i));
        }
        // Order and counts: the shown rows are the model's, sorted, with every message counted.
        runEvents(500);
        const auto& rows = page->chatList().chats();
        bool countsOk = true;
        for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
            const int i = page->chatList().indexOfId(it.key());
            // The index test comes first, so a conversation missing from the list fails the check
            // without `rows` being read at -1. Otherwise the unread count must have grown by
            // exactly the number sent: conversation 21, seeded with 21 unread, should end at 41.
            if (i < 0 ||
                rows[i].unreadCount.value_or(0) != unreadBefore.value(it.key()) + it.value() ||
                rows[i].lastMessageTime.value_or(0) != lastTime.value(it.key()))
                countsOk = false;
        }
        // Sizes are compared first because the last loop reads the model at every index of `rows`.
        // Both loops stop as soon as orderOk turns false.
        bool orderOk = rows.size() == page->listModel().conversationCount();
        // A pair is wrong only if the later row sorts strictly before the earlier one, so rows
        // that tie may stand either way round.
        for (int i = 0; orderOk && i + 1 < rows.size(); ++i)
            if (conversations::rowBefore(rows[i + 1], rows[i])) orderOk = false;
        for (int i = 0; orderOk && i < rows.size(); ++i)
            if (page->listModel().rowAt(i)->id != rows[i].id) orderOk = false;
        // And the store agrees.
        const auto storedRows = QCoro::waitFor(g.graph->db->conversations().getConversations());
        bool storeOk = true;
        for (const auto& s : storedRows)
            if (sent.contains(s.id) &&
                s.unreadCount.value_or(0) != unreadBefore.value(s.id) + sent.value(s.id))
                storeOk = false;

        state.SetIterationTime(seconds);
        state.counters["messages"] = n;
        state.counters["longest_event_ms"] = percentileMs(events, 1.0);
        state.counters["p99_event_ms"] = percentileMs(events, 0.99);
        state.counters["events_over_8ms"] = double(
            std::count_if(events.begin(), events.end(), [](qint64 ns) { return ns > 8'000'000; }));
        state.counters["refreshes_per_s"] = double(refreshAt.size()) / seconds;
        state.counters["max_refreshes_in_1s"] = most;
        state.counters["order_ok"] = orderOk;
        state.counters["counts_ok"] = countsOk;
        state.counters["store_ok"] = storeOk;
        window.reset();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_MessageBurst)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// --- fling -----------------------------------------------------------------------------------

// Scrolls `view` from top to bottom and back in steps of `step` pixels,
// painting every frame; returns each frame's paint time.
std::vector<qint64> fling(QAbstractItemView* view, int step) {
    // The downward pass may stop short of the end, but the upward pass starts exactly at the
    // maximum, so the last rows are painted too. With a range of 0 to 1000 and a step of 90, it
    // goes down 0 to 990 and back 1000 to 10, 24 frames in all.
    std::vector<qint64> frames;
    QScrollBar* bar = view->verticalScrollBar();
    const auto frame = [&](int value) {
        bar->setValue(value);
        // Started after setValue(), so a frame's figure is the paint alone. Moving the scroll bar
        // and the events handled afterwards are left out.
        QElapsedTimer t;
        t.start();
        view->viewport()->repaint();
        frames.push_back(t.nsecsElapsed());
        // What arrived meanwhile (decoded avatars) goes in before the next frame.
        QCoreApplication::processEvents();
    };
    for (int v = bar->minimum(); v <= bar->maximum(); v += step) frame(v);
    for (int v = bar->maximum(); v >= bar->minimum(); v -= step) frame(v);
    return frames;
}

void BM_FlingThroughRows(benchmark::State& state) {
    const QString dir = storeDir();
    for (auto _ : state) {
        AvatarSource avatars;
        bench::StoreGraph g(kUser, dir);
        auto* page = new ChatListPage(g.sync());
        auto window = windowOf(page, QSize(400, 800));
        window->show();
        waitFor([&] { return page->listView()->rowsPainted() > 0; });
        runEvents(200);
        timedApp()->start();
        const std::vector<qint64> frames = fling(page->listView(), 90);
        runEvents(200);
        // Recording ends before the second pass, so longest_event_ms describes only the first one,
        // where avatars are still arriving.
        timedApp()->stop();
        // A second pass finds every picture in memory.
        const std::vector<qint64> again = fling(page->listView(), 90);
        state.SetIterationTime(double(std::accumulate(frames.begin(), frames.end(), qint64(0))) /
                               1e9);
        state.counters["frames"] = double(frames.size());
        state.counters["p50_frame_ms"] = percentileMs(frames, 0.5);
        state.counters["p99_frame_ms"] = percentileMs(frames, 0.99);
        state.counters["p99_frame_again_ms"] = percentileMs(again, 0.99);
        state.counters["longest_event_ms"] = percentileMs(timedApp()->events, 1.0);
        // Read after both passes, so an avatar fetched again during the second one also shows in
        // the per-avatar maximum.
        state.counters["avatars"] = avatars.fetches.size();
        state.counters["max_fetches_per_avatar"] = avatars.most();
        window.reset();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_FlingThroughRows)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_FloorBareListViewFling(benchmark::State& state) {
    const QStringList rows = plainRows();
    for (auto _ : state) {
        // Rows as tall as the conversation rows, so the same pixels move.
        auto* view =
            bench::bareListView(rows, conversations::ConversationItemDelegate::rowHeight());
        auto window = windowOf(view, QSize(400, 800));
        window->show();
        QCoreApplication::processEvents();
        // Same step and window size as the page's fling, so the two sets of frames can be
        // compared.
        const std::vector<qint64> frames = fling(view, 90);
        state.SetIterationTime(double(std::accumulate(frames.begin(), frames.end(), qint64(0))) /
                               1e9);
        state.counters["frames"] = double(frames.size());
        state.counters["p50_frame_ms"] = percentileMs(frames, 0.5);
        state.counters["p99_frame_ms"] = percentileMs(frames, 0.99);
        window.reset();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_FloorBareListViewFling)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// --- memory ----------------------------------------------------------------------------------

void BM_MemoryOfThousandRows(benchmark::State& state) {
    const QString full = storeDir();
    for (auto _ : state) {
        AvatarSource avatars;
        // The same page over an empty store first.
        QTemporaryDir emptyDir;
        {
            // Creates the user's database with nothing in it. The inner scope ends before the
            // graph below opens the same folder.
            DatabaseService db(emptyDir.path());
            QCoro::waitFor(db.switchUser(kUser));
            QCoro::waitFor(db.closeForLogout());
        }
        qint64 empty = 0;
        {
            bench::StoreGraph g(kUser, emptyDir.path());
            auto* page = new ChatListPage(g.sync());
            auto window = windowOf(page, QSize(400, 800));
            window->show();
            // An empty list paints no rows, so waiting for rowsPainted() would never succeed here.
            // The end of loading is the signal instead.
            waitFor([&] { return !page->chatList().isLoading(); });
            runEvents(300);
            // Returns freed heap pages to the system, so the resident size reflects memory in use
            // and not what earlier work left cached in the allocator. The same call precedes the
            // second reading, or the difference would mean little.
            malloc_trim(0);
            empty = rssBytes();
            window.reset();
            QCoreApplication::processEvents();
        }
        bench::StoreGraph g(kUser, full);
        auto* page = new ChatListPage(g.sync());
        auto window = windowOf(page, QSize(400, 800));
        window->show();
        waitFor([&] { return page->listView()->rowsPainted() > 0; });
        // Nothing is timed here, so the step can be coarse. The pass is there to get rows and
        // their avatars drawn before memory is read.
        fling(page->listView(), 400);
        runEvents(300);
        malloc_trim(0);
        const qint64 rows = rssBytes();
        // UseManualTime takes its time from this call. The results are the counters, so this fixed
        // millisecond measures nothing.
        state.SetIterationTime(0.001);
        state.counters["rss_empty_page_mb"] = double(empty) / (1 << 20);
        state.counters["rss_1000_rows_mb"] = double(rows) / (1 << 20);
        state.counters["above_empty_mb"] = double(rows - empty) / (1 << 20);
        window.reset();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_MemoryOfThousandRows)->UseManualTime()->Iterations(1);

// --- one huge message ----------------------------------------------------------------------------

// Twenty conversations; the newest one's last message is 15 MiB on one line.
QString hugeMessageStoreDir() {
    static QTemporaryDir dir;
    static const bool built = [] {
        QJsonArray items;
        for (int i = 0; i < 20; ++i) {
            QJsonObject c = conversationJson(i);
            // Conversation 0 is both the newest and the only pinned one of the twenty, so the long
            // text lands in the top row. QString stores UTF-16, so 15 MiB of ASCII takes about 30
            // MiB while held as a QString.
            c.insert("lastMessageContent",
                     i == 0 ? QStringLiteral("开头 ") + QString(15 * 1024 * 1024, QLatin1Char('x'))
                            : QStringLiteral("今天下午三点开会"));
            items.append(c);
        }
        // No messages are written, so the text exists only in the conversation's own record.
        writeStore(dir.path(), items, [](DatabaseService&) {});
        return true;
    }();
    Q_UNUSED(built);
    return dir.path();
}

void BM_FifteenMebibyteLastMessage(benchmark::State& state) {
    const QString dir = hugeMessageStoreDir();
    for (auto _ : state) {
        AvatarSource avatars;
        // Building the store may have left large freed blocks in the heap. Counting them in
        // `before` would hide part of the growth measured later.
        malloc_trim(0);
        const qint64 before = rssBytes();
        bench::StoreGraph g(kUser, dir);
        timedApp()->start();
        QElapsedTimer t;
        t.start();
        auto* page = new ChatListPage(g.sync());
        auto window = windowOf(page, QSize(400, 800));
        window->show();
        waitFor([&] { return page->listView()->rowsPainted() > 0; }, 120'000);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        // The first-frame time is already taken, but recording goes on, so slow work that follows
        // that frame still counts towards longest_event_ms.
        runEvents(300);
        timedApp()->stop();
        state.counters["longest_event_ms"] = percentileMs(timedApp()->events, 1.0);
        state.counters["rss_above_start_mb"] = double(rssBytes() - before) / (1 << 20);
        state.counters["process_peak_rss_mb"] = double(peakRssBytes()) / (1 << 20);
        window.reset();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_FifteenMebibyteLastMessage)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // Must be set before the application object exists, because Qt loads its platform plugin then.
    // A value already in the environment wins, so the benchmarks can also run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Points Qt's standard paths at separate test locations, which keeps the runs away from the
    // user's own settings and data.
    QStandardPaths::setTestModeEnabled(true);
    // Built before the benchmark library reads the arguments: Qt removes the options it knows from
    // argc and argv, and the library parses what is left.
    TimedApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
