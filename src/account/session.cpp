#include "account/session.h"

#include <atomic>

#include "net/websocket_service.h"
#include "store/database_service.h"
#include "sync/sync_service.h"

namespace zelvora {
namespace {
std::atomic<int> g_live{0};
}

Session::Session(QString userId, const QString& databaseDir, ApiClient& api, Preferences& prefs,
                 DeviceIdentity& device, ConnectivityMonitor& connectivity, sync::SyncHooks hooks,
                 QObject* parent)
    : QObject(parent), userId_(std::move(userId)) {
    db_ = std::make_unique<DatabaseService>(databaseDir);
    socket_ = std::make_unique<WebSocketService>(api, device, connectivity);
    sync_ = std::make_unique<sync::SyncService>(*socket_, *db_, api, prefs, std::move(hooks));
    ++g_live;
}

Session::~Session() {
    // The sync layer sends its last message rows to the store, then the
    // socket goes, then the store finishes every write and closes its file.
    sync_.reset();
    socket_.reset();
    db_.reset();
    --g_live;
}

std::optional<QJsonObject> Session::currentUser() const {
    return sync_->currentUser();
}

int Session::liveCount() {
    return g_live.load();
}

}  // namespace zelvora
