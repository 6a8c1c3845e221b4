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

#include "account/account_session_hooks.h"
#include "account/push_service.h"
#include "account/saved_accounts_service.h"
#include "account/secure_store.h"
#include "account/session_services.h"
#include "dev_server.h"
#include "net/api_client.h"
#include "net/connectivity_monitor.h"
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

class QuietConnectivity : public ConnectivityMonitor {
public:
    void start() override {}
};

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
        const QString uid = QUuid::createUuid().toString(QUuid::Id128);
        prefs = std::make_unique<Preferences>(dir.filePath("prefs.ini"), "t" + uid + "_");
        secure = std::make_unique<SecureStore>("acct_" + uid + "_", credentialKeys);
        db = std::make_unique<DatabaseService>(dbDir);
        api = std::make_unique<ApiClient>(server->baseUrl());
        device = std::make_unique<DeviceIdentity>(*prefs);
        accounts = std::make_unique<SavedAccountsService>(sharedDir, passwordKeys,
                                                          "zelvora_test_pw_" + uid);
        push = std::make_unique<PushService>(*api, *prefs);
        WsHooks hooks;
        hooks.session = std::make_shared<AccountSessionHooks>(*secure, *accounts);
        ws = std::make_unique<WebSocketService>(*db, *api, *prefs, *device, connectivity, hooks);
        ws->setUrl(server->wsUrl());
        services = std::make_unique<SessionServices>(
            SessionServices{*api, *secure, *prefs, *db, *ws, *accounts, *push, *device});
    }

    void TearDown() override {
        setExternalUrlOpener(nullptr);
        delete nav;
        ws.reset();
        server.reset();
        Clock::setCurrent(nullptr);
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
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<SecureStore> secure;
    std::unique_ptr<DatabaseService> db;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<DeviceIdentity> device;
    std::unique_ptr<SavedAccountsService> accounts;
    std::unique_ptr<PushService> push;
    QuietConnectivity connectivity;
    std::unique_ptr<WebSocketService> ws;
    std::unique_ptr<SessionServices> services;
    Navigator* nav = nullptr;
    QList<QUrl> opened;
};

}  // namespace zelvora::test
