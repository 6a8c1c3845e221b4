// The devserver and its room server: the address clients are given before
// janus runs, janus started by the first room and ended with the devserver,
// and the room switches of the local admin routes against the real janus.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>

#include "dev_server.h"
#include "janus_room_client.h"
#include "platform/rtc/janus_client.h"
#include "support/async.h"

#ifndef DEVSERVER_EXECUTABLE
#error "DEVSERVER_EXECUTABLE must name the devserver program"
#endif

namespace zelvora::test {
namespace {

using rtc::JanusClient;

// Both fields keep their defaults when no reply came in time, so a status of 0 matches no status
// that the tests expect.
struct AdminAnswer {
    int status = 0;
    QJsonObject data;
};

// A POST to one of the devserver's local admin routes.
AdminAnswer postAdmin(const DevServer& server, const QString& path, const QJsonObject& body) {
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(server.origin() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = nam.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // The request is asynchronous, and the server answering it is an object of this same process,
    // so the function has to wait here rather than read the reply at once.
    const bool finished = waitUntil([&] { return reply->isFinished(); }, 30000);
    AdminAnswer answer;
    if (finished) {
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A body that is no JSON object gives a null document and so an empty object. Callers then
        // read default values from it instead of failing here.
        answer.data = QJsonDocument::fromJson(reply->readAll()).object();
    }
    reply->deleteLater();
    // EXPECT and not ASSERT: gtest's fatal assertions return without a value, which does not
    // compile in a function that returns an AdminAnswer.
    EXPECT_TRUE(finished) << path.toStdString() << " was not answered in 30 s";
    return answer;
}

// Signal 0 delivers nothing and only checks that the process could be signalled. The test for pid
// > 0 matters because kill(0, 0) addresses the caller's own process group and would succeed. A
// child that has ended but was not yet reaped still counts as alive.
bool processAlive(qint64 pid) {
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

class DevServerRooms : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so a machine without janus reports the
    // install hint instead of a series of later failures.
    void SetUp() override {
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("janus")).isEmpty())
            << "janus is not installed: run scripts/bootstrap.sh (it installs the room server)";
        ASSERT_TRUE(server.start()) << server.lastError().toStdString();
        server.setAdminEnabled(true);
    }
    // gtest builds a new fixture for each test, so every test here starts with its own server, on
    // which it has not yet created a room.
    DevServer server;
};

TEST_F(DevServerRooms, TheAddressIsKnownBeforeJanusAndJanusEndsWithTheServer) {
    // The address is read before a room exists and kept, because the rest of the test compares the
    // running room server with it.
    const QString planned = server.roomServerUrl();
    ASSERT_TRUE(planned.startsWith(QStringLiteral("ws://127.0.0.1:"))) << planned.toStdString();
    EXPECT_EQ(server.roomServerUrl(), planned) << "the address stays the same";
    EXPECT_FALSE(server.roomServer().isRunning()) << "no room yet, no janus";
    EXPECT_EQ(DevServer::kRtcSdkAppId, 7001);

    // Creating the first room is what starts janus. Room number 0 stands for failure, with the
    // reason in lastError().
    const quint32 room = await(server.roomServer().createRoom());
    ASSERT_NE(room, 0u) << server.roomServer().lastError().toStdString();
    EXPECT_EQ(server.roomServer().url(), planned)
        << "the room server listens where clients were sent";
    const QString sig = await(server.roomServer().issueUserSig(room, QStringLiteral("alice")));
    ASSERT_FALSE(sig.isEmpty());
    RoomClient alice;
    // Alice enters through the address read before janus ran, not through roomServer().url(), so
    // this shows that an address handed out early really works.
    EXPECT_EQ(alice.enter(planned, sig, room, QStringLiteral("alice")), 0);

    // The process id is fetched before stop(), while janus still runs. Afterwards the test needs
    // it to ask the system about that very process, not just the server's own isRunning().
    const qint64 janus = server.roomServer().processId();
    ASSERT_TRUE(processAlive(janus));
    server.stop();
    EXPECT_FALSE(server.roomServer().isRunning());
    EXPECT_TRUE(waitUntil([&] { return !processAlive(janus); }, 5000))
        << "janus outlived the devserver";
}

// Three people enter because each switch uses one up: bob is kicked and carol dropped, while alice
// stays to measure the delay and to hear the room destroyed. Destroying comes last since the other
// steps need the room.
TEST_F(DevServerRooms, AdminRoutesKickDropDestroyAndHoldTheRoomServer) {
    RoomServer& rooms = server.roomServer();
    const quint32 room = await(rooms.createRoom());
    ASSERT_NE(room, 0u) << rooms.lastError().toStdString();
    RoomClient alice;
    RoomClient bob;
    RoomClient carol;
    ASSERT_EQ(alice.enter(rooms.url(), await(rooms.issueUserSig(room, QStringLiteral("alice"))),
                          room, QStringLiteral("alice")),
              0);
    ASSERT_EQ(bob.enter(rooms.url(), await(rooms.issueUserSig(room, QStringLiteral("bob"))), room,
                        QStringLiteral("bob")),
              0);
    ASSERT_EQ(carol.enter(rooms.url(), await(rooms.issueUserSig(room, QStringLiteral("carol"))),
                          room, QStringLiteral("carol")),
              0);

    // Bad requests are refused before janus is asked anything.
    struct Refusal {
        const char* path;
        QJsonObject body;
        int status;
    };
    // The 400 rows have a missing, mistyped or out-of-range value, while the 404 row is well
    // formed but names another room. The room is widened to qint64 before 1 is added: in 32 bits
    // 4294967295 + 1 would wrap to 0.
    const Refusal refusals[] = {
        {"/dev/rtc/kick", {{"user", "bob"}}, 400},
        {"/dev/rtc/kick", {{"room", "1"}, {"user", "bob"}}, 400},
        {"/dev/rtc/kick", {{"room", qint64(room) + 1}, {"user", "bob"}}, 404},
        {"/dev/rtc/destroy", {{"room", -3}}, 400},
        {"/dev/rtc/drop", {{"room", qint64(room)}}, 400},
        {"/dev/rtc/delay", {{"ms", "soon"}}, 400},
        {"/dev/rtc/delay", {{"ms", 10'000'000}}, 400},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(postAdmin(server, QString::fromLatin1(r.path), r.body).status, r.status)
            << r.path << ' ' << QJsonDocument(r.body).toJson().toStdString();

    // Kick: bob hears his removal.
    AdminAnswer answer = postAdmin(server, QStringLiteral("/dev/rtc/kick"),
                                   {{"room", qint64(room)}, {"user", "bob"}});
    EXPECT_EQ(answer.status, 200);
    // The 200 answers the admin request only. Bob's notice travels over his own connection and may
    // come later, so it is waited for.
    EXPECT_TRUE(waitUntil([&] { return bob.heard("reason", "kicked"); }, 10000))
        << "bob never heard that he was removed";
    // The room still exists here, so this 404 is about the unknown user and not about the room.
    EXPECT_EQ(postAdmin(server, QStringLiteral("/dev/rtc/kick"),
                        {{"room", qint64(room)}, {"user", "nobody"}})
                  .status,
              404);

    // Drop: carol's session ends as after a time-out.
    answer = postAdmin(server, QStringLiteral("/dev/rtc/drop"),
                       {{"room", qint64(room)}, {"user", "carol"}});
    EXPECT_EQ(answer.status, 200);
    // Carol entered once, so exactly one session is expected to end.
    EXPECT_EQ(answer.data.value("data").toObject().value("sessions").toInt(), 1);
    // Asking janus itself with carol's old session id proves that the session is gone there too.
    // Code 458 is how Janus answers for a session it does not know.
    const QJsonObject probe = await(
        carol.client.request({{"janus", "keepalive"}, {"session_id", carol.session}}, 5000, true));
    EXPECT_EQ(JanusClient::errorCode(probe), 458) << JanusClient::forLog(probe).toStdString();

    // Delay: janus answers nothing while held, and everything afterwards. The
    // answer's time is measured from before the hold was asked for, so a slow
    // machine cannot make a late answer look early (timers may fire 5 % early).
    QElapsedTimer sinceHold;
    sinceHold.start();
    ASSERT_EQ(postAdmin(server, QStringLiteral("/dev/rtc/delay"), {{"ms", 1500}}).status, 200);
    // Elapsed time is not negative, so -1 marks "no answer yet" and the wait below can test for >=
    // 0.
    qint64 answeredAfterMs = -1;
    QJsonObject heldAnswer;
    alice.client.send(
        QJsonObject{{"janus", "keepalive"}, {"session_id", alice.session}},
        [&](const QJsonObject& a) {
            heldAnswer = a;
            answeredAfterMs = sinceHold.elapsed();
        },
        10000, true);
    EXPECT_TRUE(waitUntil([&] { return answeredAfterMs >= 0; }, 10000)) << "janus never went on";
    // A 1500 ms hold that ends 5 % early lasts 1425 ms, so 1400 leaves 25 ms to spare.
    EXPECT_GE(answeredAfterMs, 1400)
        << "janus answered while it was held: " << JanusClient::forLog(heldAnswer).toStdString();

    // Destroy: alice hears the end of the room; it is gone from the server.
    answer = postAdmin(server, QStringLiteral("/dev/rtc/destroy"), {{"room", qint64(room)}});
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(waitUntil([&] { return alice.heard("videoroom", "destroyed"); }, 10000))
        << "the room's end never reached alice";
    EXPECT_FALSE(rooms.hasRoom(room));
    // Repeating the request shows that the route now treats the room as unknown.
    EXPECT_EQ(
        postAdmin(server, QStringLiteral("/dev/rtc/destroy"), {{"room", qint64(room)}}).status,
        404);
}

TEST_F(DevServerRooms, TheRoomSwitchesNeedTheAdminSwitch) {
    server.setAdminEnabled(false);
    // With the admin switch off, the route answers as if it did not exist. The same request gets
    // 409 once the switch is on, which tells the two refusals apart.
    EXPECT_EQ(postAdmin(server, QStringLiteral("/dev/rtc/delay"), {{"ms", 10}}).status, 404);
    server.setAdminEnabled(true);
    EXPECT_EQ(postAdmin(server, QStringLiteral("/dev/rtc/delay"), {{"ms", 10}}).status, 409)
        << "no janus runs yet";
    EXPECT_FALSE(server.roomServer().isRunning()) << "a switch alone starts no janus";
}

// The executable prints the address for its clients and, asked to end, leaves
// through its event loop, so that its destructors stop janus.
TEST(DevServerRoomsProgram, PrintsTheRoomAddressAndEndsCleanlyOnTerm) {
    QProcess devserver;
    devserver.start(QStringLiteral(DEVSERVER_EXECUTABLE),
                    {QStringLiteral("--memory"), QStringLiteral("--port"), QStringLiteral("0")});
    ASSERT_TRUE(devserver.waitForStarted(10000));
    QByteArray out;
    // Output may arrive in pieces and each read consumes what it returns, so the pieces are
    // collected until the port line begins.
    ASSERT_TRUE(waitUntil(
        [&] {
            out += devserver.readAllStandardOutput();
            return out.contains("PORT ");
        },
        20000))
        << out.toStdString();
    // Nothing more is read after "PORT " was seen, so the program has to print RTC_URL before that
    // line or along with it.
    EXPECT_TRUE(out.contains("RTC_URL ws://127.0.0.1:")) << out.toStdString();
    devserver.terminate();
    EXPECT_TRUE(devserver.waitForFinished(10000));
    // SIGTERM's default action would kill the process, which QProcess reports as CrashExit.
    // NormalExit therefore shows that the program handled the signal and returned by itself.
    EXPECT_EQ(devserver.exitStatus(), QProcess::NormalExit) << "SIGTERM ends the event loop";
    EXPECT_EQ(devserver.exitCode(), 0);
}

}  // namespace
}  // namespace zelvora::test
