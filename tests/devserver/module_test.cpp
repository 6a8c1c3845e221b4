/*
 * Registers an extra REST prefix and an extra WebSocket frame type through a namespace-scope
 * module object, then checks that the fixture's server dispatches both. The test tries each of
 * them signed in and not signed in, so it covers the access check that stands before the handlers
 * as well as the handlers themselves.
 */
#include "route_table.h"
#include "server_fixture.h"

namespace zelvora::test {
namespace {

// A subsystem defined only in this test binary: one file, one module object.
const DevServerModule testModule("zz-test-only", [](DevServerTables& t) {
    t.routes.addPrefix("GET", QStringLiteral("/api/test-only/echo/"), [](RestCall& c) {
        return apiOk(QJsonObject{{"tail", c.tail}});
    });
    t.frames.add(QStringLiteral("test_only_echo"), [](FrameCall& c) {
        c.reply(QJsonObject{{"type", "test_only_echo_response"}, {"userId", c.me()}});
    });
});

using ModuleTest = DevServerTest;

TEST_F(ModuleTest, AModuleFileAddsRoutesAndFramesWithTheSharedAccessRules) {
    const Account a = makeUser("amy");
    // The tail is whatever follows the registered prefix, so echo/x/y gives "x/y" with its inner
    // slash kept.
    const HttpAnswer echoed = http.get(api("/api/test-only/echo/x/y"), a.token);
    EXPECT_EQ(echoed.status, 200);
    EXPECT_EQ(echoed.json.value("data").toObject().value("tail").toString(), "x/y");
    EXPECT_EQ(http.get(api("/api/test-only/echo/x")).status, 401);  // signed-in by default

    WsClient stranger(server.wsUrl());
    stranger.send({{"type", "test_only_echo"}});
    const auto refused = stranger.take("error");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->value("data").toObject().value("frameType").toString(), "test_only_echo");

    auto amy = connect(a, "d");
    amy->send({{"type", "test_only_echo"}});
    const auto answer = amy->take("test_only_echo_response");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value("userId").toString(), a.id);
}

}  // namespace
}  // namespace zelvora::test
