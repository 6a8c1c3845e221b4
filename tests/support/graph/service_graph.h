#pragma once

// The one builder of a service graph for tests: the process-wide services
// over a temp dir, then either a socket and sync layer of their own (the
// tests of the layers below the session) or the account layer with its
// session manager (the tests of login, logout and the app).

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>

#include "net/connectivity_monitor.h"
#include "sync/sync_hooks.h"

namespace zelvora {
class ApiClient;
class DatabaseService;
class DeviceIdentity;
class Preferences;
class PushService;
class SavedAccountsService;
class SecureKeyStore;
class SecureStore;
class SessionManager;
class WebSocketService;
struct SessionServices;
namespace sync {
class SyncService;
}
}  // namespace zelvora

namespace zelvora::test {

class FakeConnectivity : public ConnectivityMonitor {
public:
    void start() override { ++starts; }
    void emitChange(bool online) { Q_EMIT changed(online); }
    int starts = 0;
};

// The stored token the socket falls back to, and the forced logout's
// credential steps, recorded.
class RecordingSessionHooks : public sync::SessionEndHooks {
public:
    QCoro::Task<QString> readAuthToken();
    QCoro::Task<void> removeActiveSession(QString userId) override;
    QCoro::Task<void> clearSecureStore() override;

    QString storedToken;
    bool holdToken = false;  // holds the "auth" frame back while frames queue
    QStringList removedSessions;
    int clears = 0;
};

class RecordingContactSync : public sync::ContactSyncHooks {
public:
    void restartContactSync(sync::SyncService&) override { ++restarts; }
    int restarts = 0;
};

class ServiceGraph {
public:
    struct Options {
        QString dir;  // a temp dir that outlives the graph
        QString apiBaseUrl = QStringLiteral("http://127.0.0.1:1/appserver");
        QString socketUrl;  // empty: the built-in default
        QString prefsPrefix = QStringLiteral("t_");
        QString userId;       // stored as the preference "userId" when set
        QString deviceId;     // stored as "device_unique_id" when set
        QString databaseDir;  // default: <dir>/db
        // A socket and sync layer of the graph's own.
        bool socket = true;
        // The credential store, saved accounts, push and the session manager.
        bool account = false;
        QString sharedDir;  // saved accounts; default <dir>/shared
        // The key stores of the credentials and of the remembered passwords
        // (the system's by default); a test hands in a failing one. They must
        // outlive the graph.
        SecureKeyStore* credentialKeys = nullptr;
        SecureKeyStore* passwordKeys = nullptr;
    };

    explicit ServiceGraph(Options options);
    ~ServiceGraph();
    ServiceGraph(const ServiceGraph&) = delete;
    ServiceGraph& operator=(const ServiceGraph&) = delete;

    // Destroys the sync layer and then the socket, as the end of a session does.
    void dropSocket();
    // A new socket and sync layer over the same store, as the next login makes.
    void renewSocket();

    Options options;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<DeviceIdentity> device;
    FakeConnectivity connectivity;

    // With `socket`.
    std::unique_ptr<DatabaseService> db;
    std::unique_ptr<WebSocketService> ws;
    std::unique_ptr<sync::SyncService> sync;
    std::shared_ptr<RecordingSessionHooks> session = std::make_shared<RecordingSessionHooks>();
    std::shared_ptr<RecordingContactSync> contactSync = std::make_shared<RecordingContactSync>();

    // With `account`.
    std::unique_ptr<SecureStore> secure;
    std::unique_ptr<SavedAccountsService> accounts;
    std::unique_ptr<PushService> push;
    std::unique_ptr<SessionManager> sessions;
    std::unique_ptr<SessionServices> services;
};

}  // namespace zelvora::test
