// The chat page's message list, offscreen and painting for real, each figure
// beside its floor in the same run:
//   open: a chat state and its list made (as a click on a conversation row
//   does), the store's newest page loaded and the first frame with its 30
//   bubbles painted, beside a bare QListView painting 30 rows of the same
//   texts in the same window;
//   scroll: 5,000 stored mixed messages (short and long text, markdown,
//   quotes, recalls, call records, pictures, files, day separators)
//   scrolled from the newest to the oldest by wheel steps, older pages
//   loading on the way: every frame timed (what the UI thread did between
//   two painted frames), p50/p99, beside the same texts and wheel steps over
//   a QListView with a plain delegate;
//   memory: resident size after opening 20 chats of 1,000 messages each,
//   scrolling each to its oldest message and closing it, against the size
//   after the first such round.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QThread>
#include <QWheelEvent>
#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

#include "chat/list/message_list_area.h"
#include "chat/list/message_list_view.h"
#include "graph/service_graph.h"
#include "messaging/chat_conversation.h"
#include "messaging/chat_message_state.h"
#include "render/bubble_host.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "store/records/wire_reader.h"
#include "support/bench_main.h"
#include "support/bench_views.h"
#include "support/frame_timing.h"
#include "support/quiet_host.h"
#include "sync/sync_service.h"

using namespace zelvora;

namespace {

const QString kUser = QStringLiteral("bench-user");
const QString kPeer = QStringLiteral("bench-peer");
const QString kBigChat = QStringLiteral("chat-5000");
constexpr int kBigCount = 5000;
constexpr int kRoundChats = 20;
constexpr int kRoundCount = 1000;
constexpr qint64 kNow = 1'800'000'000'000;
const QSize kWindow(480, 800);
// Tall enough for the newest page of 30 bubbles on screen at once.
const QSize kOpenWindow(480, 3600);

// --- helpers -----------------------------------------------------------------------------------

using bench::percentileMs;
using bench::QuietHost;
using bench::rssBytes;
using bench::runEvents;
using bench::waitFor;

// --- the store -----------------------------------------------------------------------------------

QString json(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Message `s` of a chat: the mix of kinds a real conversation holds.
store::Message mixed(const QString& conv, int s, int count) {
    store::Message m;
    m.id = QStringLiteral("%1-m%2").arg(conv).arg(s);
    m.conversationId = conv;
    m.senderId = s % 3 == 0 ? kUser : kPeer;
    m.seqId = s;
    // About 40 a day, so a day separator every 40 rows or so.
    m.createdAt = kNow - qint64(count - s) * 36 * 60 * 1000;
    switch (s % 20) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
            m.content = QStringLiteral("好的👌 第%1条").arg(s);
            break;
        case 6:
        case 7:
        case 8:
            m.content = QStringLiteral(
                            "这个问题我们昨天讨论过，结论是先上线灰度版本，观察两天再全量。参考 "
                            "https://example.com/docs/%1 第三节，里面有详细说明和示意图，"
                            "有问题随时在群里说。")
                            .arg(s);
            break;
        case 9:
        case 10:
            m.contentType = 17;
            m.content = QStringLiteral(
                            "## 本周进度 %1\n\n- 完成 **登录** 流程\n- 修复 `bug-%1`\n\n> "
                            "注意：周五前提测")
                            .arg(s);
            break;
        case 11:
        case 12:
            m.content = QStringLiteral("同意，就按这个来 %1").arg(s);
            m.replyTo = json({{"messageId", QStringLiteral("%1-m%2").arg(conv).arg(s - 5)},
                              {"senderName", QStringLiteral("鲍勃")},
                              {"content", QStringLiteral("今天下午三点开会，记得带上周报。")},
                              {"contentType", 0}});
            break;
        case 13:
            m.content = QStringLiteral("撤回的内容");
            m.isRecalled = true;
            break;
        case 14:
            m.contentType = 5;
            m.content = json({{"callType", s % 2}, {"duration", 65}, {"reason", "completed"}});
            break;
        case 15:
            m.contentType = 1;
            m.content = json({{"url", QStringLiteral("http://bench.invalid/p/%1.jpg").arg(s)},
                              {"width", 800},
                              {"height", 600}});
            break;
        case 16:
            m.contentType = 4;
            m.content = json({{"url", QStringLiteral("http://bench.invalid/f/%1.pdf").arg(s)},
                              {"name", QStringLiteral("季度报告-%1.pdf").arg(s)},
                              {"size", 1'234'567}});
            break;
        default:
            m.content = QStringLiteral("Let's meet at the café 🙂 around 6? (%1)").arg(s);
            break;
    }
    return m;
}

QString roundChat(int i) {
    return QStringLiteral("chat-r%1").arg(i, 2, 10, QLatin1Char('0'));
}

QString storeDir() {
    static QTemporaryDir dir;
    static bool built = false;
    if (built) return dir.path();
    built = true;
    DatabaseService db(dir.path());
    QCoro::waitFor(db.switchUser(kUser));
    QJsonArray convs;
    convs.append(QJsonObject{{"id", kBigChat}, {"type", 0}, {"peerUserId", kPeer}});
    for (int i = 0; i < kRoundChats; ++i)
        convs.append(QJsonObject{{"id", roundChat(i)}, {"type", 0}, {"peerUserId", kPeer}});
    QCoro::waitFor(db.conversations().upsertConversations(store::conversationsFromWire(convs)));
    auto fill = [&](const QString& conv, int count) {
        QList<store::Message> batch;
        for (int s = 1; s <= count; ++s) batch.append(mixed(conv, s, count));
        QCoro::waitFor(db.messages().upsertMessages(batch));
    };
    fill(kBigChat, kBigCount);
    for (int i = 0; i < kRoundChats; ++i) fill(roundChat(i), kRoundCount);
    QCoro::waitFor(db.closeForLogout());
    return dir.path();
}

// One open chat: the state and its list in a window.
struct OpenChat {
    QuietHost host;
    std::unique_ptr<messaging::ChatMessageState> state;
    std::unique_ptr<QWidget> window;
    chat::MessageListView* view = nullptr;

