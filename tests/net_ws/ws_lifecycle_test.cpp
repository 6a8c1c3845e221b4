// Connection lifecycle against the devserver: auth, heartbeat, back-off,
// stale sockets, connectivity, resume, forced logout.
#include "ws_fixture.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {
using WsLifecycle = WsFixture;
}

// The status list is connected before the socket opens, so it also catches the first transition.
// Exactly two entries are expected: authentication is reported through authenticated(), not as a
// third status.
TEST_F(WsLifecycle, AuthFrameAndStatusTransitions) {
    QList<WsStatus> statuses;
    QObject::connect(ws, &WebSocketService::statusChanged, [&](WsStatus s) { statuses.append(s); });
    connectAndSettle();
    EXPECT_EQ(statuses, (QList<WsStatus>{WsStatus::connecting, WsStatus::connected}));
    EXPECT_EQ(ws->nodeId(), std::optional<QString>("dev-local"));
    // The client's auth frame asks for protobuf, as checked below, but the fixture told the server
    // not to offer it, so the connection settles on JSON.
    EXPECT_EQ(ws->protocol(), WsProtocol::json);

    const QList<QJsonObject> auth = sent("auth");
    ASSERT_EQ(auth.size(), 1);
    EXPECT_EQ(auth[0].value("token").toString(), aliceToken);
    EXPECT_EQ(auth[0].value("deviceName").toString(), device->deviceNameNow());
    EXPECT_EQ(auth[0].value("platform").toString(), "macos");
    EXPECT_EQ(auth[0].value("deviceId").toString(), "dev-a");
    EXPECT_EQ(auth[0].value("clientVersion").toString(), DeviceIdentity::clientVersionText());
    EXPECT_EQ(auth[0].value("supportsBatch"), QJsonValue(true));
    EXPECT_EQ(auth[0].value("protocol").toString(), "protobuf");

    // connect while open is ignored: no second socket.
    ws->connect(aliceToken);
    pump(50);
    EXPECT_EQ(server->sessionCount(), 1);
}

TEST_F(WsLifecycle, SecondConnectWhileOpeningOpensNoSecondSocket) {
    ws->connect(aliceToken);
    // The status changes inside connect() itself, so the second call below runs while the first
    // socket is still opening. An unchanged generation shows that no socket was replaced, and the
    // single auth frame confirms it from the server's side.
    ASSERT_EQ(ws->status(), WsStatus::connecting);
    const qint64 gen = ws->generation();
    ws->connect(aliceToken);
    EXPECT_EQ(ws->generation(), gen);
    ASSERT_TRUE(waitUntil([&] { return ws->authenticated(); }));
    pump(50);
    EXPECT_EQ(sent("auth").size(), 1);
    EXPECT_EQ(server->sessionCount(), 1);
}

TEST_F(WsLifecycle, StoredTokenIsUsedWhenConnectGetsNone) {
    session->storedToken = aliceToken;
    // SetUp gave the API client a token. Clearing it leaves the session's stored token as the one
    // the auth frame has to carry.
    api->setToken({});
    ws->connect();
    ASSERT_TRUE(waitUntil([&] { return ws->authenticated(); }));
    EXPECT_EQ(sent("auth").value(0).value("token").toString(), aliceToken);
}

TEST_F(WsLifecycle, WithoutTokenTheSocketStaysOpenAndFramesQueue) {
    api->setToken({});
    ws->connect();
    // Waits for connected rather than authenticated: without a token the socket opens but sends no
    // auth frame. A frame sent in that state is held in the auth-pending queue, so the count is 1
    // and the server sees nothing.
    ASSERT_TRUE(waitUntil([&] { return ws->status() == WsStatus::connected; }));
    ws->send(QJsonObject{{"type", "typing_status"}, {"conversationId", direct}});
    pump(50);
    EXPECT_EQ(ws->authPendingCount(), 1);
    EXPECT_TRUE(sent("auth").isEmpty());
    EXPECT_TRUE(sent("typing_status").isEmpty());
}

