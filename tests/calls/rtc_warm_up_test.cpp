// The room engine is readied while a user is signed in: not before, on a
// worker thread, and nothing of it runs once the session has gone.

#include "platform/rtc/gst/rtc_warm_up.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include "account/session_manager.h"
#include "call_client/call_client.h"
#include "calls/calls_install.h"
#include "dev_server.h"
#include "platform/memory_key_store.h"
#include "support/async.h"
#include "support/graph/service_graph.h"

namespace zelvora::test {
namespace {

// Ties a warm-up to the session manager of a real client graph, then signs a user in and out
// against a local server and watches what the warm-up does. The tie is made before the sign-in,
// because the sign-in is what starts the work. The first test lets the work finish and checks that
// a second sign-in does not repeat it; the second puts in work that waits to be cancelled, so that
// the sign-out meets it still running.
constexpr int kLimitMs = 30000;

// Members are destroyed in reverse order, so the graph goes before the key stores, the directory
// and the server it was made with.
struct SignedInUser {
    DevServer server;
    QTemporaryDir dir;
    MemoryKeyStore credentialKeys, passwordKeys;
    std::unique_ptr<ServiceGraph> graph;
    QString userId, token;

    SignedInUser() {
        EXPECT_TRUE(server.start());
        userId = server.addUser(QStringLiteral("alice_warm"), QStringLiteral("pw-a"));
        token = server.issueToken(userId, QStringLiteral("dev-") + userId);
        CallClientConfig config{server.baseUrl(), server.wsUrl(), userId, token, dir.path()};
        graph = makeClientGraph(config, QStringLiteral("warm_"), credentialKeys, passwordKeys);
    }
    void signIn() {
        QObject owner;
        EXPECT_TRUE(await(startClientSession(graph.get(), userId, token, &owner, kLimitMs)))
            << "the session did not sign in";
    }
    void signOut() { await(graph->sessions->end()); }
};

TEST(RtcWarmUpTest, RunsOnceSignedInOffTheUiThread) {
    SignedInUser user;
    rtc::RtcWarmUp warmUp;
    calls::tieRtcWarmUp(*user.graph->sessions, warmUp);
    QSignalSpy started(&warmUp, &rtc::RtcWarmUp::started);
    QSignalSpy finished(&warmUp, &rtc::RtcWarmUp::finished);

    pump(200);
    EXPECT_EQ(started.count(), 0) << "the warm-up ran before a sign-in";

    user.signIn();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, kLimitMs))
        << "the warm-up did not finish after the sign-in";
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(warmUp.isDone());
    EXPECT_FALSE(warmUp.isRunning());

    // Done once per process: the next sign-in has nothing to do.
    user.signOut();
    user.signIn();
    // Gives a wrongly started second run time to show in the spy.
    pump(200);
    EXPECT_EQ(started.count(), 1);
    user.signOut();
}

TEST(RtcWarmUpTest, SignOutStopsAWarmUpStillRunning) {
    SignedInUser user;
    rtc::RtcWarmUp warmUp;
    calls::tieRtcWarmUp(*user.graph->sessions, warmUp);
    std::atomic<bool> working{false}, exited{false}, cancelled{false};
    std::atomic<bool> onUiThread{false};
    QThread* ui = QThread::currentThread();
    // Keeps working until asked to stop (bounded, should stop() never ask).
    warmUp.setWorkForTesting([&](const std::atomic<bool>& cancel) {
        // Noted before working is set, so once the test sees working it also reads the final
        // onUiThread.
        onUiThread = QThread::currentThread() == ui;
        working = true;
        // Ends by itself after 1000 rounds of 10 ms, about 10 s; cancelled then stays false and
        // the test fails instead of hanging.
        for (int i = 0; i < 1000 && !cancel; ++i) QThread::msleep(10);
        cancelled = bool(cancel);
        exited = true;
    });
    QSignalSpy finished(&warmUp, &rtc::RtcWarmUp::finished);

    user.signIn();
    ASSERT_TRUE(waitUntil([&] { return working.load(); }, kLimitMs))
        << "the warm-up did not start after the sign-in";
    EXPECT_FALSE(onUiThread) << "the warm-up ran on the UI thread";
    EXPECT_TRUE(warmUp.isRunning());

    user.signOut();
    // Read with no wait in between: the sign-out may not complete until the worker has left its
    // function.
    EXPECT_TRUE(exited) << "the warm-up still ran after the sign-out";
    EXPECT_TRUE(cancelled) << "the sign-out waited for the warm-up instead of stopping it";
    EXPECT_FALSE(warmUp.isRunning());
    pump(200);
    // A cancelled run neither reports finished nor counts as done; if it did, the next sign-in
    // would skip the work.
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(warmUp.isDone());

    // The next sign-in takes it up again.
    working = exited = false;
    warmUp.setWorkForTesting([&](const std::atomic<bool>&) { working = exited = true; });
    user.signIn();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, kLimitMs))
        << "the warm-up did not run again after the next sign-in";
    EXPECT_TRUE(exited);
    user.signOut();
    EXPECT_FALSE(warmUp.isRunning());
}

}  // namespace
}  // namespace zelvora::test
