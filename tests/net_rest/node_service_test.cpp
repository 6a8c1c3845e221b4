/*
 * Drives the node service against local servers, from fetching the node file through parsing and
 * the speed race to the addresses it leaves in the API client. The fixture joins one service, one
 * client and one preferences file, and the tests read the outcome from these three. Extra servers
 * play the competing nodes, and a dripping server plays a node file that does not end. Tests that
 * wait for limits install a faster clock first, so that seconds of waiting shrink to fractions.
 * The last part checks the address rules in the network settings, which are static and outlast a
 * single test.
 */
#include "net/node_service.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include "net/api_client.h"
#include "platform/preferences.h"
#include "rest_fixture.h"
#include "support/async.h"

namespace zelvora {
namespace {

using test::await;

ServerNode nodeOf(const DevServer& s, const QString& id) {
    ServerNode n;
    n.id = id;
    n.name = id;
    n.appServerUrl = s.baseUrl();
    n.websocketUrl = s.origin() + QStringLiteral("/websocket");  // http form, mapped to ws
    n.baseUrl = s.origin();
    n.speedTestUrl = s.origin() + QStringLiteral("/speedtest");
    return n;
}

// Goes through toJson so that a test feeds parseNodes the same shape as a downloaded node file.
// With china left out, the list is still present but empty.
QJsonObject configOf(const QList<ServerNode>& international, const QList<ServerNode>& china = {}) {
    QJsonArray i, c;
    for (const auto& n : international) i.append(n.toJson());
    for (const auto& n : china) c.append(n.toJson());
    return QJsonObject{{QStringLiteral("international"), i}, {QStringLiteral("china"), c}};
}

// An HTTP server that answers every request with `head` and then feeds the
// body one chunk at a time, never finishing: a body that stalls.
class DrippingServer : public QObject {
public:
    // The timer writes only to sockets marked as answered, so no chunk can get ahead of the head.
    // Sockets are looked up on each tick, which covers connections opened later and skips closed
    // ones.
    explicit DrippingServer(QByteArray head, QByteArray chunk, int everyMs)
        : head_(std::move(head)), chunk_(std::move(chunk)) {
        drip_.setInterval(everyMs);
        connect(&drip_, &QTimer::timeout, this, [this] {
            for (QTcpSocket* s : peer_.findChildren<QTcpSocket*>())
                if (s->property("answered").toBool() &&
                    s->state() == QAbstractSocket::ConnectedState)
                    s->write(chunk_);
        });
        drip_.start();
    }
    QString url() const { return peer_.url(QStringLiteral("/config/cdn.json")); }

private:
    QByteArray head_, chunk_;
    // peer_ is declared before drip_, so the timer is destroyed first and cannot tick into a peer
    // that is gone. head_ and chunk_ come earlier still and outlive both users.
    test::RawPeer peer_{[this](QTcpSocket* s) {
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
            s->readAll();
            // One request may arrive in several reads. The mark keeps the head from being sent
            // again in the middle of the body.
            if (s->property("answered").toBool()) return;
            s->setProperty("answered", true);
            s->write(head_);
        });
    }};
    QTimer drip_;
};

class NodeServiceTest : public test::RestFixture {
protected:
    void SetUp() override {
        RestFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.ini")),
                                              QStringLiteral("t_"));
        // An address that no test server has. A test can therefore tell an applied node from a
        // client that was left alone.
        api = std::make_unique<ApiClient>(QStringLiteral("https://default.example/appserver"));
        nodes = std::make_unique<NodeService>(*api, *prefs);
        NetSettings::setConfigUrl(server->cdnUrl());
    }
    void TearDown() override {
        // The service was built on the client and the preferences by reference, so it has to go
        // before them. The pump then lets the event loop run while the server is still there.
        nodes.reset();
        api.reset();
        prefs.reset();
        test::pump(50);
        RestFixture::TearDown();
    }
    // Port 0 lets the system pick a free port, so several servers can run side by side. The check
    // is EXPECT because ASSERT returns without a value and cannot be used in a function that
    // returns one. The caller owns the server and must keep it alive while nodes point to it.
    std::unique_ptr<DevServer> extraServer() {
        auto s = std::make_unique<DevServer>();
        EXPECT_TRUE(s->start(0));
        return s;
    }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<NodeService> nodes;
};

