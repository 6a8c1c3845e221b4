// Loopback load run: the devserver on its own thread, 200 authenticated sockets
// in pairs (one-to-one conversations), each sending chat messages one at a time.
// Reports messages/s (acknowledged sends) and the p99 send-to-ack latency.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <future>
#include <memory>
#include <vector>

#include "dev_server.h"
#include "support/core_main.h"

namespace {

// Must be even: users are created two at a time, so sockets 0 and 1 share a conversation, 2 and 3
// the next, up to 198 and 199.
constexpr int kSockets = 200;
constexpr int kMessagesPerSocket = 25;

// Copied from the server thread to the main thread through the promise. Both vectors are indexed
// by socket number; loop points at a local of the server thread and is valid only until that loop
// has been told to quit.
struct Setup {
    QString wsUrl;
    std::vector<QString> tokens;         // per socket
    std::vector<QString> conversations;  // per socket
    QEventLoop* loop = nullptr;
};

struct Client {
    std::unique_ptr<QWebSocket> socket;
    bool authenticated = false;
    int sent = 0;
    int acked = 0;
    // One slot is enough because a client has at most one message waiting for its ack.
    qint64 sentAtNs = 0;
    qint64 received = 0;
};

void BM_DevServerChatLoad(benchmark::State& state) {
    std::promise<Setup> ready;
    QThread* serverThread = QThread::create([&ready] {
        // Created, run and destroyed on this thread, so its events are handled by the loop below
        // and not by the one that drives the clients.
        zelvora::DevServer server;
        server.setRecording(false);
        if (!server.start()) return;
        Setup setup;
        setup.wsUrl = server.wsUrl();
        for (int i = 0; i < kSockets; i += 2) {
            const QString a = server.addUser(QStringLiteral("load%1").arg(i), QStringLiteral("pw"));
            const QString b =
                server.addUser(QStringLiteral("load%1").arg(i + 1), QStringLiteral("pw"));
            const QString conversation = server.addFriendship(a, b);
            setup.tokens.push_back(server.issueToken(a, QStringLiteral("bench")));
            setup.tokens.push_back(server.issueToken(b, QStringLiteral("bench")));
            // Pushed once for each partner, so socket i finds its conversation at index i without
            // halving it.
            setup.conversations.push_back(conversation);
            setup.conversations.push_back(conversation);
        }
        // Has to exist before the promise is fulfilled, since the main thread receives its address
        // and later posts quit to it.
        QEventLoop loop;
        setup.loop = &loop;
        ready.set_value(setup);
        loop.exec();
    });
    serverThread->start();
    // Blocks until all users, friendships and tokens exist, which keeps account creation out of
    // the timed loop.
    const Setup setup = ready.get_future().get();

    // Sized once and never resized, so the handlers below can index it for the whole run.
    std::vector<Client> clients(kSockets);
    std::vector<qint64> latenciesNs;
    latenciesNs.reserve(kSockets * kMessagesPerSocket);
    QElapsedTimer clock;
    clock.start();
    int authenticated = 0;
    int finished = 0;
    qint64 firstSendNs = 0, lastAckNs = 0;

    // Stamps the time before the JSON is built, so serialising counts towards the latency. The id
    // comes from the socket and its send count before the increment: socket 3 starts with b-3-0.
    auto sendNext = [&](int i) {
        Client& c = clients[i];
        c.sentAtNs = clock.nsecsElapsed();
        const QJsonObject frame{{"type", "chat_message"},
                                {"clientMessageId", QStringLiteral("b-%1-%2").arg(i).arg(c.sent)},
                                {"conversationId", setup.conversations[i]},
                                {"content", QStringLiteral("load message %1").arg(c.sent)},
                                {"contentType", 0}};
        ++c.sent;
        c.socket->sendTextMessage(
            QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
    };
    QEventLoop mainLoop;
    for (int i = 0; i < kSockets; ++i) {
        Client& c = clients[i];
        c.socket = std::make_unique<QWebSocket>();
        // i is captured by value because the loop variable changes before any handler runs.
        QObject::connect(c.socket.get(), &QWebSocket::connected, [&, i] {
            const QJsonObject auth{
                {"type", "auth"},      {"token", setup.tokens[i]}, {"deviceId", QString::number(i)},
                {"platform", "macos"}, {"supportsBatch", true},    {"protocol", "json"}};
            clients[i].socket->sendTextMessage(
                QString::fromUtf8(QJsonDocument(auth).toJson(QJsonDocument::Compact)));
        });
        QObject::connect(
            c.socket.get(), &QWebSocket::textMessageReceived, [&, i](const QString& text) {
                Client& me = clients[i];
                const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
                QList<QJsonObject> frames;
                // The auth frame announces batch support, so several messages may arrive in one
                // frame; both shapes become one list here.
                if (frame.value("type").toString() == QLatin1String("batch")) {
                    for (const QJsonValue& v : frame.value("messages").toArray())
                        frames.append(v.toObject());
                } else {
                    frames.append(frame);
                }
                for (const QJsonObject& f : frames) {
                    const QString type = f.value("type").toString();
                    if (type == QLatin1String("auth_success")) {
                        me.authenticated = true;
                        // Acts as a barrier: nobody chats until the last socket is authenticated,
                        // so connection time stays out of the message rate.
                        if (++authenticated == kSockets) {
                            firstSendNs = clock.nsecsElapsed();
                            for (int k = 0; k < kSockets; ++k) sendNext(k);
                        }
                    } else if (type == QLatin1String("message_sent_ack")) {
                        const qint64 now = clock.nsecsElapsed();
                        latenciesNs.push_back(now - me.sentAtNs);
                        lastAckNs = now;
                        // The ack triggers the next send. After the 25th ack the client counts as
                        // finished, and the 200th finished client ends the loop.
                        if (++me.acked < kMessagesPerSocket) {
                            sendNext(i);
                        } else if (++finished == kSockets) {
                            mainLoop.quit();
                        }
                    } else if (type == QLatin1String("new_message")) {
                        ++me.received;
                    }
                }
            });
    }

    for (auto _ : state) {
        for (Client& c : clients) c.socket->open(QUrl(setup.wsUrl));
        QTimer::singleShot(60000, &mainLoop, &QEventLoop::quit);  // bound on a broken run
        mainLoop.exec();
    }

    const qint64 total = qint64(latenciesNs.size());
    std::sort(latenciesNs.begin(), latenciesNs.end());
    // If no ack ever came, lastAckNs is still 0 and the difference is not positive, so the rate
    // below is reported as 0.
    const double seconds = double(lastAckNs - firstSendNs) / 1e9;
    state.counters["sockets"] = kSockets;
    state.counters["messages"] = double(total);
    state.counters["msgs_per_s"] = seconds > 0 ? double(total) / seconds : 0;
    state.counters["p50_ack_ms"] = total ? double(latenciesNs[total / 2]) / 1e6 : 0;
    // With all 5000 samples this reads index 4950 of the sorted list; the index is below total for
    // any non-zero total.
    state.counters["p99_ack_ms"] = total ? double(latenciesNs[total * 99 / 100]) / 1e6 : 0;
    if (total != qint64(kSockets) * kMessagesPerSocket)
        state.SkipWithError("not every send was acknowledged");

    for (Client& c : clients) c.socket->abort();
    // Queued, because the loop belongs to the server thread. The wait must come before the delete,
    // as a QThread may not be destroyed while running.
    QMetaObject::invokeMethod(setup.loop, &QEventLoop::quit, Qt::QueuedConnection);
    serverThread->wait();
    delete serverThread;
}
// One iteration is the whole 5000-message run, and the clients and counters are not reset for
// another. Real time is used because much of the work happens on the server thread.
BENCHMARK(BM_DevServerChatLoad)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return zelvora::bench::runCoreBenchmarks(argc, argv);
}
