#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "sync/sync_hooks.h"

namespace zelvora {

class ApiClient;
class ConnectivityMonitor;
class DatabaseService;
class DeviceIdentity;
class Preferences;
class WebSocketService;

namespace sync {
class SyncService;
}

// Everything that lives from one login to its logout: the user's store, the
// socket and the sync layer above them (and, as they arrive, the subsystems'
// per-login services). Made when a session starts; destroying it at logout,
// forced logout or account switch is the whole teardown. What outlives a
// login (preferences, the REST client, the credential store, the window)
// stays process-wide and is only borrowed.
class Session : public QObject {
    Q_OBJECT
public:
    Session(QString userId, const QString& databaseDir, ApiClient& api, Preferences& prefs,
            DeviceIdentity& device, ConnectivityMonitor& connectivity, sync::SyncHooks hooks,
            QObject* parent = nullptr);
    ~Session() override;

    QString userId() const { return userId_; }
    DatabaseService& db() { return *db_; }
    WebSocketService& socket() { return *socket_; }
    sync::SyncService& sync() { return *sync_; }
    // The user as the server last described it; empty until its "userInfo".
    std::optional<QJsonObject> currentUser() const;

    // Sessions alive in this process (at most one outside tests).
    static int liveCount();

private:
    QString userId_;
    // Declared in construction order: destroyed sync layer first, store last.
    std::unique_ptr<DatabaseService> db_;
    std::unique_ptr<WebSocketService> socket_;
    std::unique_ptr<sync::SyncService> sync_;
};

}  // namespace zelvora