TEST_F(NodeServiceTest, InitFetchesCachesAndAppliesTheNode) {
    QSignalSpy wsSpy(nodes.get(), &NodeService::webSocketUrlChanged);
    await(nodes->initNodeService());
    ASSERT_TRUE(nodes->currentNode());
    EXPECT_EQ(nodes->currentNode()->id, QStringLiteral("dev-local"));
    EXPECT_EQ(api->baseUrl(), server->baseUrl());
    EXPECT_EQ(nodes->currentApiBase(), server->baseUrl());
    EXPECT_EQ(nodes->webSocketUrl(), server->wsUrl());
    // The spy was attached before the start, so this counts the whole initialisation: applying the
    // node announces the socket address once, not once per step.
    ASSERT_EQ(wsSpy.count(), 1);
    EXPECT_EQ(wsSpy.at(0).at(0).toString(), server->wsUrl());
    const auto cached = prefs->getString(QStringLiteral("cdn_config_json"));
    ASSERT_TRUE(cached);
    EXPECT_TRUE(QJsonDocument::fromJson(cached->toUtf8()).isObject());

    await(nodes->initNodeService());  // once per process
    // Still one request after two calls, so the second call did not fetch again.
    EXPECT_EQ(requestsTo(QStringLiteral("/config/cdn.json")).size(), 1);
}

TEST_F(NodeServiceTest, FastestWorkingNodeWinsTheRace) {
    auto slow = extraServer();
    auto fast = extraServer();
    // The slow node is also first in the list. A service that simply took the first entry would
    // fail here, and 400 ms leaves the other node a clear lead.
    slow->setRequestDelay(400, QStringLiteral("/speedtest"));
    nodes->parseNodes(
        configOf({nodeOf(*slow, QStringLiteral("slow")), nodeOf(*fast, QStringLiteral("fast"))}));
    await(nodes->selectBestNode());
    ASSERT_TRUE(nodes->currentNode());
    EXPECT_EQ(nodes->currentNode()->id, QStringLiteral("fast"));
    EXPECT_EQ(api->baseUrl(), fast->baseUrl());
    EXPECT_EQ(nodes->webSocketUrl(), fast->wsUrl());
}

TEST_F(NodeServiceTest, AFastFailureDoesNotEndTheRace) {
    auto refused = extraServer();
    refused->setRefuseConnections(true);
    auto answering = extraServer();
    answering->setRequestDelay(200, QStringLiteral("/speedtest"));
    nodes->parseNodes(configOf({nodeOf(*refused, QStringLiteral("refused")),
                                nodeOf(*answering, QStringLiteral("answering"))}));
    // The refused node is done almost at once, while the other needs 200 ms. The race has to wait
    // for the first success, not the first result, and would give an empty winner otherwise.
    const auto winner = await(nodes->raceNodeGroup(nodes->internationalNodes()));
    ASSERT_TRUE(winner);
    EXPECT_EQ(winner->id, QStringLiteral("answering"));
}

TEST_F(NodeServiceTest, AnyStatusCountsAsAnAnswer) {
    // The test measures whether the node can be reached, not whether it is healthy: a 500 still
    // yields a latency.
    server->failNextRequests(1, 500, QStringLiteral("/speedtest"));
    const auto latency = await(nodes->speedTestNode(nodeOf(*server, QStringLiteral("n"))));
    EXPECT_TRUE(latency);
}

