// Two engines in one room through the real janus that the room server
// starts, all inside a loopback network namespace of the test's own
// (scripts/rtc-netns.sh): media, camera switches, leaving, removals and
// sessions ended by the server. The outer test runs the inner ones (named
// DISABLED_ so that they never run outside the namespace) in a child process.

#include <QtGui/qguiapplication_platform.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <csignal>
#include <cstdio>

#include "platform/rtc/gst/gst_room_engine.h"
#include "platform/rtc/gst/test_picture_stamp.h"
#include "platform/rtc/rtc_listener.h"
#include "room_server.h"
#include "support/async.h"
#include "support/netns_run.h"
#include "support/screen_wall.h"

namespace zelvora::test {
namespace {

using namespace rtc;

// Two plain tests hand a gtest filter to runInsideNamespace(), and the fixture tests they select
// do the work against a RoomServer of their own. A Participant turns the engine's listener signals
// into lists of codes and short strings; the tests wait on those lists with waitUntil() and
// compare frame counters read before and after a pump(). PeerProcess starts this same program
// again as a second participant and steers it through an environment variable, its printed output
// and an exit file. A user needs a token from the server before entering, and the result of the
// entry arrives later through the listener.
TEST(RoomMedia, RunsInsideItsOwnLoopbackNamespace) {
    runInsideNamespace(QStringLiteral("RoomMediaInside.*"), false, 200000);
}

// A run of its own because these tests assert the xcb platform and a 1280x720 screen.
// RoomScreenInside derives from RoomMediaInside, but gtest does not inherit tests with a fixture,
// so neither filter repeats the other's tests.
TEST(RoomMedia, ScreenSharingRunsInsideItsOwnNamespaceAndDisplay) {
    runInsideNamespace(QStringLiteral("RoomScreenInside.*"), true, 120000);
}

// One participant: its engine and what it heard.
struct Participant {
    GstRoomEngine engine;
    RtcListener listener;
    // Results of onEnterRoom in order of arrival. The tests read a negative value as a refusal and
    // zero or more as being in the room.
    QList<qint64> entered;
    // Reasons from onExitRoom. The tests expect 0 after the engine's own exitRoom(), 1 when the
    // same user entered again, 2 when the room was destroyed and 3 after a kick.
    QList<int> exited;
    // What was heard about others and about the connection, as text such as "in:bob", "out:bob:2"
    // or "video:alice:0". The last number is a leave reason for "out" and 1 or 0 for the
    // availability of a stream.
    QStringList events;

    // Connects the listener before the engine can enter a room, so no early signal is missed. The
    // lambdas keep this object's address, so a Participant has to stay where it was constructed.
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
        QObject::connect(&listener, &RtcListener::onStatistics,
                         [this](const RtcStatistics& s) { statistics << s; });
        // Keeps the local quality alone; the list for the remote users is dropped.
        QObject::connect(&listener, &RtcListener::onNetworkQuality,
                         [this](const RtcQualityInfo& local, const QList<RtcQualityInfo>&) {
                             quality << local.quality;
                         });
        QObject::connect(&listener, &RtcListener::onConnectionLost,
                         [this] { events << QStringLiteral("lost"); });
        QObject::connect(&listener, &RtcListener::onTryToReconnect,
                         [this] { events << QStringLiteral("retry"); });
        QObject::connect(&listener, &RtcListener::onConnectionRecovery,
                         [this] { events << QStringLiteral("recovered"); });
    }
    // Returns before the entry is decided: wait on `entered` for the result. Camera and microphone
    // are started for an audience member too, which is why a later switchRole(anchor) is enough to
    // make bob's video flow. An anchor enters as a video call, any other role as a live scene.
    void enter(quint32 room, const QString& user, const QString& sig,
               RtcRole role = RtcRole::anchor) {
        RtcEnterParams p;
        p.sdkAppId = RoomServer::kSdkAppId;
        p.roomId = room;
        p.userId = user;
        p.userSig = sig;
        p.role = role;
        engine.startLocalPreview(true, 0);
        engine.startLocalAudio(RtcAudioQuality::speech);
        engine.enterRoom(p, role == RtcRole::anchor ? RtcScene::videoCall : RtcScene::live);
    }
    // Grows with each report. Check that it is not empty before last(), as the first report comes
    // some time after the entry.
    QList<RtcStatistics> statistics;
    QList<RtcQuality> quality;
    // Matches the whole string, and the history is never cleared, so an event heard once stays
    // heard. To wait for a repeat, count the entries instead, as the camera test does with
    // "video:alice:1".
    bool heard(const QString& event) const { return events.contains(event); }
};

class RoomMediaInside : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the bodies can rely on the
    // namespace, the media elements and a room that exists.
    void SetUp() override {
        ASSERT_TRUE(qEnvironmentVariableIsSet("ZELVORA_RTC_ICE_IFACE"))
            << "run through scripts/rtc-netns.sh";
        const QStringList missing = GstRoomEngine::missingElements();
        ASSERT_TRUE(missing.isEmpty()) << missing.join(' ').toStdString();
        // createRoom() reports failure as 0, which is also the initial value of `room`.
        room = await(server.createRoom());
        ASSERT_NE(room, 0u) << server.lastError().toStdString();
    }
    // Blocks until the server has answered. Asking again for a user who is already inside has an
    // effect on that user: a second token for alice ends her first session.
    QString sig(const QString& user) { return await(server.issueUserSig(room, user)); }
    // Waits in two stages, since a finished entry does not yet mean that the other side has been
    // announced. Both must be anchors: an audience member is not announced, so the second wait
    // would time out. It returns void because the ASSERT macros return without a value.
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
    // gtest builds a new fixture object for each test, so a server that one test pauses or kills
    // is not shared with the next. Participants are locals of the test body and are gone before
    // the server is destroyed.
    RoomServer server;
    quint32 room = 0;
};

