// The devserver's room server against the real janus: lazy start on
// loopback, token-only entry, rooms and their removal, kicks and sessions
// ended by the server. Plain janus clients stand in for the engine here.

#include "room_server.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "janus_room_client.h"
#include "platform/rtc/janus_client.h"
#include "support/async.h"

namespace zelvora::test {
namespace {

using rtc::JanusClient;

// The tests drive a RoomServer through its life: the first room starts the process, tokens let
// clients in, and kicks, newer tokens and room removal push them out. Clients report janus error
// codes, with 0 for success, while room numbers of 0 and empty tokens mark failures on the server
// side. Effects on other participants arrive as events, so those are waited for instead of checked
// at once. Two further tests replace the program that is launched, to see a failed first start and
// a program that does not exist.
bool janusInstalled() {
    return !QStandardPaths::findExecutable(QStringLiteral("janus")).isEmpty();
}

// Each test gets a RoomServer of its own, so none inherits a running process, rooms or tokens from
// another.
class RoomServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fails instead of skipping, so a machine without janus cannot pass for one where these
        // tests succeeded.
        ASSERT_TRUE(janusInstalled())
            << "janus is not installed: run scripts/bootstrap.sh (it installs the room server)";
    }
    RoomServer server;
};

TEST_F(RoomServerTest, StartsLazilyOnLoopbackWithAPrivateConfig) {
    EXPECT_FALSE(server.isRunning()) << "no room asked for, no janus";
    // Attached before the first createRoom, because a spy records only signals emitted after it
    // was created and the start happens inside that call.
    QSignalSpy started(&server, &RoomServer::started);
    const quint32 room = await(server.createRoom());
    ASSERT_NE(room, 0u) << server.lastError().toStdString();
    ASSERT_TRUE(server.isRunning());
    EXPECT_TRUE(server.url().startsWith(QStringLiteral("ws://127.0.0.1:")));
    EXPECT_EQ(started.count(), 1);

    QFile config(server.configDir() + QStringLiteral("/janus.jcfg"));
    // Only the read bits are compared. On Unix Qt reports the owner's bit as both ReadOwner and
    // ReadUser when the current user owns the file, so both are expected, and a group or other bit
    // would break the equality.
    EXPECT_EQ(config.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                      QFileDevice::ReadUser | QFileDevice::ReadOwner),
              QFileDevice::ReadOwner | QFileDevice::ReadUser);
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(config.readAll());
    // These are matched as literal text, spacing included, so a change in how the config is laid
    // out fails here even if janus would read it the same way.
    for (const char* line : {"token_auth = true", "interface = \"127.0.0.1\"", "ice_tcp = false",
                             "ignore_mdns = true", "session_timeout = 60", "ice_enforce_list"}) {
        EXPECT_TRUE(text.contains(QString::fromLatin1(line))) << line;
    }
    EXPECT_FALSE(text.contains(QStringLiteral("stun_server")));
    QFile ws(server.configDir() + QStringLiteral("/janus.transport.websockets.jcfg"));
    ASSERT_TRUE(ws.open(QIODevice::ReadOnly));
    const QString wsText = QString::fromUtf8(ws.readAll());
    // Counts the quoted loopback address, so a config that names it only once fails as well as one
    // without it.
    EXPECT_EQ(wsText.count(QStringLiteral("\"127.0.0.1\"")), 2) << wsText.toStdString();

    // The same server serves the next room without a second process.
    const qint64 pid = server.processId();
    EXPECT_NE(await(server.createRoom()), 0u);
    // An unchanged process id also rules out a restart between the two rooms, which isRunning()
    // alone would not reveal.
    EXPECT_EQ(server.processId(), pid);

    // Nothing is awaited between the two lines, so stop() has to have ended the process, or at
    // least report it so, by the time it returns.
    server.stop();
    EXPECT_FALSE(server.isRunning());
}

// Separates two refusals: a bad token fails at connect with 403, while a good token for another
// room connects and fails only at join with 433.
TEST_F(RoomServerTest, OnlyAValidTokenForThatRoomEnters) {
    const quint32 roomA = await(server.createRoom());
    const quint32 roomB = await(server.createRoom());
    ASSERT_NE(roomA, 0u) << server.lastError().toStdString();
    const QString token = await(server.issueUserSig(roomA, QStringLiteral("alice")));
    ASSERT_FALSE(token.isEmpty()) << server.lastError().toStdString();

    RoomClient noToken;
    EXPECT_EQ(noToken.connect(server.url(), {}), 403);
    RoomClient wrongToken;
    EXPECT_EQ(wrongToken.connect(server.url(), QStringLiteral("not-a-token")), 403);

    RoomClient alice;
    ASSERT_EQ(alice.connect(server.url(), token), 0);
    // The refused join leaves the connection usable, as the same client enters its own room on the
    // next line.
    EXPECT_EQ(alice.join(roomB, QStringLiteral("alice")), 433) << "a token is for one room";
    EXPECT_EQ(alice.join(roomA, QStringLiteral("alice")), 0);

    // Withdrawn at leave: the same token opens nothing any more.
    EXPECT_TRUE(await(server.revokeUserSig(roomA, QStringLiteral("alice"))));
    RoomClient again;
    // A fresh client is used, so this tests the token at the door and not the session alice still
    // holds.
    EXPECT_EQ(again.connect(server.url(), token), 403);
}

