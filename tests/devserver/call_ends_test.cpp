// How calls end on the devserver when a party is gone, and the call record
// every end leaves in the pair's conversation.

#include <QJsonDocument>
#include <functional>

#include "platform/clock.h"
#include "server_fixture.h"

namespace zelvora::test {
namespace {

// Bob has two sockets, so the tests can tell one lost device from a lost user. Cat gets no socket
// here; the tests that need a second caller connect one.
class CallEndsTest : public DevServerTest {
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
    // An ASSERT leaves a test body early, so the clock is put back here, which runs either way.
    // Otherwise a later test could read a ManualClock that lived in a finished body.
    void TearDown() override { Clock::setCurrent(nullptr); }

    // `from` calls `to`; the room of the ack, 0 when none came.
    static qint64 invite(WsClient& from, const Account& to, int callType = 1) {
        from.send({{"type", "call_invite"}, {"targetUserId", to.id}, {"callType", callType}});
        const auto ack = from.take("call_invite_ack");
        // EXPECT cannot stop the calling test, so a missing ack is recorded as a failure and the
        // test goes on with room 0.
        EXPECT_TRUE(ack) << "no call_invite_ack";
        return ack ? ack->value("data").toObject().value("roomId").toInteger() : 0;
    }
    static QJsonObject frame(const char* type, const QString& target, qint64 room) {
        return {{"type", type}, {"targetUserId", target}, {"roomId", room}};
    }
    static qint64 roomOf(const std::optional<QJsonObject>& f) {
        // A missing frame gives -1 and not 0, so it cannot match the 0 that a failed invite
        // returns.
        return f ? f->value("data").toObject().value("roomId").toInteger() : -1;
    }
    // Amy calls bob, bob's mac accepts; the room.
    qint64 acceptedCall() {
        // Takes the ring and the accept from every socket that gets them, so a later take() of the
        // same type sees only frames of a later call.
        const qint64 room = invite(*amyWs, bob);
        EXPECT_EQ(roomOf(bobMac->take("incoming_call")), room);
        EXPECT_EQ(roomOf(bobPad->take("incoming_call")), room);
        bobMac->send({{"type", "call_accept"},
                      {"targetUserId", amy.id},
                      {"roomId", room},
                      {"deviceId", "bob-mac"}});
        EXPECT_EQ(roomOf(amyWs->take("call_accepted")), room);
        EXPECT_EQ(roomOf(bobMac->take("call_accepted")), room);
        EXPECT_EQ(roomOf(bobPad->take("call_accepted")), room);
        return room;
    }
    // The content of the next call record a socket is pushed, else empty.
    static QJsonObject nextRecord(WsClient& socket) {
        // Other messages are skipped until one with contentType 5, the call record, turns up or
        // take() runs out of time. The content is JSON held in a string, so it is parsed a second
        // time; text that does not parse also gives an empty object.
        for (;;) {
            const auto pushed = socket.take("new_message");
            if (!pushed) return {};
            const QJsonObject message = pushed->value("data").toObject();
            if (message.value("contentType").toInt() != 5) continue;
            return QJsonDocument::fromJson(message.value("content").toString().toUtf8()).object();
        }
    }

public:  // the cases of a table act on them
    // The table's lambdas live in the class gtest derives for the test, and C++ does not let that
    // class reach protected members through a CallEndsTest reference.
    Account amy, bob, cat;
    std::unique_ptr<WsClient> amyWs, bobMac, bobPad;
};

TEST_F(CallEndsTest, AnAcceptedCallEndsWhenAPartysLastSocketDiesAndTheNextCallRings) {
    struct Case {
        const char* name;
        bool calleeDies;  // else the caller
    };
    // Both rounds use the same sockets, so each must reconnect what it dropped and end its last
    // call before the next begins.
    for (const Case c : {Case{"the callee dies", true}, Case{"the caller dies", false}}) {
        SCOPED_TRACE(c.name);
        const qint64 room = acceptedCall();
        if (c.calleeDies) {
            // One socket of two gone: bob is still there, the call goes on.
            bobPad.reset();
            // A frame that should not come can only be waited for, here 300 ms. Bob's other socket
            // is closed after this, so the call_ended that follows belongs to the last one.
            EXPECT_FALSE(amyWs->take("call_ended", 300)) << "bob still has a socket";
            bobMac.reset();
            EXPECT_EQ(roomOf(amyWs->take("call_ended")), room) << "amy was not told";
            bobMac = connect(bob, "bob-mac");
            bobPad = connect(bob, "bob-pad");
        } else {
            // Here the server drops the socket, while bob's were closed from the client's side.
            // The count is 1 because amy has a single device.
            EXPECT_EQ(server.dropUserSockets(amy.id), 1);
            EXPECT_EQ(roomOf(bobMac->take("call_ended")), room) << "bob was not told";
            EXPECT_EQ(roomOf(bobPad->take("call_ended")), room);
            amyWs = connect(amy, "amy-mac");
        }
        // Back again, both are free: a new call rings, nobody is busy.
        const qint64 next = invite(*amyWs, bob);
        EXPECT_EQ(roomOf(bobMac->take("incoming_call")), next);
        EXPECT_TRUE(amyWs->all("call_busy").isEmpty());
        EXPECT_EQ(roomOf(bobPad->take("incoming_call")), next);
        // The probe call is cancelled and its frames taken, or the next round would start with
        // both of them in a call.
        amyWs->send(frame("call_cancel", bob.id, next));
        EXPECT_EQ(roomOf(bobMac->take("call_cancelled")), next);
        EXPECT_EQ(roomOf(bobPad->take("call_cancelled")), next);
    }
}

TEST_F(CallEndsTest, ACallerGoneWhileRingingTakesTheRingWithHim) {
    const qint64 room = invite(*amyWs, bob);
    ASSERT_TRUE(bobMac->take("incoming_call"));
    amyWs.reset();
    EXPECT_EQ(roomOf(bobMac->take("call_cancelled")), room);
    EXPECT_EQ(roomOf(bobPad->take("call_cancelled")), room);
    // Cat's call is the probe: it can ring bob only if the server has dropped amy's unanswered
    // call.
    auto catWs = connect(cat, "cat-mac");
    invite(*catWs, bob);
    EXPECT_TRUE(bobMac->take("incoming_call")) << "bob was left busy";
}

TEST_F(CallEndsTest, EveryEndLeavesACallRecordFromTheCallerForBothParties) {
    // The clock runs on by itself at 20 times real speed, besides what advance() adds, so the ring
    // limit can pass without a step in the test.
    ManualClock clock(1'700'000'000'000, 20);  // the 70 s ring limit in 3.5 s
    Clock::setCurrent(&clock);
    // accept decides whether end() acts on an answered or a ringing call. reason and duration are
    // what the record must then say; the duration stays 0 for a call that was never accepted.
    struct Case {
        const char* name;
        std::function<void(CallEndsTest&, qint64 room, ManualClock&)> end;
        bool accept;
        const char* reason;
        qint64 duration;
    };
    const Case cases[] = {
        {"hang-up after 75 s",
         [](CallEndsTest& t, qint64 room, ManualClock&) {
             t.amyWs->send(frame("call_hangup", t.bob.id, room));
         },
         true, "completed", 75},
        {"the callee's socket dies after 75 s",
         [](CallEndsTest& t, qint64, ManualClock&) {
             t.bobMac.reset();
             t.bobPad.reset();
         },
         true, "completed", 75},
        {"rejected",
         [](CallEndsTest& t, qint64 room, ManualClock&) {
             t.bobMac->send(frame("call_reject", t.amy.id, room));
         },
         false, "rejected", 0},
        {"cancelled",
         [](CallEndsTest& t, qint64 room, ManualClock&) {
             t.amyWs->send(frame("call_cancel", t.bob.id, room));
         },
         false, "cancelled", 0},
        {"cancelled by the caller's no-answer limit",
         [](CallEndsTest& t, qint64 room, ManualClock& clock) {
             // The same call_cancel as in the row above, but after 60 s of ringing, is recorded as
             // "timeout". It has to stay below the server's 70 s limit, or the server would end
             // the call first.
             clock.advance(60'000);
             t.amyWs->send(frame("call_cancel", t.bob.id, room));
         },
         false, "timeout", 0},
        {"busy",
         [](CallEndsTest& t, qint64 room, ManualClock&) {
             t.bobMac->send(frame("call_busy", t.amy.id, room));
         },
         false, "busy", 0},
        {"the server's ring limit", [](CallEndsTest&, qint64, ManualClock&) {}, false, "timeout",
         0},
    };
    const QString conversation = server.addDirectConversation(amy.id, bob.id);
    qint64 lastSeq = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Answered calls use type 1 and the others type 0, so the record is also checked to carry
        // the type of its own invite.
        const qint64 room = c.accept ? acceptedCall() : invite(*amyWs, bob, 0);
        if (!c.accept) {
            ASSERT_TRUE(bobMac->take("incoming_call"));
        }
        // The 400 ms over must not show: the record holds whole seconds, so 75'400 ms reads as 75.
        if (c.accept) clock.advance(75'400);
        c.end(*this, room, clock);
        // Whole objects are compared, so a missing or extra key in the record fails too.
        const QJsonObject expected{
            {"callType", c.accept ? 1 : 0}, {"duration", c.duration}, {"reason", c.reason}};
        EXPECT_EQ(nextRecord(*amyWs), expected) << "the caller's record";
        // Only the case where bob's sockets die leaves them empty. The new bobPad was not
        // connected when the record was pushed, so the callee's push is not checked in that round.
        if (!bobMac) bobMac = connect(bob, "bob-mac");
        if (!bobPad) {
            bobPad = connect(bob, "bob-pad");
        } else {
            EXPECT_EQ(nextRecord(*bobPad), expected) << "the callee's record";
        }
        // Stored like any message: from the caller, with the next sequence id.
        const QJsonArray stored = server.messages(conversation);
        ASSERT_FALSE(stored.isEmpty());
        const QJsonObject last = stored.last().toObject();
        EXPECT_EQ(last.value("senderId").toString(), amy.id);
        EXPECT_EQ(last.value("contentType").toInt(), 5);
        // A strictly higher id proves that this round stored a record of its own; otherwise last()
        // would return the one from the round before.
        EXPECT_GT(last.value("seqId").toInteger(), lastSeq);
        lastSeq = last.value("seqId").toInteger();
        // Nothing of this call is left: bob may be called again.
        for (WsClient* s : {bobMac.get(), bobPad.get()}) {
            s->take("call_cancelled", 50);
            s->take("incoming_call", 50);
        }
    }
}

TEST_F(CallEndsTest, ACallToABusyUserLeavesABusyRecord) {
    // Amy's call stays open to the end, which is what keeps bob busy when cat calls.
    acceptedCall();
    auto catWs = connect(cat, "cat-mac");
    catWs->send({{"type", "call_invite"}, {"targetUserId", bob.id}, {"callType", 1}});
    EXPECT_TRUE(catWs->take("call_busy"));
    const QJsonObject expected{{"callType", 1}, {"duration", 0}, {"reason", "busy"}};
    EXPECT_EQ(nextRecord(*catWs), expected);
    EXPECT_EQ(nextRecord(*bobMac), expected);
    // Amy's call belongs to another pair, so the single message here can only be the record of
    // cat's refused call.
    const QJsonArray stored = server.messages(server.addDirectConversation(cat.id, bob.id));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.at(0).toObject().value("senderId").toString(), cat.id);
}

}  // namespace
}  // namespace zelvora::test
