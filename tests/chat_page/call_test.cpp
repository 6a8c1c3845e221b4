// Starting a call from the page: who the peer is, the invite, the cancel
// after the unanswered minute.

#include "calls/call_hooks.h"
#include "calls/call_trtc.h"
#include "chat/page/call_peer.h"
#include "page_fixture.h"
#include "support/fake_rtc_engine.h"

namespace zelvora::test {
namespace {

class CallTest : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        CallService::instance().setSignalling([this](const QJsonObject& f) { ws->send(f); });
        connect = QObject::connect(sync, &sync::SyncService::callEvents, &CallService::instance(),
                                   &CallService::onCallEvent);
        connectQuietly();
    }
    void TearDown() override {
        QObject::disconnect(connect);
        CallService::instance().endCall(calls::CallEndReason::localCancel);
        PageFixture::TearDown();
    }
    QMetaObject::Connection connect;
};

TEST_F(CallTest, APeerFoundInTheMembersIsCalledAndTheUnansweredCallIsCancelled) {
    openPage({{"id", direct},
              {"type", 0},
              {"name", QStringLiteral("鲍勃")},
              {"members", QVariantList{alice, QVariantMap{{"userId", bob}}}}});
    WsClient& bobSocket = bobClient();
    page->startChatCall(0);
    // A second start while the first still rings does nothing.
    page->startChatCall(1);
    ASSERT_TRUE(waitUntil([&] { return fromAlice("call_invite").size() == 1; }));
    const QJsonObject invite = fromAlice("call_invite").first();
    EXPECT_EQ(invite.value("targetUserId").toString(), bob);
    EXPECT_EQ(invite.value("callType").toInt(), 0);
    EXPECT_EQ(CallService::instance().userId(), alice);
    // Bob's sockets ring.
    const std::optional<QJsonObject> ring = bobSocket.take("incoming_call");
    ASSERT_TRUE(ring.has_value());
    EXPECT_EQ(ring->value("data").toObject().value("callerId").toString(), alice);

    // Nobody answers: after the minute (shrunk), the call is cancelled.
    ASSERT_TRUE(waitUntil([&] { return fromAlice("call_cancel").size() == 1; }));
    EXPECT_EQ(fromAlice("call_invite").size(), 1);
    const QJsonObject cancel = fromAlice("call_cancel").first();
    EXPECT_EQ(cancel.value("targetUserId").toString(), bob);
    // The room the invite's answer named: a whole number.
    ASSERT_TRUE(cancel.value("roomId").isDouble());
    EXPECT_GT(cancel.value("roomId").toInteger(), 0);
    EXPECT_EQ(CallService::instance().roomId(), std::nullopt);
    EXPECT_EQ(CallService::instance().state(), calls::CallState::idle);
    EXPECT_EQ(CallService::instance().lastEndReason(), calls::CallEndReason::remoteTimeout);
}

TEST_F(CallTest, AGroupWithoutAPeerShowsTheToastAndSendsNothing) {
    const QString group = server->addGroup(QStringLiteral("周末爬山群"), bob, {alice});
    openPage(groupMap(group));
    page->startChatCall(0);
    EXPECT_EQ(toastText(), QStringLiteral("无法获取对方用户信息，请返回重新进入聊天"));
    pump(50);
    EXPECT_TRUE(fromAlice("call_invite").isEmpty());
    EXPECT_EQ(CallService::instance().state(), calls::CallState::idle);
}

