// Before anyone signs in there is no session, so nothing connects: not the
// window becoming active, not connectivity coming back, not a token left in
// the credential store by an earlier run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>

#include "account/login_flow.h"
#include "account/logout_service.h"
#include "account/saved_accounts_service.h"
#include "account/secure_store.h"
#include "account/session.h"
#include "account/session_manager.h"
#include "account/session_services.h"
#include "app/main_window.h"
#include "app/root_view.h"
#include "app/startup.h"
#include "dev_server.h"
#include "net/connectivity_monitor.h"
#include "net/net_settings.h"
#include "net/websocket_service.h"
#include "platform/preferences.h"
#include "support/async.h"

using namespace zelvora;
using zelvora::test::await;
using zelvora::test::pump;
using zelvora::test::waitUntil;

namespace {
int framesOfType(const DevServer& server, const QString& type) {
    int n = 0;
    for (const RecordedFrame& f : server.frames())
        n += f.incoming && f.frame.value("type").toString() == type ? 1 : 0;
    return n;
}
}  // namespace

// ctest runs every test in a process of its own: this start-up sees a fresh
// process-wide state, as the client does.
TEST(NoSocketBeforeLogin, AStoredTokenOpensNoSocketUntilTheUserSignsIn) {
    DevServer server;
    ASSERT_TRUE(server.start(0));
    server.setOfferProtobuf(false);
    const QString alice = server.addUser("alice", "secret-pass", QStringLiteral("爱丽丝"));
    NetSettings::setAllowInsecure(true);
    NetSettings::setConfigUrl(server.cdnUrl());
    {
        // A token an earlier run left behind (start-up moves it into the credential store).
        Preferences earlier(Preferences::defaultFilePath(), Preferences::defaultKeyPrefix());
        earlier.setValue("token", server.issueToken(alice, "dev-earlier"));
        earlier.sync();
    }
    QSignalSpy closed(&server, &DevServer::sessionClosed);
    QSignalSpy authenticated(&server, &DevServer::sessionAuthenticated);

    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_TRUE(await(runStartup(*app)));
    ASSERT_NE(rootView(), nullptr);
    EXPECT_TRUE(rootView()->isLoginShown());
    EXPECT_TRUE(await(SecureStore::instance().readAuthToken()).has_value());

    // The window becomes active, the network comes back, time passes.
    Q_EMIT app->applicationStateChanged(Qt::ApplicationInactive);
    Q_EMIT app->applicationStateChanged(Qt::ApplicationActive);
    Q_EMIT ConnectivityMonitor::instance().changed(false);
    Q_EMIT ConnectivityMonitor::instance().changed(true);
    pump(300);
    EXPECT_EQ(SessionManager::instance().current(), nullptr);
    EXPECT_EQ(Session::liveCount(), 0);
    EXPECT_EQ(server.sessionCount(), 0);
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(authenticated.count(), 0);
    EXPECT_TRUE(server.frames().isEmpty());

    // Signing in starts the session and its one socket.
    SessionServices& services = SessionServices::processWide();
    LoginFlow flow(services);
    const LoginOutcome out = await(flow.submit("alice", "secret-pass", [] { return true; }));
    ASSERT_EQ(out.kind, LoginOutcome::Kind::signedIn) << qPrintable(out.errorText);
    ASSERT_TRUE(waitUntil([&] { return authenticated.count() == 1; }));
    EXPECT_EQ(server.sessionCount(), 1);
    // Resuming now reaches the session's socket.
    ASSERT_TRUE(waitUntil([&] {
        Session* s = SessionManager::instance().current();
        return s && s->socket().authenticated();
    }));
    Q_EMIT app->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(waitUntil([&] { return framesOfType(server, "check_pending_call") == 1; }));

    LogoutService logout(services);
    await(logout.logout());
    EXPECT_EQ(SessionManager::instance().current(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return server.sessionCount() == 0; }));
    await(SavedAccountsService::instance().deletePassword(alice));
    EXPECT_TRUE(await(SecureStore::instance().clearSecureStore()));
    mainWindow()->exitApp();
}
