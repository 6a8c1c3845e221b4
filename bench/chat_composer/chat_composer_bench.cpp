// One keystroke in the chat page's composer holding 400 characters, handled
// and repainted (mention detection, typing throttle, counter, picker), in a
// group chat whose picker is open over 200 members; beside its floor: a
// bare QPlainTextEdit of the same size holding the same text, given the
// same key and repainted. Both are offscreen and paint for real.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>

#include "chat/composer/chat_composer.h"
#include "chat/composer/composer_input.h"
#include "chat/page/chat_page.h"
#include "graph/service_graph.h"
#include "messaging/chat_message_state.h"
#include "store/auxiliary_dao.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/records/group_member.h"
#include "support/bench_main.h"
#include "sync/sync_service.h"

using namespace zelvora;

namespace {

const QString kUser = QStringLiteral("bench-user");
const QString kGroup = QStringLiteral("bench-group");
constexpr int kMembers = 200;
// Counts the trailing "@a" too, so the measured key takes the text from 400 to 401 characters.
constexpr int kTextLength = 400;
const QSize kWindow(480, 800);

// The text before the key: ends in "@a", so every key runs the picker over
// the members whose name holds the query.
QString startText() {
    QString text(kTextLength - 2, QLatin1Char('x'));
    // Spaces fall at 40, 81, ... 368, nine in all, cutting the filler into words of 40 x's; the
    // last 29 x's run straight into "@a".
    for (int i = 40; i < text.size(); i += 41) text[i] = QLatin1Char(' ');
    return text + QStringLiteral("@a");
}

// Runs the event loop for at least `ms`, whether or not events are pending, so that timers and
// queued work which fall due meanwhile get handled.
void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// One key into `target`, then its window painted: the time of both.
qint64 keyAndPaint(QWidget* target, QWidget* window, Qt::Key key, const QString& text) {
    QElapsedTimer t;
    // sendEvent and repaint both finish before they return, so the clock covers the handlers and
    // the painting, but not work they leave to the event loop.
    t.start();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
    window->repaint();
    return t.nsecsElapsed();
}

// A signed-in store holding one group and its members. `home` is declared before `graph`, so the
// services are destroyed before their directory is removed.
struct Graph {
    QTemporaryDir home;
    std::unique_ptr<test::ServiceGraph> graph;
    Graph() {
        test::ServiceGraph::Options options;
        options.dir = home.path();
        options.userId = kUser;
        graph = std::make_unique<test::ServiceGraph>(options);
        // The user's database is opened first, since the rows below are written into it.
        QCoro::waitFor(graph->db->switchUser(kUser));
        store::Conversation row;
        row.id = kGroup;
        row.type = 1;
        QCoro::waitFor(graph->db->conversations().upsertConversations({row}));
        QList<store::GroupMember> members;
        for (int i = 0; i < kMembers; ++i) {
            store::GroupMember m;
            m.conversationId = kGroup;
            m.userId = QStringLiteral("member-%1").arg(i);
            // Odd i gives "Alan", even i "Bob": 100 of the 200 names begin with "Al", and the
            // other 100 contain no "a".
            m.displayName = QStringLiteral("%1 成员 %2").arg(i % 2 ? "Alan" : "Bob").arg(i);
            members.append(m);
        }
        QCoro::waitFor(graph->db->auxiliary().replaceGroupMembers(kGroup, members));
    }
};

void BM_ComposerKeystroke(benchmark::State& state) {
    // Declared before the window, so that the page, a child of the window, is destroyed while the
    // sync service it refers to still exists.
    Graph g;
    QWidget window;
    window.resize(kWindow);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    ui::ChatRouteArgs args;
    // Same id and type as the row Graph stored, so the page finds that group's members.
    args.conversation =
        QJsonObject{{"id", kGroup}, {"type", 1}, {"name", "bench"}, {"ownerId", kUser}};
    auto* page = new chat::ChatPage(*g.graph->sync, args, &window);
    column->addWidget(page);
    window.show();
    pump(300);
    chat::ComposerInput* input = page->input();
    input->setFocus();
    input->setWholeValue(startText(), kTextLength);
    pump(50);
    for (auto _ : state) {
        const qint64 ns = keyAndPaint(input, &window, Qt::Key_L, QStringLiteral("l"));
        state.SetIterationTime(double(ns) / 1e9);
        state.PauseTiming();
        // Takes the "l" back outside the measured time, so each iteration starts from the same 400
        // characters ending in "@a" instead of a text growing by one.
        keyAndPaint(input, &window, Qt::Key_Backspace, QString());
        state.ResumeTiming();
    }
    // Read after the loop to show what was really measured: 200 members loaded, and the picker
    // open on the restored "@a".
    state.counters["members"] = double(page->chatState()->members().size());
    state.counters["picker_open"] = page->chatState()->mentionPicker().open ? 1 : 0;
}
BENCHMARK(BM_ComposerKeystroke)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(400);

void BM_FloorBarePlainTextEdit(benchmark::State& state) {
    QWidget window;
    window.resize(kWindow);
    auto* column = new QVBoxLayout(&window);
    column->addStretch(1);
    auto* edit = new QPlainTextEdit(&window);
    edit->setFixedHeight(120);
    column->addWidget(edit);
    window.show();
    edit->setPlainText(startText());
    // setPlainText leaves the cursor at the start; at the end, the "l" lands after "@a" as it does
    // in the composer.
    edit->moveCursor(QTextCursor::End);
    edit->setFocus();
    pump(50);
    for (auto _ : state) {
        const qint64 ns = keyAndPaint(edit, &window, Qt::Key_L, QStringLiteral("l"));
        state.SetIterationTime(double(ns) / 1e9);
        state.PauseTiming();
        keyAndPaint(edit, &window, Qt::Key_Backspace, QString());
        state.ResumeTiming();
    }
}
// The same manual timing and 400 iterations as the composer's run, so the two figures compare
// directly.
BENCHMARK(BM_FloorBarePlainTextEdit)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(400);

}  // namespace

int main(int argc, char** argv) {
    return zelvora::bench::runBenchmarksOn<QApplication>(argc, argv);
}
