// Call signalling through the devserver: the invite's room and tokens, the
// ring on every socket of the callee, the answers between the two parties
// only, and the server's own limit on ringing.

#include "platform/clock.h"
#include "server_fixture.h"

namespace zelvora::test {
namespace {

// Amy is the caller and bob the callee with two sockets. Cat starts without one, which makes her
// the offline target, and is connected later where a test needs an outsider or a second caller.
class CallSignallingTest : public DevServerTest {
protected:
    void SetUp() override {
        DevServerTest::SetUp();
        amy = makeUser("amy");
        bob = makeUser("bob");
        cat = makeUser("cat");
        amyWs = connect(amy, "amy-mac");
        bobMac = connect(bob, "bob-mac");
        bobPad = connect(bob, "bob-pad");
    }
    // Amy calls Bob; returns the room named in the ack.
    qint64 invite(int callType = 1) {
        // callerId and callerName are false on purpose. Each test that calls through this helper
        // therefore also runs against a frame that claims another caller.
        amyWs->send({{"type", "call_invite"},
                     {"targetUserId", bob.id},
                     {"callType", callType},
                     {"callerId", cat.id},
                     {"callerName", "forged"}});
        const auto ack = amyWs->take("call_invite_ack");
        EXPECT_TRUE(ack);
        if (!ack) return 0;
        return ack->value("data").toObject().value("roomId").toInteger();
    }
    static QJsonObject frame(const char* type, const QString& target, qint64 room) {
        return {{"type", type}, {"targetUserId", target}, {"roomId", room}};
    }
    static qint64 roomOf(const std::optional<QJsonObject>& f) {
        // -1 stands for a missing frame, so it cannot equal the 0 that invite() returns when no
        // ack came.
        return f ? f->value("data").toObject().value("roomId").toInteger() : -1;
    }

