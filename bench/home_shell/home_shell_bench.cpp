// The home shell's hot paths, each beside a floor that does the same work
// with plain widgets, in one run (offscreen):
//   build, layout and first paint at 1200 × 800 (floor: a bare three-column row);
//   300 divider drag steps (floor: a QSplitter of plain widgets);
//   a resize back and forth across 900 (the split pane is never rebuilt);
//   200 store changes a second for 10 s, the longest UI-thread event (floor:
//   the same writes with no shell listening);
//   one frame of the typing indicator and of the calling ripple;
//   a minute of the idle signed-in window: paints and timer wake-ups.
// Frame times are reported as p50/p99 counters in ms; the event-loop
// observer is a QApplication::notify that times every outermost event.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "account/session.h"
#include "account/session_manager.h"
#include "account/session_services.h"
#include "app/home_layout.h"
#include "app/home_shell.h"
#include "app/home_shell_state.h"
#include "app/home_tab_pages.h"
#include "app/split_pane.h"
#include "calls/call_widgets.h"
#include "dev_server.h"
#include "net/net_settings.h"
#include "net/websocket_service.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/records/conversation.h"
#include "support/bench_main.h"
#include "support/signed_in_graph.h"
#include "ui/navigator.h"
#include "ui/painters/animated_views.h"
#include "ui/widgets/titled_placeholder.h"

using namespace zelvora;

