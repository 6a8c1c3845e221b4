#include "account/secure_store.h"

#include <gtest/gtest.h>
#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QCoroSignal>
#include <QProcess>
#include <QUuid>
#include <memory>

#include "platform/keychain_key_store.h"
#include "platform/memory_key_store.h"
#include "support/async.h"
#include "support/key_store_result.h"

using namespace zelvora;
using zelvora::test::await;

namespace {
// Each store gets a prefix of its own, as two processes would.
QString freshPrefix() {
    return QStringLiteral("zelvora_test_%1_%2_")
        .arg(QCoreApplication::applicationPid())
        .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
}

// Straight through QtKeychain, past every layer of ours: what an earlier
// version of the program wrote or reads.
QCoro::Task<void> finish(QKeychain::Job* job) {
    job->setAutoDelete(false);
    bool done = false;
    QObject::connect(job, &QKeychain::Job::finished, job, [&done] { done = true; });
    job->start();
    if (!done) co_await qCoro(job, &QKeychain::Job::finished);
}
QCoro::Task<std::optional<QString>> rawRead(QString service, QString key) {
    std::unique_ptr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(service));
    job->setKey(key);
    co_await finish(job.get());
    if (job->error() != QKeychain::NoError) co_return std::nullopt;
    co_return job->textData();
}
QCoro::Task<bool> rawWrite(QString service, QString key, QString value) {
    std::unique_ptr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(service));
    job->setKey(key);
    job->setTextData(value);
    co_await finish(job.get());
    co_return job->error() == QKeychain::NoError;
}
}  // namespace

TEST(SecureStoreTest, WriteReadDeleteAgainstTheSecretService) {
    SecureStore store(freshPrefix());
    EXPECT_EQ(await(store.readAuthToken()), std::nullopt);
    ASSERT_TRUE(succeeded(await(store.writeAuthToken(QStringLiteral("tok-1")))));
    EXPECT_EQ(await(store.readAuthToken()), QStringLiteral("tok-1"));
    ASSERT_TRUE(succeeded(await(store.writeAuthToken(QStringLiteral("tok-2")))));  // replaces
    EXPECT_EQ(await(store.readAuthToken()), QStringLiteral("tok-2"));
    ASSERT_TRUE(succeeded(await(store.writeSecureUserId(QStringLiteral("u42")))));
    EXPECT_EQ(await(store.readSecureUserId()), QStringLiteral("u42"));

    EXPECT_TRUE(succeeded(await(store.deleteAuthToken())));
    EXPECT_EQ(await(store.readAuthToken()), std::nullopt);
    EXPECT_EQ(await(store.readSecureUserId()), QStringLiteral("u42"));
    EXPECT_TRUE(succeeded(await(store.deleteAuthToken())));  // absent: still fine

    EXPECT_TRUE(succeeded(await(store.clearSecureStore())));
    EXPECT_EQ(await(store.readSecureUserId()), std::nullopt);
    EXPECT_TRUE(succeeded(await(store.clearSecureStore())));  // on an empty store
}

TEST(SecureStoreTest, InstancesNeverSeeEachOthersItems) {
    SecureStore a(freshPrefix()), b(freshPrefix());
    ASSERT_TRUE(succeeded(await(a.writeAuthToken(QStringLiteral("token-of-a")))));
    ASSERT_TRUE(succeeded(await(b.writeAuthToken(QStringLiteral("token-of-b")))));
    EXPECT_EQ(await(a.readAuthToken()), QStringLiteral("token-of-a"));
    EXPECT_EQ(await(b.readAuthToken()), QStringLiteral("token-of-b"));
    EXPECT_TRUE(succeeded(await(a.clearSecureStore())));
    EXPECT_EQ(await(a.readAuthToken()), std::nullopt);
    EXPECT_EQ(await(b.readAuthToken()), QStringLiteral("token-of-b"));
    EXPECT_TRUE(succeeded(await(b.clearSecureStore())));
}

TEST(SecureStoreTest, KeepsUnicodeText) {
    SecureStore store(freshPrefix());
    const QString value = QStringLiteral("令牌-✓-") + QString(600, QLatin1Char('x'));
    ASSERT_TRUE(succeeded(await(store.writeSecureUserId(value))));
    EXPECT_EQ(await(store.readSecureUserId()), value);
    EXPECT_TRUE(succeeded(await(store.clearSecureStore())));
}

// Items written by earlier versions keep being found: the service is
// "Zelvora" and the item name is the process prefix followed by the key.
TEST(SecureStoreTest, ItemsKeepTheirServiceAndName) {
    const QString prefix = freshPrefix();
    SecureStore store(prefix);
    ASSERT_TRUE(await(rawWrite("Zelvora", prefix + "zelvora_secure_token", "older-token")));
    EXPECT_EQ(await(store.readAuthToken()), QStringLiteral("older-token"));
    ASSERT_TRUE(succeeded(await(store.writeSecureUserId(QStringLiteral("u7")))));
    EXPECT_EQ(await(rawRead("Zelvora", prefix + "zelvora_secure_userId")), QStringLiteral("u7"));
    EXPECT_TRUE(succeeded(await(store.clearSecureStore())));
    EXPECT_EQ(await(rawRead("Zelvora", prefix + "zelvora_secure_token")), std::nullopt);
}

