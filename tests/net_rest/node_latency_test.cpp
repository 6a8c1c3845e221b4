// The latency pass of the node page against the devserver's speed tests: every
// node at once on its own client, any status counting, silent nodes, bodies
// that never end, broken addresses and shared ids.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include "net/api_client.h"
#include "net/node_service.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "rest_fixture.h"
#include "support/async.h"

namespace zelvora {
namespace {

// Answers every request with a chunked 200 and then sends a chunk every 20 ms
// for as long as the client reads: a body without an end.
class EndlessBodyPeer : public QObject {
public:
    EndlessBodyPeer() {
        drip_.setInterval(20);
        connect(&drip_, &QTimer::timeout, this, [this] {
            for (QTcpSocket* s : peer_.findChildren<QTcpSocket*>())
                if (s->property("answered").toBool() &&
                    s->state() == QAbstractSocket::ConnectedState)
                    s->write("400\r\n" + QByteArray(1024, 'e') + "\r\n");
        });
        drip_.start();
    }
    QString url() const { return peer_.url(QStringLiteral("/speedtest")); }

private:
    test::RawPeer peer_{[](QTcpSocket* s) {
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
            s->readAll();
            if (s->property("answered").toBool()) return;
            s->setProperty("answered", true);
            s->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        });
    }};
    QTimer drip_;
};

class NodeLatencyTest : public test::RestFixture {
protected:
    void SetUp() override {
        RestFixture::SetUp();
        // Every limit of the pass a fifth as long: 1 s to open, 1 s to the
        // answer, 4 s in all.
        Clock::setCurrent(&clock);
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.ini")),
                                              QStringLiteral("t_"));
        api = std::make_unique<ApiClient>(server->baseUrl());
        nodes = std::make_unique<NodeService>(*api, *prefs);
        NetSettings::setConfigUrl(server->cdnUrl());
    }
    void TearDown() override {
        nodes.reset();
        api.reset();
        prefs.reset();
        test::pump(50);
        server->setNodeConfig(std::nullopt);
        RestFixture::TearDown();
    }
    QJsonObject latencyNode(const QString& id, const QString& speedTestUrl) const {
        return QJsonObject{{"id", id},
                           {"name", id},
                           {"appServerUrl", server->baseUrl()},
                           {"websocketUrl", server->wsUrl()},
                           {"baseUrl", server->origin()},
                           {"speedTestUrl", speedTestUrl}};
    }
    // Ends the test with a message when the pass has not ended in 30 s.
    QMap<QString, int> measure() { return test::await(nodes->measureNodeLatencies(), 30'000); }

    ManualClock clock{1'700'000'000'000, 5};
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<NodeService> nodes;
};

TEST_F(NodeLatencyTest, EveryNodeIsMeasuredAndFailuresGiveMinusOne) {
    EndlessBodyPeer endless;
    const QString speed = server->origin() + QStringLiteral("/speedtest");
    server->setNodeConfig(QJsonObject{
        {"china",
         QJsonArray{latencyNode("fast", speed),
                    latencyNode("refusing", speed + QStringLiteral("?delay=120&status=500"))}},
        {"international",
         QJsonArray{latencyNode("silent", speed + QStringLiteral("?hang")),
                    latencyNode("endless", endless.url()),
                    latencyNode("unfinished", speed + QStringLiteral("?endless")),
                    latencyNode("no-address", QStringLiteral("not a url")),
                    latencyNode("no-host", QStringLiteral("http://127.0.0.1:1/speedtest"))}}});
    test::await(nodes->loadNodeConfig());
    ASSERT_EQ(nodes->allNodes().size(), 7);
    EXPECT_EQ(nodes->allNodes().first().id, "fast") << "china nodes come first";

    const QMap<QString, int> latencies = measure();
    ASSERT_EQ(latencies.size(), 7) << "one entry per node";
    EXPECT_GE(latencies.value("fast"), 0);
    // Any status is an answer: 500 after 120 ms counts as 120 ms or more.
    EXPECT_GE(latencies.value("refusing"), 120);
    struct Failed {
        const char* id;
        const char* why;
    };
    for (const Failed& f :
         {Failed{"silent", "no answer within the answer limit"},
          Failed{"endless", "a body that never ends is cut by the limit"},
          Failed{"unfinished", "a body that stops half way"},
          Failed{"no-address", "a malformed address"}, Failed{"no-host", "a refused connection"}})
        EXPECT_EQ(latencies.value(f.id, 0), -1) << f.id << ": " << f.why;
}

TEST_F(NodeLatencyTest, NodesSharingAnIdShareOneEntryAndNoNodesGiveAnEmptyMap) {
    EXPECT_TRUE(measure().isEmpty());

    const QString speed = server->origin() + QStringLiteral("/speedtest");
    server->setNodeConfig(
        QJsonObject{{"china", QJsonArray{latencyNode("twin", speed + QStringLiteral("?hang"))}},
                    {"international", QJsonArray{latencyNode("twin", speed)}}});
    test::await(nodes->loadNodeConfig());
    const QMap<QString, int> latencies = measure();
    ASSERT_EQ(latencies.size(), 1);
    // The silent twin finishes last (at its limit), so its failure is the entry.
    EXPECT_EQ(latencies.value("twin"), -1);
}

}  // namespace
}  // namespace zelvora