// The order matters: bob is kicked while alice is there to hear it, then alice's first session is
// replaced, and the room is destroyed last with alice2 inside to witness it.
TEST_F(RoomServerTest, DestroyKickAndASecondTokenReachTheParticipants) {
    const quint32 room = await(server.createRoom());
    ASSERT_NE(room, 0u) << server.lastError().toStdString();
    RoomClient alice;
    RoomClient bob;
    ASSERT_EQ(
        alice.connect(server.url(), await(server.issueUserSig(room, QStringLiteral("alice")))), 0);
    ASSERT_EQ(bob.connect(server.url(), await(server.issueUserSig(room, QStringLiteral("bob")))),
              0);
    ASSERT_EQ(alice.join(room, QStringLiteral("alice")), 0);
    ASSERT_EQ(bob.join(room, QStringLiteral("bob")), 0);

    // Kicked: bob hears his own removal, alice hears that bob was kicked.
    ASSERT_TRUE(await(server.kickUser(room, QStringLiteral("bob"))));
    // kickUser() can finish before the event reaches the client, so the test polls for up to ten
    // seconds. Both fields are needed: "leaving" alone would also match an ordinary departure.
    ASSERT_TRUE(waitUntil(
        [&] {
            return bob.sawEvent([](const QJsonObject& e) {
                const QJsonObject d = JanusClient::pluginData(e);
                return d.value("leaving").toString() == QLatin1String("ok") &&
                       d.value("reason").toString() == QLatin1String("kicked");
            });
        },
        10000))
        << "bob never heard that he was removed";
    ASSERT_TRUE(waitUntil(
        [&] {
            return alice.sawEvent(
                [](const QJsonObject& e) { return JanusClient::pluginData(e).contains("kicked"); });
        },
        10000))
        << "alice never heard of the kick";

    // A second token for alice ends the first alice's session.
    RoomClient alice2;
    // Issuing the token is what ends the older session. The probe below runs before alice2
    // connects, so the new connection cannot be the cause.
    const QString second = await(server.issueUserSig(room, QStringLiteral("alice")));
    ASSERT_FALSE(second.isEmpty()) << server.lastError().toStdString();
    // janus ends the older session without telling it: its next request
    // (the engine's keepalive or reconnect check) learns it: 458 no such
    // session, or 403 once its token is withdrawn.
    const QJsonObject probe = await(
        alice.client.request({{"janus", "keepalive"}, {"session_id", alice.session}}, 5000, true));
    const int code = JanusClient::errorCode(probe);
    EXPECT_TRUE(code == 458 || code == 403) << JanusClient::forLog(probe).toStdString();
    ASSERT_EQ(alice2.connect(server.url(), second), 0);
    // The name is free again, so the same user id can enter the room a second time.
    ASSERT_EQ(alice2.join(room, QStringLiteral("alice")), 0);

    // Destroyed: whoever is in the room hears it.
    ASSERT_TRUE(await(server.destroyRoom(room)));
    // The predicate runs over alice2's events only, because the first alice lost her session above
    // and bob was kicked.
    ASSERT_TRUE(waitUntil(
        [&] {
            return alice2.sawEvent([](const QJsonObject& e) {
                return JanusClient::pluginData(e).value("videoroom").toString() ==
                       QLatin1String("destroyed");
            });
        },
        10000))
        << "the room's end never reached alice";
    EXPECT_FALSE(server.hasRoom(room));
}

TEST_F(RoomServerTest, AStartThatCouldNotListenIsTriedAgainOnThePromisedPort) {
    // janus exits at once when its port was taken between choosing and
    // binding it; this stand-in does that on its first run only.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString marker = dir.filePath(QStringLiteral("first-run-done"));
    const QString wrapper = dir.filePath(QStringLiteral("janus"));
    QFile script(wrapper);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // On the first run the script creates the marker, prints an error and exits with 1. Later it
    // finds the marker and uses exec, so janus takes over the shell's process id and receives the
    // same arguments. QString::arg fills both places marked %1 with the same path.
    script.write(QStringLiteral("#!/bin/sh\n"
                                "if [ ! -e '%1' ]; then : > '%1'; "
                                "echo 'Error creating vhost'; exit 1; fi\n"
                                "exec janus \"$@\"\n")
                     .arg(marker)
                     .toUtf8());
    script.close();
    // The script was closed first so that its text is on disk and no writer holds it, since Linux
    // refuses to execute a file open for writing. The owner's execute bit is needed to launch it.
    ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner));
    server.setProgram(wrapper);
    // Taken before anything has run, so the retry must come up on this very address and may not
    // pick a new port.
    const QString promised = server.plannedUrl();
    ASSERT_FALSE(promised.isEmpty());
    ASSERT_TRUE(await(server.ensureStarted())) << server.lastError().toStdString();
    // Without this check the test could pass on a server that never went through the failing run.
    EXPECT_TRUE(QFile::exists(marker)) << "the first run never happened";
    EXPECT_EQ(server.url(), promised);
    EXPECT_NE(await(server.createRoom()), 0u) << server.lastError().toStdString();
}

// Uses a plain RoomServer instead of the fixture, so it runs even where janus is not installed.
TEST(RoomServerMissing, EveryRoomFailsWithAReason) {
    RoomServer server;
    server.setProgram(QStringLiteral("/nonexistent/janus"));
    EXPECT_EQ(await(server.createRoom()), 0u);
    EXPECT_FALSE(server.isRunning());
    EXPECT_TRUE(server.lastError().contains(QStringLiteral("janus")))
        << server.lastError().toStdString();
    // No room was ever created, so room 1 is unknown here, and the answer is an empty token
    // instead of a wait or a crash.
    EXPECT_TRUE(await(server.issueUserSig(1, QStringLiteral("alice"))).isEmpty());
}

}  // namespace
}  // namespace zelvora::test
