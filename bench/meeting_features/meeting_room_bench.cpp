// Floating reactions and the in-room chat list, each beside its floor in the
// same run:
//   ten reactions rising over a 1000 × 600 stage, repainted every 16 ms frame
//   slot: the time of each frame's paint (p50/p99) and the longest UI-thread
//   event, beside the same kind of layer painting ten static texts;
//   1,000 chat messages arriving in a burst (50 frames per socket read, one
//   read after another) into the open chat panel: the longest UI-thread event
//   until the list has laid them out and reached its end, beside a bare
//   QListView over a QStringListModel getting the same rows the same way.
// Times of UI-thread events come from an observer of every event the
// application delivers.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStringListModel>
#include <memory>
#include <vector>

#include "meetings/floating_reactions_layer.h"
#include "meetings/meeting_chat_list.h"
#include "meetings/meeting_chat_service.h"
#include "meetings/meeting_chat_sheet.h"
#include "meetings/meeting_emoji_service.h"
#include "meetings/meetings_install.h"
#include "net/api_client.h"
#include "support/bench_main.h"
#include "ui/tokens.h"

namespace {

using namespace zelvora;
using namespace zelvora::bench;
using namespace zelvora::meetings;

constexpr int kFrames = 360;  // 6 s at 60 Hz: more than two whole rises
constexpr int kBurst = 1000;
constexpr int kPerRead = 50;

// The floor of the reactions: ten texts painted at fixed places, nothing
// moving, nothing cached.
class StaticTextLayer : public QWidget {
public:
    explicit StaticTextLayer(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setGeometry(parent->rect());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QFont f = TextStyle{14}.font();
        f.setPixelSize(30);
        p.setFont(f);
        p.setPen(Qt::white);
        static const QStringList emojis{"👍", "❤️", "😂", "👏", "🎉", "🔥"};
        for (int i = 0; i < 10; ++i) {
            p.setOpacity(0.5 + 0.05 * i);
            p.drawText(QPointF(width() * 2 / 3 + i * 25, 80 + i * 45), emojis[i % emojis.size()]);
        }
    }
};

// The emoji font is loaded and its glyphs drawn once before any timing, so
// both runs measure their steady frames.
void warmEmojiFont() {
    QImage scratch(64, 64, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&scratch);
    QFont f = TextStyle{14}.font();
    for (int px = 20; px <= 48; px += 4) {
        f.setPixelSize(px);
        p.setFont(f);
        for (const char* e : {"👍", "❤️", "😂", "👏", "🎉", "🔥"})
            p.drawText(QPointF(0, 40), QString::fromUtf8(e));
    }
}

struct FrameRun {
    std::vector<qint64> paints;
    qint64 longestNs = 0;
    QString longestWhat;
};

// One 16 ms slot after another: the slot's events, then a repaint of `layer`
// timed on its own; `beforeFrame` runs first in each slot.
FrameRun runFrames(QWidget* layer, const std::function<void()>& beforeFrame) {
    FrameRun run;
    TimedApp* app = TimedApp::get();
    app->longestNs = 0;
    app->timing = true;
    for (int i = 0; i < kFrames; ++i) {
        QElapsedTimer slot;
        slot.start();
        beforeFrame();
        QElapsedTimer paint;
        paint.start();
        layer->repaint();
        run.paints.push_back(paint.nsecsElapsed());
        while (slot.elapsed() < 16) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    app->timing = false;
    run.longestNs = app->longestNs;
    run.longestWhat = app->longestWhat;
    return run;
}

void reportFrames(benchmark::State& state, const FrameRun& run) {
    state.counters["frames"] = double(run.paints.size());
    state.counters["p50_frame_ms"] = percentileMs(run.paints, 0.5);
    state.counters["p99_frame_ms"] = percentileMs(run.paints, 0.99);
    state.counters["max_frame_ms"] = percentileMs(run.paints, 1.0);
    state.counters["longest_event_ms"] = double(run.longestNs) / 1e6;
    std::printf("  longest UI-thread event: %.2f ms (%s)\n", double(run.longestNs) / 1e6,
                qPrintable(run.longestWhat));
}

void BM_FloatingReactionsTen(benchmark::State& state) {
    for (auto _ : state) {
        QWidget stage;
        stage.resize(1000, 600);
        stage.setStyleSheet(QStringLiteral("background:#101018;"));
        stage.setAutoFillBackground(true);
        MeetingSocket socket;
        MeetingEmojiService service(socket);
        service.start(QStringLiteral("m1"));
        auto* layer = new FloatingReactionsLayer(service, &stage);
        stage.show();
        warmEmojiFont();
        runEvents(200);
        static const QStringList emojis{"👍", "❤️", "😂", "👏", "🎉", "🔥"};
        int sent = 0;
        // Ten in flight all the time: a new one whenever one has ended.
        auto topUp = [&] {
            while (layer->items().size() < FloatingReactionsLayer::kMaxItems) {
                Q_EMIT socket.inRoomFrame(QJsonObject{{"type", "emoji_reaction"},
                                                      {"meetingId", "m1"},
                                                      {"senderId", "u"},
                                                      {"emoji", emojis[sent % emojis.size()]},
                                                      {"timestamp", double(sent)}});
                ++sent;
            }
        };
        const FrameRun run = runFrames(layer, topUp);
        state.SetIterationTime(double(kFrames) * 0.016);
        reportFrames(state, run);
        state.counters["reactions"] = sent;
    }
}
BENCHMARK(BM_FloatingReactionsTen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_FloorStaticTextLayer(benchmark::State& state) {
    for (auto _ : state) {
        QWidget stage;
        stage.resize(1000, 600);
        stage.setStyleSheet(QStringLiteral("background:#101018;"));
        stage.setAutoFillBackground(true);
        auto* layer = new StaticTextLayer(&stage);
        stage.show();
        warmEmojiFont();
        runEvents(200);
        const FrameRun run = runFrames(layer, [] {});
        state.SetIterationTime(double(kFrames) * 0.016);
        reportFrames(state, run);
    }
}
BENCHMARK(BM_FloorStaticTextLayer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

QJsonObject burstFrame(int i) {
    const QString sender = i % 3 == 0 ? QStringLiteral("me") : "u" + QString::number(i % 7);
    const QString name = QStringLiteral("参会者") + QString::number(i % 7);
    const QString content =
        QStringLiteral("第 %1 条消息，内容长短不一").arg(i) + QString(i % 5 * 12, QChar(0x597D));
    return QJsonObject{{"type", "meeting_chat"}, {"meetingId", "m1"},
                       {"senderId", sender},     {"senderName", name},
                       {"content", content},     {"timestamp", 1'700'000'000'000.0 + i * 1000}};
}

struct BurstRun {
    double seconds = 0;
    qint64 longestNs = 0;
    QString longestWhat;
    qint64 longestCpuNs = 0;
    QString longestCpuWhat;
    bool atEnd = false;
};

// Posts the burst as one socket read of kPerRead frames after another, then
// waits until `settled`.
BurstRun runBurst(const std::function<void(int)>& deliver, const std::function<bool()>& settled,
                  const std::function<void()>& afterRead = {}) {
    TimedApp* app = TimedApp::get();
    app->longestNs = 0;
    app->longestCpuNs = 0;
    app->timing = true;
    QElapsedTimer clock;
    clock.start();
    for (int first = 0; first < kBurst; first += kPerRead)
        QMetaObject::invokeMethod(
            app,
            [deliver, afterRead, first] {
                for (int i = first; i < std::min(kBurst, first + kPerRead); ++i) deliver(i);
                if (afterRead) afterRead();
            },
            Qt::QueuedConnection);
    BurstRun run;
    run.atEnd = waitFor(settled, 60'000);
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    app->timing = false;
    run.longestNs = app->longestNs;
    run.longestWhat = app->longestWhat;
    run.longestCpuNs = app->longestCpuNs;
    run.longestCpuWhat = app->longestCpuWhat;
    return run;
}

void reportBurst(benchmark::State& state, const BurstRun& run) {
    state.SetIterationTime(run.seconds);
    state.counters["longest_event_ms"] = double(run.longestNs) / 1e6;
    state.counters["longest_event_cpu_ms"] = double(run.longestCpuNs) / 1e6;
    state.counters["settled"] = run.atEnd;
    std::printf("  longest UI-thread event: %.2f ms (%s), CPU %.2f ms (%s)\n",
                double(run.longestNs) / 1e6, qPrintable(run.longestWhat),
                double(run.longestCpuNs) / 1e6, qPrintable(run.longestCpuWhat));
}

bool atEndOf(QListView* list, int rows) {
    QScrollBar* bar = list->verticalScrollBar();
    const QModelIndex last = list->model()->index(rows - 1, 0);
    return list->model()->rowCount() == rows && bar->value() == bar->maximum() &&
           list->viewport()->rect().intersects(list->visualRect(last));
}

void BM_ChatBurstThousand(benchmark::State& state) {
    for (auto _ : state) {
        ApiClient api(QStringLiteral("http://127.0.0.1:1/appserver"));
        MeetingSocket socket;
        MeetingChatService chat(socket, [&api]() -> ApiClient& { return api; });
        chat.start(QStringLiteral("m1"));
        waitFor([&] { return !chat.historyLoading(); }, 30'000);
        QWidget window;
        window.resize(480, 700);
        auto* panel = new MeetingChatPanel(chat, "m1", "me", &window);
        panel->setGeometry(window.rect());
        window.show();
        runEvents(300);
        const BurstRun run = runBurst(
            [&](int i) { Q_EMIT socket.inRoomFrame(burstFrame(i)); },
            [&] { return atEndOf(panel->listView(), kBurst) && !panel->scrollingToEnd(); });
        reportBurst(state, run);
        state.counters["rows"] = panel->model()->rowCount();
    }
}
BENCHMARK(BM_ChatBurstThousand)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_FloorBareListViewBurst(benchmark::State& state) {
    for (auto _ : state) {
        QWidget window;
        window.resize(480, 700);
        auto* list = new QListView(&window);
        list->setGeometry(window.rect());
        auto* model = new QStringListModel(list);
        list->setModel(model);
        window.show();
        runEvents(300);
        const BurstRun run = runBurst(
            [&](int i) {
                const int row = model->rowCount();
                model->insertRows(row, 1);
                model->setData(model->index(row),
                               burstFrame(i).value(QLatin1String("content")).toString());
            },
            [&] { return atEndOf(list, kBurst); }, [&] { list->scrollToBottom(); });
        reportBurst(state, run);
    }
}
BENCHMARK(BM_FloorBareListViewBurst)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return zelvora::bench::runTimedBenchmarks(argc, argv);
}
