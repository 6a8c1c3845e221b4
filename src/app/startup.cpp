#include "app/startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QPointer>
#include <QSslConfiguration>
#include <QThreadPool>

#include "account/secure_store.h"
#include "account/session.h"
#include "account/session_manager.h"
#include "app/app_theme.h"
#include "app/chat_page_install.h"
#include "app/deep_link_handler.h"
#include "app/desktop_notification_service.h"
#include "app/discover_install.h"
#include "app/initial_sync_mark.h"
#include "app/main_window.h"
#include "app/message_banner_service.h"
#include "app/notification_bootstrap.h"
#include "app/root_view.h"
#include "app/window_event_handler.h"
#include "calls/call_service.h"
#include "calls/calls_install.h"
#include "meetings/meeting_floating.h"
#include "meetings/meetings_install.h"
#include "net/api_client.h"
#include "net/net_settings.h"
#include "net/node_service.h"
#include "net/websocket_service.h"
#include "platform/deep_link_source.h"
#include "platform/log.h"
#include "platform/media_runtime.h"
#include "platform/preferences.h"
#include "platform/send_temp_files.h"
#include "sync/sync_service.h"
#include "ui/font_scale_settings.h"
#include "ui/helpers.h"
#include "ui/navigator.h"

namespace zelvora {

namespace {
QPointer<MainWindow> g_window;
QPointer<RootView> g_root;
const QString kTag = QStringLiteral("[Startup]");
const QString kLegacyTokenKey = QStringLiteral("token");

// ZELVORA_STARTUP_TRACE=1 prints the time each step was reached.
void mark(const char* step) {
    static const bool on = qEnvironmentVariableIntValue("ZELVORA_STARTUP_TRACE") == 1;
    static QElapsedTimer clock;
    if (!on) return;
    if (!clock.isValid()) clock.start();
    logLine(kTag, QStringLiteral("%1 at %2 ms").arg(QLatin1String(step)).arg(clock.elapsed()));
}

// Reading the system's font configuration and listing its fonts takes about
// 10 ms the first time a text is measured: on the UI thread, in the middle of
// building the login page. The font database is shared by all threads and
// guards itself with its own lock, so a worker fills it while the UI thread
// waits for the credential store; the UI thread finds it filled.
void preloadFontDatabase() {
    QThreadPool::globalInstance()->start([] { QFontDatabase::families(); });
}

// The first look at the TLS settings loads the TLS backend plugins and
// OpenSSL: 15-20 ms. The socket service takes that look when the shown window
// first becomes active, right before the first frame is painted. A worker
// takes it instead while the UI thread builds the login page. It starts only
// once the credential store has answered: the library loading it does holds
// the dynamic loader's lock, which the credential store's reply path waits on.
void preloadTlsBackend() {
    QThreadPool::globalInstance()->start([] { QSslConfiguration::defaultConfiguration(); });
}
}  // namespace

MainWindow* mainWindow() {
    return g_window.data();
}
RootView* rootView() {
    return g_root.data();
}

MainWindow* setupMainWindow(NavigatorKey& key) {
    auto* window = new MainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    g_window = window;
    window->prepare();
    // The handler keeps the key for the dialogs it opens on close.
    new WindowEventHandler(*window, key, nullptr, nullptr, window);
    return window;
}

void showAndFocusWindow() {
    if (g_window) g_window->showAndFocus();
}

QCoro::Task<std::optional<QString>> restoreAuthToken(
    SecureStore& store, Preferences& prefs,
    const std::function<void(const QString&)>& setApiToken) {
    // co_await stays out of conditions and const initialisers: GCC 12
    // miscompiles those. A store that cannot be read counts as holding none.
    KeyStoreResult<std::optional<QString>> existing;
    existing = co_await store.readAuthToken();
    if (existing && *existing) co_return *existing;
    const std::optional<QString> legacy = prefs.getString(kLegacyTokenKey);
    if (!legacy || legacy->isEmpty()) co_return std::nullopt;
    const QString token = *legacy;
    // The plain copy goes only once the token is safely in the store.
    KeyStoreResult<void> written;
    written = co_await store.writeAuthToken(token);
    if (setApiToken) setApiToken(token);
    if (written) {
        prefs.remove(kLegacyTokenKey);
        prefs.sync();
    } else {
        logLine(kTag, QStringLiteral("legacy token kept: the credential store refused it"));
    }
    co_return token;
}

QCoro::Task<bool> runStartup(QApplication& app) {
    // 1. The toolkit is bound by the QApplication the caller made.
    mark("theme");
    preloadFontDatabase();
    installAppTheme(app);

    // 2. The media backend of the video views; without it start-up ends.
    QString mediaError;
    if (!initMediaRuntime(&mediaError)) {
        logLine(kTag, mediaError);
        co_return false;
    }

    mark("media");
    // 3./4. Nothing is painted before the window is shown in step 19, and a
    // desktop window has no orientation to fix.

    // 5./6. Per-process preference namespace, then the store itself.
    Preferences::setKeyPrefix(Preferences::defaultKeyPrefix());
    Preferences& prefs = Preferences::instance();

    mark("prefs");
    // The HTTP client falls back to the credential store for its token.
    ApiClient::instance().setTokenReader([]() -> QCoro::Task<QString> {
        KeyStoreResult<std::optional<QString>> token;
        token = co_await SecureStore::instance().readAuthToken();
        co_return token ? token->value_or(QString()) : QString();
    });
    setObjectStorageDomain(NetSettings::objectStorageDomain());

    // 7.
    const std::function<void(const QString&)> giveToApiClient = [](const QString& token) {
        ApiClient::instance().setToken(token);
    };
    co_await restoreAuthToken(SecureStore::instance(), prefs, giveToApiClient);
    preloadTlsBackend();
    // Every process keeps its credentials under its own prefix, which no later
    // process reads: they go with it at exit, and those an ended one left
    // behind (a crash, a kill) go now, in the background.
    [[maybe_unused]] auto sweep = SecureStore::instance().removeItemsOfEndedInstances();
    QObject::connect(&app, &QCoreApplication::aboutToQuit,
                     [] { SecureStore::instance().clearBeforeExit(); });

    mark("token");
    // 8.
    applyStoredFontScale(FontScaleSettings::instance(), prefs);

    // 9.
    debugLine(QStringLiteral("===="), QStringLiteral("APN DEBUG: App Booting ===="));
    debugLine(QStringLiteral("===="),
              QStringLiteral("APN DEBUG: Non-iOS, skip LocalNetwork/Region bootstrap ===="));

    // 10.
    co_await NodeService::instance().initNodeService();
    // A session's socket follows the applied node. No session runs yet, so
    // nothing connects before a login.
    // The session manager opens the preference store (the device id lives
    // there), so it is first asked for here, after the key prefix is set.
    SessionManager& sessions = SessionManager::instance();
    app::trackInitialSync(sessions);
    sessions.setSocketUrl(NodeService::instance().webSocketUrl());
    QObject::connect(&NodeService::instance(), &NodeService::webSocketUrlChanged, &sessions,
                     &SessionManager::setSocketUrl);

    mark("nodes");
    // 11.
    debugLine(QStringLiteral("===="),
              QStringLiteral("APN DEBUG: Token is null or desktop, skipping auto-login ===="));

    NavigatorKey& key = navigatorKey();
    // 12.-17.
    CallService::instance().init(key);
    CallService::instance().dismissIncomingCallUi();
    calls::installCalls(sessions);
    meetings::installMeetings(sessions);
    app::installMomentRemarks(sessions);
    MeetingFloating::instance().setNavigatorKey(key);
    MessageBannerService::instance().start(key);
    DesktopNotificationService::instance().setWindowActivator(&showAndFocusWindow);
    co_await DesktopNotificationService::instance().start(key);
    // Both announce the signed-in session's new messages.
    QObject::connect(&sessions, &SessionManager::sessionStarted, &app, [](Session* session) {
        MessageBannerService::instance().attach(&session->sync());
        DesktopNotificationService::instance().attach(&session->sync());
    });
    QObject::connect(&sessions, &SessionManager::sessionEnded, &app, [] {
        MessageBannerService::instance().dismissMessageBanner();
        MessageBannerService::instance().attach(nullptr);
        DesktopNotificationService::instance().attach(nullptr);
    });
    co_await NotificationBootstrap::instance().start();

    mark("services");
    // 18.
    debugLine(QStringLiteral("===="), QStringLiteral("APN DEBUG: Removing native splash ===="));

    // 19.
    MainWindow* window = setupMainWindow(key);

    mark("window");
    // 20. The root view goes in before the event loop paints the first frame.
    auto* root = new RootView(key, window);
    g_root = root;
    window->setContent(root);
    // The root state's wiring: lifecycle changes to the session's socket
    // (there is none before a login), red-packet claims to a toast.
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, root,
                     [](Qt::ApplicationState state) {
                         if (Session* session = SessionManager::instance().current())
                             session->socket().onAppResumed(state);
                     });
    QObject::connect(&sessions, &SessionManager::sessionStarted, root, [root](Session* session) {
        QObject::connect(&session->sync(), &sync::SyncService::walletEvents, root,
                         &RootView::onRedPacketClaimed);
    });
    // Links: the one this process was started with, then those that later
    // processes hand over.
    if (DeepLinkSource* links = DeepLinkSource::instance()) {
        auto* handler = new DeepLinkHandler(key, nullptr, nullptr, root);
        handler->setWindowActivator(&showAndFocusWindow);
        [[maybe_unused]] auto detached = handler->initDeepLinks(*links);
    }
    showAndFocusWindow();
    mark("shown");
    // What a crash or a send that never ended left in the outgoing folder.
    send_temp::sweepInBackground();
    co_return true;
}

}  // namespace zelvora
