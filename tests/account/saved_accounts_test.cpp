// Saved accounts, active sessions and remembered passwords, against real files
// in a temp dir and the real Secret Service.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include "account/saved_accounts_service.h"
#include "support/async.h"
#include "support/file_mode.h"
#include "support/key_store_result.h"

using namespace zelvora;
using zelvora::test::await;

namespace {

// Tests how saved accounts, active sessions and passwords are stored and read back. Most tests put
// a file in place by hand or save through the service, then compare what the service returns with
// what is on disk; await turns each asynchronous call into a plain result. The fixture gives each
// test its own directory and key store name, and small helpers build records and read process
// states from /proc for the pruning test. One test starts this program twice more as competing
// writers, steered by environment variables.
SavedAccount account(const QString& id, const QString& time, const QString& name = {}) {
    SavedAccount a;
    a.userId = id;
    // Without a name the username derives from the id, "user_7" for "7", so records with different
    // ids also differ in username.
    a.username = name.isEmpty() ? QStringLiteral("user_") + id : name;
    a.displayName = QStringLiteral("Name ") + id;
    a.lastLoginAt = SavedAccount::parseTime(time);
    return a;
}

// Keeps the list order, so comparing the result checks sorting as well as membership.
QStringList ids(const QList<SavedAccount>& list) {
    QStringList out;
    for (const auto& a : list) out << a.userId;
    return out;
}

// Truncates any previous content. The file is closed when the helper returns, so the service sees
// the complete text. A failed ASSERT leaves only this helper, not the calling test.
void writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A file that cannot be opened gives Undefined, while unparseable text gives an empty object; both
// turn into an empty array under toArray().
QJsonValue readJson(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QJsonValue::Undefined;
    const auto doc = QJsonDocument::fromJson(f.readAll());
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// A process id that is certainly not running: a child that has exited.
qint64 deadPid() {
    QProcess p;
    p.start(QStringLiteral("/bin/true"), {});
    p.waitForFinished();
    return p.processId() ? p.processId() : 999999;
}

// The state letter of /proc/<pid>/stat ('T' when stopped), or 0.
char processState(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = f.readAll();
    // The process name stands in parentheses and may itself contain spaces or ')', so the search
    // runs from the end. In "123 (sleep) T 1" the last ')' is at index 10 and the state letter two
    // further on, at 12.
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && close + 2 < stat.size() ? stat[close + 2] : 0;
}

// Signals take effect asynchronously, so the state is polled every 10 ms for up to 10 seconds. A
// process that has gone reads as 0 and runs into the deadline.
bool waitForState(qint64 pid, char state) {
    QDeadlineTimer deadline(10000);
    while (processState(pid) != state) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(10);
    }
    return true;
}

class SavedAccountsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The key store belongs to the system and outlives the temp dir. A random name per test
        // keeps passwords of other runs from answering for simple ids such as "1".
        service = std::make_unique<SavedAccountsService>(
            dir.path(), SecureKeyStore::system(),
            QStringLiteral("zelvora_test_") + QUuid::createUuid().toString(QUuid::Id128));
    }
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    // Declared before the service so that it is destroyed after it: the directory must exist for
    // as long as the service does.
    QTemporaryDir dir;
    std::unique_ptr<SavedAccountsService> service;
};

}  // namespace

// The time is written as local time with exactly three millisecond digits and no "Z" or offset,
// and must parse back to an equal record.
TEST(SavedAccountTest, JsonRoundTripKeepsLocalTimeWithoutZone) {
    SavedAccount a = account(QStringLiteral("7"), QStringLiteral("2026-03-04T05:06:07.089"));
    a.avatarUrl = QStringLiteral("https://x/a.png");
    const QJsonObject o = a.toJson();
    EXPECT_EQ(o.value("lastLoginAt").toString(), QStringLiteral("2026-03-04T05:06:07.089"));
    EXPECT_EQ(SavedAccount::fromJson(o), a);

    a.avatarUrl.reset();
    // An absent avatar is written as an explicit null, since a missing key would read as undefined
    // and fail here.
    EXPECT_TRUE(a.toJson().value("avatarUrl").isNull());
    EXPECT_EQ(SavedAccount::fromJson(a.toJson()), a);
}

// A file that does not exist and one holding only white space both mean "no accounts"; neither is
// an error.
TEST_F(SavedAccountsTest, MissingOrBlankFileReadsEmpty) {
    EXPECT_TRUE(await(service->readSavedAccounts()).isEmpty());
    writeFile(path(SavedAccountsService::kAccountsFile), "  \n ");
    EXPECT_TRUE(await(service->readSavedAccounts()).isEmpty());
    EXPECT_TRUE(await(service->readActiveSessions()).isEmpty());
}

