// The forced logout's effects outside the socket.
#include "net/response_cache.h"
#include "net_ws/ws_fixture.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {
using SyncForcedLogout = WsFixture;
}

// A session the server ends over the socket (another device signed in) takes
// the cached answers with it, as a 401 does.
TEST_F(SyncForcedLogout, ForcedLogoutFromTheSocketEmptiesTheRestCache) {
    // Real HTTP timeouts: shrunk a hundredfold they end the GET on a loaded machine.
    clock.setDelayDivisor(1);
    const QString userPath = QStringLiteral("/api/user/") + alice;
    const ApiResult first = await(api->get(userPath));
    ASSERT_TRUE(first.success) << first.statusCode << " " << first.message.toStdString();
    ASSERT_EQ(api->cache().count(), 1);
    QSignalSpy ended(sync, &sync::SyncService::forceLogoutEvents);
    await(sync->forceLogout(sync::LogoutReason{
        sync::LogoutReason::Kind::otherDevice, QStringLiteral("您的账号在其他设备上登录"), {}}));
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(api->cache().count(), 0);
}
