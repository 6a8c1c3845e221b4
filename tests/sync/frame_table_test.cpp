// The table from frame type to handler: rows registered from outside the
// sync layer receive their frames, the first matching row wins, and a type
// without a row is logged once and dropped.
#include "sync/frame_table.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "graph/service_graph.h"
#include "net/api_client.h"
#include "net/device_identity.h"
#include "net/websocket_service.h"
#include "platform/preferences.h"
#include "store/database_service.h"
#include "support/async.h"
#include "sync/sync_service.h"

using namespace zelvora;
using namespace zelvora::sync;

namespace {

// A handler table as a subsystem's folder would register it.
struct TestOnlyFrames {
    QStringList received;
    void fill(FrameTable& table) {
        table.add(QStringLiteral("test_only_ping"), [this](SyncService&, const QJsonObject& f) {
            received.append(QStringLiteral("ping:") + f.value("n").toString());
        });
        table.addPrefix(QStringLiteral("test_only_"), [this](SyncService&, const QJsonObject& f) {
            received.append(QStringLiteral("prefix:") + f.value("type").toString());
        });
        // A later table may take over a type of an earlier one (the chat's).
        table.add(QStringLiteral("typing_status"), [this](SyncService&, const QJsonObject&) {
            received.append(QStringLiteral("typing"));
        });
    }
};

class FrameTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        test::ServiceGraph::Options options;
        options.dir = dir.path();
        options.socket = false;
        graph = std::make_unique<test::ServiceGraph>(options);
    }
    void TearDown() override {
        FrameTables::unregisterTable(QStringLiteral("test-only"));
        graph.reset();
    }

    // A store, socket and sync layer built after the tables were registered.
    struct Layer {
        explicit Layer(test::ServiceGraph& g, const QString& dbDir)
            : db(dbDir), ws(*g.api, *g.device, g.connectivity), sync(ws, db, *g.api, *g.prefs) {}
        DatabaseService db;
        WebSocketService ws;
        SyncService sync;
    };

    QTemporaryDir dir;
    std::unique_ptr<test::ServiceGraph> graph;
};

}  // namespace

TEST_F(FrameTableTest, FindPrefersAnExactTypeThenTheFirstPrefix) {
    FrameTable table;
    QStringList hits;
    const auto mark = [&hits](const char* what) {
        return [&hits, what](SyncService&, const QJsonObject&) { hits.append(what); };
    };
    table.addPrefix("group_", mark("group_"));
    table.addPrefix("group_read", mark("group_read"));
    table.add("group_read_update", mark("exact"), true);

    Layer layer(*graph, dir.filePath("db"));
    for (const char* type : {"group_read_update", "group_read_other", "group_x"}) {
        const FrameRoute* route = table.find(QLatin1String(type));
        ASSERT_NE(route, nullptr) << type;
        route->handle(layer.sync, QJsonObject());
    }
    EXPECT_EQ(hits, (QStringList{"exact", "group_", "group_"}));
    EXPECT_TRUE(table.find("group_read_update")->joinsMessageBatch);
    EXPECT_FALSE(table.find("group_x")->joinsMessageBatch);
    EXPECT_EQ(table.find("grou"), nullptr);
    EXPECT_EQ(table.find(""), nullptr);
}

TEST_F(FrameTableTest, RowsOfATestOnlyTableReceiveTheirFrames) {
    TestOnlyFrames frames;
    FrameTables::registerTable(QStringLiteral("test-only"),
                               [&frames](FrameTable& t) { frames.fill(t); });
    Layer layer(*graph, dir.filePath("db"));
    QSignalSpy typing(&layer.sync, &SyncService::typingEvents);

    // Through the socket's receive path: decoded, then dispatched, batches too.
    layer.ws.onSocketText(R"({"type":"test_only_ping","n":"1"})");
    layer.ws.onSocketText(
        R"({"type":"batch","messages":[{"type":"test_only_ping","n":"2"},{"type":"test_only_x"}]})");
    ASSERT_TRUE(test::waitUntil([&] { return frames.received.size() == 3; }, 10'000));
    layer.ws.dispatchServerFrame(QJsonObject{{"type", "typing_status"}, {"data", QJsonObject{}}});
    EXPECT_EQ(frames.received, (QStringList{"ping:1", "ping:2", "prefix:test_only_x", "typing"}))
        << qPrintable(frames.received.join(QLatin1Char(',')));
    EXPECT_EQ(typing.count(), 0);  // the chat table's row was replaced

    // Gone from the tables: a later session's sync layer no longer knows the types.
    FrameTables::unregisterTable(QStringLiteral("test-only"));
    Layer later(*graph, dir.filePath("db2"));
    QSignalSpy laterTyping(&later.sync, &SyncService::typingEvents);
    later.ws.dispatchServerFrame(QJsonObject{{"type", "test_only_ping"}, {"n", "3"}});
    later.ws.dispatchServerFrame(QJsonObject{{"type", "typing_status"}, {"data", QJsonObject{}}});
    EXPECT_EQ(frames.received.size(), 4);
    EXPECT_EQ(laterTyping.count(), 1);
}

TEST_F(FrameTableTest, AnUnknownTypeIsLoggedOnceAndDropped) {
    Layer layer(*graph, dir.filePath("db"));
    QList<QSignalSpy*> streams;
    for (const auto signal :
         {&SyncService::messageEvents, &SyncService::groupEvents, &SyncService::walletEvents,
          &SyncService::sessionEvents, &SyncService::userInfoEvents, &SyncService::callEvents,
          &SyncService::generalEvents})
        streams.append(new QSignalSpy(&layer.sync, signal));

    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        layer.ws.dispatchServerFrame(QJsonObject{{"type", "no_such_frame"}, {"data", i}});
        layer.ws.dispatchServerFrame(QJsonObject{{"type", "another_unknown"}});
    }
    const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(log.count(QStringLiteral("\"no_such_frame\"")), 1) << qPrintable(log);
    EXPECT_EQ(log.count(QStringLiteral("\"another_unknown\"")), 1) << qPrintable(log);
    for (QSignalSpy* spy : streams) EXPECT_EQ(spy->count(), 0);
    qDeleteAll(streams);

    // Endless new types: one line each up to a bound, then one line saying so.
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3 * SyncService::kMaxUnknownTypesLogged; ++i)
        layer.ws.dispatchServerFrame(QJsonObject{{"type", QStringLiteral("junk_%1").arg(i)}});
    const QString flood = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(flood.count(QStringLiteral("no handler for frame type")),
              SyncService::kMaxUnknownTypesLogged - 2);  // two types were logged above
    EXPECT_EQ(flood.count(QStringLiteral("more frame types without a handler")), 1);

    // A frame without a text type is refused as before (the receive path drops it).
    EXPECT_THROW(layer.ws.dispatchServerFrame(QJsonObject{{"type", 7}}), std::exception);
}