TEST_F(SavedAccountsTest, BadRecordsAreSkippedAndTheRestSurviveTheNextWrite) {
    QJsonObject noUsername = account("2", "2026-01-02T00:00:00.000").toJson();
    noUsername.remove("username");
    QJsonObject badTime = account("3", "2026-01-03T00:00:00.000").toJson();
    badTime["lastLoginAt"] = "yesterday";
    QJsonObject badAvatar = account("4", "2026-01-04T00:00:00.000").toJson();
    badAvatar["avatarUrl"] = 5;
    QJsonObject numericId = account("5", "2026-01-05T00:00:00.000").toJson();
    // Types are strict: a numeric id is not converted to "5", the record is dropped.
    numericId["userId"] = 5;
    const QJsonArray file{account("1", "2026-01-01T00:00:00.000").toJson(),
                          noUsername,
                          badTime,
                          badAvatar,
                          numericId,
                          QJsonValue("text"),
                          account("6", "2026-01-06T00:00:00.000").toJson()};
    writeFile(path(SavedAccountsService::kAccountsFile), QJsonDocument(file).toJson());

    // Five of the seven entries are unusable: no username, a bad time, a non-text avatar, a
    // numeric id and a bare string. None of them may take the good ones down with it.
    EXPECT_EQ(ids(await(service->readSavedAccounts())), QStringList({"6", "1"}));

    // Saving rewrites the file from the records it could read, so the good ones have to be carried
    // over next to the new one.
    await(service->saveAccount(account("9", "2026-01-09T00:00:00.000")));
    EXPECT_EQ(ids(await(service->readSavedAccounts())), QStringList({"9", "6", "1"}));
}

TEST_F(SavedAccountsTest, UnparseableFilesReadEmptyAndAreReplacedByTheNextWrite) {
    // The second text is valid JSON of the wrong shape, an object where the account list needs an
    // array.
    for (const QByteArray& text : {QByteArray("{not json"), QByteArray("{\"a\":1}")}) {
        writeFile(path(SavedAccountsService::kAccountsFile), text);
        EXPECT_TRUE(await(service->readSavedAccounts()).isEmpty()) << text.constData();
    }
    await(service->saveAccount(account("1", "2026-01-01T00:00:00.000")));
    EXPECT_EQ(ids(await(service->readSavedAccounts())), QStringList({"1"}));

    // The opposite mismatch: sessions need an object that maps user ids to process ids, and this
    // is an array.
    writeFile(path(SavedAccountsService::kSessionsFile), "[1,2]");
    EXPECT_TRUE(await(service->readActiveSessions()).isEmpty());
    await(service->markActiveSession("1"));
    EXPECT_EQ(await(service->readActiveSessions()).value("1"),
              QString::number(QCoreApplication::applicationPid()));
}

TEST_F(SavedAccountsTest, SaveMovesTheAccountToTheTopWithoutDuplicates) {
    await(service->saveAccount(account("1", "2026-01-01T10:00:00.000")));
    await(service->saveAccount(account("2", "2026-01-02T10:00:00.000")));
    // The same id with a later time than account 2, so the entry has to be replaced and also move
    // ahead of it.
    SavedAccount again = account("1", "2026-01-03T10:00:00.000");
    again.displayName = "Renamed";
    again.avatarUrl = "https://x/new.png";
    await(service->saveAccount(again));

    const auto list = await(service->readSavedAccounts());
    ASSERT_EQ(ids(list), QStringList({"1", "2"}));
    // Compares the whole record, which shows that the name and avatar were replaced along with the
    // time.
    EXPECT_EQ(list[0], again);
    // The file itself is compact JSON, newest first.
    EXPECT_EQ(readJson(path(SavedAccountsService::kAccountsFile)).toArray().size(), 2);
}

TEST(SavedAccountsFiles, AccountAndSessionFilesAreOwnerOnly) {
    // With a umask of 022 default creation would leave files at 0644, and with 0 at 0666, so 0700
    // and 0600 can only come from modes the service sets itself.
    for (const mode_t mask : {mode_t(022), mode_t(0)}) {
        SCOPED_TRACE(mask);
        QTemporaryDir tmp;
        const test::ScopedUmask umask(mask);
        // This subdirectory does not exist yet, so the service has to create it and its mode can
        // be checked too.
        const QString dir = tmp.filePath(QStringLiteral("data"));
        SavedAccountsService service(
            dir, SecureKeyStore::system(),
            QStringLiteral("zelvora_test_") + QUuid::createUuid().toString(QUuid::Id128));
        await(service.saveAccount(account("1", "2026-01-01T00:00:00.000")));
        await(service.markActiveSession("1"));
        await(service.saveAccount(account("2", "2026-01-02T00:00:00.000")));  // a rewrite
        EXPECT_EQ(test::modeOf(dir), 0700);
        for (const char* name :
             {SavedAccountsService::kAccountsFile, SavedAccountsService::kSessionsFile}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(test::modeOf(QDir(dir).filePath(QLatin1String(name))), 0600);
        }
        EXPECT_EQ(ids(await(service.readSavedAccounts())), QStringList({"2", "1"}));
    }
}