namespace {

// --- the event-loop observer -------------------------------------------------------

class BenchApp : public QApplication {
public:
    using QApplication::QApplication;
    // Every event Qt delivers passes through here. While recording, an outermost event on the UI
    // thread is timed from start to return and its milliseconds go to `events`, so one slow
    // handler shows as one large value.
    bool notify(QObject* receiver, QEvent* event) override {
        // Only the UI thread's events count (the store's thread and the
        // workers deliver theirs through here too).
        if (QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
        // A handler that sends further events re-enters this method with depth_ at 1. Those are
        // counted but not timed, because their time already lies inside the outer event's and
        // would otherwise be reported twice.
        if (depth_ > 0 || !recording) return countAndDeliver(receiver, event);
        ++depth_;
        QElapsedTimer t;
        t.start();
        const bool r = countAndDeliver(receiver, event);
        const double ms = t.nsecsElapsed() / 1e6;
        --depth_;
        events.push_back(ms);
        return r;
    }
    // Counts before delivering, since the receiver may be gone once its handler has run. Nested
    // events are counted too, so `paints` is the number of paint events over all widgets, not the
    // number of frames.
    bool countAndDeliver(QObject* receiver, QEvent* event) {
        if (recording) {
            if (event->type() == QEvent::Paint) ++paints;
            if (event->type() == QEvent::Timer) {
                // Named by the timer's owner and interval, to tell them apart.
                QString name = QString::fromLatin1(receiver->metaObject()->className());
                // A QTimer receives its own timer event, so its class name alone would lump all
                // such timers together. The parent's class and the interval are added, giving a
                // key like "QTimer of Foo, 500 ms". Timers started directly on another object keep
                // just that object's class name.
                if (auto* timer = qobject_cast<QTimer*>(receiver)) {
                    const QObject* owner = timer->parent();
                    name += QStringLiteral(" of %1, %2 ms")
                                .arg(owner ? QString::fromLatin1(owner->metaObject()->className())
                                           : QStringLiteral("nothing"))
                                .arg(timer->interval());
                }
                ++timers[name];
            }
        }
        return QApplication::notify(receiver, event);
    }
    // Clears the results but leaves `recording` as it is. The load and idle runs call this just
    // before they switch recording on, so that nothing from an earlier benchmark is left in the
    // counts.
    void reset() {
        events.clear();
        paints = 0;
        timers.clear();
    }
    bool recording = false;
    std::vector<double> events;
    int paints = 0;
    QHash<QString, int> timers;

private:
    // Above 0 while a timed event is being delivered. It is a plain int because code past the
    // thread check in notify runs on the UI thread alone.
    int depth_ = 0;
};

// The cast is unchecked: it holds because main names BenchApp as the application type for the
// runner.
BenchApp* benchApp() {
    return static_cast<BenchApp*>(QCoreApplication::instance());
}

// Takes the samples by value because sorting reorders them, while callers still need them in the
// order they were measured. No samples give 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Rounds to the nearest rank. For 300 samples and p = 0.99 that is 0.99 * 299 + 0.5 = 296.51,
    // so index 296, with three samples above it. The min keeps the index inside the vector.
    const std::size_t i = std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

void report(benchmark::State& state, const std::vector<double>& frames) {
    state.counters["p50_ms"] = percentile(frames, 0.5);
    state.counters["p99_ms"] = percentile(frames, 0.99);
    state.counters["max_ms"] = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
}

// The first build of a run pays once for fonts and the icon set: reported
// apart, the rest as p50/p99.
void reportFirstAndWarm(benchmark::State& state, const std::vector<double>& frames) {
    // Needed before front() and begin() + 1, which are invalid on an empty vector. With a single
    // frame the warm part is empty and its counters come out as 0.
    if (frames.empty()) return;
    state.counters["first_ms"] = frames.front();
    report(state, std::vector<double>(frames.begin() + 1, frames.end()));
}

// Runs the event loop by hand for about `ms`, in slices of at most 5 ms. A handler that is still
// running when the deadline passes is not cut short, so the wait can be longer.
void spin(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// --- a signed-in session against the devserver ---------------------------------------

struct World {
    QTemporaryDir dir;
    DevServer server;
    std::unique_ptr<bench::SignedInGraph> signedIn;
    QString alice, bob, conversation;

    // The order matters: the insecure setting, animations and tab factory are global and must be
    // in place before a session or shell is built, and the server must be running before its URLs
    // are read. The users and their data are added before alice is signed in.
    World() {
        NetSettings::setAllowInsecure(true);
        Navigator::setAnimationsEnabled(false);
        // The shell's own cost: the chats tab is the floor's plain list.
        app::setTabPageFactory(app::HomeTab::chats, [](const app::HomeContext&) -> QWidget* {
            return new ui::TitledPlaceholder(QStringLiteral("聊天"));
        });
        server.start(0);
        server.setOfferProtobuf(false);
        alice = server.addUser("alice", "alice-pass", QStringLiteral("林小雨"));
        bob = server.addUser("bob", "bob-pass");
        conversation = server.addFriendship(alice, bob);
        server.addMessage(conversation, bob, QStringLiteral("在吗"));
        server.addFriendRequest(server.addUser("dave", "dave-pass"), alice);
        // Built last and held by pointer, because it needs the running server's URLs and a token
        // issued for alice, neither of which exists when the members are initialised.
        signedIn = std::make_unique<bench::SignedInGraph>(
            dir.path(), server.baseUrl(), server.wsUrl(), alice, server.issueToken(alice), "b");
    }
    SessionServices& services() { return *signedIn->graph->services; }
    Session& session() { return signedIn->session(); }
};

World& world() {
    // Made on the first call and kept until the process ends, so the benchmarks that call this
    // share one server, session and store. The divider, resize and animation benchmarks do not
    // call it and can run without a server.
    static World* w = new World;
    return *w;
}

// A window of the given size holding one page, like the navigator does.
struct Window {
    QWidget widget;
    // Without margins or spacing the page gets the full window size, so the sizes given in the
    // benchmarks are those of the page itself.
    explicit Window(QSize size) {
        widget.resize(size);
        auto* box = new QHBoxLayout(&widget);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
    }
    // Adding to the layout makes the page a child of `widget`, so it is destroyed with the Window
    // unless it is deleted earlier.
    void put(QWidget* page) { widget.layout()->addWidget(page); }
};

// --- build, layout and first paint ------------------------------------------------------

void BM_ShellFirstFrame(benchmark::State& state) {
    // Fetched before the loop, so that starting the server and signing in do not land in the first
    // frame's time.
    World& w = world();
    std::vector<double> frames;
    for (auto _ : state) {
        Window window({1200, 800});
        QElapsedTimer t;
        t.start();
        auto* shell = new app::HomeShell(w.services());
        window.put(shell);
        window.widget.show();
        const QPixmap frame = window.widget.grab();  // layout and paint, at once
        // Read before the teardown below, so `frames` holds just build, layout and paint. The
        // paused timing serves the same end for the benchmark library's own figure.
        frames.push_back(t.nsecsElapsed() / 1e6);
        benchmark::DoNotOptimize(frame.cacheKey());
        state.PauseTiming();
        window.widget.hide();
        delete shell;
        // Objects released with deleteLater need this explicit call: processEvents, as used by
        // spin, does not deliver deferred deletes when no event loop is running. Without it they
        // would pile up over the 30 iterations.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        spin(20);  // its version check and badge requests settle
        state.ResumeTiming();
    }
    reportFirstAndWarm(state, frames);
}
BENCHMARK(BM_ShellFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_ShellFirstFrameFloor(benchmark::State& state) {
    std::vector<double> frames;
    for (auto _ : state) {
        Window window({1200, 800});
        QElapsedTimer t;
        t.start();
        auto* rail = new QWidget;
        rail->setFixedWidth(72);
        rail->setAutoFillBackground(true);
        auto* list = new ui::TitledPlaceholder(QStringLiteral("聊天"));
        // With the 72 px rail this leaves 1200 - 72 - 339 = 789 px for the detail placeholder.
        list->setFixedWidth(339);
        window.put(rail);
        window.put(list);
        window.put(new app::EmptyDetailPlaceholder);
        window.widget.show();
        const QPixmap frame = window.widget.grab();
        frames.push_back(t.nsecsElapsed() / 1e6);
        benchmark::DoNotOptimize(frame.cacheKey());
    }
    reportFirstAndWarm(state, frames);
}
BENCHMARK(BM_ShellFirstFrameFloor)->Unit(benchmark::kMillisecond)->Iterations(30);

// --- divider drags --------------------------------------------------------------------------

app::HomeLayout* makeLayout(Window& window) {
    // Just the tab page action is set, since the drag and resize runs need no session, and every
    // tab index gets the same plain placeholder. The returned layout belongs to `window` and must
    // not outlive it.
    app::HomeLayout::Actions actions;
    actions.makeTabPage = [](int) { return new ui::TitledPlaceholder(QStringLiteral("聊天")); };
    auto* layout = new app::HomeLayout(actions);
    window.put(layout);
    window.widget.show();
    QCoreApplication::processEvents();
    return layout;
}

void BM_DividerDrag(benchmark::State& state) {
    std::vector<double> frames;
    for (auto _ : state) {
        Window window({1200, 800});
        app::HomeLayout* layout = makeLayout(window);
        app::SplitPaneDivider* divider = layout->splitPane()->divider();
        QPoint at = divider->rect().center();
        QTest::mousePress(divider, Qt::LeftButton, {}, at);
        for (int i = 0; i < 300; ++i) {
            // Fifty steps of 3 px to the right, then fifty back: the drag asks for 150 px out and
            // home again, three times over the 300 steps.
            const int dx = (i / 50) % 2 == 0 ? 3 : -3;
            QElapsedTimer t;
            t.start();
            // The position is in the divider's own coordinates. Once the divider has followed the
            // pointer, its centre lies at a new place on screen, so `dx` is one step and not the
            // distance since the press.
            QTest::mouseMove(divider, at + QPoint(dx, 0));
            window.widget.repaint();  // the frame the move asks for
            frames.push_back(t.nsecsElapsed() / 1e6);
            at = divider->rect().center();  // the divider moved with the drag
        }
        QTest::mouseRelease(divider, Qt::LeftButton, {}, at);
    }
    report(state, frames);
}
BENCHMARK(BM_DividerDrag)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DividerDragFloor(benchmark::State& state) {
    std::vector<double> frames;
    for (auto _ : state) {
        Window window({1200, 800});
        auto* splitter = new QSplitter;
        auto* rail = new QWidget;
        rail->setFixedWidth(72);
        splitter->addWidget(rail);
        splitter->addWidget(new QWidget);
        splitter->addWidget(new QWidget);
        window.put(splitter);
        window.widget.show();
        QCoreApplication::processEvents();
        int list = 339;
        for (int i = 0; i < 300; ++i) {
            list += (i / 50) % 2 == 0 ? 3 : -3;
            QElapsedTimer t;
            t.start();
            // The three sizes add up to 1200 at each step. After the first fifty steps `list` is
            // 339 + 150 = 489, which leaves 639 for the last pane.
            splitter->setSizes({72, list, 1200 - 72 - list});
            window.widget.repaint();
            frames.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    report(state, frames);
}
BENCHMARK(BM_DividerDragFloor)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- resizes across 900 -----------------------------------------------------------------------

void BM_ResizeAcross900(benchmark::State& state) {
    std::vector<double> frames;
    int rebuilds = 0;
    for (auto _ : state) {
        Window window({1000, 800});
        app::HomeLayout* layout = makeLayout(window);
        // A QPointer turns null when the pane is deleted. A raw pointer could compare equal to a
        // new pane allocated at the same address, and that rebuild would go uncounted.
        QPointer<app::SplitPane> pane = layout->splitPane();
        for (int i = 0; i < 100; ++i) {
            // Each of the 100 steps crosses 900, including the first, which goes from 1000 down to
            // 880.
            const int width = i % 2 == 0 ? 880 : 920;
            QElapsedTimer t;
            t.start();
            window.widget.resize(width, 800);
            // Delivers the layout requests the resize has queued, so that layout work is inside
            // the timed frame and the repaint shows the new arrangement.
            QCoreApplication::sendPostedEvents();
            window.widget.repaint();
            frames.push_back(t.nsecsElapsed() / 1e6);
            if (layout->splitPane() != pane.data()) {
                ++rebuilds;
                pane = layout->splitPane();
            }
        }
    }
    report(state, frames);
    state.counters["rebuilds"] = rebuilds;
}
BENCHMARK(BM_ResizeAcross900)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- store changes under the shell ------------------------------------------------------------

void storeLoad(benchmark::State& state, bool withShell) {
    World& w = world();
    // An unset, unreadable, zero or negative value falls back to 10 seconds.
    const int seconds = qEnvironmentVariableIntValue("HOME_BENCH_STORE_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("HOME_BENCH_STORE_SECONDS")
                            : 10;
    for (auto _ : state) {
        Window window({1200, 800});
        QPointer<app::HomeShell> shell;
        if (withShell) {
            shell = new app::HomeShell(w.services());
            window.put(shell);
        }
        window.widget.show();
        spin(200);
        DatabaseService& db = w.session().db();
        int written = 0;
        QTimer writer;
        writer.setTimerType(Qt::PreciseTimer);
        // The handler captures locals by reference, which is sound because the timer is stopped
        // and destroyed before they go out of scope.
        QObject::connect(&writer, &QTimer::timeout, [&] {
            store::Conversation row;
            row.id = w.conversation;
            // Cycles through 0 to 6, so consecutive writes always carry different counts.
            row.unreadCount = written % 7;
            db.conversations().updateConversation(row);
            ++written;
        });
        benchApp()->reset();
        benchApp()->recording = true;
        // 5 ms is the wanted pace: ten seconds would give 2,000 writes. A tick needs a free UI
        // thread, so the `writes` counter reports how many really ran.
        writer.start(5);  // 200 a second
        spin(seconds * 1000);
        writer.stop();
        benchApp()->recording = false;
        // Lets work still in flight from the last writes finish while the window exists, outside
        // the recording.
        spin(100);
        state.counters["writes"] = written;
        state.counters["events"] = double(benchApp()->events.size());
        report(state, benchApp()->events);
        if (shell) state.counters["chats_badge"] = double(shell->state()->chatsCount());
    }
}

void BM_StoreChanges(benchmark::State& state) {
    storeLoad(state, true);
}
BENCHMARK(BM_StoreChanges)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StoreChangesFloor(benchmark::State& state) {
    storeLoad(state, false);
}
BENCHMARK(BM_StoreChangesFloor)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- one frame of the repeating animations ---------------------------------------------------

// `view` rendered at 120 steps of its animation, `setAt` moving it to one.
void animationFrames(benchmark::State& state, QWidget& view,
                     const std::function<void(double)>& setAt) {
    view.show();
    // Twice the view's size with a device pixel ratio of 2, so the view paints in its usual
    // coordinates but fills four times the pixels, as on a high-density screen.
    QImage canvas(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(2);
    std::vector<double> frames;
    int i = 0;
    for (auto _ : state) {
        // Steps through 0, 1/120 up to 119/120 and then starts again at 0, never reaching 1. The
        // move itself is outside the timer, so just the clearing and painting are measured.
        setAt((i++ % 120) / 120.0);
        QElapsedTimer t;
        t.start();
        canvas.fill(Qt::transparent);
        view.render(&canvas);
        frames.push_back(t.nsecsElapsed() / 1e6);
    }
    report(state, frames);
}

void BM_TypingDotsFrame(benchmark::State& state) {
    ui::TypingDots view;
    animationFrames(state, view, [&view](double t) { view.controller().setValue(t); });
}
BENCHMARK(BM_TypingDotsFrame)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_CallAvatarHaloFrame(benchmark::State& state) {
    calls::CallAvatarHalo view(new QWidget);
    animationFrames(state, view, [&view](double t) { view.setValue(t); });
}
BENCHMARK(BM_CallAvatarHaloFrame)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The floor: a widget of the halo's size that paints nothing of its own.
void BM_AnimationFrameFloor(benchmark::State& state) {
    QWidget view;
    // The temporary halo lives just long enough to give its size.
    view.resize(calls::CallAvatarHalo(new QWidget).size());
    view.show();
    QImage canvas(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(2);
    std::vector<double> frames;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        canvas.fill(Qt::transparent);
        view.render(&canvas);
        frames.push_back(t.nsecsElapsed() / 1e6);
    }
    report(state, frames);
}
BENCHMARK(BM_AnimationFrameFloor)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// --- the idle window ---------------------------------------------------------------------------

void idle(benchmark::State& state, bool withShell) {
    // Falls back to 60 seconds under the same conditions as the store run's setting.
    const int seconds = qEnvironmentVariableIntValue("HOME_BENCH_IDLE_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("HOME_BENCH_IDLE_SECONDS")
                            : 60;
    for (auto _ : state) {
        Window window({1200, 800});
        QPointer<app::HomeShell> shell;
        if (withShell) {
            shell = new app::HomeShell(world().services());
            window.put(shell);
        } else {
            // The floor never calls world(). In a full run an earlier benchmark has already
            // started the devserver, so its timers can show up here as well; run alone, this
            // benchmark has no server.
            window.put(new QWidget);
        }
        window.widget.show();
        spin(1500);  // first paint, badge loads, version check
        benchApp()->reset();
        benchApp()->recording = true;
        spin(seconds * 1000);
        benchApp()->recording = false;
        state.counters["paints"] = benchApp()->paints;
        int wakeups = 0;
        int server = 0;
        // Splits the counts by key. The match covers the whole text, so a timer counts as the
        // server's whether the connection class is the receiver or the timer's parent. Each key is
        // also printed, to trace a wake-up to its source.
        for (auto it = benchApp()->timers.cbegin(); it != benchApp()->timers.cend(); ++it) {
            // The devserver runs in this process; its connection timers are not the client's.
            if (it.key().contains(QLatin1String("HttpConnection")))
                server += it.value();
            else
                wakeups += it.value();
            std::fprintf(stderr, "  [%s] timer wake-ups of %s: %d\n", withShell ? "shell" : "floor",
                         qPrintable(it.key()), it.value());
        }
        state.counters["timer_wakeups"] = wakeups;
        state.counters["devserver_wakeups"] = server;
        state.counters["seconds"] = seconds;
    }
}

void BM_IdleMinute(benchmark::State& state) {
    idle(state, true);
}
BENCHMARK(BM_IdleMinute)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_IdleMinuteFloor(benchmark::State& state) {
    idle(state, false);
}
BENCHMARK(BM_IdleMinuteFloor)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // The application type must be BenchApp: the event counts and times come from its notify, and
    // benchApp() casts to it.
    return zelvora::bench::runNamedBenchmarks<BenchApp>(argc, argv);
}
