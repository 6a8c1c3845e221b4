// A real meeting of three whole client processes (tests/meetings/meeting_client)
// through the devserver and its janus room server, all inside a loopback
// namespace of the test's own: alice creates a meeting with a password, bob
// and carol join by its code answering the password prompt; each sees the
// other two's pictures on screen, a camera turned off, a minimise and restore
// that does not enter again, and the host's end reaching the others.

#include <QDir>
#include <QTemporaryDir>

#include "call_client/call_client.h"
#include "dev_server.h"
#include "meeting_client.h"
#include "platform/rtc/gst/gst_room_engine.h"
#include "room_server.h"
#include "support/async.h"
#include "support/netns_run.h"

namespace zelvora::test {
namespace {

TEST(MeetingClientMain, DISABLED_Runs) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty(kCallClientEnv))
        << "started by the meeting tests only";
    EXPECT_EQ(runMeetingClient(), 0);
}

TEST(MeetingRealRoom, ThreeClientsMeetInsideTheirOwnNamespace) {
    runInsideNamespace(QStringLiteral("MeetingRealRoomInside.*"), false, 110000);
}

class MeetingRealRoomInside : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(assertInsideMediaNamespace());
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.start()) << server.lastError().toStdString();
        ASSERT_TRUE(await(server.roomServer().ensureStarted()))
            << "janus did not start: " << server.roomServer().lastError().toStdString();
        ids << server.addUser("alice_meet", "pw-alice", QStringLiteral("爱丽丝"))
            << server.addUser("bob_meet", "pw-bob", QStringLiteral("鲍勃"))
            << server.addUser("carol_meet", "pw-carol", QStringLiteral("卡罗尔"));
        const QStringList arguments{"--gtest_also_run_disabled_tests",
                                    "--gtest_filter=MeetingClientMain.DISABLED_Runs"};
        for (int i = 0; i < 3; ++i) {
            clients.push_back(std::make_unique<CallClientProcess>());
            ASSERT_TRUE(startRoomClient(*clients[i], server, ids[i], dir.path(), arguments));
        }
        ASSERT_TRUE(waitClientsReady(all(), 60000)) << "the clients did not start:\n" << dump();
    }
    void TearDown() override {
        // Quit while this process serves them: a client still in the meeting
        // leaves it on the way out, through this process's devserver.
        for (auto& c : clients) c->command("quit");
        waitUntil(
            [&] {
                for (auto& c : clients)
                    if (c->pid() != 0) return false;
                return true;
            },
            30000);
        for (auto& c : clients)
            EXPECT_TRUE(c->quit(20000)) << c->name().toStdString() << " did not quit";
        if (HasFailure()) std::printf("%s\n", dump().c_str());
    }
    QList<CallClientProcess*> all() {
        QList<CallClientProcess*> out;
        for (auto& c : clients) out << c.get();
        return out;
    }
    std::string dump() { return clientOutputs(all()); }
    CallClientProcess& alice() { return *clients[0]; }
    CallClientProcess& bob() { return *clients[1]; }
    CallClientProcess& carol() { return *clients[2]; }

    // Runs `command` and returns its report line (or the "OK" answer).
    static QByteArray ask(CallClientProcess& client, const QString& command,
                          const QByteArray& reply) {
        const int since = client.lineCount();
        client.command(command);
        return client.waitLine(since, reply, 10000);
    }
    // Runs `command`; true when the client answered it "OK".
    static bool done(CallClientProcess& client, const QString& command) {
        const int since = client.lineCount();
        client.command(command);
        QByteArray answer;
        waitUntil(
            [&] {
                for (const QByteArray& line : client.linesSince(since, ""))
                    if (line == "OK " + command.toUtf8() || line == "NO " + command.toUtf8())
                        answer = line;
                return !answer.isEmpty();
            },
            10000);
        return answer.startsWith("OK ");
    }
    // Frames each remote tile has shown, by user.
    static QMap<QString, qint64> counts(CallClientProcess& client) {
        QMap<QString, qint64> out;
        const QByteArray line = ask(client, "counts", "COUNTS ");
        for (const QByteArray& part : line.split(' ').mid(2)) {
            const QList<QByteArray> kv = part.split('=');
            if (kv.size() == 2) out.insert(QString::fromUtf8(kv[0]), kv[1].toLongLong());
        }
        return out;
    }
    bool seesBothOthers(int who) {
        for (int other = 0; other < 3; ++other)
            if (other != who && !clients[who]->has("FIRST_FRAME " + ids[other].toUtf8()))
                return false;
        return true;
    }

    QTemporaryDir dir;
    DevServer server;
    QStringList ids;
    std::vector<std::unique_ptr<CallClientProcess>> clients;
};