TEST_F(SavedAccountsTest, ReadSortsNewestFirst) {
    // The stored order is neither the expected one nor its reverse, so a reader that skipped
    // sorting or merely flipped the list would fail.
    const QJsonArray file{account("old", "2025-01-01T00:00:00.000").toJson(),
                          account("new", "2026-06-01T00:00:00.000").toJson(),
                          account("mid", "2026-01-01T00:00:00.000").toJson()};
    writeFile(path(SavedAccountsService::kAccountsFile), QJsonDocument(file).toJson());
    EXPECT_EQ(ids(await(service->readSavedAccounts())), QStringList({"new", "mid", "old"}));
}

// Reading turns numbers, booleans and null into text instead of dropping them. Deciding whether a
// value names a live process is left to pruning.
TEST_F(SavedAccountsTest, SessionValuesOfAnyTypeReadAsText) {
    writeFile(path(SavedAccountsService::kSessionsFile), R"({"a":"12","b":34,"c":true,"d":null})");
    const auto map = await(service->readActiveSessions());
    EXPECT_EQ(map.value("a"), "12");
    EXPECT_EQ(map.value("b"), "34");
    EXPECT_EQ(map.value("c"), "true");
    EXPECT_EQ(map.value("d"), "null");
}

TEST_F(SavedAccountsTest, PruningDropsEntriesThatNameNoLiveProcess) {
    QProcess sleeper;
    sleeper.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(sleeper.waitForStarted());
    const QString own = QString::number(QCoreApplication::applicationPid());
    const QString alive = QString::number(sleeper.processId());
    // A stopped process stands for one that reused a recorded id: probing
    // must leave it stopped.
    ::kill(pid_t(sleeper.processId()), SIGSTOP);
    // The signal has to take effect first; otherwise the final check for 'T' would prove nothing
    // about the probing.
    ASSERT_TRUE(waitForState(sleeper.processId(), 'T'));

    // Two entries name live processes, this one and the sleeper. The others must count as dead
    // without a signal reaching anything they might address. "huge" exceeds a 32-bit process id
    // (2147483647 at most), so it has to be rejected, not cut down to some other id.
    QJsonObject sessions{{"own", own},
                         {"other", alive},
                         {"dead", QString::number(deadPid())},
                         {"text", "abc"},
                         {"empty", ""},
                         {"group", "0"},  // would address the whole process group
                         {"all", "-1"},   // would address every process
                         {"huge", "99999999999999"}};
    writeFile(path(SavedAccountsService::kSessionsFile), QJsonDocument(sessions).toJson());
    // Only saved accounts can be offered, so each session entry needs an account with the same id.
    for (const char* id : {"own", "other", "dead", "text", "empty", "group", "all", "huge"})
        await(service->saveAccount(account(id, "2026-01-01T00:00:00.000")));

    const auto selectable = await(service->getSelectableAccounts());
    const QStringList offered = ids(selectable);
    // The accounts share one login time, so their order is not defined by it and the ids are
    // compared as sets.
    EXPECT_EQ(QSet<QString>(offered.begin(), offered.end()),
              QSet<QString>({"dead", "text", "empty", "group", "all", "huge"}));
    const auto left = await(service->readActiveSessions());
    // Selecting also cleans up the stored file: only the two entries with live processes are left.
    EXPECT_EQ(left.keys(), QStringList({"other", "own"}));

    // The sleeper was only probed, never resumed.
    EXPECT_EQ(processState(sleeper.processId()), 'T');
    ::kill(pid_t(sleeper.processId()), SIGCONT);
    // Ends the child and waits for it, so that the QProcess is not destroyed while its process
    // still runs.
    sleeper.kill();
    sleeper.waitForFinished();
}