TEST_F(WsLifecycle, HeartbeatDropsTheSocketOnTheThirdUnansweredTick) {
    // Long enough for a pong to come back on a busy machine.
    clock.heartbeatMs = 600;
    connectAndSettle();
    // Answered pings keep the socket and give a latency.
    ASSERT_TRUE(waitUntil([&] { return sent("ping").size() >= 2; }));
    ASSERT_TRUE(waitUntil([&] { return ws->latencyMs().has_value(); }));
    // A ping just sent counts as missed until its pong is back.
    EXPECT_TRUE(waitUntil([&] { return ws->missedPongs() == 0; }, 5000)) << ws->missedPongs();

    server->setStallFrames(true);
    // From a count of zero, the first two ticks each send a ping that stays unanswered, and the
    // third closes the socket instead of sending another. Hence a difference of 2, not 3.
    const int pingsBefore = sent("ping").size();
    ASSERT_TRUE(waitUntil([&] { return ws->status() == WsStatus::disconnected; }));
    EXPECT_EQ(sent("ping").size() - pingsBefore, 2);  // two unanswered pings, then the drop
    // Latency and node id belong to one connection, so they are cleared with it, while the retry
    // is already scheduled and counted as attempt 1.
    EXPECT_FALSE(ws->latencyMs().has_value());
    EXPECT_FALSE(ws->nodeId().has_value());
    EXPECT_TRUE(ws->reconnectPending());
    EXPECT_EQ(ws->reconnectAttempts(), 1);
}

