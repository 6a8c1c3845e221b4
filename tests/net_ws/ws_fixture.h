#pragma once

// A socket and sync layer wired to a real devserver on loopback, a real
// SQLite store in a temp dir and a clock whose delays are shrunk.

#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>

#include "dev_server.h"
#include "graph/service_graph.h"
#include "net/api_client.h"
#include "net/device_identity.h"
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
#include "sync/gap_detector.h"
#include "sync/sync_service.h"
#include "ui/toast.h"

namespace zelvora::test {

// Delays shrunk by the divisor, except the heartbeat, the REST requests'
// connect and receive limits and the toasts: a 150 ms heartbeat on a loaded
// machine drops sockets that tests expect to stay up, a request limit shrunk
// to 100 ms gives up on answers the devserver, on the same thread, is still
// working out (a hashed password, a janus room), and a toast shrunk to 20 ms
// can be gone before a busy test reads it. Tests of the heartbeat itself set
// their own period; tests of the request limits run over their own clock.
class WsTestClock : public ManualClock {
public:
    using ManualClock::ManualClock;
    int delayMs(int nominalMs) const override {
        if (nominalMs == WebSocketService::kHeartbeatMs) return heartbeatMs;
        if (nominalMs == kRequestLimitMs || nominalMs == kToastDurationMs) return nominalMs;
        return ManualClock::delayMs(nominalMs);
    }
    static constexpr int kRequestLimitMs = 10'000;  // RequestOptions' connect and receive limits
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

        ServiceGraph::Options options;
        options.dir = dir.path();
        options.apiBaseUrl = server->baseUrl();
        options.socketUrl = server->wsUrl();
        options.deviceId = QStringLiteral("dev-a");
        options.userId = alice;
        graph = std::make_unique<ServiceGraph>(options);
        graph->api->setToken(aliceToken);
        prefs = graph->prefs.get();
        db = graph->db.get();
        api = graph->api.get();
        device = graph->device.get();
        connectivity = &graph->connectivity;
        session = graph->session.get();
        contactSync = graph->contactSync.get();
        ws = graph->ws.get();
        sync = graph->sync.get();
    }

    void TearDown() override {
        pump(100);  // lets in-flight store writes finish
        if (graph) graph->dropSocket();
        server.reset();
        graph.reset();
        Clock::setCurrent(nullptr);
    }

    // Ends the session's socket and sync layer (with them any message rows
    // still waiting for their batch).
    void dropSocket() {
        graph->dropSocket();
        ws = nullptr;
        sync = nullptr;
    }
    // A new socket and sync layer over the same store, as the next login makes.
    void renewSocket() {
        graph->renewSocket();
        ws = graph->ws.get();
        sync = graph->sync.get();
    }

    // Conditions are awaited with a long cap: CI runs these on two busy cores.
    static bool waitUntil(const std::function<bool()>& cond, int timeoutMs = 30'000) {
        return test::waitUntil(cond, timeoutMs);
    }

    // Connects with alice's token and waits for the post-auth sequence to end
    // and for its list request to reach the server. The sequence can run to
    // its end before the socket wrote the request (store reads that are done
    // already do not yield), so the end alone does not say the server has it.
    void connectAndSettle() {
        const qsizetype lists = sent("conversation_list").size();
        ws->connect(aliceToken);
        ASSERT_TRUE(waitUntil([&] { return ws->authenticated(); }));
        ASSERT_TRUE(waitUntil([&] { return contactSync->restarts > 0; }));
        ASSERT_TRUE(waitUntil([&] { return sent("conversation_list").size() > lists; }));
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

    // Runs one statement on the store's file over a connection of the test's own.
    void rawExec(const QString& sql) {
        const QString path = await(db->currentDatabasePath());
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", name);
            raw.setDatabaseName(path);
            ASSERT_TRUE(raw.open());
            QSqlQuery q(raw);
            ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
            raw.close();
        }
        QSqlDatabase::removeDatabase(name);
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
    std::unique_ptr<ServiceGraph> graph;
    Preferences* prefs = nullptr;
    DatabaseService* db = nullptr;
    ApiClient* api = nullptr;
    DeviceIdentity* device = nullptr;
    FakeConnectivity* connectivity = nullptr;
    RecordingSessionHooks* session = nullptr;
    RecordingContactSync* contactSync = nullptr;
    WebSocketService* ws = nullptr;
    sync::SyncService* sync = nullptr;
    QString alice, bob, direct, aliceToken;
};

}  // namespace zelvora::test