// Choosing accounts must not depend on being able to save the pruned sessions. "gone" has an
// invalid process id and is offered even though its entry cannot be removed, while "live" names
// this process and stays hidden.
TEST_F(SavedAccountsTest, SessionsFileThatCannotBeRewrittenStillHidesOnlyLiveAccounts) {
    const QString own = QString::number(QCoreApplication::applicationPid());
    const QByteArray sessions = QJsonDocument(QJsonObject{{"live", own}, {"gone", "abc"}}).toJson();
    writeFile(path(SavedAccountsService::kSessionsFile), sessions);
    for (const char* id : {"live", "gone"})
        await(service->saveAccount(account(id, "2026-01-01T00:00:00.000")));
    // Nothing can take the lock beside the file.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QString(SavedAccountsService::kSessionsFile) + ".lock/x"));

    EXPECT_EQ(ids(await(service->getSelectableAccounts())), QStringList({"gone"}));
    QFile f(path(SavedAccountsService::kSessionsFile));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The comparison is byte for byte, so even a rewrite with the same entries but other
    // formatting would show.
    EXPECT_EQ(f.readAll(), sessions);
}

// With no saved accounts there is nothing to choose from, so pruning does not run and even an
// invalid entry stays in place.
TEST_F(SavedAccountsTest, NoSavedAccountsLeavesTheSessionsFileAlone) {
    const QByteArray sessions = R"({"x":"not a pid"})";
    writeFile(path(SavedAccountsService::kSessionsFile), sessions);
    EXPECT_TRUE(await(service->getSelectableAccounts()).isEmpty());
    QFile f(path(SavedAccountsService::kSessionsFile));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), sessions);
}

TEST_F(SavedAccountsTest, AnAccountInUseElsewhereIsOfferedAgainAfterItsLogout) {
    await(service->saveAccount(account("1", "2026-01-01T00:00:00.000")));
    await(service->saveAccount(account("2", "2026-01-02T00:00:00.000")));

    // Another instance (this test process stands in for it) signed in as 2.
    await(service->markActiveSession("2"));
    EXPECT_EQ(ids(await(service->getSelectableAccounts())), QStringList({"1"}));

    // Removing the session entry is enough to make the account selectable again; its saved record
    // was never touched, so it returns to the top by its time.
    await(service->removeActiveSession("2"));
    EXPECT_EQ(ids(await(service->getSelectableAccounts())), QStringList({"2", "1"}));
}

TEST_F(SavedAccountsTest, MarkingReplacesAnotherProcessEntryForTheSameUser) {
    writeFile(path(SavedAccountsService::kSessionsFile), R"({"1":"424242","2":"7"})");
    // Sets the process id that marking records, so the new entry can be told apart from the old
    // one.
    service->setProcessId(31337);
    await(service->markActiveSession("1"));
    const auto map = await(service->readActiveSessions());
    // Only the marked user's entry changes, and marking does not prune: user 2 keeps its value
    // whether or not such a process exists.
    EXPECT_EQ(map.value("1"), "31337");
    EXPECT_EQ(map.value("2"), "7");
}

TEST_F(SavedAccountsTest, PasswordsAreRememberedAndForgottenWithTheAccount) {
    EXPECT_EQ(await(service->getPassword("1")), std::nullopt);
    // Outer spaces and non-ASCII characters have to come back unchanged, and a second save
    // replaces the first.
    ASSERT_TRUE(succeeded(await(service->savePassword("1", QStringLiteral(" pa ss 密码 ")))));
    EXPECT_EQ(await(service->getPassword("1")), QStringLiteral(" pa ss 密码 "));
    ASSERT_TRUE(succeeded(await(service->savePassword("1", QStringLiteral("second")))));
    EXPECT_EQ(await(service->getPassword("1")), QStringLiteral("second"));

    await(service->saveAccount(account("1", "2026-01-01T00:00:00.000")));
    // Removing an account must take its password along, otherwise the secret would stay in the key
    // store with no account pointing to it.
    EXPECT_TRUE(succeeded(await(service->removeAccount("1"))));
    EXPECT_TRUE(await(service->readSavedAccounts()).isEmpty());
    EXPECT_EQ(await(service->getPassword("1")), std::nullopt);
    // Forgetting what is not there is no error.
    EXPECT_TRUE(succeeded(await(service->deletePassword("1"))));
}

