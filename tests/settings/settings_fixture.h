#pragma once

// One signed-in instance against a real devserver on loopback: a real store
// file, the real Secret Service of the test session and real widgets
// offscreen. Pages are shown in a window whose root navigator holds a
// detail pane (wide) or nothing (narrow).

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>

#include "account/login_flow.h"
#include "account/saved_accounts_service.h"
#include "account/secure_store.h"
#include "account/session.h"
#include "account/session_manager.h"
#include "account/session_services.h"
#include "dev_server.h"
#include "graph/service_graph.h"
#include "net/api_client.h"
#include "net/net_settings.h"
#include "net/upload_service.h"
#include "net/websocket_service.h"
#include "platform/clock.h"
#include "platform/external_url.h"
#include "platform/preferences.h"
#include "support/async.h"
#include "support/key_store_result.h"
#include "sync/sync_service.h"
#include "ui/navigator.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/toast_view.h"

namespace zelvora::test {

class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::setCurrent(&clock);
        Navigator::setAnimationsEnabled(false);
        NetSettings::setAllowInsecure(true);
        ASSERT_TRUE(dir.isValid());
        server = std::make_unique<DevServer>();
        ASSERT_TRUE(server->start(0));
        server->setOfferProtobuf(false);
        alice = server->addUser("alice", "secret-pass", QStringLiteral("爱丽丝"));
        bob = server->addUser("bob", "bob-pass", QStringLiteral("Bob"));
        ServiceGraph::Options options;
        options.dir = dir.path();
        options.prefsPrefix = "t" + QUuid::createUuid().toString(QUuid::Id128) + "_";
        options.apiBaseUrl = server->baseUrl();
        options.socketUrl = server->wsUrl();
        options.socket = false;
        options.account = true;
        graph = std::make_unique<ServiceGraph>(options);
        services = graph->services.get();
        SessionServices::setProcessWide(services);
        uploads = std::make_unique<UploadService>(*graph->api);
        setExternalUrlOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
    }

    void TearDown() override {
        dismissToast();
        setExternalUrlOpener(nullptr);
        delete window;
        window = nullptr;
        if (graph && graph->accounts) (void)await(graph->accounts->deletePassword(alice));
        SessionServices::setProcessWide(nullptr);
        uploads.reset();
        graph.reset();
        server.reset();
        Clock::setCurrent(nullptr);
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

    QList<RecordedRequest> requestsTo(const QString& path) const {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server->requests())
            if (r.path == "/appserver" + path) out.append(r);
        return out;
    }
    static QJsonObject bodyOf(const RecordedRequest& r) {
        return QJsonDocument::fromJson(r.body).object();
    }
    static QString toastText() {
        auto* toast = qobject_cast<ToastView*>(currentToast());
        return toast ? toast->message() : QString();
    }

    ManualClock clock{1'700'000'000'000, 1};
    QTemporaryDir dir;
    std::unique_ptr<DevServer> server;
    QString alice, bob;
    std::unique_ptr<ServiceGraph> graph;
    SessionServices* services = nullptr;
    std::unique_ptr<UploadService> uploads;
    QWidget* window = nullptr;
    Navigator* nav = nullptr;
    DetailPaneStack* stack = nullptr;
    QList<QUrl> opened;
};

}  // namespace zelvora::test