TEST_F(WsLifecycle, BackOffSeriesAndGivingUpAfterFifty) {
    clock.setNow(1'700'000'001'234);  // jitter 1234 ms
    // The 50 waits add up to about 47 minutes of nominal time (62 s for the first five, 45 times
    // 60 s, plus jitter). Divided by 20,000 that is under a fifth of a second.
    clock.setDelayDivisor(20'000);
    server->setRefuseConnections(true);
    QList<qint64> waited;
    QObject::connect(ws, &WebSocketService::statusChanged, [&](WsStatus s) {
        // The first connect follows no wait and is left out. Each later connecting status marks
        // the end of one back-off, so the list holds the nominal delays in order, not the shrunk
        // ones.
        if (s == WsStatus::connecting && ws->scheduledReconnectDelayMs() > 0)
            waited.append(ws->scheduledReconnectDelayMs());
    });
    ws->connect(aliceToken);
    ASSERT_TRUE(waitUntil(
        [&] {
            // The attempt count reaches 50 while the last retry is still waiting or opening. Only
            // together with no pending retry and a disconnected status does it mean that the
            // service has given up.
            return ws->reconnectAttempts() == 50 && !ws->reconnectPending() &&
                   ws->status() == WsStatus::disconnected;
        },
        20'000));
    pump(50);
    EXPECT_FALSE(ws->reconnectPending());  // the 51st failure scheduled nothing
    EXPECT_EQ(ws->status(), WsStatus::disconnected);
    // Guards the indexing below. Delays double from 2000 and stop at 60000, since the sixth would
    // be 64000, and each has the jitter added: the first is 3234, the sixth 61234.
    ASSERT_GE(waited.size(), 7);
    const QList<qint64> expected{2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (int i = 0; i < expected.size(); ++i) EXPECT_EQ(waited[i], expected[i] + 1234) << i;
    EXPECT_EQ(waited.size(), 50);

    // A connectivity event brings it back, and a successful auth resets the count.
    server->setRefuseConnections(false);
    connectivity->emitChange(true);
    ASSERT_TRUE(waitUntil([&] { return ws->authenticated(); }));
    EXPECT_EQ(ws->reconnectAttempts(), 0);
}

TEST_F(WsLifecycle, ReplacedSocketIsInertAndLostSendsOnlyOnALostSocket) {
    connectAndSettle();
    QSignalSpy lost(ws, &WebSocketService::lostSends);
    // Without an ack, c-1 stays among the pending sends, which is what the two halves of this test
    // compare: a deliberate replacement keeps it, a lost connection reports it.
    server->setWithholdAcks(true);
    ws->sendChatMessage(direct, "hello", std::nullopt, 0, QStringLiteral("c-1"));
    ASSERT_TRUE(waitUntil([&] { return sent("chat_message").size() == 1; }));

    const qint64 gen = ws->generation();
    ws->reconnectNow();
    EXPECT_GT(ws->generation(), gen);
    ASSERT_TRUE(waitUntil([&] { return ws->authenticated(); }));
    pump(50);
    EXPECT_EQ(lost.count(), 0);  // reconnectNow keeps pendingSends
    EXPECT_EQ(ws->reconnectAttempts(), 0);
    EXPECT_FALSE(ws->reconnectPending());  // the old socket's close did not schedule anything

    // This close comes from the server on the current socket, so it counts as a loss: the
    // unacknowledged id is reported once, the pending list is emptied and a retry is scheduled.
    server->dropUserSockets(alice);
    ASSERT_TRUE(waitUntil([&] { return lost.count() == 1; }));
    EXPECT_EQ(lost.at(0).at(0).toStringList(), QStringList{"c-1"});
    EXPECT_TRUE(ws->pendingSends().isEmpty());
    EXPECT_TRUE(ws->reconnectPending());
}

TEST_F(WsLifecycle, ConnectivityAndResume) {
    connectAndSettle();
    EXPECT_EQ(connectivity->starts, 1);
    const qint64 gen = ws->generation();
    connectivity->emitChange(false);  // going offline changes nothing at once
    EXPECT_EQ(ws->generation(), gen);
    EXPECT_TRUE(ws->authenticated());
    // The online event replaces the socket although the old one still counted as authenticated.
    // The second auth frame below shows that the new one went through the whole handshake.
    connectivity->emitChange(true);  // back online: a fresh socket
    EXPECT_GT(ws->generation(), gen);
    ASSERT_TRUE(waitUntil([&] { return ws->authenticated(); }));
    EXPECT_EQ(sent("auth").size(), 2);

    // Resume with an authenticated socket asks for a pending call.
    ws->onAppResumed(Qt::ApplicationActive);
    ASSERT_TRUE(waitUntil([&] { return sent("check_pending_call").size() == 1; }));
    // Only the active state asks for a pending call, so after a short wait the count is still 1.
    ws->onAppResumed(Qt::ApplicationInactive);
    pump(30);
    EXPECT_EQ(sent("check_pending_call").size(), 1);

    // Resume without a socket reconnects.
    server->setRefuseConnections(true);
    server->dropUserSockets(alice);
    ASSERT_TRUE(waitUntil([&] { return !ws->hasChannel(); }));
    server->setRefuseConnections(false);
    ws->onAppResumed(Qt::ApplicationActive);
    ASSERT_TRUE(waitUntil([&] { return ws->authenticated(); }));
}

TEST_F(WsLifecycle, SetUrlRetargetsOnlyAnOpenSocket) {
    DevServer other;
    ASSERT_TRUE(other.start(0));
    other.setOfferProtobuf(false);
    const QString otherAlice = other.addUser("alice", "secret-pass");
    const QString otherToken = other.issueToken(otherAlice, "dev-a");
    // The second server has its own users and tokens, so the session must hold the token that
    // server issued before the socket is pointed at it.
    session->storedToken = otherToken;

    const qint64 gen = ws->generation();
    ws->setUrl(server->wsUrl());  // same URL: nothing
    EXPECT_EQ(ws->generation(), gen);

    connectAndSettle();
    // With a socket open, a different URL is enough to move the connection: nothing here calls
    // connect() again, yet the other server receives an auth frame.
    ws->setUrl(other.wsUrl());
    EXPECT_EQ(ws->url(), other.wsUrl());
    ASSERT_TRUE(waitUntil([&] { return ws->authenticated(); }));
    EXPECT_EQ(framesTo(other, "auth").size(), 1);
}

TEST_F(WsLifecycle, ForcedLogoutClosesForGood) {
    connectAndSettle();
    // Stored first so that its removal can be observed: the forced logout must clear the saved
    // login as well as close the socket.
    prefs->setValue("token", aliceToken);
    QSignalSpy reasons(sync, &sync::SyncService::forceLogoutEvents);
    server->pushToUser(alice, QJsonObject{{"type", "force_offline"}});
    ASSERT_TRUE(waitUntil([&] { return reasons.count() == 1; }));
    EXPECT_EQ(reasons.at(0).at(0).value<sync::LogoutReason>(),
              (sync::LogoutReason{sync::LogoutReason::Kind::otherDevice,
                                  QStringLiteral("您的账号在其他设备上登录"),
                                  {}}));
    EXPECT_EQ(ws->status(), WsStatus::disconnected);
    EXPECT_FALSE(ws->authenticated());
    EXPECT_FALSE(sync->currentUser().has_value());
    EXPECT_EQ(session->removedSessions, QStringList{alice});
    EXPECT_EQ(session->clears, 1);
    EXPECT_FALSE(prefs->contains("token"));
    EXPECT_FALSE(prefs->contains("userId"));

    // Nothing brings the socket back until the next login.
    connectivity->emitChange(false);
    connectivity->emitChange(true);
    ws->onAppResumed(Qt::ApplicationActive);
    ws->reconnectNow();
    ws->connect(aliceToken);
    pump(200);  // more than a back-off period at this clock
    EXPECT_EQ(server->sessionCount(), 0);
    EXPECT_FALSE(ws->reconnectPending());
    EXPECT_EQ(sent("auth").size(), 1);

    // The closed state belongs to the old service object. The fixture builds a new socket and sync
    // layer over the same store and refreshes ws and sync, and the new socket can connect again.
    renewSocket();
    ws->connect(aliceToken);
    ASSERT_TRUE(waitUntil([&] { return ws->authenticated(); }));
}

TEST_F(WsLifecycle, RestUnauthorizedJoinsTheForcedLogout) {
    // Real HTTP timeouts: shrunk a hundredfold they end the GET on a loaded machine.
    clock.setDelayDivisor(1);
    connectAndSettle();
    QSignalSpy reasons(sync, &sync::SyncService::forceLogoutEvents);
    // Armed after the connection has settled, and for one request only, so that the GET below is
    // the one to get the 401. The REST failure then surfaces through the same signal as a pushed
    // force_offline, with the kind expired.
    server->failNextRequests(1, 401);
    test::await(api->get("/api/friend/list"));
    ASSERT_TRUE(waitUntil([&] { return reasons.count() == 1; }));
    EXPECT_EQ(
        reasons.at(0).at(0).value<sync::LogoutReason>(),
        (sync::LogoutReason{
            sync::LogoutReason::Kind::expired, QStringLiteral("登录已过期，请重新登录"), {}}));
    EXPECT_TRUE(ws->manuallyClosed());
}

TEST_F(WsLifecycle, DisconnectBlocksReconnectsUntilReset) {
    connectAndSettle();
    QSignalSpy lost(ws, &WebSocketService::lostSends);
    ws->sendChatMessage(direct, "x", std::nullopt, 0, QStringLiteral("x"));
    // No event loop turn lies between the send and this call, so the message cannot have been
    // acknowledged yet. Even so lostSends stays silent, because a deliberate disconnect is not a
    // lost connection.
    ws->disconnect();
    EXPECT_EQ(ws->status(), WsStatus::disconnected);
    ws->connect(aliceToken);
    pump(100);
    EXPECT_EQ(server->sessionCount(), 0);
    EXPECT_EQ(lost.count(), 0);
}
