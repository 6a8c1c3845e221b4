// Two engines in one room through the real janus that the room server
// starts, all inside a loopback network namespace of the test's own
// (scripts/rtc-netns.sh): media, camera switches, leaving, removals and
// sessions ended by the server. The outer test runs the inner ones (named
// DISABLED_ so that they never run outside the namespace) in a child process.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>

#include "platform/rtc/gst/gst_room_engine.h"
#include "platform/rtc/rtc_listener.h"
#include "room_server.h"
#include "support/async.h"

#ifndef ZELVORA_SOURCE_DIR
#error "ZELVORA_SOURCE_DIR must name the source tree"
#endif

namespace zelvora::test {
namespace {

using namespace rtc;

TEST(RoomMedia, RunsInsideItsOwnLoopbackNamespace) {
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(
        QStringLiteral(ZELVORA_SOURCE_DIR "/scripts/rtc-netns.sh"),
        {QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_also_run_disabled_tests"),
         QStringLiteral("--gtest_filter=RoomMediaInside.*")});
    ASSERT_TRUE(child.waitForStarted(10000)) << "rtc-netns.sh did not start";
    const bool finished = child.waitForFinished(100000);
    const QByteArray output = child.readAll();
    if (!finished) child.kill();
    ASSERT_TRUE(finished) << "the media tests did not finish in 100 s:\n" << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
}

// One participant: its engine and what it heard.
struct Participant {
    GstRoomEngine engine;
    RtcListener listener;
    QList<qint64> entered;
    QList<int> exited;
    QStringList events;

    explicit Participant(const QString& url) {
        engine.setServerUrl(url);
        engine.setTestSourcesEnabled(true);
        engine.addListener(&listener);
        QObject::connect(&listener, &RtcListener::onEnterRoom, [this](qint64 r) { entered << r; });
        QObject::connect(&listener, &RtcListener::onExitRoom, [this](int r) { exited << r; });
        QObject::connect(&listener, &RtcListener::onRemoteUserEnterRoom,
                         [this](const QString& u) { events << QStringLiteral("in:") + u; });
        QObject::connect(&listener, &RtcListener::onRemoteUserLeaveRoom,
                         [this](const QString& u, int r) {
                             events << QStringLiteral("out:%1:%2").arg(u).arg(r);
                         });
        QObject::connect(&listener, &RtcListener::onUserVideoAvailable,
                         [this](const QString& u, bool a) {
                             events << QStringLiteral("video:%1:%2").arg(u).arg(a);
                         });
        QObject::connect(&listener, &RtcListener::onUserSubStreamAvailable,
                         [this](const QString& u, bool a) {
                             events << QStringLiteral("sub:%1:%2").arg(u).arg(a);
                         });
    }
    void enter(quint32 room, const QString& user, const QString& sig) {
        RtcEnterParams p;
        p.sdkAppId = RoomServer::kSdkAppId;
        p.roomId = room;
        p.userId = user;
        p.userSig = sig;
        engine.startLocalPreview(true, 0);
        engine.startLocalAudio(RtcAudioQuality::speech);
        engine.enterRoom(p, RtcScene::videoCall);
    }
    bool heard(const QString& event) const { return events.contains(event); }
};

class RoomMediaInside : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(qEnvironmentVariableIsSet("ZELVORA_RTC_ICE_IFACE"))
            << "run through scripts/rtc-netns.sh";
        const QStringList missing = GstRoomEngine::missingElements();
        ASSERT_TRUE(missing.isEmpty()) << missing.join(' ').toStdString();
        room = await(server.createRoom());
        ASSERT_NE(room, 0u) << server.lastError().toStdString();
    }
    QString sig(const QString& user) { return await(server.issueUserSig(room, user)); }
    void enterBoth(Participant& alice, Participant& bob) {
        alice.enter(room, QStringLiteral("alice"), sig(QStringLiteral("alice")));
        bob.enter(room, QStringLiteral("bob"), sig(QStringLiteral("bob")));
        ASSERT_TRUE(
            waitUntil([&] { return !alice.entered.isEmpty() && !bob.entered.isEmpty(); }, 30000))
            << "entries did not finish";
        ASSERT_GE(alice.entered.first(), 0);
        ASSERT_GE(bob.entered.first(), 0);
        ASSERT_TRUE(waitUntil(
            [&] {
                return alice.heard(QStringLiteral("in:bob")) &&
                       bob.heard(QStringLiteral("in:alice"));
            },
            20000))
            << "alice heard " << alice.events.join(' ').toStdString() << "; bob heard "
            << bob.events.join(' ').toStdString();
    }
    RoomServer server;
    quint32 room = 0;
};

