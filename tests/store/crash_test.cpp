// A writer killed in the middle of a batch leaves a file that opens with
// every committed row and none of the uncommitted ones.
#include <QDir>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <csignal>
#include <cstdio>
#include <thread>

#include "store/message_dao.h"
#include "store/message_rows.h"
#include "store/records/wire_reader.h"
#include "store/sql_util.h"
#include "store/store_connection.h"
#include "store_fixture.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// The test binary runs itself a second time as a child, which commits one batch, writes a larger
// one in an open transaction and prints a marker. The parent waits for that marker, kills the
// child and opens the same user's file through DatabaseService. The counts then show which batch
// survived. The folder reaches the child through an environment variable, and both processes must
// use the same user id to meet at one file.
constexpr int kCommitted = 2000;
constexpr int kUncommitted = 40000;
const char* const kChildDirVar = "ZELVORA_STORE_CRASH_DIR";

// Sequence numbers start at 1 and rows rotate over conversations c0 to c9, so 2000 rows put 200 in
// each.
QList<store::Message> batch(const QString& prefix, int count) {
    QList<store::Message> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out << store::messageFromWire(QJsonObject::fromVariantMap(
            msg(prefix + QString::number(i), "c" + QString::number(i % 10), i + 1,
                QString("payload %1 ").arg(i).repeated(4))));
    return out;
}

// Runs in the child process only: writes through the store's own open and
// row writer, then stops inside an open transaction until it is killed.
TEST(StoreCrashChild, WriteThenHang) {
    const QByteArray dir = qgetenv(kChildDirVar);
    if (dir.isEmpty()) GTEST_SKIP() << "runs only as the child of StoreCrash";
    store::StoreConnection connection(QString::fromUtf8(dir), "crash_child");
    connection.switchUser("victim");
    QSqlDatabase& db = connection.ensureOpen();
    {
        store::Transaction tx(db);
        store::writeMessageRows(db, batch("done-", kCommitted));
        tx.commit();
    }
    store::Transaction tx(db);
    store::writeMessageRows(db, batch("lost-", kUncommitted));
    std::printf("MID_BATCH\n");
    // Stdout is a pipe here and therefore block buffered; without the flush the parent would not
    // see the marker while the child sleeps.
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST(StoreCrash, KillDuringABatchKeepsOnlyCommittedRows) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildDirVar, dir.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=StoreCrashChild.WriteThenHang"});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    // Output is accumulated because a read may end inside the marker, and the state check ends the
    // loop if the child dies early.
    while (!out.contains("MID_BATCH") && child.state() == QProcess::Running) {
        child.waitForReadyRead(1000);
        out += child.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("MID_BATCH")) << out.toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    // The child must be gone before the file is reopened, so that its locks are released.
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    DatabaseService service(dir.path());
    sync(service.switchUser("victim"));
    EXPECT_EQ(sync(service.messages().countMessages()), kCommitted);
    EXPECT_TRUE(sync(service.messages().getMessageConversationId("done-0")).has_value());
    EXPECT_FALSE(sync(service.messages().getMessageConversationId("lost-0")).has_value());
    // The limit of 1000 is well above the expected 200, so surplus rows would show up in the size.
    const auto page = sync(service.messages().loadMessagesPage("c3", 1000));
    EXPECT_EQ(page.size(), kCommitted / 10);

    RawDb raw(sync(service.currentDatabasePath()));
    EXPECT_EQ(raw.value("PRAGMA integrity_check").toString(), "ok");
    // The store keeps writing to the recovered file.
    sync(service.messages().upsertMessages(batch("after-", 10)));
    EXPECT_EQ(sync(service.messages().countMessages()), kCommitted + 10);
}

}  // namespace
