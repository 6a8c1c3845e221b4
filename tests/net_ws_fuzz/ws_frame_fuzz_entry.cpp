#include "ws_frame_fuzz_entry.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "net/api_client.h"
#include "net/connectivity_monitor.h"
#include "net/device_identity.h"
#include "net/websocket_service.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"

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
        prefs = std::make_unique<Preferences>(dir.filePath("prefs.ini"), "fuzz_");
        prefs->setValue("userId", "me");
        db = std::make_unique<DatabaseService>(dir.filePath("db"));
        api = std::make_unique<ApiClient>(QStringLiteral("http://127.0.0.1:1/appserver"));
        device = std::make_unique<DeviceIdentity>(*prefs);
        ws = std::make_unique<WebSocketService>(*db, *api, *prefs, *device, connectivity);
        const auto count = [this](const QJsonObject&) { ++published; };
        QObject::connect(ws.get(), &WebSocketService::messageEvents, count);
        QObject::connect(ws.get(), &WebSocketService::groupEvents, count);
        QObject::connect(ws.get(), &WebSocketService::generalEvents, count);
    }

    std::unique_ptr<QCoreApplication> app;
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<DatabaseService> db;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<DeviceIdentity> device;
    ConnectivityMonitor connectivity;
    std::unique_ptr<WebSocketService> ws;
    long long published = 0;
};

Harness* running = nullptr;

// The fuzzer ends the process with exit(): the socket service and the
// database thread are stopped first, while Qt's SQL registry still exists.
void stopHarness() {
    if (!running) return;
    running->ws.reset();
    running->db.reset();
}

Harness& harness() {
    // Kept for the whole run; only the threads are stopped at exit.
    static Harness* h = [] {
        running = new Harness();
        // Exit handlers run in reverse order: with the database opened (and
        // with it Qt's SQL registry and driver) before stopHarness is
        // registered, those are torn down after it.
        QCoro::waitFor(running->db->conversations().getConversations());
        std::atexit(stopHarness);
        return running;
    }();
    return *h;
}

}  // namespace

void feedWebSocketMessage(const uint8_t* data, size_t size) {
    Harness& h = harness();
    // A forced logout from one input must not silence the next ones.
    h.ws->resetForLogin();
    if (size == 0) return;
    const QByteArray payload(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] % 2 == 0)
        h.ws->onSocketText(QString::fromUtf8(payload));
    else
        h.ws->onSocketBinary(payload);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

long long framesPublished() { return harness().published; }

}  // namespace zelvora::fuzz