TEST_F(NodeServiceTest, WhenEveryTestFailsTheFirstNodeIsApplied) {
    ManualClock clock(1'700'000'000'000, 20);  // 5 s race -> 250 ms
    Clock::setCurrent(&clock);
    auto stalled = extraServer();
    // 100 is far more than the tests send here, so the server does not run out of stalls and start
    // answering midway.
    stalled->stallNextRequests(100, QStringLiteral("/speedtest"));
    auto refused = extraServer();
    refused->setRefuseConnections(true);
    struct Case {
        const char* name;
        QList<ServerNode> international, china;
        QString expected;
    } cases[] = {
        {"all refused",
         {nodeOf(*refused, QStringLiteral("i1")), nodeOf(*refused, QStringLiteral("i2"))},
         {nodeOf(*refused, QStringLiteral("c1"))},
         QStringLiteral("i1")},
        {"all stalled",
         {nodeOf(*stalled, QStringLiteral("i1"))},
         {nodeOf(*stalled, QStringLiteral("c1"))},
         QStringLiteral("i1")},
        {"international empty",
         {},
         {nodeOf(*refused, QStringLiteral("c1")), nodeOf(*refused, QStringLiteral("c2"))},
         QStringLiteral("c1")},
    };
    // One service runs through the cases, and each parseNodes call replaces the lists of the case
    // before. The international list supplies the fallback, and china is used only when that list
    // is empty: i1 wins over c1 in the first case, c1 is taken in the last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nodes->parseNodes(configOf(c.international, c.china));
        QElapsedTimer t;
        t.start();
        await(nodes->selectBestNode());
        // Real time, not clock time. A race still waiting its unscaled 5 s would break this bound,
        // while 250 ms leaves ample room for a slow machine.
        EXPECT_LT(t.elapsed(), 3000);
        ASSERT_TRUE(nodes->currentNode());
        EXPECT_EQ(nodes->currentNode()->id, c.expected);
    }
}

TEST_F(NodeServiceTest, FailedFetchFallsBackToTheCachedCopy) {
    ManualClock clock(1'700'000'000'000, 20);  // 5 s + 5 s + 10 s limits -> 250 / 250 / 500 ms
    Clock::setCurrent(&clock);
    auto other = extraServer();
    const QString cachedText =
        QString::fromUtf8(QJsonDocument(configOf({nodeOf(*other, QStringLiteral("cached"))}))
                              .toJson(QJsonDocument::Compact));
    // The head promises 100000 bytes, but one space arrives every 50 ms. At the scaled total of
    // 500 ms only about ten have come, so the time limit has to end the load. Spaces keep the
    // started JSON valid, so the text itself gives no reason to stop early.
    DrippingServer dripping(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
        "100000\r\n\r\n{\"china\":[",
        " ", 50);
    // No length is announced, so the size shows only while reading. Four chunks of 256 KiB make
    // exactly 1 MiB, and the six opening characters push the body over it after about 40 ms, well
    // before the time limit.
    DrippingServer huge("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"x\":\"",
                        QByteArray(256 * 1024, 'a'), 10);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString url;
    } cases[] = {
        {"404", [this] { server->failNextRequests(1, 404, QStringLiteral("/config/cdn.json")); },
         server->cdnUrl()},
        {"not json",
         [this] { server->failNextRequests(1, 200, QStringLiteral("/config/cdn.json"), "<html>"); },
         server->cdnUrl()},
        {"stalled before headers",
         [this] { server->stallNextRequests(1, QStringLiteral("/config/cdn.json")); },
         server->cdnUrl()},
        {"body that never ends", [] {}, dripping.url()},
        {"body above 1 MiB", [] {}, huge.url()},
        {"refused", [] {}, QStringLiteral("http://127.0.0.1:1/config/cdn.json")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs->setValue(QStringLiteral("cdn_config_json"), cachedText);
        // Empties the node lists, since the case before left the cached node in them and the size
        // check below could pass without any load.
        nodes->parseNodes(QJsonObject{});
        c.arrange();
        NetSettings::setConfigUrl(c.url);
        QElapsedTimer t;
        t.start();
        await(nodes->loadNodeConfig());
        EXPECT_LT(t.elapsed(), 3000);
        ASSERT_EQ(nodes->internationalNodes().size(), 1);
        EXPECT_EQ(nodes->internationalNodes().first().id, QStringLiteral("cached"));
        // A failed load must leave the stored copy alone. Writing the bad body over it would take
        // away the fallback for the next start.
        EXPECT_EQ(prefs->getString(QStringLiteral("cdn_config_json")), cachedText);
        // Drops any fault that the case did not use up, so that it cannot hit the next one.
        server->clearFaults();
    }
}

