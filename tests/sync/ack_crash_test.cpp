// A client killed in the middle of a burst has stored every message it
// acknowledged, and after a restart and sign-in it holds every message the
// server has, exactly once, without opening a chat.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>

#include "dev_server.h"
#include "graph/service_graph.h"
#include "net/websocket_service.h"
#include "platform/log.h"
#include "store/database_service.h"
#include "support/async.h"

using namespace zelvora;

namespace {

constexpr int kRounds = 5;
constexpr int kBurst = 20'000;
constexpr int kPushChunk = 500;
// Covers the whole way back: process start, sign-in and fetching what is missing.
constexpr qint64 kCatchUpLimitMs = 60'000;

// The parent passes these to the child through its environment. The folder variable is also the
// switch that tells the child test to run.
const char* const kDirVar = "ZELVORA_ACK_CRASH_DIR";
const char* const kUrlVar = "ZELVORA_ACK_CRASH_URL";
const char* const kTokenVar = "ZELVORA_ACK_CRASH_TOKEN";
const char* const kUserVar = "ZELVORA_ACK_CRASH_USER";

QString env(const char* name) {
    return QString::fromUtf8(qgetenv(name));
}

// Runs in the child process only: a signed-in client until it is killed.
TEST(AckCrashChild, RunClient) {
    // In an ordinary run of the program the variable is unset, and the test must skip, because the
    // event loop at its end has nothing that quits it.
    if (env(kDirVar).isEmpty()) GTEST_SKIP() << "runs only as the child of AckCrash";
    setDebugLoggingEnabled(false);
    test::ServiceGraph::Options options;
    // With the parent's folder the database lands in <dir>/db, where the parent looks for it, and
    // a restarted child carries on with the file the killed one left.
    options.dir = env(kDirVar);
    options.socketUrl = env(kUrlVar);
    options.userId = env(kUserVar);
    // Matches the device id the parent issues the token for.
    options.deviceId = QStringLiteral("crash-device");
    test::ServiceGraph graph(options);
    graph.session->storedToken = env(kTokenVar);
    graph.ws->connect(env(kTokenVar));
    QEventLoop().exec();
}

// The server runs in this process and the client in a child process, so that SIGKILL ends the
// client alone. What the client acknowledged is gathered from the frames the server receives, and
// what it stored is read straight from its database file. Comparing the two needs no cooperation
// from the killed process.
class AckCrash : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.start(0));
        server.setRecording(false);  // a burst is 20,000 frames; acks are counted below
        alice = server.addUser("alice", "secret-pass");
        bob = server.addUser("bob", "secret-pass");
        direct = server.addFriendship(alice, bob);
        token = server.issueToken(alice, "crash-device");
        dbPath = QDir(dir.filePath("db")).filePath(DatabaseService::fileNameFor(alice));
        QObject::connect(&server, &DevServer::frameReceived, [this](int, const QJsonObject& f) {
            const QString type = f.value("type").toString();
            // Single and batched acknowledgements are brought into one array, and other frames
            // leave it empty. The set counts a repeated acknowledgement once, which keeps the kill
            // threshold a number of distinct messages.
            QJsonArray acks;
            if (type == QLatin1String("message_ack")) acks.append(f);
            if (type == QLatin1String("batch_ack")) acks = f.value("acks").toArray();
            for (const QJsonValue& a : acks)
                if (a.toObject().value("conversationId").toString() == direct)
                    acked.insert(a.toObject().value("seqId").toInteger());
        });
    }
    void TearDown() override {
        // The last round leaves its restarted client running, and a failed assertion may leave one
        // too. It has to end before the folder it works in is removed.
        if (child) {
            child->kill();
            child->waitForFinished(10'000);
        }
    }

    void startChild(int round) {
        child = std::make_unique<QProcess>();
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(kDirVar, dir.path());
        e.insert(kUrlVar, server.wsUrl());
        e.insert(kTokenVar, token);
        e.insert(kUserVar, alice);
        child->setProcessEnvironment(e);
        child->setStandardOutputFile(QProcess::nullDevice());
        // One log for each start: 0 is the first sign-in, and N is the restart at the end of round
        // N.
        child->setStandardErrorFile(dir.filePath(QStringLiteral("child-%1.log").arg(round)));
        // The child is this same program, with the filter narrowed to the client test.
        child->start(QCoreApplication::applicationFilePath(),
                     {"--gtest_filter=AckCrashChild.RunClient"});
        ASSERT_TRUE(child->waitForStarted(10'000));
    }

    void killChild() {
        child->kill();  // SIGKILL
        ASSERT_TRUE(child->waitForFinished(10'000));
        // A child that had ended by itself before the kill would report a normal exit, and the
        // round would prove nothing about a crash.
        EXPECT_EQ(child->exitStatus(), QProcess::CrashExit);
        child.reset();
        // The server has seen the socket go before the next one signs in.
        ASSERT_TRUE(test::waitUntil([&] { return server.sessionsOf(alice).isEmpty(); }));
    }

    QString childLog(int round) const {
        QFile f(dir.filePath(QStringLiteral("child-%1.log").arg(round)));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(4000)) : QString();
    }

    // Runs `sql` (bound to the conversation) on the client's file, the way
    // another process reads it, and hands each row to `row`; false while the
    // file cannot be read.
    bool readStore(const QString& sql, const std::function<void(const QSqlQuery&)>& row) {
        // Opening a missing file with SQLite would create an empty one in the client's place.
        if (!QFile::exists(dbPath)) return false;
        const QString name = QUuid::createUuid().toString();
        bool ok = false;
        {
            QSqlDatabase c = QSqlDatabase::addDatabase("QSQLITE", name);
            c.setDatabaseName(dbPath);
            // The client may be writing at the same time, so a locked file is waited for up to 5
            // seconds.
            c.setConnectOptions("QSQLITE_BUSY_TIMEOUT=5000");
            if (c.open()) {
                QSqlQuery q(c);
                q.prepare(sql);
                q.addBindValue(direct);
                ok = q.exec();
                while (ok && q.next()) row(q);
            }
            c.close();
        }
        // The connection and query objects must be gone before the name is removed, hence the
        // inner scope; otherwise Qt warns that the connection is still in use.
        QSqlDatabase::removeDatabase(name);
        return ok;
    }
    // A list and not a set, so that a message stored twice shows up in the size.
    QList<qint64> storedSeqs() {
        QList<qint64> out;
        readStore("SELECT seq_id FROM messages WHERE conversation_id = ?",
                  [&](const QSqlQuery& q) { out.append(q.value(0).toLongLong()); });
        return out;
    }
    // Stays 0 while the file cannot be read, so a caller that polls simply tries again.
    qint64 storedCount() {
        qint64 n = 0;
        readStore("SELECT COUNT(*) FROM messages WHERE conversation_id = ?",
                  [&](const QSqlQuery& q) { n = q.value(0).toLongLong(); });
        return n;
    }

    QTemporaryDir dir;
    DevServer server;
    std::unique_ptr<QProcess> child;
    QString alice, bob, direct, token, dbPath;
    QSet<qint64> acked;
};

TEST_F(AckCrash, KilledMidBurstLosesNothingItAcknowledgedAndCatchesUpAfterSignIn) {
    // Shown with each failure. It fixes the random thresholds and delays, but not the timing of
    // the two processes.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator rng(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    startChild(0);
    ASSERT_TRUE(test::waitUntil([&] { return !server.sessionsOf(alice).isEmpty(); }));
    // Grows over the rounds: 20,000 after the first, 100,000 after the fifth.
    QSet<qint64> expected;  // every message the server holds

    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // The server stores the burst first, so that a later sync finds it.
        QStringList contents;
        for (int i = 0; i < kBurst; ++i)
            contents.append(QStringLiteral("r%1 #%2").arg(round).arg(i));
        QList<QJsonObject> frames;
        frames.reserve(kBurst);
        for (const QJsonValue& m : server.addMessages(direct, bob, contents)) {
            frames.append(QJsonObject{{"type", "new_message"}, {"data", m}});
            expected.insert(m.toObject().value("seqId").toInteger());
        }
        ASSERT_EQ(frames.size(), kBurst);
        // Acknowledgements gathered before this burst must not count towards its threshold.
        acked.clear();

        // Killed once a random share of the burst is acknowledged, a random
        // moment later, wherever the client then is.
        const int ackedBeforeKill = int(rng.bounded(kBurst * 9 / 10));
        // The threshold lies between 0 and 17,999 and the delay between 0 and 59 ms. With both at
        // 0 the first pass already ends the loop, after 500 frames pushed.
        const int extraMs = int(rng.bounded(60));
        QElapsedTimer sinceThreshold;
        int pushed = 0;
        QElapsedTimer sinceStart;
        sinceStart.start();
        // Each pass pushes up to 500 frames, so 40 passes send the burst, and then handles events,
        // so that acknowledgements come in while pushing goes on.
        for (;;) {
            if (pushed < kBurst) {
                for (int i = 0; i < kPushChunk && pushed < kBurst; ++i)
                    server.pushToUser(alice, frames[pushed++]);
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // The timer is invalid until started, so the delay counts from the first pass that
            // reaches the threshold.
            if (!sinceThreshold.isValid() && acked.size() >= ackedBeforeKill)
                sinceThreshold.start();
            if (sinceThreshold.isValid() && sinceThreshold.elapsed() >= extraMs) break;
            ASSERT_LT(sinceStart.elapsed(), 60'000)
                << "the burst was not acknowledged: " << acked.size() << " of " << pushed
                << " pushed; the client said:\n"
                << childLog(round - 1).toStdString();
        }
        killChild();
        const QList<qint64> stored = storedSeqs();
        const QSet<qint64> storedSet(stored.begin(), stored.end());
        // Only one direction is checked: the client may have stored messages it had no time to
        // acknowledge, but not the reverse.
        QList<qint64> lost;
        for (qint64 seq : std::as_const(acked))
            if (!storedSet.contains(seq)) lost.append(seq);
        std::sort(lost.begin(), lost.end());
        EXPECT_TRUE(lost.isEmpty()) << lost.size() << " acknowledged but not stored, first "
                                    << (lost.isEmpty() ? 0 : lost.first());
        std::printf("round %d: %lld acknowledged, %lld stored when killed\n", round,
                    qint64(acked.size()), qint64(stored.size()));

        // Restart and sign in: everything the server has, exactly once, soon.
        QElapsedTimer catchUp;
        catchUp.start();
        startChild(round);
        qint64 count = 0;
        const bool complete = test::waitUntil(
            [&] {
                // Signed in (so the next burst reaches it) and complete.
                if (server.sessionsOf(alice).isEmpty()) return false;
                count = storedCount();
                // Surplus rows end the wait too. In round 2, 40,001 rows stop it at once, and the
                // size check below reports the duplicate instead of a timeout.
                return count >= expected.size();
            },
            int(kCatchUpLimitMs));
        const qint64 took = catchUp.elapsed();
        const QList<qint64> now = storedSeqs();
        ASSERT_TRUE(complete) << count << " of " << expected.size() << " stored after " << took
                              << " ms; the client said:\n"
                              << childLog(round).toStdString();
        // Both checks are needed. A complete store with one row doubled passes the set comparison
        // but not the size, while one message missing and another doubled passes the size but not
        // the set.
        EXPECT_EQ(now.size(), expected.size());
        EXPECT_EQ(QSet<qint64>(now.begin(), now.end()), expected);
        std::printf("round %d: complete %lld ms after the restart\n", round, took);
        std::fflush(stdout);
    }
}

}  // namespace
