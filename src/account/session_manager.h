#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <memory>

#include "sync/logout_reason.h"

namespace zelvora {

class ApiClient;
class ConnectivityMonitor;
class DeviceIdentity;
class Preferences;
class SavedAccountsService;
class SecureStore;
class Session;

// Makes the one Session of this instance at login and destroys it at
// logout, forced logout and account switch. Before the first login and
// after a logout there is no session, so nothing connects.
class SessionManager : public QObject {
    Q_OBJECT
public:
    // `databaseDir` holds the per-user store files; empty means the
    // application data folder.
    SessionManager(ApiClient& api, Preferences& prefs, DeviceIdentity& device,
                   ConnectivityMonitor& connectivity, SecureStore& secure,
                   SavedAccountsService& accounts, QString databaseDir = {},
                   QObject* parent = nullptr);
    ~SessionManager() override;

    static SessionManager& instance();

    // The socket address of the applied node; the session's socket follows it.
    void setSocketUrl(const QString& url);
    QString socketUrl() const { return socketUrl_; }

    // Starts `userId`'s session (ending an earlier one first): its store is
    // opened, then its socket connects with `token`. Throws when the store
    // cannot be opened; nothing of the session is left then.
    QCoro::Task<void> start(QString userId, QString token);
    // Ends the session: the socket closes, the store finishes its writes and
    // closes, and every service of the session is destroyed.
    QCoro::Task<void> end();

    // The running session, or nullptr.
    Session* current() const { return session_.get(); }

Q_SIGNALS:
    void sessionStarted(zelvora::Session* session);
    // The session is about to be taken down; its socket still works.
    void sessionEnding(zelvora::Session* session);
    void sessionEnded();
    // The server ended the session; emitted once it is destroyed.
    void forcedLogout(const zelvora::sync::LogoutReason& reason);

private:
    void onForcedLogout(Session* session, const sync::LogoutReason& reason);

    ApiClient& api_;
    Preferences& prefs_;
    DeviceIdentity& device_;
    ConnectivityMonitor& connectivity_;
    SecureStore& secure_;
    SavedAccountsService& accounts_;
    QString databaseDir_;
    QString socketUrl_;
    std::unique_ptr<Session> session_;
    int ending_ = 0;  // ends still taking a session down
};

}  // namespace zelvora