TEST_F(RoomMediaInside, DISABLED_TwoEnginesSeeAndHearEachOther) {
    Participant alice(server.url());
    Participant bob(server.url());
    enterBoth(alice, bob);
    const QString a = QStringLiteral("alice");
    const QString b = QStringLiteral("bob");
    ASSERT_TRUE(waitUntil([&] { return bob.engine.receivedVideoFrames(a) > 0; }, 20000))
        << "no video from alice";
    // Ten seconds of media each way.
    const qint64 v0 = bob.engine.receivedVideoFrames(a), a0 = bob.engine.receivedAudioBuffers(a);
    const qint64 v1 = alice.engine.receivedVideoFrames(b),
                 a1 = alice.engine.receivedAudioBuffers(b);
    pump(10000);
    EXPECT_GE(bob.engine.receivedVideoFrames(a) - v0, 120);
    EXPECT_GE(bob.engine.receivedAudioBuffers(a) - a0, 400);
    EXPECT_GE(alice.engine.receivedVideoFrames(b) - v1, 120);
    EXPECT_GE(alice.engine.receivedAudioBuffers(b) - a1, 400);

    // Camera off: announced, and no frames after it; on again: frames again.
    QElapsedTimer clock;
    clock.start();
    alice.engine.stopLocalPreview();
    ASSERT_TRUE(waitUntil([&] { return bob.heard(QStringLiteral("video:alice:0")); }, 5000));
    EXPECT_LT(clock.elapsed(), 2000) << "camera off reached bob late";
    pump(600);  // what was in flight
    const qint64 stopped = bob.engine.receivedVideoFrames(a);
    pump(1500);
    EXPECT_EQ(bob.engine.receivedVideoFrames(a), stopped) << "frames after camera off";
    alice.engine.startLocalPreview(true, 0);
    ASSERT_TRUE(
        waitUntil([&] { return bob.events.count(QStringLiteral("video:alice:1")) >= 2; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return bob.engine.receivedVideoFrames(a) > stopped + 10; }, 10000))
        << "no frames after camera on";

    // Leaving: the other side hears it, and no capture stays open.
    clock.restart();
    alice.engine.exitRoom();
    EXPECT_FALSE(alice.engine.isCaptureOpen());
    ASSERT_TRUE(waitUntil([&] { return bob.heard(QStringLiteral("out:alice:0")); }, 5000))
        << bob.events.join(' ').toStdString();
    EXPECT_LT(clock.elapsed(), 3000);
    ASSERT_TRUE(waitUntil([&] { return alice.exited == QList<int>{0}; }, 5000));
    pump(300);
    EXPECT_EQ(alice.exited, QList<int>{0}) << "nothing but onExitRoom(0) after exitRoom";
}

TEST_F(RoomMediaInside, DISABLED_ServerSideEndsReachTheEngines) {
    Participant alice(server.url());
    Participant bob(server.url());
    enterBoth(alice, bob);

    // A wrong token never enters.
    Participant mallory(server.url());
    mallory.enter(room, QStringLiteral("mallory"), QStringLiteral("forged-token"));
    ASSERT_TRUE(waitUntil([&] { return !mallory.entered.isEmpty(); }, 20000));
    EXPECT_LT(mallory.entered.first(), 0);

    // Removed by the server: reason 3 for bob, reason 2 (removed) for alice.
    ASSERT_TRUE(await(server.kickUser(room, QStringLiteral("bob"))));
    ASSERT_TRUE(waitUntil([&] { return !bob.exited.isEmpty(); }, 10000));
    EXPECT_EQ(bob.exited.first(), 3);
    ASSERT_TRUE(waitUntil([&] { return alice.heard(QStringLiteral("out:bob:2")); }, 10000))
        << alice.events.join(' ').toStdString();
    bob.engine.exitRoom();

    // A second token for alice ends the first alice's session: reason 1.
    Participant alice2(server.url());
    Participant carol(server.url());
    carol.enter(room, QStringLiteral("carol"), sig(QStringLiteral("carol")));
    ASSERT_TRUE(waitUntil([&] { return alice.heard(QStringLiteral("in:carol")); }, 20000));
    // The first alice notices through her media from carol stopping.
    ASSERT_TRUE(waitUntil(
        [&] { return alice.engine.receivedVideoFrames(QStringLiteral("carol")) > 0; }, 20000));
    alice2.enter(room, QStringLiteral("alice"), sig(QStringLiteral("alice")));
    ASSERT_TRUE(waitUntil([&] { return !alice.exited.isEmpty(); }, 20000))
        << "the first alice never heard that her session ended";
    EXPECT_EQ(alice.exited.first(), 1);
    ASSERT_TRUE(waitUntil([&] { return !alice2.entered.isEmpty(); }, 20000));
    EXPECT_GE(alice2.entered.first(), 0);

    // The room is destroyed: whoever is in it gets reason 2.
    ASSERT_TRUE(await(server.destroyRoom(room)));
    ASSERT_TRUE(
        waitUntil([&] { return !alice2.exited.isEmpty() && !carol.exited.isEmpty(); }, 10000));
    EXPECT_EQ(alice2.exited.first(), 2);
    EXPECT_EQ(carol.exited.first(), 2);
}

}  // namespace
}  // namespace zelvora::test
