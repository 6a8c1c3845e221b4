#pragma once

// One signed-out instance wired to a real devserver on loopback, a real
// SQLite store, a real Secret Service and real widgets offscreen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>
#include <memory>

#include "account/push_service.h"
#include "account/saved_accounts_service.h"
#include "account/secure_store.h"
#include "account/session.h"
#include "account/session_manager.h"
#include "account/session_services.h"
#include "dev_server.h"
#include "graph/service_graph.h"
#include "net/api_client.h"
#include "net/device_identity.h"
#include "net/net_settings.h"
#include "net/websocket_service.h"
#include "platform/clock.h"
#include "platform/external_url.h"
#include "platform/memory_key_store.h"
#include "platform/preferences.h"
#include "store/database_service.h"
#include "support/async.h"
#include "support/key_store_result.h"
#include "ui/navigator.h"

namespace zelvora::test {

class AccountFixture : public ::testing::Test {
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
        bob = server->addUser("bob", "bob-pass", QString());
        build(dir.filePath("db"), dir.filePath("shared"));
        setExternalUrlOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
    }

    // (Re)creates the instance's services; `dbDir` and `sharedDir` may be
    // made unusable, and the key stores of the credentials and of the
    // passwords replaced by failing ones, to test failures.
    void build(const QString& dbDir, const QString& sharedDir,
               SecureKeyStore& credentialKeys = SecureKeyStore::system(),
               SecureKeyStore& passwordKeys = SecureKeyStore::system()) {
        graph.reset();
        ServiceGraph::Options options;
        options.dir = dir.path();
        options.prefsPrefix = "t" + QUuid::createUuid().toString(QUuid::Id128) + "_";
        options.apiBaseUrl = server->baseUrl();
        options.socketUrl = server->wsUrl();
        options.databaseDir = dbDir;
        options.sharedDir = sharedDir;
        options.socket = false;
        options.account = true;
        options.credentialKeys = &credentialKeys;
        options.passwordKeys = &passwordKeys;
        graph = std::make_unique<ServiceGraph>(options);
        prefs = graph->prefs.get();
        secure = graph->secure.get();
        api = graph->api.get();
        device = graph->device.get();
        accounts = graph->accounts.get();
        push = graph->push.get();
        sessions = graph->sessions.get();
        services = graph->services.get();
    }

    void TearDown() override {
        setExternalUrlOpener(nullptr);
        delete nav;
        graph.reset();
        server.reset();
        Clock::setCurrent(nullptr);
    }

    // The running session's socket and store; nullptr without a session.
    WebSocketService* ws() const {
        Session* s = sessions->current();
        return s ? &s->socket() : nullptr;
    }
    DatabaseService* db() const {
        Session* s = sessions->current();
        return s ? &s->db() : nullptr;
    }
    bool authenticated() const { return ws() && ws()->authenticated(); }
    // Signed out: no session, and no service of an earlier one alive.
    void expectNoSession() const {
        EXPECT_EQ(sessions->current(), nullptr);
        EXPECT_EQ(Session::liveCount(), 0);
    }

    // A window with the root navigator, `page` as its only page.
    Navigator* show(QWidget* page, QSize size = {1200, 800}) {
        nav = new Navigator;
        nav->resize(size);
        nav->resetTo(page);
        nav->show();
        QApplication::setActiveWindow(nav);
        return nav;
    }

    QList<RecordedRequest> requestsTo(const QString& path) const {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server->requests())
            if (r.path == "/appserver" + path) out.append(r);
        return out;
    }
    static QJsonObject bodyOf(const RecordedRequest& r) {
        return QJsonDocument::fromJson(r.body).object();
    }

    // Real delays: HTTP time-outs read the same clock, and shrunk ones would make a
    // slow first request look lost and be sent again.
    ManualClock clock{1'700'000'000'000, 1};
    QTemporaryDir dir;
    // A key store a test can hand to build() and make fail; it outlives the
    // services that use it.
    MemoryKeyStore memoryKeys;
    std::unique_ptr<DevServer> server;
    QString alice, bob;
    std::unique_ptr<ServiceGraph> graph;
    Preferences* prefs = nullptr;
    SecureStore* secure = nullptr;
    ApiClient* api = nullptr;
    DeviceIdentity* device = nullptr;
    SavedAccountsService* accounts = nullptr;
    PushService* push = nullptr;
    SessionManager* sessions = nullptr;
    SessionServices* services = nullptr;
    Navigator* nav = nullptr;
    QList<QUrl> opened;
};

}  // namespace zelvora::test
