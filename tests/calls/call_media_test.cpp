// Real calls between two whole clients, each a process of its own (session,
// call service, call page offscreen, room engine with its test picture and
// tone), through the devserver and its room server (janus), all inside a
// loopback network namespace of the test's own. The outer tests run the inner
// ones (DISABLED_, so never outside the namespace) in a child process.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "call_client/call_client.h"
#include "dev_server.h"
#include "platform/rtc/gst/gst_room_engine.h"
#include "support/async.h"
#include "support/netns_run.h"

namespace zelvora::test {
namespace {

TEST(CallMedia, TwoClientsSeeHearMuteAndHangUpInsideTheirOwnNamespace) {
    runInsideNamespace(QStringLiteral("CallMediaInside.DISABLED_SeeHearMuteAndHangUp"), false,
                       110000);
}

TEST(CallMedia, RejectedAndCancelledCallsInsideTheirOwnNamespace) {
    runInsideNamespace(QStringLiteral("CallMediaInside.DISABLED_RejectedAndCancelledCalls"), false,
                       110000);
}

// A client process: this program running this test with its config in the environment.
TEST(CallClientMain, DISABLED_Runs) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty(kCallClientEnv)) << "started by the call tests only";
    EXPECT_EQ(runCallClient(), 0);
}

// The "mm:ss" of an end text "通话结束 mm:ss" in seconds; -1 for any other text.
int endTextSeconds(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^通话结束 (\\d\\d):(\\d\\d)$"));
    const QRegularExpressionMatch m = pattern.match(text);
    return m.hasMatch() ? m.captured(1).toInt() * 60 + m.captured(2).toInt() : -1;
}

class CallMediaInside : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(assertInsideMediaNamespace());
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.start()) << server.lastError().toStdString();
        aliceId = server.addUser(QStringLiteral("alice_call"), QStringLiteral("pw-alice"),
                                 QStringLiteral("爱丽丝"));
        bobId = server.addUser(QStringLiteral("bob_call"), QStringLiteral("pw-bob"),
                               QStringLiteral("鲍勃"));
        server.addFriendship(aliceId, bobId);
        const QStringList arguments{QStringLiteral("--gtest_also_run_disabled_tests"),
                                    QStringLiteral("--gtest_filter=CallClientMain.DISABLED_Runs")};
        ASSERT_TRUE(startRoomClient(alice, server, aliceId, dir.path(), arguments));
        ASSERT_TRUE(startRoomClient(bob, server, bobId, dir.path(), arguments));
        ASSERT_TRUE(waitClientsReady({&alice, &bob}, 60000)) << "the clients did not start:\n"
                                                             << dump();
    }
    void TearDown() override {
        EXPECT_TRUE(alice.quit(20000)) << "alice did not quit:\n" << alice.output().toStdString();
        EXPECT_TRUE(bob.quit(20000)) << "bob did not quit:\n" << bob.output().toStdString();
        if (HasFailure()) std::printf("%s\n", dump().c_str());
    }

    std::string dump() { return clientOutputs({&alice, &bob}); }
    // Runs `command` and waits for its answer.
    void press(CallClientProcess& client, const QString& label) {
        const int since = client.lineCount();
        const QString command = QStringLiteral("press ") + label;
        client.command(command);
        const QByteArray answer = client.waitLine(since, "OK press", 10000);
        ASSERT_FALSE(answer.isEmpty())
            << client.name().toStdString() << " could not press " << label.toStdString();
    }
    QString endText(CallClientProcess& client, int since) {
        const QByteArray line = client.waitLine(since, "ENDTEXT ");
        return QString::fromUtf8(line.mid(line.indexOf(' ', 8) + 1));
    }
    // Remote view frames and peer audio buffers as the client reports them now.
    std::pair<qint64, qint64> counts(CallClientProcess& client) {
        const int since = client.lineCount();
        client.command(QStringLiteral("counts"));
        const QByteArray line = client.waitLine(since, "COUNTS ", 10000);
        return {callClientField(line, 1).toLongLong(), callClientField(line, 2).toLongLong()};
    }
    QStringList texts(CallClientProcess& client) {
        const int since = client.lineCount();
        client.command(QStringLiteral("texts"));
        return QString::fromUtf8(client.waitLine(since, "TEXTS", 10000).mid(6))
            .split(QLatin1Char('|'));
    }
    bool captureOpen(CallClientProcess& client) {
        const int since = client.lineCount();
        client.command(QStringLiteral("capture"));
        return callClientField(client.waitLine(since, "CAPTURE ", 10000), 1) != "0";
    }
    // Alice calls bob and bob's client rings.
    void ring(int callType) {
        const int a = alice.lineCount();
        const int b = bob.lineCount();
        alice.command(QStringLiteral("call %1 %2 鲍勃").arg(bobId).arg(callType));
        ASSERT_FALSE(alice.waitLine(a, "STATE outgoing").isEmpty()) << dump();
        // The room server (janus) may start with the first call.
        ASSERT_FALSE(bob.waitLine(b, "STATE incoming", 40000).isEmpty()) << "bob never rang";
        ASSERT_TRUE(texts(bob).contains(callType == 1 ? QStringLiteral("邀请你视频通话")
                                                      : QStringLiteral("邀请你语音通话")));
        ASSERT_TRUE(texts(alice).contains(QStringLiteral("正在呼叫...")));
    }

    QTemporaryDir dir;
    DevServer server;
    QString aliceId, bobId;
    CallClientProcess alice, bob;
};

