#pragma once

// One signed-in instance against a real devserver on loopback: a real store
// file, the real Secret Service of the test session and real widgets
// offscreen. Pages are shown in a window whose root navigator holds a
// detail pane (wide) or nothing (narrow).

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "account/login_flow.h"
#include "account/saved_accounts_service.h"
#include "account/secure_store.h"
#include "account/session.h"
#include "account/session_manager.h"
#include "account/session_services.h"
#include "net/api_client.h"
#include "net/upload_service.h"
#include "net/websocket_service.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "support/async.h"
#include "support/key_store_result.h"
#include "support/server_world_fixture.h"
#include "sync/sync_service.h"
#include "ui/navigator.h"
#include "ui/presentation.h"
#include "ui/toast.h"

namespace zelvora::test {

class SettingsFixture : public ServerWorldFixture {
protected:
    void SetUp() override {
        startWorld(clock);
        if (HasFatalFailure()) return;
        alice = server->addUser("alice", "secret-pass", QStringLiteral("爱丽丝"));
        bob = server->addUser("bob", "bob-pass", QStringLiteral("Bob"));
        graph = std::make_unique<ServiceGraph>(graphOptions("t"));
        services = graph->services.get();
        SessionServices::setProcessWide(services);
        uploads = std::make_unique<UploadService>(*graph->api);
    }

    void TearDown() override {
        dismissToast();
        delete window;
        window = nullptr;
        if (graph && graph->accounts) (void)await(graph->accounts->deletePassword(alice));
        SessionServices::setProcessWide(nullptr);
        uploads.reset();
        stopWorld();
    }

    void signIn(const QString& user = "alice", const QString& password = "secret-pass") {
        LoginFlow flow(*services);
        const LoginOutcome out = await(flow.submit(user, password, [] { return true; }));
        ASSERT_EQ(out.kind, LoginOutcome::Kind::signedIn) << out.errorText.toStdString();
        ASSERT_TRUE(waitUntil([&] { return session() && session()->socket().authenticated(); }));
    }
    Session* session() const { return graph->sessions->current(); }
    sync::SyncService& sync() const { return session()->sync(); }
    Preferences& prefs() const { return *graph->prefs; }

    // A window with a root navigator. Wide: a detail pane (scope over the
    // navigator) whose top page is shown in `pane`; narrow: none.
    Navigator* showWindow(bool wide, QWidget* root = nullptr) {
        window = new QWidget;
        window->resize(wide ? QSize(1200, 800) : QSize(480, 800));
        nav = new Navigator(window);
        nav->resize(window->size());
        if (wide) {
            stack = new DetailPaneStack(window);
            DetailPaneScope::attach(window, stack);
        }
        nav->resetTo(root ? root : new QWidget);
        navigatorKey().setNavigator(nav);
        window->show();
        QApplication::setActiveWindow(window);
        return nav;
    }
    // Shows the detail pane's top page inside the navigator's first page.
    QWidget* paneTop() const { return stack ? stack->top() : nullptr; }

    // Sets the user map the client holds, as a "userInfo" frame would.
    void setCurrentUser(const QJsonObject& data) { sync().setCurrentUser(data); }

    ManualClock clock{1'700'000'000'000, 1};
    SessionServices* services = nullptr;
    std::unique_ptr<UploadService> uploads;
    QWidget* window = nullptr;
    Navigator* nav = nullptr;
    DetailPaneStack* stack = nullptr;
};

}  // namespace zelvora::test