// Each process writes under its own prefix and never reads another's items
// again: what a process leaves is removed at its logout and exit, and what a
// crashed one left is removed when the next one starts, never while its
// process still runs.
TEST(SecureStoreTest, StartRemovesTheItemsOfEndedInstancesOnly) {
    // A process that runs on (standing for another instance) and one that ended.
    QProcess running;
    running.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(running.waitForStarted());
    QProcess ended;
    ended.start(QStringLiteral("sleep"), {QStringLiteral("0")});
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 deadPid = ended.processId();  // known only while it runs
    ASSERT_TRUE(ended.waitForFinished());

    // A service of this test alone: the sweep touches nothing else in the keyring.
    const QString service = "ZelvoraSweep-" + QUuid::createUuid().toString(QUuid::Id128);
    const QString dead = QStringLiteral("zelvora_%1_").arg(deadPid);
    const QString live = QStringLiteral("zelvora_%1_").arg(running.processId());
    const QString own = QStringLiteral("zelvora_%1_").arg(QCoreApplication::applicationPid());
    const QStringList removed{dead + "zelvora_secure_token", dead + "zelvora_secure_userId"};
    const QStringList kept{live + "zelvora_secure_token", own + "zelvora_secure_token",
                           "zelvora_test_" + dead + "x", "other_" + dead + "zelvora_secure_token",
                           "zelvora_" + QString::number(deadPid)};
    for (const QString& key : removed + kept) ASSERT_TRUE(await(rawWrite(service, key, "v")));
    ASSERT_TRUE(await(rawWrite(service + "-other", removed[0], "v")));

    KeychainKeyStore keys;
    const auto listed = await(keys.keys(service));
    ASSERT_TRUE(listed) << listed.error().message.toStdString();
    for (const QString& key : removed + kept)
        EXPECT_TRUE(listed->contains(key)) << key.toStdString();

    SecureStore store(own, keys, service);
    const auto swept = await(store.removeItemsOfEndedInstances());
    ASSERT_TRUE(swept) << swept.error().message.toStdString();
    EXPECT_EQ(*swept, 2);
    for (const QString& key : removed)
        EXPECT_EQ(await(rawRead(service, key)), std::nullopt) << key.toStdString();
    for (const QString& key : kept)
        EXPECT_EQ(await(rawRead(service, key)), QStringLiteral("v")) << key.toStdString();
    EXPECT_EQ(await(rawRead(service + "-other", removed[0])), QStringLiteral("v"));

    // The other instance ends: the next start takes its items too.
    running.kill();
    ASSERT_TRUE(running.waitForFinished());
    EXPECT_EQ(await(store.removeItemsOfEndedInstances()), 1);
    EXPECT_EQ(await(rawRead(service, kept[0])), std::nullopt);

    // On the way out a process takes its own items with it.
    ASSERT_TRUE(succeeded(await(store.writeAuthToken(QStringLiteral("t")))));
    ASSERT_TRUE(succeeded(await(store.writeSecureUserId(QStringLiteral("u")))));
    store.clearBeforeExit();
    EXPECT_EQ(await(rawRead(service, own + "zelvora_secure_token")), std::nullopt);
    EXPECT_EQ(await(rawRead(service, own + "zelvora_secure_userId")), std::nullopt);

    for (const QString& key : kept.mid(1)) await(keys.remove(service, key));
    await(keys.remove(service + "-other", removed[0]));
}

// The system store keeps one item per service and key.
TEST(KeychainKeyStoreTest, ServicesAndKeysAddressSeparateItems) {
    KeychainKeyStore keys;
    const QString a = "zelvora_test_svc_" + freshPrefix(), b = a + "b";
    ASSERT_TRUE(succeeded(await(keys.write(a, "k", "in-a"))));
    ASSERT_TRUE(succeeded(await(keys.write(b, "k", "in-b"))));
    ASSERT_TRUE(succeeded(await(keys.write(a, "k2", "other key"))));
    EXPECT_EQ(await(keys.read(a, "k")), QStringLiteral("in-a"));
    EXPECT_EQ(await(keys.read(b, "k")), QStringLiteral("in-b"));
    ASSERT_TRUE(await(keys.remove(a, "k")));
    EXPECT_EQ(await(keys.read(a, "k")), std::nullopt);
    EXPECT_EQ(await(keys.read(b, "k")), QStringLiteral("in-b"));
    EXPECT_EQ(await(keys.read(a, "k2")), QStringLiteral("other key"));
    for (const auto& [service, key] : {std::pair{a, "k2"}, std::pair{b, "k"}, std::pair{a, "k"}})
        EXPECT_TRUE(succeeded(await(keys.remove(service, key))));  // the last one is already gone
}

// A key store that fails: every operation says so with the store's text, and
// the items stay as they were.
TEST(SecureStoreTest, KeyStoreFailuresComeBackAsErrors) {
    MemoryKeyStore keys;
    SecureStore store(freshPrefix(), keys);
    ASSERT_TRUE(succeeded(await(store.writeAuthToken(QStringLiteral("kept")))));
    keys.setFailure(QStringLiteral("locked"));

    const auto read = await(store.readAuthToken());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, QStringLiteral("locked"));
    for (auto result : {await(store.writeAuthToken(QStringLiteral("new"))),
                        await(store.writeSecureUserId(QStringLiteral("u"))),
                        await(store.deleteAuthToken()), await(store.clearSecureStore())}) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, QStringLiteral("locked"));
    }

    keys.setFailure(std::nullopt);
    EXPECT_EQ(await(store.readAuthToken()), QStringLiteral("kept"));
    EXPECT_EQ(await(store.readSecureUserId()), std::nullopt);
    EXPECT_EQ(keys.itemCount(), 1);
}