// Follows one pair through media, camera off and on, and leaving. The steps build on each other:
// the camera counts assume that the first "video:alice:1" has already been heard.
TEST_F(RoomMediaInside, DISABLED_TwoEnginesSeeAndHearEachOther) {
    Participant alice(server.url());
    Participant bob(server.url());
    enterBoth(alice, bob);
    const QString a = QStringLiteral("alice");
    const QString b = QStringLiteral("bob");
    ASSERT_TRUE(waitUntil([&] { return bob.engine.receivedVideoFrames(a) > 0; }, 20000))
        << "no video from alice";
    // The time stamp of the test picture survives the encoder.
    EXPECT_TRUE(
        waitUntil([&] { return readTimeStamp(bob.engine.lastRemoteFrame(a)).has_value(); }, 5000))
        << "no time stamp in alice's pictures at bob";
    // Ten seconds of media each way.
    const qint64 v0 = bob.engine.receivedVideoFrames(a), a0 = bob.engine.receivedAudioBuffers(a);
    // All four starting counts are read before the one pump(), so the same ten seconds measure
    // both directions.
    const qint64 v1 = alice.engine.receivedVideoFrames(b),
                 a1 = alice.engine.receivedAudioBuffers(b);
    pump(10000);
    // 120 frames in 10 s is an average of 12 a second, and 400 audio buffers is 40 a second. A
    // stream that starts and then stalls misses these floors even though its count is above zero.
    EXPECT_GE(bob.engine.receivedVideoFrames(a) - v0, 120);
    EXPECT_GE(bob.engine.receivedAudioBuffers(a) - a0, 400);
    EXPECT_GE(alice.engine.receivedVideoFrames(b) - v1, 120);
    EXPECT_GE(alice.engine.receivedAudioBuffers(b) - a1, 400);

    // Camera off: announced, and no frames after it; on again: frames again.
    QElapsedTimer clock;
    // Started before the camera is stopped, so the time includes the engine's own work. The wait
    // allows 5 s but the limit is 2 s: a notice after 3 s is reported as late, not as missing.
    clock.start();
    alice.engine.stopLocalPreview();
    ASSERT_TRUE(waitUntil([&] { return bob.heard(QStringLiteral("video:alice:0")); }, 5000));
    EXPECT_LT(clock.elapsed(), 2000) << "camera off reached bob late";
    pump(600);  // what was in flight
    // Taken after the grace period; from here the count has to stay exactly the same for 1.5 s.
    const qint64 stopped = bob.engine.receivedVideoFrames(a);
    pump(1500);
    EXPECT_EQ(bob.engine.receivedVideoFrames(a), stopped) << "frames after camera off";
    alice.engine.startLocalPreview(true, 0);
    // The first "video:alice:1" came with alice's entry and is still in the list, so only a second
    // one proves that the camera was announced again.
    ASSERT_TRUE(
        waitUntil([&] { return bob.events.count(QStringLiteral("video:alice:1")) >= 2; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return bob.engine.receivedVideoFrames(a) > stopped + 10; }, 10000))
        << "no frames after camera on";

    // Leaving: the other side hears it, and no capture stays open.
    clock.restart();
    alice.engine.exitRoom();
    // Checked without pumping events first, so the captures have to be closed by the time
    // exitRoom() returns.
    EXPECT_FALSE(alice.engine.isCaptureOpen());
    ASSERT_TRUE(waitUntil([&] { return bob.heard(QStringLiteral("out:alice:0")); }, 5000))
        << bob.events.join(' ').toStdString();
    EXPECT_LT(clock.elapsed(), 3000);
    // Compares the whole list, so another reason before the 0 fails as well. The pump that follows
    // gives a second, unwanted signal time to arrive before the list is compared again.
    ASSERT_TRUE(waitUntil([&] { return alice.exited == QList<int>{0}; }, 5000));
    pump(300);
    EXPECT_EQ(alice.exited, QList<int>{0}) << "nothing but onExitRoom(0) after exitRoom";
}

