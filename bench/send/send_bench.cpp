// The send paths of an open chat, each beside its floor in the same run,
// against the devserver in a process of its own (so its work never counts
// as the client's):
//  - text: sendTextMessage until the optimistic record is in the model and
//    signalled, 1,000 records loaded, UI-thread CPU and wall time per send;
//    floor: building the same frame and handing it to the socket.
//  - picture: a JPEG just under the 10 MiB limit (about 6000 x 4000) from
//    pick to ack: the whole time and the longest UI-thread event; floor:
//    `curl -T` of the same bytes to a presigned address of the same server.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <ctime>
#include <memory>

#include "graph/service_graph.h"
#include "messaging/chat_conversation.h"
#include "messaging/chat_message_model.h"
#include "messaging/chat_message_state.h"
#include "messaging/message_builders.h"
#include "messaging/message_record.h"
#include "net/api_client.h"
#include "net/upload_service.h"
#include "net/websocket_service.h"
#include "plain_input.h"
#include "platform/log.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "support/event_spin.h"
#include "sync/sync_service.h"

using namespace zelvora;
using namespace zelvora::messaging;

namespace {

// Times every UI-thread event while recording.
class BenchApp : public QApplication {
public:
    using QApplication::QApplication;
    // Every event the application delivers passes through here, so wrapping the base call times
    // each handler without touching the code under test. The results stay in the public fields,
    // which the benchmarks reset and read around each measurement.
    bool notify(QObject* receiver, QEvent* event) override {
        // Events of other threads go straight through, since the counters have no lock and only
        // the UI thread is of interest. Nested deliveries are skipped because the outer event
        // already contains their time: a 30 ms event that delivers a 20 ms one inside counts once,
        // as 30 ms.
        if (QThread::currentThread() != thread() || depth_ > 0 || !recording)
            return QApplication::notify(receiver, event);
        ++depth_;
        QElapsedTimer t;
        t.start();
        // Type and class name are read before delivery, because a handler may delete the receiver,
        // and neither may be touched afterwards.
        const int type = int(event->type());
        const char* name = receiver->metaObject()->className();
        const double cpu = bench::threadCpuMs();
        const bool r = QApplication::notify(receiver, event);
        const double ms = t.nsecsElapsed() / 1e6;
        // CPU time apart: on a loaded machine a long event may be one that waited for a core.
        longestCpuMs = std::max(longestCpuMs, bench::threadCpuMs() - cpu);
        // The name belongs to the longest wall time only. The longest CPU time is tracked on its
        // own and may come from a different event.
        if (ms > longestMs) {
            longestMs = ms;
            longestWhat = QStringLiteral("%1 event %2").arg(QLatin1String(name)).arg(type);
        }
        ++events;
        --depth_;
        return r;
    }
    // Off by default, so an event costs almost nothing extra outside a measurement. drain() also
    // switches it on, because events is only advanced while it is set.
    bool recording = false;
    double longestMs = 0;
    double longestCpuMs = 0;  // the most CPU time one event took
    QString longestWhat;      // receiver class and event type of the longest
    qint64 events = 0;

private:
    // Above zero while a timed event is being delivered; it must return to zero after each one, or
    // later events would go uncounted.
    int depth_ = 0;
};

using bench::run;
using bench::spinUntil;
using bench::threadCpuMs;

// Runs the event loop until nothing has happened for `quietMs` (at most
// `capMs`): what one measurement leaves behind (acks, echoes, store writes)
// is not counted in the next.
void drain(int quietMs = 1'000, int capMs = 120'000);

// Sends JSON and waits for the answer by running the event loop, so other pending events are
// handled meanwhile. A body that is not a JSON object gives an empty object, and the lookups in
// the callers then yield empty strings instead of failing here.
QJsonObject post(QNetworkAccessManager& net, const QString& url, const QJsonObject& body,
                 const QString& token = {}) {
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply* reply = net.post(request, QJsonDocument(body).toJson());
    spinUntil([&] { return reply->isFinished(); });
    const QJsonObject out = QJsonDocument::fromJson(reply->readAll()).object();
    // Deleted through the event loop, because a reply should not be destroyed directly while its
    // own signals may still be in delivery.
    reply->deleteLater();
    return out;
}

// The server process, the signed-in client and one open chat, shared by the benchmarks of this
// program. The constructor's steps depend on each other: the port gives the addresses, the logins
// give token and user ids, these open the store and the socket, and the synced list gives the
// conversation that the chat is built on.
struct Rig {
    Rig() {
        setDebugLoggingEnabled(false);
        server.setStandardErrorFile(QProcess::nullDevice());
        // Port 0 lets the system pick a free port, so the real number has to be read from the
        // server's output.
        server.start(QStringLiteral(DEVSERVER_EXECUTABLE),
                     {"--port", "0", "--memory", "--seed", "default", "--rtc-lazy"});
        spinUntil([&] {
            // Output can arrive in pieces, so it is collected in out until the port text and a
            // line end are there. From "PORT 4123" and a newline, skipping the five characters of
            // "PORT " and cutting at the line end leaves 4123.
            out += QString::fromUtf8(server.readAllStandardOutput());
            return out.contains(QLatin1String("PORT ")) && out.contains('\n');
        });
        const int at = int(out.indexOf(QLatin1String("PORT ")));
        port = out.mid(at + 5).section('\n', 0, 0).trimmed().toInt();
        origin = QStringLiteral("http://127.0.0.1:%1").arg(port);
        const QJsonObject login =
            post(net, origin + "/appserver/api/auth/login",
                 {{"username", "alice"}, {"password", "alice123"}, {"deviceId", "bench-a"}});
        token = login.value("data").toObject().value("token").toString();
        // Going through a variant turns the id into text whether the JSON holds it as a string or
        // as a number; toString() on a JSON number would give an empty string.
        me = login.value("data")
                 .toObject()
                 .value("user")
                 .toObject()
                 .value("id")
                 .toVariant()
                 .toString();

        test::ServiceGraph::Options options;
        options.dir = dir.path();
        options.apiBaseUrl = origin + "/appserver";
        options.socketUrl = QStringLiteral("ws://127.0.0.1:%1/websocket").arg(port);
        options.userId = me;
        options.deviceId = QStringLiteral("bench-a");
        // Bob signs in only to learn his user id, which is needed to recognise the chat with him
        // below. His token is not kept.
        const QJsonObject bobLogin =
            post(net, origin + "/appserver/api/auth/login",
                 {{"username", "bob"}, {"password", "bob123"}, {"deviceId", "bench-b"}});
        peer = bobLogin.value("data")
                   .toObject()
                   .value("user")
                   .toObject()
                   .value("id")
                   .toVariant()
                   .toString();
        graph = std::make_unique<test::ServiceGraph>(options);
        // The token must be set before the upload service and the socket are used, and the store
        // must be switched to this user before the connection starts to bring in conversations.
        graph->api->setToken(token);
        uploads = std::make_unique<UploadService>(*graph->api);
        ChatMessageState::setUploadService(uploads.get());
        run(graph->db->switchUser(me));
        graph->ws->connect(token);
        spinUntil([&] { return graph->ws->authenticated() && !graph->sync->initialListPending(); });
        // The one-to-one chat with bob, once the conversation list is stored
        // with its peers (asked again until then).
        QElapsedTimer waited;
        waited.start();
        while (conversation.isEmpty() && waited.elapsed() < 60'000) {
            QList<store::Conversation> rows;
            // The database and the result list are passed as parameters instead of captured: a
            // coroutine keeps its parameters in its own frame, while captures live in the lambda
            // object, which is a temporary here and would be gone after the first suspension.
            run([](DatabaseService& db, QList<store::Conversation>& rows) -> QCoro::Task<void> {
                rows = co_await db.conversations().getConversations();
            }(*graph->db, rows));
            // A row without a peer id counts as an empty string and so does not match bob's id;
            // the loop then asks again until the peer has been stored.
            for (const store::Conversation& c : rows)
                if (c.type == 0 && c.peerUserId.value_or(QString()) == peer) conversation = c.id;
            // Sync needs the event loop to write the rows, so up to 50 ms of events are handled
            // before the next query. A plain retry would spin without letting the list arrive.
            if (conversation.isEmpty()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        if (conversation.isEmpty()) std::fprintf(stderr, "no chat with bob in the store\n");
        chat = std::make_unique<ChatMessageState>(
            *graph->sync,
            ChatConversation::create(
                {{"id", conversation}, {"type", 0}, {"peerId", peer}, {"name", "bob"}}));
        // The first page has to be in before the records below are merged, so that loading does
        // not run into the merge or into the first measurement.
        run(chat->initConversation(nullptr));
        spinUntil([&] { return !chat->isInitialLoading(); }, 5'000);
        // 1,000 records loaded.
        QList<store::Message> loaded;
        // Ids, sequence numbers and times all rise with i, so no two records collide and their
        // order is fixed: record 0 has sequence 1,000,000 and record 999 has 1,000,999. Even ones
        // are from the signed-in user and odd ones from bob, so both sides of the chat are
        // present.
        for (int i = 0; i < 1000; ++i) {
            store::Message m;
            m.id = QStringLiteral("loaded-%1").arg(i);
            m.conversationId = conversation;
            m.senderId = i % 2 ? peer : me;
            m.content = QStringLiteral("loaded message %1 with a few ordinary words").arg(i);
            m.seqId = 1'000'000 + i;
            m.createdAt = 1'700'000'000'000 + i;
            loaded.append(normalizeMessage(m, chat->senderContext()));
        }
        chat->mergeMessages(loaded);
        std::fprintf(stderr, "devserver on port %d, chat %s with %lld records\n", port,
                     qPrintable(conversation), qlonglong(chat->messages().size()));
    }
    // Taken down against the order of building: the chat goes before the graph whose sync service
    // it refers to, and the shared upload pointer is cleared before the service behind it is
    // deleted. The server is stopped last, once no client is left to talk to it.
    ~Rig() {
        chat->disposeChatState(conversation);
        chat.reset();
        ChatMessageState::setUploadService(nullptr);
        graph.reset();
        uploads.reset();
        server.kill();
        server.waitForFinished();
    }

    // Holds the client's store and the test picture. As the first member it is destroyed last, so
    // the folder is removed only after everything that uses it.
    QTemporaryDir dir;
    QProcess server;
    QString out;
    int port = 0;
    QString origin, token, me, peer, conversation;
    QNetworkAccessManager net;
    std::unique_ptr<test::ServiceGraph> graph;
    std::unique_ptr<UploadService> uploads;
    std::unique_ptr<ChatMessageState> chat;
};

void drain(int quietMs, int capMs) {
    // The cast relies on main() having created a BenchApp as the application object.
    auto* app = static_cast<BenchApp*>(QCoreApplication::instance());
    const bool was = app->recording;
    app->recording = true;  // counts the events
    QElapsedTimer total;
    total.start();
    QElapsedTimer quiet;
    quiet.start();
    qint64 seen = app->events;
    // Each new event restarts the quiet period. With 1,000 ms of quiet and events at 0.4 s and 1.1
    // s, the gap of 0.7 s is too short, so the loop ends at about 2.1 s. Steady traffic is cut off
    // by the cap.
    while (quiet.elapsed() < quietMs && total.elapsed() < capMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (app->events != seen) {
            seen = app->events;
            quiet.restart();
        }
    }
    // Restored so that a drain does not leave the recording on for a caller that had it off. The
    // longest times may have changed meanwhile, which is why the picture benchmark clears them
    // before each run.
    app->recording = was;
}

// Built on first use and then shared, so records sent by one benchmark are still in the chat for
// the next. main() must reset it while the application object exists.
std::unique_ptr<Rig> g_rig;
Rig& rig() {
    if (!g_rig) g_rig = std::make_unique<Rig>();
    return *g_rig;
}

// --- text ------------------------------------------------------------------------------

void BM_SendText(benchmark::State& state) {
    Rig& r = rig();
    test::PlainInput input;
    double cpuTotal = 0, cpuMax = 0;
    bool signalled = false;
    // The chat outlives this function and the handler writes to a local variable, so the
    // connection has to be cut before returning.
    const auto c =
        QObject::connect(r.chat.get(), &ChatMessageState::changed, [&] { signalled = true; });
    int n = 0;
    for (auto _ : state) {
        // Handling old events, making the text and reading the row count are left out of the time.
        // The number in the text makes each message different.
        state.PauseTiming();
        QCoreApplication::processEvents();  // acks and store writes of the last send
        const QString text = QStringLiteral("bench text %1").arg(++n);
        input.set(text);
        const int before = int(r.chat->model()->rowCount());
        signalled = false;
        state.ResumeTiming();
        const double cpu = threadCpuMs();
        r.chat->sendTextMessage(text, &input, nullptr);
        const double used = threadCpuMs() - cpu;
        // No events run between the send and this check, so it passes only if sendTextMessage adds
        // exactly one row and signals it before returning. Work left for later would stop the
        // benchmark here instead of making it look fast.
        if (!signalled || r.chat->model()->rowCount() != before + 1) {
            state.SkipWithError("the record did not arrive");
            break;
        }
        cpuTotal += used;
        cpuMax = std::max(cpuMax, used);
    }
    QObject::disconnect(c);
    state.counters["ui_cpu_ms_mean"] = cpuTotal / double(state.iterations());
    state.counters["ui_cpu_ms_max"] = cpuMax;
    state.counters["records"] = double(r.chat->messages().size());
    drain();
}
BENCHMARK(BM_SendText)->Unit(benchmark::kMicrosecond)->Iterations(1000);

void BM_SendTextFloor(benchmark::State& state) {
    Rig& r = rig();
    int n = 0;
    double cpuTotal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QCoreApplication::processEvents();
        const QString text = QStringLiteral("floor text %1").arg(++n);
        state.ResumeTiming();
        const double cpu = threadCpuMs();
        // The text is made while the timer is paused, but the frame and its message id are built
        // inside the timed part, as they belong to the floor.
        const QJsonObject frame{{"type", "chat_message"},
                                {"clientMessageId", WebSocketService::newClientMessageId()},
                                {"conversationId", r.conversation},
                                {"content", text},
                                {"contentType", 0}};
        r.graph->ws->send(frame);
        cpuTotal += threadCpuMs() - cpu;
    }
    state.counters["ui_cpu_ms_mean"] = cpuTotal / double(state.iterations());
    drain();
}
BENCHMARK(BM_SendTextFloor)->Unit(benchmark::kMicrosecond)->Iterations(1000);

// --- a large picture -------------------------------------------------------------------

// A JPEG of 6000 x 4000 just under the limit: texture enough to be large.
QString bigJpeg(const QString& folder) {
    const QString path = folder + QStringLiteral("/big.jpg");
    QImage image(6000, 4000, QImage::Format_RGB32);
    // A fixed seed gives the same pixels in every run. Both picture benchmarks call this function
    // and write the same big.jpg, so they also send the same picture.
    QRandomGenerator random(42);
    for (int y = 0; y < image.height(); ++y) {
        // Format_RGB32 stores one 32-bit value per pixel, which is what allows a line to be
        // written as QRgb.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x / 7 + y / 5) & 255, (x * y / 97) & 255,
                           int(random.bounded(64)) + (y & 127));
    }
    // Starts at the best quality and overwrites the file in steps of 5 until it fits, so the
    // result is the largest of these steps that is within the limit.
    for (int quality = 95; quality >= 30; quality -= 5) {
        image.save(path, "JPEG", quality);
        const qint64 size = QFileInfo(path).size();
        if (size <= ChatMessageState::kMaxImageBytes) {
            std::fprintf(stderr, "picture: 6000x4000 JPEG q%d, %lld bytes\n", quality, size);
            return path;
        }
    }
    return path;
}

void BM_SendBigPicture(benchmark::State& state) {
    Rig& r = rig();
    // Static, so the slow encoding happens once and before the timed loop.
    static const QString path = bigJpeg(r.dir.path());
    auto* app = static_cast<BenchApp*>(QCoreApplication::instance());
    double longest = 0;
    double longestCpu = 0;
    QString longestWhat;
    for (auto _ : state) {
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        // Cleared for each run, so that neither the previous picture nor a drain counts towards
        // this one.
        app->longestMs = 0;
        app->longestCpuMs = 0;
        app->recording = true;
        const int before = int(r.chat->messages().size());
        bool done = false;
        // The path is copied into the coroutine and done is passed by reference, not captured,
        // because the lambda object is gone while the upload is still under way.
        [](ChatMessageState* chat, QString path, bool& done) -> QCoro::Task<void> {
            const PickedMedia item{path, QStringLiteral("image/jpeg")};
            co_await chat->sendMediaMessage(item);
            done = true;
        }(r.chat.get(), path, done);
        // The coroutine's end alone is not enough: exactly one record must have been added and it
        // must have left the pending state, which is the ack. The new record is expected at the
        // front of the list.
        spinUntil([&] {
            return done && int(r.chat->messages().size()) == before + 1 &&
                   !isPending(r.chat->messages().first());
        });
        app->recording = false;
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        longestCpu = std::max(longestCpu, app->longestCpuMs);
        // The worst event over all runs is kept together with its name, since the application's
        // own fields are cleared for the next run.
        if (app->longestMs > longest) {
            longest = app->longestMs;
            longestWhat = app->longestWhat;
        }
        if (isPending(r.chat->messages().first())) {
            state.SkipWithError("no ack");
            break;
        }
    }
    state.counters["longest_ui_event_ms"] = longest;
    state.counters["longest_ui_event_cpu_ms"] = longestCpu;
    std::fprintf(stderr, "longest UI-thread event %.1f ms: %s\n", longest, qPrintable(longestWhat));
    state.counters["mib"] = QFileInfo(path).size() / 1048576.0;
}
BENCHMARK(BM_SendBigPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SendBigPictureFloorCurl(benchmark::State& state) {
    Rig& r = rig();
    static const QString path = bigJpeg(r.dir.path());
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        state.SkipWithError("curl missing");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Each run asks for its own upload address, outside the measured time, so only the
        // transfer is compared.
        const QJsonObject grant = post(r.net, r.origin + "/appserver/api/upload/direct/presign",
                                       {{"extension", "jpg"}, {"category", "images"}}, r.token);
        const QString putUrl = grant.value("data").toObject().value("putUrl").toString();
        state.ResumeTiming();
        QElapsedTimer t;
        // The clock covers starting curl as well as the transfer, up to the exit of the process.
        t.start();
        QProcess p;
        p.start(curl, {"-s", "-o", "/dev/null", "-T", path, putUrl});
        p.waitForFinished(120'000);
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        if (p.exitCode() != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
}
BENCHMARK(BM_SendBigPictureFloorCurl)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    // Set before the application is constructed, because Qt picks its platform plugin there. A
    // value given by the user is kept.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    BenchApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The rig holds Qt objects that need the application. Left to the destruction of globals, it
    // would go only after app, at the end of the program.
    g_rig.reset();
    benchmark::Shutdown();
    return 0;
}
