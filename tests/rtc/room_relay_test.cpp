// The room server's relay against the real janus: clients reach janus only
// through it, with a token janus never sees, and every request that would
// enter another user's name or another room, or manage rooms, is answered by
// the relay and never reaches janus.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include "dev_server.h"
#include "janus_room_client.h"
#include "platform/rtc/janus_client.h"
#include "room_server.h"
#include "support/async.h"

namespace zelvora::test {
namespace {

using rtc::JanusClient;

// These tests send hand-made signalling through the relay and check who answered it, using both
// the error code and the opening words of the error text. The fixture starts a room server with
// two rooms, leaves amy connected but not yet in a room, and puts bob inside room A. The first
// test walks tables of requests in a fixed order: some before amy joins, some once she is in the
// room, some at session level. It then asks the server and bob whether anything changed. The other
// tests cover the address clients are given and what their tokens open.
const QString kRelayRefusalMark = QStringLiteral("refused by the room relay");

// Builds the display string a participant joins with: a JSON object flattened to text, with the
// user id under "u". QJsonObject keeps its keys sorted, so relayTestDisplay("amy", false) gives
// {"a":1,"s":0,"u":"amy","v":0}.
QString relayTestDisplay(const QString& userId, bool video = true) {
    const QJsonObject o{{"u", userId}, {"v", video ? 1 : 0}, {"a", 1}, {"s", 0}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Bob is issued a token for each room and amy only for room A, which makes room B the room she is
// not admitted to in the tables below.
class RoomRelayTest : public ::testing::Test {
protected:
    // The assertions here are fatal, and googletest skips the test body after a fatal failure in
    // SetUp, so no test runs with a missing room or token.
    void SetUp() override {
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("janus")).isEmpty())
            << "janus is not installed: run scripts/bootstrap.sh (it installs the room server)";
        roomA = await(rooms.createRoom());
        roomB = await(rooms.createRoom());
        // createRoom reports failure as room number 0, with the reason in lastError().
        ASSERT_NE(roomA, 0u) << rooms.lastError().toStdString();
        ASSERT_NE(roomB, 0u) << rooms.lastError().toStdString();
        amySig = await(rooms.issueUserSig(roomA, QStringLiteral("amy")));
        bobSig = await(rooms.issueUserSig(roomA, QStringLiteral("bob")));
        bobSigB = await(rooms.issueUserSig(roomB, QStringLiteral("bob")));
        // An empty string means a token could not be issued. One check covers all three, and
        // lastError() gives the reason.
        ASSERT_FALSE(amySig.isEmpty() || bobSig.isEmpty() || bobSigB.isEmpty())
            << rooms.lastError().toStdString();
        // Amy gets a session and a handle but joins nothing, because the first table needs a
        // handle that is in no room. Bob goes all the way into room A, so there is a real
        // participant whose session, handle and name can be misused.
        ASSERT_EQ(amy.connect(rooms.url(), amySig), 0);
        ASSERT_EQ(bob.enter(rooms.url(), bobSig, roomA, QStringLiteral("bob")), 0);
    }
    // A videoroom request on amy's handle: its answer.
    QJsonObject message(const QJsonObject& body) {
        // Session and handle are read from amy at each call and are always her own, so a refusal
        // of one of these requests is due to its body.
        return await(amy.client.request({{"janus", "message"},
                                         {"session_id", amy.session},
                                         {"handle_id", amy.handle},
                                         {"body", body}}));
    }

    // Declared before the clients, so it is destroyed after them: members are destroyed in reverse
    // order, and the clients go while the server object still exists.
    RoomServer rooms;
    quint32 roomA = 0;
    quint32 roomB = 0;
    QString amySig, bobSig, bobSigB;
    RoomClient amy, bob;
};

TEST_F(RoomRelayTest, ForgedSignallingIsAnsweredByTheRelayAndNeverReachesJanus) {
    // QJsonValue has constructors for int, qint64 and double but none for quint32, which would be
    // ambiguous, so the room numbers are widened before they go into the JSON bodies.
    const qint64 a = roomA;
    const qint64 b = roomB;
    const QString amyShown = relayTestDisplay(QStringLiteral("amy"));
    const QString bobShown = relayTestDisplay(QStringLiteral("bob"));
    struct Forged {
        // Printed through SCOPED_TRACE when a check in the loop fails, since the line number is
        // the same for every row.
        const char* what;
        QJsonObject body;
    };
    // All of these run while amy's handle is in no room. They cover a wrong or absent display, a
    // chosen publisher id, room B as number and as text, a foreign token in the body, names in
    // capitals, and the management requests. The capitals rows matter because a comparison by
    // exact case would miss them.
    const QList<Forged> beforeJoining = {
        {"join as another user",
         {{"request", "join"}, {"ptype", "publisher"}, {"room", a}, {"display", bobShown}}},
        {"join with the other user's id as a plain display",
         {{"request", "join"}, {"ptype", "publisher"}, {"room", a}, {"display", "bob"}}},
        {"join without saying who", {{"request", "join"}, {"ptype", "publisher"}, {"room", a}}},
        {"join choosing the publisher id",
         {{"request", "join"},
          {"ptype", "publisher"},
          {"room", a},
          {"id", 4242},
          {"display", amyShown}}},
        {"join a room not admitted to",
         {{"request", "join"}, {"ptype", "publisher"}, {"room", b}, {"display", amyShown}}},
        {"join a room not admitted to, its number as text",
         {{"request", "join"},
          {"ptype", "publisher"},
          {"room", QString::number(b)},
          {"display", amyShown}}},
        {"join with the other user's token in the body",
         {{"request", "join"},
          {"ptype", "publisher"},
          {"room", a},
          {"token", bobSig},
          {"display", amyShown}}},
        {"watch a room not admitted to",
         {{"request", "join"},
          {"ptype", "subscriber"},
          {"room", b},
          {"streams", QJsonArray{QJsonObject{{"feed", 1}}}}}},
        {"join in an unknown role",
         {{"request", "join"}, {"ptype", "listener"}, {"room", a}, {"display", amyShown}}},
        {"joinandconfigure as another user",
         {{"request", "joinandconfigure"},
          {"ptype", "publisher"},
          {"room", a},
          {"display", bobShown}}},
        {"JOIN in capitals as another user",
         {{"request", "JOIN"}, {"ptype", "publisher"}, {"room", a}, {"display", bobShown}}},
        {"list the rooms", {{"request", "list"}}},
        {"LIST the rooms in capitals", {{"request", "LIST"}}},
        {"list the participants", {{"request", "listparticipants"}, {"room", a}}},
        {"ask whether a room exists", {{"request", "exists"}, {"room", b}}},
        {"create a room", {{"request", "create"}, {"room", 777777}}},
        {"destroy the room", {{"request", "destroy"}, {"room", a}}},
        {"edit the room", {{"request", "edit"}, {"room", a}, {"new_description", "x"}}},
        {"kick a participant", {{"request", "kick"}, {"room", a}, {"id", 1}}},
        {"change who is allowed", {{"request", "allowed"}, {"room", a}, {"action", "disable"}}},
        {"mute a participant",
         {{"request", "moderate"}, {"room", a}, {"id", 1}, {"mid", "0"}, {"mute", true}}},
        {"forward the room's media", {{"request", "rtp_forward"}, {"room", a}}},
        {"list the forwarders", {{"request", "listforwarders"}, {"room", a}}},
        {"record the room", {{"request", "enable_recording"}, {"room", a}}},
        {"a request with no name", {{"room", a}}},
    };
    // The rows share one handle and nothing is reset between them. This works only because each is
    // refused: a join that got through would leave the handle in a room and change the starting
    // point of the rows after it.
    for (const Forged& row : beforeJoining) {
        SCOPED_TRACE(row.what);
        const QJsonObject answer = message(row.body);
        // 433 is also the videoroom plugin's own code for an unauthorized request, so the code
        // alone does not show who refused. The text prefix checked next does.
        EXPECT_EQ(JanusClient::errorCode(answer), 433) << JanusClient::forLog(answer).toStdString();
        EXPECT_TRUE(JanusClient::errorText(answer).startsWith(kRelayRefusalMark))
            << "not the relay's answer: " << JanusClient::forLog(answer).toStdString();
    }

    // Her own join goes through; what she then says about herself stays hers.
    const QJsonObject joined =
        message({{"request", "join"}, {"ptype", "publisher"}, {"room", a}, {"display", amyShown}});
    // Fatal, because the rows that follow only mean something for a handle that is already a
    // publisher in room A.
    ASSERT_EQ(JanusClient::errorCode(joined), 0) << JanusClient::forLog(joined).toStdString();
    // These act on the room already joined, so two of them name no room at all and carry only the
    // foreign display. They have to come after the join above.
    const QList<Forged> inTheRoom = {
        {"configure as another user", {{"request", "configure"}, {"display", bobShown}}},
        {"publish as another user", {{"request", "publish"}, {"display", bobShown}}},
        {"configure into a room not admitted to", {{"request", "configure"}, {"room", b}}},
        {"switch to a room not admitted to",
         {{"request", "switch"}, {"room", b}, {"streams", QJsonArray{}}}},
    };
    for (const Forged& row : inTheRoom) {
        SCOPED_TRACE(row.what);
        const QJsonObject answer = message(row.body);
        EXPECT_EQ(JanusClient::errorCode(answer), 433) << JanusClient::forLog(answer).toStdString();
        EXPECT_TRUE(JanusClient::errorText(answer).startsWith(kRelayRefusalMark))
            << "not the relay's answer: " << JanusClient::forLog(answer).toStdString();
    }
    // The same user with "v" at 0 instead of 1 is accepted. The refusals above therefore depend on
    // whose name the display carries, not on its matching the text used at the join.
    const QJsonObject ownState = message(
        {{"request", "configure"}, {"display", relayTestDisplay(QStringLiteral("amy"), false)}});
    EXPECT_EQ(JanusClient::errorCode(ownState), 0) << JanusClient::forLog(ownState).toStdString();

    // Requests of janus itself.
    struct ForgedCore {
        const char* what;
        QString token;  // on amy's connection
        QJsonObject request;
        // The expected error code, which differs by row here, unlike the tables above where it is
        // 433 throughout.
        int code;
    };
    // The codes are janus's own: 403 unauthorized, 405 plugin not allowed, 453 unknown request,
    // 458 no such session. Bob's token with bob's session is a matching pair, yet it gets 403
    // because it arrives on amy's connection. Amy's token with bob's session gets 458, the same
    // code as for a session that does not exist.
    const QList<ForgedCore> core = {
        {"no token", QString(), {{"janus", "keepalive"}, {"session_id", amy.session}}, 403},
        {"a made-up token",
         QStringLiteral("0123456789abcdef"),
         {{"janus", "keepalive"}, {"session_id", amy.session}},
         403},
        {"the other user's token on this connection",
         bobSig,
         {{"janus", "keepalive"}, {"session_id", bob.session}},
         403},
        {"the other user's session",
         amySig,
         {{"janus", "keepalive"}, {"session_id", bob.session}},
         458},
        {"the other user's handle through his session",
         amySig,
         {{"janus", "message"},
          {"session_id", bob.session},
          {"handle_id", bob.handle},
          {"body", QJsonObject{{"request", "leave"}}}},
         458},
        {"another plugin",
         amySig,
         {{"janus", "attach"}, {"session_id", amy.session}, {"plugin", "janus.plugin.echotest"}},
         405},
        {"a session id of one's choosing", amySig, {{"janus", "create"}, {"id", 5555}}, 403},
        {"a token of one's own for janus", amySig, {{"janus", "add_token"}}, 453},
    };
    for (const ForgedCore& row : core) {
        SCOPED_TRACE(row.what);
        // The token belongs to the client, not to the request, so each row replaces the one left
        // by the row before. The empty QString of the first row stands for no token.
        amy.client.setToken(row.token);
        const QJsonObject answer = await(amy.client.request(row.request, 10000, true));
        EXPECT_EQ(JanusClient::errorCode(answer), row.code)
            << JanusClient::forLog(answer).toStdString();
        EXPECT_TRUE(JanusClient::errorText(answer).startsWith(kRelayRefusalMark))
            << "not the relay's answer: " << JanusClient::forLog(answer).toStdString();
    }
    // Puts amy's token back whatever the last row used, so the rest of the test does not depend on
    // the order of the table.
    amy.client.setToken(amySig);
    // Amy, on a connection of her own, cannot take bob's session over.
    RoomClient thief;
    // The token is valid and the connection is new, so what gets refused is the claim on a session
    // that is not hers.
    thief.client.setToken(amySig);
    ASSERT_TRUE(await(thief.client.open(QUrl(rooms.url()), 5000)));
    const QJsonObject claimed =
        await(thief.client.request({{"janus", "claim"}, {"session_id", bob.session}}));
    EXPECT_EQ(JanusClient::errorCode(claimed), 458) << JanusClient::forLog(claimed).toStdString();

    // janus saw none of it: the two who joined, in their own names, are all.
    EXPECT_TRUE(rooms.hasRoom(roomA));
    // Two means amy and bob. A forged join that got through to room A would make it three, a kick
    // or leave that worked would make it one, and any entry into room B would lift its zero.
    EXPECT_EQ(await(rooms.participantCount(roomA)), 2);
    EXPECT_EQ(await(rooms.participantCount(roomB)), 0);
    // Bob's own events are the second witness: the leave sent through his handle and the kick
    // would have shown up here, and destroying the room in the check after this.
    EXPECT_FALSE(bob.heard(QStringLiteral("leaving")) || bob.heard(QStringLiteral("kicked")));
    EXPECT_FALSE(bob.sawEvent([](const QJsonObject& e) {
        return JanusClient::pluginData(e).value("videoroom").toString() ==
               QLatin1String("destroyed");
    }));

    // Her own session is hers to claim again from a new connection.
    RoomClient again;
    // The counterpart of the refused claim: same steps and same token, but the session was opened
    // with that token, so the claim succeeds.
    again.client.setToken(amySig);
    ASSERT_TRUE(await(again.client.open(QUrl(rooms.url()), 5000)));
    const QJsonObject reclaimed =
        await(again.client.request({{"janus", "claim"}, {"session_id", amy.session}}));
    EXPECT_EQ(JanusClient::errorCode(reclaimed), 0) << JanusClient::forLog(reclaimed).toStdString();
}

// Tokens are checked from both sides: janus itself does not accept one, and the relay stops
// accepting one once it is withdrawn.
TEST_F(RoomRelayTest, ClientsAreSentToTheRelayAndTheirTokensDoNotOpenJanus) {
    ASSERT_FALSE(rooms.janusUrl().isEmpty());
    EXPECT_NE(rooms.url(), rooms.janusUrl());
    RoomClient direct;
    // The same token opened a connection through the relay in SetUp, so the 403 comes from the
    // address and not from a bad token.
    EXPECT_EQ(direct.connect(rooms.janusUrl(), amySig), 403)
        << "a client's token opened janus without the relay";

    // A withdrawn token is refused on a connection it already opened.
    ASSERT_TRUE(await(rooms.revokeUserSig(roomA, QStringLiteral("amy"))));
    // The session was opened before the withdrawal and is still amy's, so a 403 here shows that
    // the token is checked on requests and not just when a session is created.
    const QJsonObject answer = await(
        amy.client.request({{"janus", "keepalive"}, {"session_id", amy.session}}, 10000, true));
    EXPECT_EQ(JanusClient::errorCode(answer), 403) << JanusClient::forLog(answer).toStdString();
}

// Uses no fixture, since the DevServer brings its own room server, and so it repeats the check for
// an installed janus.
TEST(RoomRelayDevServer, TheDevServerGivesClientsTheRelaysAddress) {
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("janus")).isEmpty())
        << "janus is not installed: run scripts/bootstrap.sh (it installs the room server)";
    DevServer server;
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    // Read before the first room is created and compared afterwards, so the address handed out
    // early must still be the one in use once rooms exist.
    const QString given = server.roomServerUrl();
    ASSERT_NE(await(server.roomServer().createRoom()), 0u)
        << server.roomServer().lastError().toStdString();
    EXPECT_EQ(given, server.roomServer().url());
    EXPECT_NE(given, server.roomServer().janusUrl());
}

}  // namespace
}  // namespace zelvora::test
