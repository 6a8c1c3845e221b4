#include "ws_frame_fuzz_entry.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "graph/service_graph.h"
#include "net/websocket_service.h"
#include "platform/log.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "sync/sync_service.h"

namespace zelvora::fuzz {
namespace {

struct Harness {
    Harness() {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "ws_frame_fuzz";
            static char* argv[] = {name, nullptr};
            app = std::make_unique<QCoreApplication>(argc, argv);
        }
        setDebugLoggingEnabled(false);
        test::ServiceGraph::Options options;
        options.dir = dir.path();
        options.prefsPrefix = QStringLiteral("fuzz_");
        options.userId = QStringLiteral("me");
        graph = std::make_unique<test::ServiceGraph>(options);
        count();
    }

    // A forced logout from one input must not silence the next ones: it
    // ends the socket for good, and the next login would bring a new one.
    void renewAfterLogout() {
        if (!graph->ws->manuallyClosed()) return;
        graph->renewSocket();
        count();
    }

    void count() {
        const auto counter = [this](const QJsonObject&) { ++published; };
        sync::SyncService* s = graph->sync.get();
        QObject::connect(s, &sync::SyncService::messageEvents, counter);
        QObject::connect(s, &sync::SyncService::groupEvents, counter);
        QObject::connect(s, &sync::SyncService::generalEvents, counter);
    }

    std::unique_ptr<QCoreApplication> app;
    QTemporaryDir dir;
    std::unique_ptr<test::ServiceGraph> graph;
    long long published = 0;
};

Harness* running = nullptr;

// The fuzzer ends the process with exit(): the socket service and the
// database thread are stopped first, while Qt's SQL registry still exists.
void stopHarness() {
    if (!running) return;
    running->graph.reset();
}

Harness& harness() {
    // Kept for the whole run; only the threads are stopped at exit.
    static Harness* h = [] {
        running = new Harness();
        // Exit handlers run in reverse order: with the database opened (and
        // with it Qt's SQL registry and driver) before stopHarness is
        // registered, those are torn down after it.
        QCoro::waitFor(running->graph->db->conversations().getConversations());
        std::atexit(stopHarness);
        return running;
    }();
    return *h;
}

}  // namespace

void feedWebSocketMessage(const uint8_t* data, size_t size) {
    Harness& h = harness();
    h.renewAfterLogout();
    WebSocketService& ws = *h.graph->ws;
    if (size == 0) return;
    const QByteArray payload(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] % 2 == 0)
        ws.onSocketText(QString::fromUtf8(payload));
    else
        ws.onSocketBinary(payload);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

long long framesPublished() { return harness().published; }

}  // namespace zelvora::fuzz