TEST_F(SavedAccountsTest, LegacyPasswordFileIsMovedIntoTheKeyStoreAndDeleted) {
    // Stored before the legacy file exists, so this access has nothing to move and the key store
    // already holds a value when the stale one turns up.
    ASSERT_TRUE(succeeded(await(service->savePassword("newer", "from-key-store"))));
    // The legacy file maps user ids to the Base64 of the UTF-8 password. "badb64" is not Base64,
    // and "badutf8" decodes to bytes that are not valid UTF-8.
    const QJsonObject legacy{{"a", QString::fromLatin1(QByteArray("alpha pw").toBase64())},
                             {"b", QString::fromLatin1(QString("密码b").toUtf8().toBase64())},
                             {"newer", QString::fromLatin1(QByteArray("stale").toBase64())},
                             {"badb64", "***"},
                             {"badutf8", QString::fromLatin1(QByteArray("\xff\xfe").toBase64())}};
    writeFile(path(SavedAccountsService::kLegacyPasswordsFile), QJsonDocument(legacy).toJson());

    // The first access moves every entry, not only the one asked for.
    EXPECT_EQ(await(service->getPassword("a")), "alpha pw");
    // The file goes away even though two of its entries could not be used; those simply have no
    // password afterwards.
    EXPECT_FALSE(QFile::exists(path(SavedAccountsService::kLegacyPasswordsFile)));
    EXPECT_EQ(await(service->getPassword("b")), QStringLiteral("密码b"));
    // A value already in the key store wins over the legacy one.
    EXPECT_EQ(await(service->getPassword("newer")), "from-key-store");
    EXPECT_EQ(await(service->getPassword("badb64")), std::nullopt);
    EXPECT_EQ(await(service->getPassword("badutf8")), std::nullopt);
    // These entries live in the system key store, which the removal of the temp dir does not clean
    // up.
    for (const char* id : {"a", "b", "newer"})
        EXPECT_TRUE(succeeded(await(service->deletePassword(id))));
}

// A legacy file that is not JSON holds nothing to move, but it still has to disappear on the first
// access.
TEST_F(SavedAccountsTest, UnreadableLegacyFileIsDeleted) {
    writeFile(path(SavedAccountsService::kLegacyPasswordsFile), "garbage");
    EXPECT_EQ(await(service->getPassword("a")), std::nullopt);
    EXPECT_FALSE(QFile::exists(path(SavedAccountsService::kLegacyPasswordsFile)));
}

// Two instances saving accounts at the same moment: every record survives.
// The second instance is this test program started again as a writer.
TEST_F(SavedAccountsTest, ConcurrentInstancesLoseNoRecord) {
    constexpr int kPerWriter = 25;
    QList<QProcess*> writers;
    for (int w = 0; w < 2; ++w) {
        auto* p = new QProcess;
        // Extends the inherited environment instead of replacing it, so the child keeps everything
        // else this process runs with.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZELVORA_ACCOUNT_WRITER_DIR", dir.path());
        env.insert("ZELVORA_ACCOUNT_WRITER_ID", QString::number(w));
        env.insert("ZELVORA_ACCOUNT_WRITER_COUNT", QString::number(kPerWriter));
        p->setProcessEnvironment(env);
        // The filter restricts the child to the writer test; without it the child would run this
        // test too and start children of its own.
        p->start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=SavedAccountsWriter.Run"});
        writers << p;
    }
    for (auto* p : writers) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardOutput().constData();
        delete p;
    }
    const auto list = await(service->readSavedAccounts());
    // The writers use separate ids, so 2 * 25 = 50 records must remain. If one writer read the
    // file while the other was between its read and its write, one update would overwrite the
    // other and the count would fall short.
    EXPECT_EQ(list.size(), 2 * kPerWriter);
    const auto sessions = await(service->readActiveSessions());
    // All 50 session entries are still there although both writers have exited, because a plain
    // read does not prune.
    EXPECT_EQ(sessions.size(), 2 * kPerWriter);
}

// Helper body of the test above; does nothing in an ordinary run.
TEST(SavedAccountsWriter, Run) {
    const QString dir = qEnvironmentVariable("ZELVORA_ACCOUNT_WRITER_DIR");
    // The directory variable is the switch: an ordinary run does not set it and skips the test.
    if (dir.isEmpty()) GTEST_SKIP() << "helper of ConcurrentInstancesLoseNoRecord";
    const QString w = qEnvironmentVariable("ZELVORA_ACCOUNT_WRITER_ID");
    const int count = qEnvironmentVariableIntValue("ZELVORA_ACCOUNT_WRITER_COUNT");
    SavedAccountsService service(dir, SecureKeyStore::system(), QStringLiteral("unused"));
    for (int i = 0; i < count; ++i) {
        // The writer id as prefix keeps the two sets apart: "0_0" to "0_24" and "1_0" to "1_24".
        const QString id = w + "_" + QString::number(i);
        // Alternating between the accounts and the sessions file makes the two processes compete
        // for both.
        await(service.saveAccount(account(id, "2026-01-01T00:00:00.000")));
        await(service.markActiveSession(id));
    }
}