    OpenChat(sync::SyncService& sync, const QString& conv, QSize size) {
        state = std::make_unique<messaging::ChatMessageState>(
            sync,
            messaging::ChatConversation::create({{"id", conv}, {"type", 0}, {"name", "Peer"}}));
        window = std::make_unique<QWidget>();
        window->resize(size);
        view = new chat::MessageListView(*state, host, window.get());
        view->setGeometry(QRect(QPoint(), size));
        window->show();
        state->subscribeTypingAndPresence();
    }
    ~OpenChat() { close(); }
    void close() {
        if (!state) return;
        state->disposeChatState(state->conversationId().value_or(QString()));
        window.reset();
        state.reset();
    }
    chat::MessageListArea* area() const { return view->area(); }
};

// One wheel notch towards older messages, as the user's wheel sends it.
void wheelUp(QWidget* viewport) {
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent e(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &e);
}

// Paints what the last step made dirty, as the next frame of the window
// does (moved pixels are reused; only what came into view is painted).
void paintFrame() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

QStringList textsOf(const QString& conv, int count) {
    QStringList texts;
    for (int s = count; s >= 1; --s) texts << mixed(conv, s, count).content;
    return texts;
}

// --- open
// -----------------------------------------------------------------------------------------

void BM_OpenFirstFrame(benchmark::State& state) {
    const QString dir = storeDir();
    bench::StoreGraph g(kUser, dir);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        OpenChat chat(g.sync(), kBigChat, kOpenWindow);
        auto opening = chat.state->initConversation(chat.view->scrollController());
        waitFor([&] { return chat.area()->rows().size() >= 30; });
        chat.window->repaint();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        state.counters["bubbles"] = double(chat.area()->rows().size());
        state.PauseTiming();
        QCoro::waitFor(std::move(opening));
        chat.close();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_FloorBareListView30Rows(benchmark::State& state) {
    const QStringList texts = textsOf(kBigChat, kBigCount).mid(0, 30);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        auto window = std::make_unique<QWidget>();
        window->resize(kOpenWindow);
        auto* view = new QListView(window.get());
        auto* model = new QStandardItemModel(view);
        for (const QString& text : texts) model->appendRow(new QStandardItem(text));
        view->setModel(model);
        view->setWordWrap(true);
        view->setGeometry(QRect(QPoint(), kOpenWindow));
        window->show();
        QCoreApplication::processEvents();
        window->repaint();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FloorBareListView30Rows)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

// --- scroll
// ---------------------------------------------------------------------------------------

void BM_ScrollNewestToOldest(benchmark::State& state) {
    const QString dir = storeDir();
    for (auto _ : state) {
        bench::StoreGraph g(kUser, dir);
        OpenChat chat(g.sync(), kBigChat, kWindow);
        QCoro::waitFor(chat.state->initConversation(chat.view->scrollController()));
        runEvents(100);
        QWidget* viewport = chat.area()->viewport();
        std::vector<qint64> frames;
        int stuck = 0;
        // A frame: whatever the UI thread had to do since the last one
        // (older pages merged in), the wheel notch and the paint.
        std::vector<qint64> pending, wheels, paints;
        while (stuck < 200) {
            QElapsedTimer t;
            t.start();
            QCoreApplication::processEvents();
            pending.push_back(t.nsecsElapsed());
            const double before = chat.area()->offset();
            wheelUp(viewport);
            wheels.push_back(t.nsecsElapsed() - pending.back());
            paintFrame();
            frames.push_back(t.nsecsElapsed());
            paints.push_back(frames.back() - pending.back() - wheels.back());
            const bool atEnd = chat.area()->offset() >= chat.area()->maxOffset() - 0.5;
            // The oldest message reached (the bench has no server to ask for
            // anything older).
            if (atEnd && chat.state->messages().size() == kBigCount) break;
            stuck = chat.area()->offset() == before ? stuck + 1 : 0;
            if (stuck) QThread::msleep(1);  // a page is on its way from the store
        }
        state.SetIterationTime(double(std::accumulate(frames.begin(), frames.end(), qint64(0))) /
                               1e9);
        state.counters["frames"] = double(frames.size());
        state.counters["loaded"] = double(chat.state->messages().size());
        state.counters["p50_frame_ms"] = percentileMs(frames, 0.5);
        state.counters["p99_frame_ms"] = percentileMs(frames, 0.99);
        state.counters["max_frame_ms"] = percentileMs(frames, 1.0);
        state.counters["bubble_widgets"] = double(chat.area()->bubbleCount());
        // Where the slow frames go: merging pages, the wheel step, the paint.
        state.counters["p99_pending_ms"] = percentileMs(pending, 0.99);
        state.counters["p99_wheel_ms"] = percentileMs(wheels, 0.99);
        state.counters["p99_paint_ms"] = percentileMs(paints, 0.99);
    }
}
BENCHMARK(BM_ScrollNewestToOldest)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_FloorPlainDelegateScroll(benchmark::State& state) {
    const QStringList texts = textsOf(kBigChat, kBigCount);
    for (auto _ : state) {
        auto window = std::make_unique<QWidget>();
        window->resize(kWindow);
        auto* view = new QListView(window.get());
        auto* model = new QStandardItemModel(view);
        // Oldest first, starting at the bottom like the chat.
        for (auto it = texts.crbegin(); it != texts.crend(); ++it)
            model->appendRow(new QStandardItem(*it));
        view->setModel(model);
        view->setItemDelegate(new QStyledItemDelegate(view));
        view->setWordWrap(true);
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setGeometry(QRect(QPoint(), kWindow));
        window->show();
        QCoreApplication::processEvents();
        view->scrollToBottom();
        QCoreApplication::processEvents();
        QWidget* viewport = view->viewport();
        std::vector<qint64> frames;
        while (view->verticalScrollBar()->value() > view->verticalScrollBar()->minimum()) {
            QElapsedTimer t;
            t.start();
            QCoreApplication::processEvents();
            wheelUp(viewport);
            paintFrame();
            frames.push_back(t.nsecsElapsed());
        }
        state.SetIterationTime(double(std::accumulate(frames.begin(), frames.end(), qint64(0))) /
                               1e9);
        state.counters["frames"] = double(frames.size());
        state.counters["p50_frame_ms"] = percentileMs(frames, 0.5);
        state.counters["p99_frame_ms"] = percentileMs(frames, 0.99);
        state.counters["max_frame_ms"] = percentileMs(frames, 1.0);
    }
}
BENCHMARK(BM_FloorPlainDelegateScroll)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// --- memory
// ---------------------------------------------------------------------------------------

void BM_MemoryOpenScrollClose20(benchmark::State& state) {
    const QString dir = storeDir();
    for (auto _ : state) {
        bench::StoreGraph g(kUser, dir);
        qint64 afterFirst = 0;
        qint64 last = 0;
        for (int i = 0; i < kRoundChats; ++i) {
            {
                OpenChat chat(g.sync(), roundChat(i), kWindow);
                QCoro::waitFor(chat.state->initConversation(chat.view->scrollController()));
                const bool done = waitFor([&] {
                    auto* area = chat.area();
                    area->setOffset(area->maxOffset());
                    return chat.state->messages().size() == kRoundCount &&
                           area->offset() >= area->maxOffset() - 0.5;
                });
                if (!done)
                    fprintf(stderr,
                            "round %d stuck: loaded %d more %d loading %d offset %.0f/%.0f\n", i,
                            int(chat.state->messages().size()), chat.state->hasMore(),
                            chat.state->isLoadingMore(), chat.area()->offset(),
                            chat.area()->maxOffset());
                runEvents(50);
            }
            runEvents(100);  // deferred deletions
            malloc_trim(0);
            last = rssBytes();
            if (i == 0) afterFirst = last;
        }
        state.SetIterationTime(0.001);
        state.counters["rss_after_first_mb"] = double(afterFirst) / (1 << 20);
        state.counters["rss_after_20_mb"] = double(last) / (1 << 20);
        state.counters["growth_mb"] = double(last - afterFirst) / (1 << 20);
    }
}
BENCHMARK(BM_MemoryOpenScrollClose20)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return zelvora::bench::runBenchmarksOn<QApplication>(argc, argv);
}
