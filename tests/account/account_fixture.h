#pragma once

// One signed-out instance wired to a real devserver on loopback, a real
// SQLite store, a real Secret Service and real widgets offscreen.

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "account/push_service.h"
#include "account/saved_accounts_service.h"
#include "account/secure_store.h"
#include "account/session.h"
#include "account/session_manager.h"
#include "account/session_services.h"
#include "net/api_client.h"
#include "net/device_identity.h"
#include "net/websocket_service.h"
#include "platform/clock.h"
#include "platform/memory_key_store.h"
#include "platform/preferences.h"
#include "store/database_service.h"
#include "support/async.h"
#include "support/key_store_result.h"
#include "support/server_world_fixture.h"
#include "ui/navigator.h"

namespace zelvora::test {

class AccountFixture : public ServerWorldFixture {
protected:
    void SetUp() override {
        startWorld(clock);
        if (HasFatalFailure()) return;
        alice = server->addUser("alice", "secret-pass", QStringLiteral("爱丽丝"));
        bob = server->addUser("bob", "bob-pass", QString());
        build(dir.filePath("db"), dir.filePath("shared"));
    }

    // (Re)creates the instance's services; `dbDir` and `sharedDir` may be
    // made unusable, and the key stores of the credentials and of the
    // passwords replaced by failing ones, to test failures.
    void build(const QString& dbDir, const QString& sharedDir,
               SecureKeyStore& credentialKeys = SecureKeyStore::system(),
               SecureKeyStore& passwordKeys = SecureKeyStore::system()) {
        graph.reset();
        ServiceGraph::Options options = graphOptions("t");
        options.databaseDir = dbDir;
        options.sharedDir = sharedDir;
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
        delete nav;
        stopWorld();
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

    // Real delays: HTTP time-outs read the same clock, and shrunk ones would make a
    // slow first request look lost and be sent again.
    ManualClock clock{1'700'000'000'000, 1};
    // A key store a test can hand to build() and make fail; it outlives the
    // services that use it.
    MemoryKeyStore memoryKeys;
    Preferences* prefs = nullptr;
    SecureStore* secure = nullptr;
    ApiClient* api = nullptr;
    DeviceIdentity* device = nullptr;
    SavedAccountsService* accounts = nullptr;
    PushService* push = nullptr;
    SessionManager* sessions = nullptr;
    SessionServices* services = nullptr;
    Navigator* nav = nullptr;
};

}  // namespace zelvora::test