// The order matters. Bob is removed while alice watches, carol then supplies the media whose loss
// alice notices, and alice2 and carol are the ones left when the room is destroyed.
TEST_F(RoomMediaInside, DISABLED_ServerSideEndsReachTheEngines) {
    Participant alice(server.url());
    Participant bob(server.url());
    enterBoth(alice, bob);

    // A wrong token never enters.
    Participant mallory(server.url());
    // The token does not come from sig(), so the server never issued it. The refusal must still
    // arrive as a result in `entered`; silence would time out the wait.
    mallory.enter(room, QStringLiteral("mallory"), QStringLiteral("forged-token"));
    ASSERT_TRUE(waitUntil([&] { return !mallory.entered.isEmpty(); }, 20000));
    EXPECT_LT(mallory.entered.first(), 0);

    // Removed by the server: reason 3 for bob, reason 2 (removed) for alice.
    ASSERT_TRUE(await(server.kickUser(room, QStringLiteral("bob"))));
    ASSERT_TRUE(waitUntil([&] { return !bob.exited.isEmpty(); }, 10000));
    // The two sides hear different numbers for one kick: bob's own exit reason is 3, while alice
    // hears "out:bob:2".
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
    // sig() is evaluated before enter() runs, so the new token exists before alice2 starts to
    // connect.
    alice2.enter(room, QStringLiteral("alice"), sig(QStringLiteral("alice")));
    ASSERT_TRUE(waitUntil([&] { return !alice.exited.isEmpty(); }, 20000))
        << "the first alice never heard that her session ended";
    EXPECT_EQ(alice.exited.first(), 1);
    // alice2 has to be in the room before it is destroyed, or she would have no exit to report
    // below.
    ASSERT_TRUE(waitUntil([&] { return !alice2.entered.isEmpty(); }, 20000));
    EXPECT_GE(alice2.entered.first(), 0);

    // The room is destroyed: whoever is in it gets reason 2.
    ASSERT_TRUE(await(server.destroyRoom(room)));
    ASSERT_TRUE(
        waitUntil([&] { return !alice2.exited.isEmpty() && !carol.exited.isEmpty(); }, 10000));
    EXPECT_EQ(alice2.exited.first(), 2);
    EXPECT_EQ(carol.exited.first(), 2);
}

// The other participant as a process of its own: this program running
// RoomPeerProcess.DISABLED_StaysInTheRoom with the room in its environment.
struct PeerProcess {
    QProcess process;
    // The peer polls for this path; that the file exists is the whole message.
    QString exitFile;
    // Everything read so far. said() adds to it, and the failure messages print it.
    QByteArray output;