TEST_F(CallMediaInside, DISABLED_SeeHearMuteAndHangUp) {
    ASSERT_NO_FATAL_FAILURE(ring(1));
    const int a = alice.lineCount();
    const int b = bob.lineCount();
    ASSERT_NO_FATAL_FAILURE(press(bob, QStringLiteral("接听")));

    // Both become active because the other one entered the room, long before
    // the 15 s connection limit would have made them so.
    const QByteArray aliceActive = alice.waitLine(a, "STATE active", 40000);
    const QByteArray bobActive = bob.waitLine(b, "STATE active", 40000);
    ASSERT_FALSE(aliceActive.isEmpty() || bobActive.isEmpty()) << dump();
    EXPECT_EQ(callClientField(aliceActive, 3), bobId.toUtf8());
    EXPECT_EQ(callClientField(bobActive, 3), aliceId.toUtf8());
    EXPECT_TRUE(alice.linesSince(a, "STATE ended").isEmpty());

    // Each sees and hears the other: ten seconds of media in the page's view.
    ASSERT_FALSE(alice.waitLine(a, "FIRST_FRAME", 20000).isEmpty()) << "alice saw nothing";
    ASSERT_FALSE(bob.waitLine(b, "FIRST_FRAME", 20000).isEmpty()) << "bob saw nothing";
    const auto alice0 = counts(alice);
    const auto bob0 = counts(bob);
    pump(10000);
    const auto alice1 = counts(alice);
    const auto bob1 = counts(bob);
    EXPECT_GE(alice1.first - alice0.first, 120) << "frames of bob at alice";
    EXPECT_GE(alice1.second - alice0.second, 400) << "audio buffers of bob at alice";
    EXPECT_GE(bob1.first - bob0.first, 120) << "frames of alice at bob";
    EXPECT_GE(bob1.second - bob0.second, 400) << "audio buffers of alice at bob";

    // Alice mutes: bob's audio from her stops (the bound is generous; the
    // bench measures how fast), and comes back when she unmutes.
    int b2 = bob.lineCount();
    int a2 = alice.lineCount();
    ASSERT_NO_FATAL_FAILURE(press(alice, QStringLiteral("静音")));
    const QByteArray muted = alice.waitLine(a2, "MIC 1");
    ASSERT_FALSE(muted.isEmpty());
    const QByteArray quiet = bob.waitLine(b2, "AUDIO_QUIET", 10000);
    ASSERT_FALSE(quiet.isEmpty()) << "bob kept hearing alice after her mute";
    const qint64 lastHeard = callClientField(quiet, 1).toLongLong();
    const qint64 mutedAt = callClientField(muted, 2).toLongLong();
    EXPECT_LT(lastHeard - mutedAt, 2500) << "audio reached bob long after the mute";
    EXPECT_FALSE(bob.waitLine(b2, "PEER_AUDIO 0", 10000).isEmpty());
    b2 = bob.lineCount();
    ASSERT_NO_FATAL_FAILURE(press(alice, QStringLiteral("静音")));
    EXPECT_FALSE(bob.waitLine(b2, "AUDIO_FLOWING", 10000).isEmpty())
        << "alice's audio did not come back after the unmute";

    // Alice's camera off: bob's page says so; on again, her picture is back.
    b2 = bob.lineCount();
    ASSERT_NO_FATAL_FAILURE(press(alice, QStringLiteral("摄像头")));
    ASSERT_FALSE(bob.waitLine(b2, "PEER_VIDEO 0", 10000).isEmpty());
    EXPECT_TRUE(texts(bob).contains(QStringLiteral("对方已关闭摄像头")));
    b2 = bob.lineCount();
    const qint64 framesOff = counts(bob).first;
    ASSERT_NO_FATAL_FAILURE(press(alice, QStringLiteral("摄像头")));
    ASSERT_FALSE(bob.waitLine(b2, "PEER_VIDEO 1", 10000).isEmpty());
    EXPECT_TRUE(waitUntil([&] { return counts(bob).first > framesOff + 10; }, 10000))
        << "no frames of alice after her camera came back";
    EXPECT_FALSE(texts(bob).contains(QStringLiteral("对方已关闭摄像头")));

    // Bob hangs up: both show the call's length, then return to idle with
    // no camera or microphone left open.
    a2 = alice.lineCount();
    b2 = bob.lineCount();
    ASSERT_NO_FATAL_FAILURE(press(bob, QStringLiteral("挂断")));
    const QString bobText = endText(bob, b2);
    const QString aliceText = endText(alice, a2);
    ASSERT_GT(endTextSeconds(bobText), 10) << bobText.toStdString();
    ASSERT_GT(endTextSeconds(aliceText), 10) << aliceText.toStdString();
    // Each counted from the moment it saw the other enter: a second apart at most.
    EXPECT_LE(std::abs(endTextSeconds(bobText) - endTextSeconds(aliceText)), 1)
        << bobText.toStdString() << " / " << aliceText.toStdString();
    EXPECT_FALSE(alice.waitLine(a2, "STATE ended").isEmpty());
    EXPECT_FALSE(bob.waitLine(b2, "STATE ended").isEmpty());
    EXPECT_FALSE(alice.waitLine(a2, "STATE idle").isEmpty());
    EXPECT_FALSE(bob.waitLine(b2, "STATE idle").isEmpty());
    EXPECT_FALSE(captureOpen(alice));
    EXPECT_FALSE(captureOpen(bob));
}