// A first start with nothing cached: whatever the node file does, start-up
// goes on with the defaults within the file's bounded waits (5 s to open,
// 5 s for the answer, 10 s in all; a tenth of that with this clock).
TEST_F(NodeServiceTest, NoNetworkAndNoCacheKeepsTheDefaults) {
    ManualClock clock(1'700'000'000'000, 10);
    Clock::setCurrent(&clock);
    DrippingServer dripping(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
        "100000\r\n\r\n{\"international\":[",
        " ", 50);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString url;
    } cases[] = {
        {"refused", [] {}, QStringLiteral("http://127.0.0.1:1/config/cdn.json")},
        {"no answer", [this] { server->stallNextRequests(1, QStringLiteral("/config/")); },
         server->cdnUrl()},
        {"body that never ends", [] {}, dripping.url()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new service for each case, because a second initNodeService on the same object does
        // not fetch again. The client and the preferences are shared, so a case that changed
        // either would also show in the later ones.
        NodeService fresh(*api, *prefs);
        c.arrange();
        NetSettings::setConfigUrl(c.url);
        QElapsedTimer t;
        t.start();
        await(fresh.initNodeService());
        EXPECT_LT(t.elapsed(), 8000);  // bounded at 1 s here, 10 s for real
        EXPECT_FALSE(fresh.currentNode());
        EXPECT_TRUE(fresh.internationalNodes().isEmpty());
        EXPECT_EQ(api->baseUrl(), QStringLiteral("https://default.example/appserver"));
        EXPECT_EQ(fresh.webSocketUrl(), NetSettings::defaultWebSocketUrl());
        // Nothing is stored after a failed load, so the next case again starts without a cache.
        EXPECT_FALSE(prefs->contains(QStringLiteral("cdn_config_json")));
        server->clearFaults();
    }
}

// One plain address is enough to drop a node: plain-rest fails on its REST address, plain-socket
// on its socket address, and empty has neither. An https socket address passes, as it is turned
// into wss before use.
TEST_F(NodeServiceTest, PlainNodesAndNodeFileNeedTheInsecureSetting) {
    NetSettings::setAllowInsecure(false);
    ServerNode secure;
    secure.id = QStringLiteral("secure");
    secure.appServerUrl = QStringLiteral("https://a.example/appserver");
    secure.websocketUrl = QStringLiteral("https://a.example/websocket");
    ServerNode wss = secure;
    wss.id = QStringLiteral("wss");
    wss.websocketUrl = QStringLiteral("wss://a.example/websocket");
    ServerNode plainRest = secure;
    plainRest.id = QStringLiteral("plain-rest");
    plainRest.appServerUrl = QStringLiteral("http://a.example/appserver");
    ServerNode plainSocket = secure;
    plainSocket.id = QStringLiteral("plain-socket");
    plainSocket.websocketUrl = QStringLiteral("ws://a.example/websocket");
    ServerNode empty;
    empty.id = QStringLiteral("empty");
    nodes->parseNodes(configOf({secure, plainRest, plainSocket, empty}, {wss}));
    ASSERT_EQ(nodes->internationalNodes().size(), 1);
    EXPECT_EQ(nodes->internationalNodes().first().id, QStringLiteral("secure"));
    ASSERT_EQ(nodes->chinaNodes().size(), 1);

    // The node file itself is not fetched over plain http either.
    NetSettings::setConfigUrl(server->cdnUrl());
    await(nodes->loadNodeConfig());
    EXPECT_TRUE(requestsTo(QStringLiteral("/config/cdn.json")).isEmpty());

    // The filter works while parsing, so a changed setting takes effect only when the nodes are
    // parsed again.
    NetSettings::setAllowInsecure(true);
    nodes->parseNodes(configOf({secure, plainRest, plainSocket}));
    EXPECT_EQ(nodes->internationalNodes().size(), 3);
}

// Bad input is dropped piece by piece, not as a whole file. The number 42 is no object and is
// skipped, and a string in place of the china list gives no nodes. An id of the wrong type reads
// as an empty string, but the node stays because both its addresses are usable.
TEST_F(NodeServiceTest, ParseSkipsMalformedEntries) {
    const QJsonObject config{
        {QStringLiteral("international"),
         QJsonArray{
             42,
             QJsonObject{{QStringLiteral("id"), 7},
                         {QStringLiteral("name"), QStringLiteral("n")},
                         {QStringLiteral("appServerUrl"), QStringLiteral("https://x/appserver")},
                         {QStringLiteral("websocketUrl"), QStringLiteral("wss://x/websocket")}}}},
        {QStringLiteral("china"), QStringLiteral("not a list")}};
    nodes->parseNodes(config);
    EXPECT_TRUE(nodes->chinaNodes().isEmpty());
    ASSERT_EQ(nodes->internationalNodes().size(), 1);
    EXPECT_EQ(nodes->internationalNodes().first().id, QString());
    EXPECT_EQ(nodes->internationalNodes().first().name, QStringLiteral("n"));
}

