// The devserver's room server (the real janus) through faults: a janus killed
// mid-call is started again on the same address (the call ends for both
// parties, the next call and a meeting work, a running meeting takes new
// joins), an accepted call whose room empties ends, and no participant's
// token lists the rooms.

#include <signal.h>

#include <QStandardPaths>

#include "rtc/janus_room_client.h"
#include "server_fixture.h"

namespace zelvora::test {
namespace {

using rtc::JanusClient;

class RoomRecoveryTest : public DevServerTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("janus")).isEmpty())
            << "janus is not installed: run scripts/bootstrap.sh (it installs the room server)";
        DevServerTest::SetUp();
        url = server.roomServerUrl();
        server.startRoomServer();
        ASSERT_TRUE(waitUntil([&] { return server.roomServer().isRunning(); }, 30000))
            << "janus did not start with the server: "
            << server.roomServer().lastError().toStdString();
        amy = makeUser("amy");
        bob = makeUser("bob");
        amyWs = connect(amy, "amy-mac");
        bobWs = connect(bob, "bob-mac");
    }

    struct Call {
        qint64 room = 0;
        QString amySig, bobSig;
    };
    static qint64 roomOf(const std::optional<QJsonObject>& f) {
        return f ? f->value("data").toObject().value("roomId").toInteger() : -1;
    }
    // Amy calls bob and bob accepts; the room and both tokens.
    Call acceptedCall() {
        Call call;
        amyWs->send({{"type", "call_invite"}, {"targetUserId", bob.id}, {"callType", 1}});
        const auto ack = amyWs->take("call_invite_ack", 30000);
        const auto ring = bobWs->take("incoming_call", 30000);
        EXPECT_TRUE(ack && ring) << "the call did not ring";
        if (!ack || !ring) return call;
        call.room = roomOf(ack);
        call.amySig = ack->value("data").toObject().value("userSig").toString();
        call.bobSig = ring->value("data").toObject().value("userSig").toString();
        bobWs->send({{"type", "call_accept"}, {"targetUserId", amy.id}, {"roomId", call.room}});
        EXPECT_EQ(roomOf(amyWs->take("call_accepted")), call.room);
        return call;
    }
    // Both parties' janus clients enter the call's room.
    void enter(const Call& call, RoomClient& a, RoomClient& b) {
        EXPECT_EQ(a.enter(url, call.amySig, quint32(call.room), amy.id), 0);
        EXPECT_EQ(b.enter(url, call.bobSig, quint32(call.room), bob.id), 0);
    }
    static void leave(RoomClient& c) {
        (void)await(c.client.request({{"janus", "destroy"}, {"session_id", c.session}}));
    }
    QJsonObject createMeeting(const Account& who) {
        const HttpAnswer created =
            http.postJson(api("/api/meeting/create"),
                          {{"title", QStringLiteral("周会")}, {"type", 0}}, who.token);
        EXPECT_TRUE(created.json.value("success").toBool()) << created.body.toStdString();
        return created.json.value("data").toObject();
    }

    QString url;
    Account amy, bob;
    std::unique_ptr<WsClient> amyWs, bobWs;
};

TEST_F(RoomRecoveryTest, AKilledJanusIsStartedAgainAndTheNextCallAndMeetingWork) {
    const QJsonObject running = createMeeting(amy);
    const Call call = acceptedCall();
    RoomClient amyRoom, bobRoom;
    enter(call, amyRoom, bobRoom);

    RoomServer& rooms = server.roomServer();
    const qint64 killed = rooms.processId();
    ASSERT_EQ(::kill(pid_t(killed), SIGKILL), 0);
    // The call's media died with janus: both parties are told it ended.
    EXPECT_EQ(roomOf(amyWs->take("call_ended", 30000)), call.room);
    EXPECT_EQ(roomOf(bobWs->take("call_ended", 30000)), call.room);
    ASSERT_TRUE(waitUntil([&] { return rooms.isRunning() && rooms.processId() != killed; }, 30000))
        << "janus was not started again: " << rooms.lastError().toStdString();
    EXPECT_EQ(rooms.url(), url) << "clients keep the address they were given";
    EXPECT_EQ(rooms.restarts(), 1);

    // Nobody is left busy, and the next call's room is entered.
    const Call next = acceptedCall();
    ASSERT_NE(next.room, 0);
    RoomClient amyAgain, bobAgain;
    enter(next, amyAgain, bobAgain);

    // The meeting that ran through it takes a new participant into its room.
    const HttpAnswer joined = http.postJson(
        api("/api/meeting/" + running.value("id").toString() + "/join"), {}, bob.token);
    ASSERT_TRUE(joined.json.value("success").toBool()) << joined.body.toStdString();
    const QJsonObject data = joined.json.value("data").toObject();
    RoomClient inMeeting;
    EXPECT_EQ(inMeeting.enter(url, data.value("userSig").toString(),
                              quint32(data.value("roomId").toInteger()), bob.id),
              0);
    // And a new meeting works as well.
    const QJsonObject fresh = createMeeting(amy);
    RoomClient host;
    EXPECT_EQ(host.enter(url, fresh.value("userSig").toString(),
                         quint32(fresh.value("roomId").toInteger()), amy.id),
              0);
}

TEST_F(RoomRecoveryTest, AnAcceptedCallEndsOnceItsRoomIsEmpty) {
    const Call call = acceptedCall();
    RoomClient amyRoom, bobRoom;
    enter(call, amyRoom, bobRoom);
    // One party left: the call is the clients' to end.
    leave(bobRoom);
    EXPECT_FALSE(amyWs->take("call_ended", 5000)) << "amy is still in the room";
    leave(amyRoom);
    EXPECT_EQ(roomOf(amyWs->take("call_ended", 20000)), call.room);
    EXPECT_EQ(roomOf(bobWs->take("call_ended", 20000)), call.room);
    // Both are free again.
    EXPECT_NE(acceptedCall().room, 0);
    EXPECT_TRUE(amyWs->all("call_busy").isEmpty());
}

TEST_F(RoomRecoveryTest, AParticipantsTokenListsNoRooms) {
    const Call call = acceptedCall();
    const QJsonObject meeting = createMeeting(bob);
    RoomClient amyRoom;
    ASSERT_EQ(amyRoom.connect(url, call.amySig), 0);
    const QJsonObject answer =
        await(amyRoom.client.request({{"janus", "message"},
                                      {"session_id", amyRoom.session},
                                      {"handle_id", amyRoom.handle},
                                      {"body", QJsonObject{{"request", "list"}}}}));
    // The relay answers for janus: a participant manages no rooms.
    EXPECT_EQ(JanusClient::errorCode(answer), 433) << QJsonDocument(answer).toJson().toStdString();
    EXPECT_FALSE(JanusClient::pluginData(answer).contains("list"))
        << "rooms listed: " << QJsonDocument(answer).toJson().toStdString();
    EXPECT_GT(meeting.value("roomId").toInteger(), 0);
}

}  // namespace
}  // namespace zelvora::test
