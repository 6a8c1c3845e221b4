/*
 * Builds a Session at login, opens its store and then connects its socket; at logout it
 * disconnects the socket, closes the store and destroys the session. start awaits end first when a
 * session is running. end moves the session out of session_ before it first suspends, so current()
 * no longer returns it while its store closes, and a second end waits for sessionEnded. A logout
 * forced by the sync layer goes through the same end, from a later turn of the event loop.
 */
#include "account/session_manager.h"

#include <QCoroSignal>
#include <QPointer>
#include <QTimer>

#include "account/account_session_hooks.h"
#include "account/saved_accounts_service.h"
#include "account/secure_store.h"
#include "account/session.h"
#include "net/api_client.h"
#include "net/connectivity_monitor.h"
#include "net/device_identity.h"
#include "net/websocket_service.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "store/database_service.h"
#include "sync/sync_service.h"

namespace zelvora {
namespace {
const QString kSessionManagerTag = QStringLiteral("[Session]");
}

SessionManager::SessionManager(ApiClient& api, Preferences& prefs, DeviceIdentity& device,
                               ConnectivityMonitor& connectivity, SecureStore& secure,
                               SavedAccountsService& accounts, QString databaseDir, QObject* parent)
    : QObject(parent),
      api_(api),
      prefs_(prefs),
      device_(device),
      connectivity_(connectivity),
      secure_(secure),
      accounts_(accounts),
      databaseDir_(std::move(databaseDir)) {}

SessionManager::~SessionManager() = default;

SessionManager& SessionManager::instance() {
    // Owned by the application object so that a session's database thread
    // stops before the process's statics go.
    static SessionManager* manager = new SessionManager(
        ApiClient::instance(), Preferences::instance(), DeviceIdentity::instance(),
        ConnectivityMonitor::instance(), SecureStore::instance(), SavedAccountsService::instance(),
        {}, QCoreApplication::instance());
    return *manager;
}

void SessionManager::setSocketUrl(const QString& url) {
    // Remembered even without a session, since start applies it to the next one. An empty address
    // is stored but not passed to a running socket.
    socketUrl_ = url;
    if (session_ && !url.isEmpty()) session_->socket().setUrl(url);
}

QCoro::Task<void> SessionManager::start(QString userId, QString token) {
    if (session_) co_await end();
    QPointer<SessionManager> self(this);
    sync::SyncHooks hooks = sync::SyncHooks::registered();
    // Shared by the sync hooks and the socket's token source; the copy in the lambda below keeps
    // it alive for the socket.
    auto accountHooks = std::make_shared<AccountSessionHooks>(secure_, accounts_);
    hooks.sessionEnd = accountHooks;
    auto session = std::make_unique<Session>(userId, databaseDir_, api_, prefs_, device_,
                                             connectivity_, std::move(hooks));
    if (!socketUrl_.isEmpty()) session->socket().setUrl(socketUrl_);
    session->socket().setTokenSource([accountHooks] { return accountHooks->readAuthToken(); });
    // Thrown on to the caller; the half-made session is destroyed on the way.
    co_await session->db().switchUser(userId);
    // The manager may have been destroyed while the store opened. The local session is then
    // destroyed too, without having been announced.
    if (!self) co_return;
    Session* raw = session.get();
    // Connected before the socket is, so a logout forced right after connecting is not missed.
    connect(&raw->sync(), &sync::SyncService::forceLogoutEvents, this,
            [this, raw](const sync::LogoutReason& reason) { onForcedLogout(raw, reason); });
    session_ = std::move(session);
    raw->socket().connect(token);
    logLine(kSessionManagerTag, QStringLiteral("started"));
    Q_EMIT sessionStarted(raw);
}

QCoro::Task<void> SessionManager::end() {
    if (!session_) {
        // Another end is taking the session down: done once it is gone.
        QPointer<SessionManager> self(this);
        while (self && ending_ > 0) co_await qCoro(this, &SessionManager::sessionEnded);
        co_return;
    }
    // Raised before the first suspension, so that an end called meanwhile sees a teardown in
    // progress and waits.
    ++ending_;
    // Emitted while session_ still owns the session, so receivers can also reach it through
    // current().
    Q_EMIT sessionEnding(session_.get());
    std::unique_ptr<Session> session = std::move(session_);
    session->socket().disconnect();
    // A failed close must not stop the teardown: ending_ would stay raised and the waiting ends
    // would not finish.
    try {
        co_await session->db().closeForLogout();
    } catch (const std::exception& e) {
        logLine(kSessionManagerTag, QStringLiteral("closeForLogout failed: ") + QString::fromUtf8(e.what()));
    }
    session.reset();
    // Lowered before the signal below: waiting ends test the count again when it wakes them, and
    // would otherwise go back to waiting.
    --ending_;
    logLine(kSessionManagerTag, QStringLiteral("ended"));
    Q_EMIT sessionEnded();
}

void SessionManager::onForcedLogout(Session* session, const sync::LogoutReason& reason) {
    // Not from inside the sync layer's own signal: ending destroys it.
    QTimer::singleShot(0, this, [this, session, reason] {
        // The session may have been ended or replaced before the timer fired. The pointer is only
        // compared here, not dereferenced.
        if (session_.get() != session) return;
        // The manager and the reason are passed as parameters because the coroutine frame keeps
        // those; captures would go with the temporary lambda at the first suspension.
        [](SessionManager* self, sync::LogoutReason reason) -> QCoro::Task<void> {
            QPointer<SessionManager> alive(self);
            co_await self->end();
            if (alive) Q_EMIT self->forcedLogout(reason);
        }(this, reason);
    });
}

}  // namespace zelvora