    Account amy, bob, cat;
    std::unique_ptr<WsClient> amyWs, bobMac, bobPad;
};

TEST_F(CallSignallingTest, AnInviteMakesARoomWithTokensAndRingsEverySocketOfTheCallee) {
    // Sent by hand and not through invite(), which returns only the room, because the whole ack is
    // checked here.
    amyWs->send({{"type", "call_invite"}, {"targetUserId", bob.id}, {"callType", 1}});
    const auto ack = amyWs->take("call_invite_ack");
    ASSERT_TRUE(ack);
    const QJsonObject data = ack->value("data").toObject();
    // The room must be a JSON number. toInteger() would turn a string into 0 and hide the real
    // cause of the failure.
    ASSERT_TRUE(data.value("roomId").isDouble());
    const qint64 room = data.value("roomId").toInteger();
    EXPECT_GT(room, 0);
    EXPECT_FALSE(data.value("userSig").toString().isEmpty());
    EXPECT_EQ(data.value("sdkAppId").toInt(), 7001);
    EXPECT_EQ(data.value("callType").toInt(), 1);
    for (WsClient* socket : {bobMac.get(), bobPad.get()}) {
        const auto ring = socket->take("incoming_call");
        ASSERT_TRUE(ring);
        const QJsonObject r = ring->value("data").toObject();
        EXPECT_EQ(r.value("roomId").toInteger(), room);
        EXPECT_EQ(r.value("callType").toInt(), 1);
        EXPECT_EQ(r.value("callerId").toString(), amy.id);
        EXPECT_EQ(r.value("callerName").toString(), QStringLiteral("AMY"));
        EXPECT_TRUE(r.contains("callerAvatar"));
        EXPECT_EQ(r.value("sdkAppId").toInt(), 7001);
        // Each party has its own token.
        EXPECT_FALSE(r.value("userSig").toString().isEmpty());
        // A token shared by both sides would pass the check for an empty one, so the callee's is
        // also compared with the caller's.
        EXPECT_NE(r.value("userSig").toString(), data.value("userSig").toString());
    }
}

// invite() sends cat's id and the name "forged", yet the ring must show amy's id and her display
// name.
TEST_F(CallSignallingTest, TheCallerAndNameComeFromTheSessionNotTheFrame) {
    const qint64 room = invite();
    const auto ring = bobMac->take("incoming_call");
    ASSERT_TRUE(ring);
    EXPECT_EQ(roomOf(ring), room);
    EXPECT_EQ(ring->value("data").toObject().value("callerId").toString(), amy.id);
    EXPECT_EQ(ring->value("data").toObject().value("callerName").toString(), QStringLiteral("AMY"));
}

TEST_F(CallSignallingTest, OfflineAndBusyTargetsAreToldToTheCaller) {
    amyWs->send({{"type", "call_invite"}, {"targetUserId", cat.id}, {"callType", 0}});
    // A call that cannot ring still gets a room number, but it is answered with
    // call_target_offline in place of the ack.
    EXPECT_GT(roomOf(amyWs->take("call_target_offline")), 0);
    EXPECT_TRUE(amyWs->all("call_invite_ack").isEmpty());

    // Bob has not accepted anything: a call that is still ringing is enough to make him busy for
    // cat.
    invite();
    auto catWs = connect(cat, "cat-mac");
    catWs->send({{"type", "call_invite"}, {"targetUserId", bob.id}, {"callType", 0}});
    EXPECT_GT(roomOf(catWs->take("call_busy")), 0);
    EXPECT_TRUE(catWs->all("call_invite_ack").isEmpty());

    // An id that belongs to no user gets a plain error, not the call_target_offline that an absent
    // user gets.
    amyWs->send({{"type", "call_invite"}, {"targetUserId", "nobody"}, {"callType", 0}});
    EXPECT_TRUE(amyWs->take("error"));
}

TEST_F(CallSignallingTest, TheFirstAcceptWinsAndReachesBothSidesWithItsDevice) {
    const qint64 room = invite();
    bobPad->send({{"type", "call_accept"},
                  {"targetUserId", amy.id},
                  {"roomId", room},
                  {"deviceId", "bob-pad"}});
    // All three sockets hear of the accept, the accepting one included. The device id lets bob's
    // other device see that the call was taken elsewhere.
    for (WsClient* socket : {amyWs.get(), bobMac.get(), bobPad.get()}) {
        const auto accepted = socket->take("call_accepted");
        ASSERT_TRUE(accepted);
        EXPECT_EQ(roomOf(accepted), room);
        EXPECT_EQ(accepted->value("data").toObject().value("acceptedDeviceId").toString(),
                  QStringLiteral("bob-pad"));
    }
    // This accept is correct in itself and comes from the callee, so it can only be refused for
    // being second. The answer is call_accept_rejected, not error, since the call still exists.
    bobMac->send({{"type", "call_accept"},
                  {"targetUserId", amy.id},
                  {"roomId", room},
                  {"deviceId", "bob-mac"}});
    EXPECT_TRUE(bobMac->take("call_accept_rejected"));
    EXPECT_EQ(amyWs->all("call_accepted").size(), 0);  // taken above; nothing new
}

// Each row is one way to end a ringing call: who sends the frame, and what the other party hears,
// which often has another name than what was sent.
TEST_F(CallSignallingTest, EachEndReachesTheOtherPartyAndClosesTheCall) {
    struct Case {
        const char* name;
        bool fromCaller;
        const char* sent;
        const char* heard;
    };
    const Case cases[] = {
        {"reject", false, "call_reject", "call_rejected"},
        {"cancel", true, "call_cancel", "call_cancelled"},
        {"hang-up by the caller", true, "call_hangup", "call_ended"},
        {"hang-up by the callee", false, "call_hangup", "call_ended"},
        {"busy", false, "call_busy", "call_busy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The new invite is itself a check: it gets an ack only if the round before left neither
        // party in a call.
        const qint64 room = invite();
        // Both rings are taken now, or the next round would find the old ones and pass without a
        // new ring.
        ASSERT_TRUE(bobMac->take("incoming_call"));
        ASSERT_TRUE(bobPad->take("incoming_call"));
        // The caller's frame must reach both of bob's sockets, while one sent by bob is looked for
        // on amy's only socket.
        if (c.fromCaller) {
            amyWs->send(frame(c.sent, bob.id, room));
            for (WsClient* socket : {bobMac.get(), bobPad.get()})
                EXPECT_EQ(roomOf(socket->take(c.heard)), room);
        } else {
            bobMac->send(frame(c.sent, amy.id, room));
            EXPECT_EQ(roomOf(amyWs->take(c.heard)), room);
        }
        // The call is gone: a later accept names no call.
        bobPad->send(frame("call_accept", amy.id, room));
        // The answer is error and not call_accept_rejected, as there is no call left to have lost.
        EXPECT_TRUE(bobPad->take("error"));
        EXPECT_TRUE(bobPad->all("call_accepted").isEmpty());
    }
}

TEST_F(CallSignallingTest, ACancelBeforeTheAckNamesNoRoom) {
    invite();
    // A caller who gives up before the ack does not know the room yet, so the frame carries null
    // and the server has to find the call from its two parties. invite() has already taken the ack
    // here; only the frame is as it would be without one.
    amyWs->send({{"type", "call_cancel"}, {"targetUserId", bob.id}, {"roomId", QJsonValue()}});
    EXPECT_TRUE(bobMac->take("call_cancelled"));
    // Bob is free again.
    auto catWs = connect(cat, "cat-mac");
    // Cat's call is the probe: she would get call_busy in place of the ack if the cancel had not
    // closed amy's call.
    catWs->send({{"type", "call_invite"}, {"targetUserId", bob.id}, {"callType", 0}});
    EXPECT_TRUE(catWs->take("call_invite_ack"));
}

// Cat sends the right room number and a real party as target, so knowing the room must not be
// enough to act on it.
TEST_F(CallSignallingTest, OnlyThePartiesMayActOnTheRoom) {
    const qint64 room = invite();
    auto catWs = connect(cat, "cat-mac");
    for (const char* type :
         {"call_accept", "call_reject", "call_hangup", "call_cancel", "call_busy"}) {
        SCOPED_TRACE(type);
        catWs->send(frame(type, amy.id, room));
        EXPECT_TRUE(catWs->take("error"));
    }
    // Nothing changed: the caller may not accept for the callee, the callee still can.
    amyWs->send(frame("call_accept", bob.id, room));
    // Amy is a party to the call, but accepting is for the callee alone, so her accept is refused
    // as well.
    EXPECT_TRUE(amyWs->take("error"));
    // That this accept still works proves that none of the reject, hang-up, cancel or busy frames
    // from cat closed the call.
    bobMac->send(frame("call_accept", amy.id, room));
    EXPECT_EQ(roomOf(amyWs->take("call_accepted")), room);
    EXPECT_TRUE(amyWs->all("call_ended").isEmpty());
}

TEST_F(CallSignallingTest, APendingCallRingsAgainOnRequestAndEndsAfterTheRingLimit) {
    // The clock runs by itself from here on, so the ring has to be asked for again within those
    // 350 ms, before the limit ends the call.
    ManualClock clock(1'700'000'000'000, 200);  // 70 s in 350 ms
    Clock::setCurrent(&clock);
    const qint64 room = invite(0);
    ASSERT_TRUE(bobMac->take("incoming_call"));
    bobMac->send({{"type", "check_pending_call"}});
    // The same room comes back: asking for a pending call repeats its ring and does not start a
    // new one.
    EXPECT_EQ(roomOf(bobMac->take("incoming_call")), room);
    // Nobody answers, so the server ends the call itself. Bob hears a cancel, and amy hears the
    // same frame as for a target who was never there.
    EXPECT_EQ(roomOf(bobMac->take("call_cancelled")), room);
    EXPECT_EQ(roomOf(amyWs->take("call_target_offline")), room);
    bobMac->send({{"type", "check_pending_call"}});
    // After the limit nothing is pending, so the same question brings no ring. The 300 ms are real
    // time.
    EXPECT_FALSE(bobMac->take("incoming_call", 300));
    // The clock is a local of this test and must stop being the current one before the body
    // returns.
    Clock::setCurrent(nullptr);
}

}  // namespace
}  // namespace zelvora::test