// Only the scheme at the start is mapped. The https inside the query of the fourth row has to
// survive, which a plain replace over the text would break.
TEST(NodeServiceUrls, WebSocketUrlFromNode) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"https://h/websocket", "wss://h/websocket"},
        {"http://h/websocket", "ws://h/websocket"},
        {"wss://h/websocket", "wss://h/websocket"},
        {"ws://h/x?u=https://y", "ws://h/x?u=https://y"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NodeService::toWebSocketUrl(QString::fromUtf8(c.in)), QString::fromUtf8(c.out))
            << c.in;
}

TEST_F(NodeServiceTest, ManualChoiceAndBackToAutomatic) {
    auto other = extraServer();
    const ServerNode picked = nodeOf(*other, QStringLiteral("picked"));
    // The choice takes effect before the call returns, with nothing to await. The picked node is
    // in none of the parsed lists, so a manual choice does not depend on a loaded node file.
    nodes->selectNodeManually(picked);
    EXPECT_TRUE(nodes->isManualSelection());
    EXPECT_EQ(api->baseUrl(), other->baseUrl());
    // No node file was loaded before this point, so going back to automatic has to fetch it to
    // arrive at dev-local.
    await(nodes->resetToAutomatic());
    EXPECT_FALSE(nodes->isManualSelection());
    ASSERT_TRUE(nodes->currentNode());
    EXPECT_EQ(nodes->currentNode()->id, QStringLiteral("dev-local"));
    EXPECT_EQ(api->baseUrl(), server->baseUrl());
}

}  // namespace
}  // namespace zelvora

namespace zelvora {
namespace {

// The override ends in a slash, yet the results have a single one before the path, and its http
// scheme becomes ws for the socket. The variable belongs to the whole process, so it is removed
// before the built-in addresses are checked.
TEST(NetSettingsTest, ServerOverrideAndSchemes) {
    qputenv("ZELVORA_SERVER_URL", "http://127.0.0.1:8080/");
    EXPECT_EQ(NetSettings::defaultServerBaseUrl(),
              QStringLiteral("http://127.0.0.1:8080/appserver"));
    EXPECT_EQ(NetSettings::defaultWebSocketUrl(), QStringLiteral("ws://127.0.0.1:8080/websocket"));
    qunsetenv("ZELVORA_SERVER_URL");
    EXPECT_TRUE(NetSettings::defaultServerBaseUrl().startsWith(QLatin1String("https://")));
    EXPECT_TRUE(NetSettings::defaultWebSocketUrl().startsWith(QLatin1String("wss://")));

    const struct {
        const char* url;
        bool http, socket, httpInsecure, socketInsecure;
    } cases[] = {
        {"https://a/appserver", true, true, true, true},
        {"wss://a/websocket", false, true, false, true},
        {"http://a/appserver", false, false, true, true},
        {"ws://a/websocket", false, false, false, true},
        {"ftp://a/x", false, false, false, false},
        {"https://", false, false, false, false},
        {"", false, false, false, false},
    };
    // Each row is tried in both modes. The setting adds http to both checks and ws to the socket
    // check alone; it does not let in ftp, an address without a host or an empty one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const QString url = QString::fromUtf8(c.url);
        NetSettings::setAllowInsecure(false);
        EXPECT_EQ(NetSettings::isAcceptableHttpUrl(url), c.http);
        EXPECT_EQ(NetSettings::isAcceptableSocketUrl(url), c.socket);
        NetSettings::setAllowInsecure(true);
        EXPECT_EQ(NetSettings::isAcceptableHttpUrl(url), c.httpInsecure);
        EXPECT_EQ(NetSettings::isAcceptableSocketUrl(url), c.socketInsecure);
    }
    // The setting is static and would otherwise carry the last value of the loop into later tests.
    NetSettings::resetAllowInsecure();
}

}  // namespace
}  // namespace zelvora
