// A party's whole client killed (kill -9) mid-call, through the devserver and
// its room server (janus) inside a loopback network namespace of the test's
// own: the other side's call ends, and once the killed client is back a new
// call rings instead of being answered busy.

#include <gtest/gtest.h>
#include <signal.h>

#include <QTemporaryDir>

#include "call_client/call_client.h"
#include "dev_server.h"
#include "support/async.h"
#include "support/netns_run.h"

namespace zelvora::test {
namespace {

TEST(CallPartyKilled, ACalleeKilledMidCallIsCalledAgainAfterARestartInsideItsOwnNamespace) {
    runInsideNamespace(QStringLiteral("CallPartyKilledInside.DISABLED_CalledAgainAfterARestart"),
                       false, 110000);
}

class CallPartyKilledInside : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(assertInsideMediaNamespace());
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.start()) << server.lastError().toStdString();
        server.startRoomServer();
        aliceId = server.addUser(QStringLiteral("alice_killed"), QStringLiteral("pw-alice"),
                                 QStringLiteral("爱丽丝"));
        bobId = server.addUser(QStringLiteral("bob_killed"), QStringLiteral("pw-bob"),
                               QStringLiteral("鲍勃"));
        server.addFriendship(aliceId, bobId);
        ASSERT_TRUE(startRoomClient(alice, server, aliceId, dir.path(), arguments));
        ASSERT_TRUE(startBob());
        ASSERT_TRUE(waitClientsReady({&alice, bob.get()}, 60000)) << "the clients did not start:\n"
                                                                  << dump();
    }
    void TearDown() override {
        EXPECT_TRUE(alice.quit(20000)) << "alice did not quit:\n" << alice.output().toStdString();
        if (bob) bob->quit(20000);
        if (HasFailure()) std::printf("%s\n", dump().c_str());
    }
    bool startBob() {
        bob = std::make_unique<CallClientProcess>();
        return startRoomClient(*bob, server, bobId, dir.path(), arguments);
    }
    std::string dump() { return clientOutputs({&alice, bob.get()}); }
    // Alice calls bob; true once bob's client rings.
    bool ring() {
        const int a = alice.lineCount();
        const int b = bob->lineCount();
        alice.command(QStringLiteral("call %1 1 鲍勃").arg(bobId));
        return !alice.waitLine(a, "STATE outgoing").isEmpty() &&
               !bob->waitLine(b, "STATE incoming", 40000).isEmpty();
    }

    const QStringList arguments{QStringLiteral("--gtest_also_run_disabled_tests"),
                                QStringLiteral("--gtest_filter=CallClientMain.DISABLED_Runs")};
    QTemporaryDir dir;
    DevServer server;
    QString aliceId, bobId;
    CallClientProcess alice;
    std::unique_ptr<CallClientProcess> bob;
};

TEST_F(CallPartyKilledInside, DISABLED_CalledAgainAfterARestart) {
    ASSERT_TRUE(ring()) << "bob never rang:\n" << dump();
    const int a = alice.lineCount();
    const int b = bob->lineCount();
    bob->command(QStringLiteral("press 接听"));
    ASSERT_FALSE(bob->waitLine(b, "OK press", 10000).isEmpty());
    ASSERT_FALSE(alice.waitLine(a, "STATE active", 40000).isEmpty()) << dump();
    ASSERT_FALSE(bob->waitLine(b, "STATE active", 40000).isEmpty()) << dump();

    // Bob's client dies: alice's call ends, her page returns to idle.
    const int a2 = alice.lineCount();
    ASSERT_EQ(::kill(pid_t(bob->pid()), SIGKILL), 0);
    EXPECT_FALSE(alice.waitLine(a2, "STATE ended", 20000).isEmpty()) << "alice's call went on";
    EXPECT_FALSE(alice.waitLine(a2, "STATE idle", 20000).isEmpty());
    bob.reset();

    // Bob starts again and alice calls him: it rings, nobody is busy.
    ASSERT_TRUE(startBob());
    ASSERT_TRUE(waitClientsReady({bob.get()}, 60000)) << "bob did not start again:\n" << dump();
    const int a3 = alice.lineCount();
    EXPECT_TRUE(ring()) << "the call after bob's restart did not ring:\n" << dump();
    for (const QByteArray& line : alice.linesSince(a3, "ENDTEXT"))
        EXPECT_FALSE(line.contains("对方忙线中")) << line.toStdString();
    alice.command(QStringLiteral("press 挂断"));
    alice.waitLine(a3, "STATE idle", 20000);
}

}  // namespace
}  // namespace zelvora::test