    // True means that the process started, not that it is in the room; wait for said("ENTERED")
    // after it.
    bool start(const QString& url, quint32 room, const QString& user, const QString& sig,
               const QString& folder) {
        exitFile = folder + QStringLiteral("/exit-") + user;
        // A file left from an earlier peer of the same name would make the new one leave as soon
        // as it had entered.
        QFile::remove(exitFile);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Five fields joined by line breaks in the order the peer reads them: url, room, user,
        // token, exit file. None of them may contain a line break, or the peer would count more
        // than five and stop.
        env.insert(QStringLiteral("ZELVORA_RTC_PEER"),
                   QStringList{url, QString::number(room), user, sig, exitFile}.join('\n'));
        process.setProcessEnvironment(env);
        // With both channels merged, the peer's error output also reaches `output` and so the
        // failure messages.
        process.setProcessChannelMode(QProcess::MergedChannels);
        // The peer's name starts with DISABLED_, so the filter alone would not run it; the first
        // flag is needed too.
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_also_run_disabled_tests"),
                       QStringLiteral("--gtest_filter=RoomPeerProcess.DISABLED_StaysInTheRoom")});
        return process.waitForStarted(10000);
    }
    // readAll() empties the pipe, so the pieces are collected before the search. If "ENT" comes in
    // one read and "ERED" in the next, the second call finds the word, and later calls still do.
    bool said(const char* line) {
        output += process.readAll();
        return output.contains(line);
    }
    // Asks it to leave the room; it ends once it has.
    void leave() {
        // Opening for writing creates the empty file, and the QFile closes it when it goes out of
        // scope.
        QFile file(exitFile);
        (void)file.open(QIODevice::WriteOnly);
    }
    // Also runs when an ASSERT ends the test early, so that no peer is left behind in the room. A
    // process that has already ended is not waited for.
    ~PeerProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

TEST(RoomPeerProcess, DISABLED_StaysInTheRoom) {
    const QStringList peer = qEnvironmentVariable("ZELVORA_RTC_PEER").split('\n');
    // Without the variable the split gives a single element, so the test stops here instead of
    // reading fields that do not exist.
    ASSERT_EQ(peer.size(), 5) << "started by the two-process tests only";
    Participant me(peer.at(0));
    me.enter(peer.at(1).toUInt(), peer.at(2), peer.at(3));
    ASSERT_TRUE(waitUntil([&] { return !me.entered.isEmpty(); }, 30000));
    ASSERT_GE(me.entered.first(), 0);
    std::printf("ENTERED\n");
    // Output into a pipe is buffered in blocks, so without the flush the parent would wait for a
    // word still held in this process.
    std::fflush(stdout);
    // The limit also ends a peer whose parent never creates the file.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(peer.at(4)); }, 120000));
    me.engine.exitRoom();
    EXPECT_FALSE(me.engine.isCaptureOpen()) << "a capture is still open after exitRoom";
    ASSERT_TRUE(waitUntil([&] { return !me.exited.isEmpty(); }, 5000));
    EXPECT_EQ(me.exited, QList<int>{0});
    // Printed even if one of the EXPECTs above failed, so the parent checks the exit code as well
    // as this word.
    std::printf("LEFT\n");
    std::fflush(stdout);
}

