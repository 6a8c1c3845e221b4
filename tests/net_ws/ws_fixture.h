#pragma once

// A connection service wired to a real devserver on loopback, a real SQLite
// store in a temp dir and a clock whose delays are shrunk.

#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>

#include "dev_server.h"
#include "net/api_client.h"
#include "net/connectivity_monitor.h"
#include "net/device_identity.h"
#include "net/gap_detector.h"
#include "net/read_point_reporter.h"
#include "net/websocket_service.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "store/auxiliary_dao.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "store/records/wire_reader.h"
#include "support/async.h"

namespace zelvora::test {

class FakeConnectivity : public ConnectivityMonitor {
public:
    void start() override { ++starts; }
    void emitChange(bool online) { Q_EMIT changed(online); }
    int starts = 0;
};

class RecordingSessionHooks : public SessionHooks {
public:
    QCoro::Task<QString> readAuthToken() override {
        // Held until the test opens the gate, so frames given to send meanwhile
        // are sure to queue however slow the machine is.
        while (holdToken) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_return storedToken;
    }
    QCoro::Task<void> removeActiveSession(QString userId) override {
        removedSessions.append(userId);
        co_return;
    }
    QCoro::Task<void> clearSecureStore() override {
        ++clears;
        co_return;
    }
    QString storedToken;
    bool holdToken = false;  // holds the "auth" frame back while frames queue
    QStringList removedSessions;
    int clears = 0;
};

class RecordingContactSync : public ContactSyncHooks {
public:
    void restartContactSync() override { ++restarts; }
    int restarts = 0;
};

// Delays shrunk by the divisor, except the heartbeat: a 150 ms heartbeat on a
// loaded machine drops sockets that tests expect to stay up. Tests of the
// heartbeat itself set their own period.
class WsTestClock : public ManualClock {
public:
    using ManualClock::ManualClock;
    int delayMs(int nominalMs) const override {
        if (nominalMs == WebSocketService::kHeartbeatMs) return heartbeatMs;
        return ManualClock::delayMs(nominalMs);
    }
    int heartbeatMs = WebSocketService::kHeartbeatMs;
};

class WsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::setCurrent(&clock);
        ASSERT_TRUE(dir.isValid());
        server = std::make_unique<DevServer>();
        ASSERT_TRUE(server->start(0));
        server->setOfferProtobuf(false);
        alice = server->addUser("alice", "secret-pass", QStringLiteral("爱丽丝"));
        bob = server->addUser("bob", "secret-pass", QStringLiteral("鲍勃"));
        direct = server->addFriendship(alice, bob);
        aliceToken = server->issueToken(alice, "dev-a");

        prefs = std::make_unique<Preferences>(dir.filePath("prefs.ini"), "t_");
        prefs->setValue("device_unique_id", "dev-a");
        prefs->setValue("userId", alice);
        db = std::make_unique<DatabaseService>(dir.filePath("db"));
        api = std::make_unique<ApiClient>(server->baseUrl());
        api->setToken(aliceToken);
        device = std::make_unique<DeviceIdentity>(*prefs);
        session = std::make_shared<RecordingSessionHooks>();
        contactSync = std::make_shared<RecordingContactSync>();
        WsHooks hooks;
        hooks.session = session;
        hooks.contactSync = contactSync;
        ws = std::make_unique<WebSocketService>(*db, *api, *prefs, *device, connectivity, hooks);
        ws->setUrl(server->wsUrl());
    }

    void TearDown() override {
        pump(100);  // lets in-flight store writes finish
        ws.reset();
        server.reset();
        api.reset();
        db.reset();
        Clock::setCurrent(nullptr);
    }

    // Conditions are awaited with a long cap: CI runs these on two busy cores.
    static bool waitUntil(const std::function<bool()>& cond, int timeoutMs = 30'000) {
        return test::waitUntil(cond, timeoutMs);
    }

    // Connects with alice's token and waits for the post-auth list request.
    void connectAndSettle() {
        ws->connect(aliceToken);
        ASSERT_TRUE(waitUntil([&] { return ws->authenticated(); }));
        ASSERT_TRUE(waitUntil([&] { return contactSync->restarts > 0; }));
    }

    // Every frame the server received (one client per test), optionally of one type.
    QList<QJsonObject> sent(const QString& type = {}) const { return framesTo(*server, type); }
    static QList<QJsonObject> framesTo(const DevServer& s, const QString& type = {}) {
        QList<QJsonObject> out;
        for (const RecordedFrame& f : s.frames())
            if (f.incoming && (type.isEmpty() || f.frame.value("type").toString() == type))
                out.append(f.frame);
        return out;
    }
    QStringList sentTypes() const {
        QStringList types;
        for (const QJsonObject& f : sent()) {
            const QString t = f.value("type").toString();
            if (t != QLatin1String("ping")) types.append(t);
        }
        return types;
    }

    QJsonObject message(const QString& conv, qint64 seq, const QString& id = {}) const {
        return QJsonObject{
            {"type", "new_message"},
            {"data",
             QJsonObject{{"id", id.isEmpty() ? QStringLiteral("m-%1-%2").arg(conv).arg(seq) : id},
                         {"conversationId", conv},
                         {"senderId", bob},
                         {"senderName", "bob"},
                         {"content", QStringLiteral("hi %1").arg(seq)},
                         {"contentType", 0},
                         {"seqId", seq},
                         {"createdAt", 1'700'000'000'000 + seq}}}};
    }

    WsTestClock clock{1'700'000'000'000, 100};
    QTemporaryDir dir;
    std::unique_ptr<DevServer> server;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<DatabaseService> db;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<DeviceIdentity> device;
    FakeConnectivity connectivity;
    std::shared_ptr<RecordingSessionHooks> session;
    std::shared_ptr<RecordingContactSync> contactSync;
    std::unique_ptr<WebSocketService> ws;
    QString alice, bob, direct, aliceToken;
};

}  // namespace zelvora::test