// The whole road through the devserver: alice's service calls, bob's socket
// accepts, the room engine (a fake: no media here) reports bob in the room,
// alice hangs up and bob hears of it.
TEST_F(CallTest, AnAcceptedCallRunsWhenThePeerEntersAndEndsForBothOnHangUp) {
    // The connection limit at its own 15 s: shrunk a hundredfold it left a
    // loaded machine 150 ms from the accept to the peer's entry, and the call
    // failed before the engine's report of bob was delivered.
    clock.setDelayDivisor(1);
    FakeRtcEngine engine;
    engine.setEnterResult(90);
    rtc::RtcEngine::setSharedForTesting(&engine);
    CallService& call = CallService::instance();
    calls::CallTRTC& room = call.trtc();
    // Bob enters once alice's room entry has succeeded, as the engine would
    // report him.
    const QMetaObject::Connection onEntered = QObject::connect(
        &room, &calls::CallTRTC::enteredRoom, &call, [&] { engine.fireRemoteUserEnterRoom(bob); },
        Qt::QueuedConnection);
    WsClient& bobSocket = bobClient();

    // The signed-in user, as the chat page tells it.
    call.setUserId(alice);
    await(call.startCall(1, QString(), QStringLiteral("鲍勃"), bob));
    const std::optional<QJsonObject> ring = bobSocket.take("incoming_call");
    ASSERT_TRUE(ring.has_value());
    const QJsonObject data = ring->value("data").toObject();
    EXPECT_EQ(data.value("callerId").toString(), alice);
    const qint64 roomId = data.value("roomId").toInteger();
    ASSERT_GT(roomId, 0);
    ASSERT_TRUE(waitUntil([&] { return call.roomId() == roomId; }))
        << "alice never learnt the room";

    bobSocket.send({{"type", "call_accept"},
                    {"targetUserId", alice},
                    {"roomId", roomId},
                    {"deviceId", "dev-b"}});
    const std::optional<QJsonObject> accepted = bobSocket.take("call_accepted");
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->value("data").toObject().value("acceptedDeviceId").toString(), "dev-b");
    ASSERT_TRUE(waitUntil([&] {
        return call.state() == calls::CallState::active ||
               call.state() == calls::CallState::ended || call.state() == calls::CallState::idle;
    })) << "state "
        << static_cast<int>(call.state());
    ASSERT_EQ(call.state(), calls::CallState::active)
        << "ended with reason " << static_cast<int>(call.lastEndReason());
    ASSERT_TRUE(engine.lastEnterParams().has_value());
    EXPECT_EQ(engine.lastEnterParams()->roomId, static_cast<quint32>(roomId));
    EXPECT_EQ(engine.lastEnterParams()->userId, alice);

    call.hangUp();
    const std::optional<QJsonObject> ended = bobSocket.take("call_ended");
    ASSERT_TRUE(ended.has_value()) << "bob was not told the call ended";
    EXPECT_EQ(ended->value("data").toObject().value("roomId").toInteger(), roomId);
    EXPECT_EQ(call.lastEndReason(), calls::CallEndReason::localHangup);
    ASSERT_TRUE(waitUntil([&] { return call.state() == calls::CallState::idle; }));
    // No microphone or camera left open.
    EXPECT_FALSE(engine.inRoom());
    QObject::disconnect(onEntered);
    rtc::RtcEngine::setSharedForTesting(nullptr);
}

TEST(CallPeerTest, PeerKeysThenMembersThenNewestSenders) {
    const QString me = QStringLiteral("me");
    store::Message fromMe, fromBob, fromCarol;
    fromMe.senderId = me;
    fromBob.senderId = QStringLiteral("bob");
    fromCarol.senderId = QStringLiteral("carol");
    const QList<store::Message> newestFirst{fromMe, fromCarol, fromBob};
    struct Case {
        const char* name;
        QVariantMap map;
        QString peer;
    };
    const QList<Case> cases{
        {"peerId", {{"peerId", "p1"}, {"peerUserId", "p2"}}, "p1"},
        {"peer_user_id before peerUserId", {{"peer_user_id", "p3"}, {"peerUserId", "p2"}}, "p3"},
        {"targetId", {{"targetId", "t"}}, "t"},
        {"members: strings and maps",
         {{"members", QVariantList{me, QVariantMap{{"id", "m2"}}}}},
         "m2"},
        {"members skip other entries", {{"members", QVariantList{5, me, "m3"}}}, "m3"},
        {"newest other sender", {}, "carol"},
        {"group: no fallbacks", {{"type", 1}, {"members", QVariantList{"x"}}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chat::resolveCallPeer(c.map, newestFirst, me), c.peer);
    }
}

}  // namespace
}  // namespace zelvora::test