// Two processes in one room: media both ways, then the other one leaves, and
// a second one is killed outright.
TEST_F(RoomMediaInside, DISABLED_TwoProcessesLeaveAndAreKilled) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString a = QStringLiteral("alice");
    const QString b = QStringLiteral("bob");
    Participant bob(server.url());
    bob.enter(room, b, sig(b));
    PeerProcess alice;
    ASSERT_TRUE(alice.start(server.url(), room, a, sig(a), folder.path()));
    // Longer than the 30 s the peer allows its own entry, so a refused or stuck peer can print its
    // failure before this wait gives up.
    ASSERT_TRUE(waitUntil([&] { return alice.said("ENTERED"); }, 40000))
        << alice.output.toStdString();
    ASSERT_TRUE(waitUntil([&] { return bob.heard(QStringLiteral("in:alice")); }, 20000))
        << bob.events.join(' ').toStdString();
    ASSERT_TRUE(waitUntil([&] { return bob.engine.receivedVideoFrames(a) > 0; }, 20000));
    const qint64 v0 = bob.engine.receivedVideoFrames(a);
    const qint64 a0 = bob.engine.receivedAudioBuffers(a);
    pump(10000);
    EXPECT_GE(bob.engine.receivedVideoFrames(a) - v0, 120);
    EXPECT_GE(bob.engine.receivedAudioBuffers(a) - a0, 400);

    alice.leave();
    ASSERT_TRUE(waitUntil([&] { return bob.heard(QStringLiteral("out:alice:0")); }, 10000))
        << bob.events.join(' ').toStdString();
    // It may have ended already: waitForFinished() is false for a finished process.
    ASSERT_TRUE(alice.process.state() == QProcess::NotRunning ||
                alice.process.waitForFinished(20000));
    // The process has ended by now; said() still collects the rest of its output.
    EXPECT_TRUE(alice.said("LEFT")) << alice.output.toStdString();
    EXPECT_EQ(alice.process.exitCode(), 0) << alice.output.toStdString();

    // Killed: its socket closes with it, and the server tells the room.
    PeerProcess carol;
    ASSERT_TRUE(carol.start(server.url(), room, QStringLiteral("carol"),
                            sig(QStringLiteral("carol")), folder.path()));
    ASSERT_TRUE(waitUntil([&] { return carol.said("ENTERED"); }, 40000))
        << carol.output.toStdString();
    ASSERT_TRUE(waitUntil([&] { return bob.heard(QStringLiteral("in:carol")); }, 20000));
    ASSERT_TRUE(waitUntil(
        [&] { return bob.engine.receivedVideoFrames(QStringLiteral("carol")) > 0; }, 20000));
    ::kill(pid_t(carol.process.processId()), SIGKILL);
    // Carol had no chance to say goodbye, so this leave can only come from the server's side.
    ASSERT_TRUE(waitUntil([&] { return bob.heard(QStringLiteral("out:carol:0")); }, 10000))
        << bob.events.join(' ').toStdString();
    EXPECT_TRUE(bob.exited.isEmpty());
}

