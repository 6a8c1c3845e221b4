#include "account/secure_store.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QUuid>

#include "support/async.h"

using namespace zelvora;
using zelvora::test::await;

namespace {
// Each store gets a prefix of its own, as two processes would.
QString freshPrefix() {
    return QStringLiteral("zelvora_test_%1_%2_")
        .arg(QCoreApplication::applicationPid())
        .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
}
}  // namespace

TEST(SecureStoreTest, WriteReadDeleteAgainstTheSecretService) {
    SecureStore store(freshPrefix());
    EXPECT_FALSE(await(store.readAuthToken()));
    ASSERT_TRUE(await(store.writeAuthToken(QStringLiteral("tok-1"))))
        << store.lastError().toStdString();
    EXPECT_EQ(await(store.readAuthToken()), QStringLiteral("tok-1"));
    ASSERT_TRUE(await(store.writeAuthToken(QStringLiteral("tok-2"))));  // replaces
    EXPECT_EQ(await(store.readAuthToken()), QStringLiteral("tok-2"));
    ASSERT_TRUE(await(store.writeSecureUserId(QStringLiteral("u42"))));
    EXPECT_EQ(await(store.readSecureUserId()), QStringLiteral("u42"));

    EXPECT_TRUE(await(store.deleteAuthToken()));
    EXPECT_FALSE(await(store.readAuthToken()));
    EXPECT_EQ(await(store.readSecureUserId()), QStringLiteral("u42"));
    EXPECT_TRUE(await(store.deleteAuthToken()));  // absent: still fine

    EXPECT_TRUE(await(store.clearSecureStore()));
    EXPECT_FALSE(await(store.readSecureUserId()));
    EXPECT_TRUE(await(store.clearSecureStore()));  // on an empty store
}

TEST(SecureStoreTest, InstancesNeverSeeEachOthersItems) {
    SecureStore a(freshPrefix()), b(freshPrefix());
    ASSERT_TRUE(await(a.writeAuthToken(QStringLiteral("token-of-a"))));
    ASSERT_TRUE(await(b.writeAuthToken(QStringLiteral("token-of-b"))));
    EXPECT_EQ(await(a.readAuthToken()), QStringLiteral("token-of-a"));
    EXPECT_EQ(await(b.readAuthToken()), QStringLiteral("token-of-b"));
    EXPECT_TRUE(await(a.clearSecureStore()));
    EXPECT_FALSE(await(a.readAuthToken()));
    EXPECT_EQ(await(b.readAuthToken()), QStringLiteral("token-of-b"));
    EXPECT_TRUE(await(b.clearSecureStore()));
}

TEST(SecureStoreTest, KeepsUnicodeText) {
    SecureStore store(freshPrefix());
    const QString value = QStringLiteral("令牌-✓-") + QString(600, QLatin1Char('x'));
    ASSERT_TRUE(await(store.writeSecureUserId(value)));
    EXPECT_EQ(await(store.readSecureUserId()), value);
    EXPECT_TRUE(await(store.clearSecureStore()));
}