TEST_F(CallMediaInside, DISABLED_RejectedAndCancelledCalls) {
    // Bob rejects: alice reads it, bob's page simply closes.
    ASSERT_NO_FATAL_FAILURE(ring(0));
    int a = alice.lineCount();
    int b = bob.lineCount();
    ASSERT_NO_FATAL_FAILURE(press(bob, QStringLiteral("拒绝")));
    EXPECT_EQ(endText(alice, a), QStringLiteral("对方已拒绝"));
    ASSERT_FALSE(bob.waitLine(b, "STATE idle").isEmpty());
    ASSERT_FALSE(alice.waitLine(a, "STATE idle").isEmpty());
    EXPECT_TRUE(bob.linesSince(b, "ENDTEXT").isEmpty());
    EXPECT_TRUE(bob.linesSince(b, "STATE ended").isEmpty());

    // Alice cancels while it rings: bob reads it, alice's page simply closes.
    ASSERT_NO_FATAL_FAILURE(ring(1));
    a = alice.lineCount();
    b = bob.lineCount();
    ASSERT_NO_FATAL_FAILURE(press(alice, QStringLiteral("取消")));
    EXPECT_EQ(endText(bob, b), QStringLiteral("对方已取消"));
    ASSERT_FALSE(alice.waitLine(a, "STATE idle").isEmpty());
    ASSERT_FALSE(bob.waitLine(b, "STATE idle").isEmpty());
    EXPECT_TRUE(alice.linesSince(a, "ENDTEXT").isEmpty());
    EXPECT_FALSE(captureOpen(alice));
    EXPECT_FALSE(captureOpen(bob));
}

}  // namespace
}  // namespace zelvora::test