// Roles, statistics and a room server that stops answering for a while.
TEST_F(RoomMediaInside, DISABLED_RolesStatisticsAndAStalledServer) {
    Participant alice(server.url());
    Participant bob(server.url());
    const QString a = QStringLiteral("alice");
    const QString b = QStringLiteral("bob");
    alice.enter(room, a, sig(a));
    bob.enter(room, b, sig(b), RtcRole::audience);
    // enterBoth() does not fit here: it waits for alice to hear "in:bob", which does not come for
    // an audience member.
    ASSERT_TRUE(
        waitUntil([&] { return !alice.entered.isEmpty() && !bob.entered.isEmpty(); }, 30000));
    ASSERT_GE(alice.entered.first(), 0);
    ASSERT_GE(bob.entered.first(), 0);

    // An audience member sees the anchor and is never announced.
    ASSERT_TRUE(waitUntil([&] { return bob.engine.receivedVideoFrames(a) > 10; }, 20000))
        << bob.events.join(' ').toStdString();
    // Bob has received more than ten frames by now, so an announcement would have had time to
    // reach alice.
    EXPECT_FALSE(alice.heard(QStringLiteral("in:bob"))) << alice.events.join(' ').toStdString();

    // Statistics every 2 s: the other side's stream, and a local quality on loopback.
    ASSERT_TRUE(waitUntil(
        [&] {
            // The order of the conditions keeps last() and first() away from empty lists.
            return !bob.statistics.isEmpty() && !bob.statistics.last().remoteStatistics.isEmpty() &&
                   bob.statistics.last().remoteStatistics.first().packetsReceived > 0;
        },
        10000))
        << "no statistics of alice's stream at bob";
    EXPECT_EQ(bob.statistics.last().remoteStatistics.first().userId, a);
    ASSERT_FALSE(bob.quality.isEmpty());
    EXPECT_NE(bob.quality.last(), RtcQuality::down);

    // Anchor: bob publishes and alice sees him; audience again: bob leaves her view.
    bob.engine.switchRole(RtcRole::anchor);
    ASSERT_TRUE(waitUntil([&] { return alice.heard(QStringLiteral("in:bob")); }, 20000))
        << alice.events.join(' ').toStdString();
    ASSERT_TRUE(waitUntil([&] { return alice.engine.receivedVideoFrames(b) > 10; }, 20000))
        << "no video from bob after he became an anchor";
    ASSERT_TRUE(waitUntil(
        [&] {
            // The round trip is asked of alice because she publishes. The size test comes first,
            // so last() has an entry to read.
            return alice.statistics.size() >= 2 && alice.statistics.last().rtt > 0 &&
                   !alice.quality.isEmpty() && alice.quality.last() != RtcQuality::unknown;
        },
        15000))
        << "no round trip measured for alice's published stream";
    bob.engine.switchRole(RtcRole::audience);
    ASSERT_TRUE(waitUntil([&] { return alice.heard(QStringLiteral("out:bob:0")); }, 10000))
        << alice.events.join(' ').toStdString();
    // Alice hears the same "out:bob:0" as for a real leave, so bob's own engine has to be asked
    // whether he is still in the room.
    EXPECT_TRUE(bob.engine.inRoom()) << "an audience member stays in the room";

    // The room server stops (no media, no answers): the connection is lost, retried
    // every 2 s, and recovers once media flows again.
    ASSERT_TRUE(server.setPaused(true));
    // The results are kept and checked after the server runs again. An ASSERT at this point could
    // end the test with the server still paused.
    const bool lost = waitUntil([&] { return bob.heard(QStringLiteral("lost")); }, 10000);
    const bool retried = waitUntil([&] { return bob.heard(QStringLiteral("retry")); }, 10000);
    // Counted after the loss, so a report from before it cannot satisfy the wait: with 7 reports
    // here, an eighth or later one has to say down.
    const int qualityBefore = int(bob.quality.size());
    const bool down = waitUntil(
        [&] {
            return bob.quality.size() > qualityBefore && bob.quality.last() == RtcQuality::down;
        },
        10000);
    ASSERT_TRUE(server.setPaused(false));
    EXPECT_TRUE(lost) << "a silent server was never noticed: "
                      << bob.events.join(' ').toStdString();
    EXPECT_TRUE(retried) << bob.events.join(' ').toStdString();
    EXPECT_TRUE(down) << "the quality never went down while the connection was lost";
    EXPECT_TRUE(waitUntil([&] { return bob.heard(QStringLiteral("recovered")); }, 20000))
        << bob.events.join(' ').toStdString();
    // Read after the wait for the recovery, so older frames do not count: from 200, the wait ends
    // at 211.
    const qint64 frames = bob.engine.receivedVideoFrames(a);
    EXPECT_TRUE(waitUntil([&] { return bob.engine.receivedVideoFrames(a) > frames + 10; }, 10000))
        << "no media after the recovery";
    EXPECT_TRUE(bob.exited.isEmpty());
}

// A room server killed mid-room and started again no longer knows the session:
// the engine stays in its lost state and keeps retrying (the room's owner ends
// it after its own limit); it never claims the account entered elsewhere.
TEST_F(RoomMediaInside, DISABLED_AKilledRoomServerLeavesTheEngineReconnecting) {
    Participant alice(server.url());
    const QString a = QStringLiteral("alice");
    alice.enter(room, a, sig(a));
    ASSERT_TRUE(waitUntil([&] { return !alice.entered.isEmpty(); }, 30000));
    ASSERT_GE(alice.entered.first(), 0);

    const qint64 killed = server.processId();
    ASSERT_GT(killed, 0);
    ASSERT_EQ(::kill(pid_t(killed), SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] { return alice.heard(QStringLiteral("lost")); }, 10000))
        << alice.events.join(' ').toStdString();
    // Running alone could still describe the killed process; the changed id shows that a new one
    // has taken its place.
    ASSERT_TRUE(
        waitUntil([&] { return server.isRunning() && server.processId() != killed; }, 30000))
        << "janus was not started again";
    // Retries after the new janus answers: every claim is refused.
    const auto retries = [&] { return alice.events.count(QStringLiteral("retry")); };
    // Retries made while no server was there are left out. With 2 so far, the wait ends at 5,
    // which leaves room for the new server to refuse some.
    const qsizetype before = retries();
    EXPECT_TRUE(waitUntil([&] { return retries() >= before + 3; }, 20000))
        << alice.events.join(' ').toStdString();
    EXPECT_TRUE(alice.exited.isEmpty()) << "exited with " << alice.exited.value(0);
    EXPECT_TRUE(alice.engine.inRoom());
    EXPECT_FALSE(alice.heard(QStringLiteral("recovered")));
    alice.engine.exitRoom();
    EXPECT_TRUE(waitUntil([&] { return !alice.exited.isEmpty(); }, 10000));
    // The default of -1 makes an empty list fail the comparison without reading past its end.
    EXPECT_EQ(alice.exited.value(0, -1), 0);
}