TEST_F(MeetingRealRoomInside, DISABLED_ThreeClientsSeeEachOtherAndTheEnd) {
    // alice creates with a password; bob and carol join by its code and answer the prompt.
    ASSERT_TRUE(done(alice(), "create 0 三方会议 2468")) << dump();
    ASSERT_FALSE(alice().waitLine(0, "STATE active", 30000).isEmpty()) << dump();
    const QByteArray code = callClientField(ask(alice(), "code", "CODE "), 1);
    ASSERT_EQ(code.size(), 6) << dump();
    for (CallClientProcess* joiner : {&bob(), &carol()}) {
        ASSERT_TRUE(done(*joiner, "join " + QString::fromUtf8(code) + " 2468"));
        ASSERT_FALSE(joiner->waitLine(0, "STATE active", 30000).isEmpty())
            << joiner->name().toStdString() << " never got in\n"
            << dump();
    }

    // Everybody counts three online and sees both others' pictures on screen.
    for (auto& c : clients) {
        ASSERT_TRUE(
            waitUntil([&] { return ask(*c, "online", "ONLINE ").endsWith(" 3 人"); }, 20000))
            << c->name().toStdString() << " reads " << ask(*c, "online", "ONLINE ").toStdString();
    }
    ASSERT_TRUE(waitUntil(
        [&] { return seesBothOthers(0) && seesBothOthers(1) && seesBothOthers(2); }, 30000))
        << "not every client saw both others\n"
        << dump();
    QList<QMap<QString, qint64>> before;
    for (auto& c : clients) before << counts(*c);
    pump(10000);
    for (int who = 0; who < 3; ++who) {
        const QMap<QString, qint64> after = counts(*clients[who]);
        for (int other = 0; other < 3; ++other) {
            if (other == who) continue;
            const qint64 shown = after.value(ids[other]) - before[who].value(ids[other]);
            std::printf("%s showed %lld frames of %s in 10 s\n", qPrintable(ids[who]), shown,
                        qPrintable(ids[other]));
            // Pictures keep coming (a frame rate is the bench's business:
            // a loaded machine shows fewer of them).
            EXPECT_GE(shown, 50) << clients[who]->name().toStdString() << " from "
                                 << ids[other].toStdString();
        }
    }

    // bob's camera goes off: the others show his placeholder.
    ASSERT_TRUE(done(bob(), "press 摄像头"));
    for (CallClientProcess* viewer : {&alice(), &carol()}) {
        EXPECT_TRUE(waitUntil(
            [&] { return ask(*viewer, "placeholder " + ids[1], "PLACEHOLDER ").endsWith(" 1"); },
            10000))
            << viewer->name().toStdString() << " still shows bob's picture";
    }

    // carol minimises and restores: no second entry, and the pictures come back.
    ASSERT_TRUE(done(carol(), "minimize")) << dump();
    ASSERT_TRUE(done(carol(), "restore")) << dump();
    EXPECT_EQ(ask(carol(), "enters", "ENTERS "), "ENTERS 1");
    EXPECT_TRUE(waitUntil([&] { return counts(carol()).value(ids[0]) > 0; }, 10000))
        << "carol's restored page shows no picture of alice";
    EXPECT_TRUE(ask(carol(), "state", "STATE ").startsWith("STATE active"));

    // alice ends the meeting: bob and carol are told and hold no capture.
    const int bobSince = bob().lineCount(), carolSince = carol().lineCount();
    ASSERT_TRUE(done(alice(), "press 结束"));
    ASSERT_TRUE(waitUntil([&] { return done(alice(), "sheet 结束会议"); }, 10000))
        << "no host sheet\n"
        << dump();
    for (auto [viewer, since] : {std::pair{&bob(), bobSince}, std::pair{&carol(), carolSince}}) {
        EXPECT_FALSE(viewer->waitLine(since, "TOAST ", 30000).isEmpty())
            << viewer->name().toStdString() << " was not told\n"
            << dump();
        EXPECT_TRUE(viewer->linesSince(since, "TOAST ").value(0).endsWith("会议已结束"))
            << viewer->linesSince(since, "TOAST ").value(0).toStdString();
        EXPECT_FALSE(viewer->waitLine(since, "STATE idle", 10000).isEmpty());
    }
    for (auto& c : clients) {
        EXPECT_TRUE(waitUntil([&] { return ask(*c, "capture", "CAPTURE ") == "CAPTURE 0"; }, 10000))
            << c->name().toStdString() << " still captures";
        EXPECT_TRUE(waitUntil([&] { return ask(*c, "page", "PAGE ") == "PAGE 0"; }, 10000))
            << c->name().toStdString() << " still shows the meeting page";
    }
}

}  // namespace
}  // namespace zelvora::test
