/*
 * Builds a test's services over one folder in the constructor and releases them in a set order in
 * the destructor. Preferences, API client and device identity come first, because both optional
 * layers are constructed from them. With `socket` a database follows, then the socket and sync
 * pair; with `account` come the credential stores and the session manager. The recording hooks are
 * handed to the socket and sync layers as shared pointers, so a test reads what happened from the
 * graph's own members.
 */
#include "graph/service_graph.h"

#include <QCoroTimer>
#include <QDir>
#include <QUuid>
#include <chrono>

#include "account/push_service.h"
#include "account/saved_accounts_service.h"
#include "account/secure_store.h"
#include "account/session_manager.h"
#include "account/session_services.h"
#include "calls/calls_install.h"
#include "meetings/meetings_install.h"
#include "chat/chat_frames.h"
#include "contacts/contact_frames.h"
#include "groups/group_frames.h"
#include "messaging/message_frames.h"
#include "moments/moments_install.h"
#include "net/api_client.h"
#include "net/device_identity.h"
#include "net/websocket_service.h"
#include "platform/preferences.h"
#include "platform/secure_key_store.h"
#include "store/database_service.h"
#include "sync/sync_service.h"
#include "wallet/wallet_install.h"

namespace zelvora::test {

QCoro::Task<QString> RecordingSessionHooks::readAuthToken() {
    // Held until the test opens the gate, so frames given to send meanwhile
    // are sure to queue however slow the machine is.
    while (holdToken) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    // Read only after the hold ends, so a token the test sets meanwhile is the one returned.
    co_return storedToken;
}

QCoro::Task<void> RecordingSessionHooks::removeActiveSession(QString userId) {
    removedSessions.append(userId);
    co_return;
}

QCoro::Task<void> RecordingSessionHooks::clearSecureStore() {
    ++clears;
    co_return;
}

ServiceGraph::ServiceGraph(Options o) : options(std::move(o)) {
    // The frame rows the features register at the app's start-up.
    messaging::registerMessageFrames();
    chat::registerChatFrames();
    calls::registerCallFrames();
    contacts::registerContactFrames();
    groups::registerGroupFrames();
    wallet::registerWalletFrames();
    moments::installMoments();
    meetings::registerMeetingFrames();
    const QDir dir(options.dir);
    // Written back into `options`, so that the database and the session manager below are given
    // the same folder.
    if (options.databaseDir.isEmpty()) options.databaseDir = dir.filePath(QStringLiteral("db"));
    if (options.sharedDir.isEmpty()) options.sharedDir = dir.filePath(QStringLiteral("shared"));
    prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.ini")),
                                          options.prefsPrefix);
    // Both values go in before any service is constructed over the preferences.
    if (!options.deviceId.isEmpty())
        prefs->setValue(QStringLiteral("device_unique_id"), options.deviceId);
    if (!options.userId.isEmpty()) prefs->setValue(QStringLiteral("userId"), options.userId);
    api = std::make_unique<ApiClient>(options.apiBaseUrl);
    device = std::make_unique<DeviceIdentity>(*prefs);

    if (options.socket) {
        db = std::make_unique<DatabaseService>(options.databaseDir);
        renewSocket();
    }
    if (options.account) {
        // A fresh id in the names keeps this graph's entries apart from those of other graphs that
        // use the same system key store.
        const QString uid = QUuid::createUuid().toString(QUuid::Id128);
        SecureKeyStore& credentialKeys =
            options.credentialKeys ? *options.credentialKeys : SecureKeyStore::system();
        SecureKeyStore& passwordKeys =
            options.passwordKeys ? *options.passwordKeys : SecureKeyStore::system();
        secure = std::make_unique<SecureStore>(QStringLiteral("acct_") + uid + QLatin1Char('_'),
                                               credentialKeys);
        accounts = std::make_unique<SavedAccountsService>(
            options.sharedDir, passwordKeys, QStringLiteral("zelvora_test_pw_") + uid);
        push = std::make_unique<PushService>(*api, *prefs);
        sessions = std::make_unique<SessionManager>(*api, *prefs, *device, connectivity, *secure,
                                                    *accounts, options.databaseDir);
        if (!options.socketUrl.isEmpty()) sessions->setSocketUrl(options.socketUrl);
        services = std::make_unique<SessionServices>(
            SessionServices{*api, *secure, *prefs, *sessions, *accounts, *push, *device});
    }
}

// `services` is put together from the other account objects, so it goes first. The session
// manager, sync layer and socket were constructed over the API client and go before it, and the
// database goes after the sync layer that uses it.
ServiceGraph::~ServiceGraph() {
    services.reset();
    sessions.reset();
    dropSocket();
    api.reset();
    db.reset();
}

void ServiceGraph::dropSocket() {
    // The sync layer was constructed over the socket, so it goes while the socket still exists.
    // Without either, both resets do nothing.
    sync.reset();
    ws.reset();
}

// Needs a graph built with `socket`, since the database is dereferenced here.
void ServiceGraph::renewSocket() {
    dropSocket();
    ws = std::make_unique<WebSocketService>(*api, *device, connectivity);
    // The lambda keeps its own share of the hooks, so they last as long as the token source does.
    ws->setTokenSource([hooks = session] { return hooks->readAuthToken(); });
    if (!options.socketUrl.isEmpty()) ws->setUrl(options.socketUrl);
    sync::SyncHooks hooks;
    // Like a session: the meeting hook registered at the time.
    hooks.meetingStatus = sync::SyncHooks::registered().meetingStatus;
    hooks.sessionEnd = session;
    hooks.contactSync = contactSync;
    sync = std::make_unique<sync::SyncService>(*ws, *db, *api, *prefs, hooks);
}

}  // namespace zelvora::test