// Screen sharing on an X server of the test's own (xvfb-run inside the namespace).
class RoomScreenInside : public RoomMediaInside {};

// Windows as a window manager lists them on the root window.
struct ListedWindows {
    // Borrowed from the caller and not closed here. It has to be set before add() or atom() is
    // called.
    xcb_connection_t* c = nullptr;
    // In order of creation, which is also the order written to the root window and the one the
    // test expects back.
    QList<xcb_window_t> windows;

    // The 0 lets the X server create a name it does not know yet. Each call waits for a reply,
    // which xcb allocates and the caller must free; without a reply the result is XCB_ATOM_NONE.
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    }
    // Creates a window but never maps it; the properties alone describe it. An empty name or an
    // iconSide of 0 leaves that property unset, yet the window still joins the list, so leaving it
    // out is up to the engine.
    xcb_window_t add(const QByteArray& name, bool hidden, int iconSide) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 10, 10, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        if (!name.isEmpty())
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_NAME"),
                                atom("UTF8_STRING"), 8, uint32_t(name.size()), name.constData());
        if (hidden) {
            const xcb_atom_t state = atom("_NET_WM_STATE_HIDDEN");
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_STATE"), XCB_ATOM_ATOM,
                                32, 1, &state);
        }
        if (iconSide > 0) {
            // The property holds width, height and then one ARGB value per pixel: a side of 16
            // gives 2 + 256 = 258 values. 0xff20a040 is opaque with red 0x20, green 0xa0 and blue
            // 0x40, the colour the test looks for.
            QList<uint32_t> icon{uint32_t(iconSide), uint32_t(iconSide)};
            for (int i = 0; i < iconSide * iconSide; ++i) icon << 0xff20a040u;
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_ICON"),
                                XCB_ATOM_CARDINAL, 32, uint32_t(icon.size()), icon.constData());
        }
        windows << w;
        // Replaces the whole list each time, so the root window names all windows added so far.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, atom("_NET_CLIENT_LIST"),
                            XCB_ATOM_WINDOW, 32, uint32_t(windows.size()), windows.constData());
        // xcb queues requests on the client's side; without the flush, a reader on another
        // connection could miss the last ones.
        xcb_flush(c);
        return w;
    }
};

TEST_F(RoomScreenInside, DISABLED_ScreensAndNamedVisibleWindowsAreListed) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    // Uses Qt's own connection, which stays Qt's to close.
    ListedWindows list{x11->connection(), {}};
    const xcb_window_t shown = list.add(QByteArrayLiteral("周报.txt - 编辑器"), false, 16);
    list.add(QByteArrayLiteral("最小化的窗口"), true, 0);
    list.add(QByteArray(), false, 0);
    const xcb_window_t plain = list.add(QByteArrayLiteral("终端"), false, 0);

    GstRoomEngine engine;
    const QList<RtcScreenCaptureSource> sources =
        engine.getScreenCaptureSources({320, 180}, {32, 32});
    QList<RtcScreenCaptureSource> screens;
    QList<RtcScreenCaptureSource> windows;
    for (const RtcScreenCaptureSource& source : sources)
        (source.type == RtcScreenCaptureSourceType::screen ? screens : windows) << source;
    ASSERT_EQ(screens.size(), 1);
    EXPECT_TRUE(screens.first().isMainScreen);
    EXPECT_EQ(screens.first().geometry, QRect(0, 0, 1280, 720));
    EXPECT_EQ(screens.first().thumbnail.size(), QSize(320, 180));
    // Of the four windows added, the hidden one and the one without a name must be missing, and
    // the other two keep their order.
    ASSERT_EQ(windows.size(), 2) << "minimised and nameless windows are left out";
    EXPECT_EQ(windows.at(0).sourceId, qint64(shown));
    EXPECT_EQ(windows.at(0).sourceName, QStringLiteral("周报.txt - 编辑器"));
    // The window offers a 16x16 icon and the call asked for 32x32, so the engine has to scale it.
    // The pixel checked next lies in the middle, away from the edges.
    EXPECT_EQ(windows.at(0).icon.size(), QSize(32, 32));
    EXPECT_EQ(windows.at(0).icon.pixelColor(16, 16), QColor(0x20, 0xa0, 0x40));
    EXPECT_EQ(windows.at(1).sourceId, qint64(plain));
    EXPECT_EQ(windows.at(1).icon.size(), QSize(32, 32)) << "a blank icon where the window has none";
    EXPECT_EQ(windows.at(1).icon.pixelColor(16, 16).alpha(), 0);
}

TEST_F(RoomScreenInside, DISABLED_TheOtherSideSeesTheSharedScreen) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // Something recognisable on the screen: a red window over all of it.
    SharedScreenWall wall;
    wall.setGeometry(0, 0, 1280, 720);
    wall.show();
    ASSERT_TRUE(waitUntil([&] { return wall.painted; }, 5000)) << "the window was never drawn";
    pump(200);

    Participant alice(server.url());
    Participant bob(server.url());
    enterBoth(alice, bob);
    const QString a = QStringLiteral("alice");
    RtcScreenCaptureSource screen;
    for (const RtcScreenCaptureSource& s : alice.engine.getScreenCaptureSources({}, {}))
        if (s.isMainScreen) screen = s;
    ASSERT_EQ(screen.type, RtcScreenCaptureSourceType::screen);
    alice.engine.selectScreenCaptureTarget(screen, {}, {});
    // The share goes out as the sub stream, so it is counted and announced ("sub:alice:1") apart
    // from the camera.
    alice.engine.startScreenCapture(0, RtcVideoStreamType::sub, {});

    ASSERT_TRUE(waitUntil([&] { return bob.heard(QStringLiteral("sub:alice:1")); }, 20000))
        << bob.events.join(' ').toStdString();
    ASSERT_TRUE(waitUntil(
        [&] { return bob.engine.receivedVideoFrames(a, RtcVideoStreamType::sub) >= 15; }, 20000))
        << "no frames of the shared screen";
    const QImage shared = bob.engine.lastRemoteFrame(a, RtcVideoStreamType::sub);
    EXPECT_EQ(shared.size(), QSize(1280, 720));
    // Encoding changes colours a little, so the checks are ranges and not exact values: red above
    // 170 and green below 70.
    const QColor sample = shared.pixelColor(320, 180);  // away from the pointer
    EXPECT_GT(sample.red(), 170) << sample.name().toStdString();
    EXPECT_LT(sample.green(), 70) << sample.name().toStdString();
    EXPECT_EQ(bob.events.count(QStringLiteral("in:alice")), 1) << "a share is not a second user";
    // The camera goes on beside the share.
    const qint64 camera = bob.engine.receivedVideoFrames(a);
    ASSERT_TRUE(waitUntil([&] { return bob.engine.receivedVideoFrames(a) > camera + 10; }, 10000));

    // Stopped: announced, no more frames of it, and the camera still flows.
    alice.engine.stopScreenCapture();
    ASSERT_TRUE(waitUntil([&] { return bob.heard(QStringLiteral("sub:alice:0")); }, 10000))
        << bob.events.join(' ').toStdString();
    pump(500);
    // Read half a second after the notice, so frames still on their way are already counted.
    const qint64 sharedFrames = bob.engine.receivedVideoFrames(a, RtcVideoStreamType::sub);
    pump(1000);
    EXPECT_EQ(bob.engine.receivedVideoFrames(a, RtcVideoStreamType::sub), sharedFrames);
    const qint64 after = bob.engine.receivedVideoFrames(a);
    EXPECT_TRUE(waitUntil([&] { return bob.engine.receivedVideoFrames(a) > after + 10; }, 10000));
    // Ending a share must not look like alice leaving the room.
    EXPECT_FALSE(bob.heard(QStringLiteral("out:alice:0")));

    alice.engine.exitRoom();
    EXPECT_FALSE(alice.engine.isCaptureOpen());
}

}  // namespace
}  // namespace zelvora::test
