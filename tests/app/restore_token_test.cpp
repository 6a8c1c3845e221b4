/*
 * Checks how start-up recovers the sign-in token and the font scale from storage. restoreAuthToken
 * prefers the credential store, otherwise moves an older token there from the preferences and
 * hands it to a callback. The fixture gives each test its own key prefix and temporary file. The
 * refusal case needs a process without a working session bus, so one test runs this same binary
 * again as a child and then inspects the preferences file they share.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include "account/secure_store.h"
#include "app/startup.h"
#include "platform/preferences.h"
#include "support/async.h"
#include "support/key_store_result.h"
#include "ui/font_scale_settings.h"

using namespace zelvora;
using zelvora::test::await;

namespace {
// A fresh preference namespace and credential-store scope, as a new process has.
class RestoreTokenTest : public ::testing::Test {
protected:
    // The credential store may outlive the process, unlike the temporary directory, so entries
    // under this prefix are removed here.
    void TearDown() override { EXPECT_TRUE(succeeded(await(store_.clearSecureStore()))); }

    // The process id and eight random hex digits keep tests that run side by side out of each
    // other's keys. This member must stay declared before prefs_ and store_, which are built from
    // it, just as dir_ must precede prefs_.
    QString prefix_ = QStringLiteral("zelvora_t%1_%2_")
                          .arg(QCoreApplication::applicationPid())
                          .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    QTemporaryDir dir_;
    Preferences prefs_{dir_.filePath("prefs.ini"), prefix_};
    SecureStore store_{prefix_};
    QStringList tokensGiven_;
    // Stands in for the receiver of a restored token and records what it was given.
    std::function<void(const QString&)> give_ = [this](const QString& t) { tokensGiven_ << t; };
};
}  // namespace

TEST_F(RestoreTokenTest, LegacyTokenMovesIntoTheCredentialStore) {
    prefs_.setValue("token", "legacy-token-123");
    const auto result = await(restoreAuthToken(store_, prefs_, give_));
    EXPECT_EQ(result, QStringLiteral("legacy-token-123"));
    EXPECT_EQ(await(store_.readAuthToken()), QStringLiteral("legacy-token-123"));
    EXPECT_EQ(tokensGiven_, QStringList{"legacy-token-123"});
    EXPECT_FALSE(prefs_.contains("token"));  // no plain copy left
}

// With both places filled, the stored token wins and the older one is left exactly as it was,
// neither moved nor deleted.
TEST_F(RestoreTokenTest, StoredTokenStaysAndLegacyIsNotRead) {
    ASSERT_TRUE(succeeded(await(store_.writeAuthToken("stored-token"))));
    prefs_.setValue("token", "legacy-token");
    const auto result = await(restoreAuthToken(store_, prefs_, give_));
    EXPECT_EQ(result, QStringLiteral("stored-token"));
    EXPECT_TRUE(tokensGiven_.isEmpty());  // not handed to the HTTP client
    EXPECT_EQ(await(store_.readAuthToken()), QStringLiteral("stored-token"));
    EXPECT_EQ(prefs_.getString("token"), QStringLiteral("legacy-token"));
}

TEST_F(RestoreTokenTest, NothingStoredGivesNothing) {
    EXPECT_FALSE(await(restoreAuthToken(store_, prefs_, give_)));
    prefs_.setValue("token", "");
    EXPECT_FALSE(await(restoreAuthToken(store_, prefs_, give_)));
    EXPECT_TRUE(tokensGiven_.isEmpty());
    // Neither call may have created an entry in the store.
    EXPECT_EQ(await(store_.readAuthToken()), std::nullopt);
}

TEST_F(RestoreTokenTest, StoredFontScale) {
    FontScaleSettings fresh;
    applyStoredFontScale(fresh, prefs_);  // a new namespace has none
    EXPECT_DOUBLE_EQ(fresh.value(), 1.0);
    setFontScale(1.2, fresh, prefs_);
    // Kept for the device: the same file without the instance's key prefix.
    EXPECT_EQ(Preferences(prefs_.filePath(), QString()).getDouble("fontSizeScale"), 1.2);
    EXPECT_FALSE(prefs_.getDouble("fontSizeScale"));
    // A second settings object plays the next start: it has not seen setFontScale, so 1.2 can
    // reach it only through the preferences.
    FontScaleSettings next;
    applyStoredFontScale(next, prefs_);
    EXPECT_DOUBLE_EQ(next.value(), 1.2);
}

// Run by the test below in a child process whose session bus does not exist,
// so every credential-store call fails.
TEST(RestoreTokenChild, StoreRefusesTheLegacyToken) {
    const QString prefsFile = qEnvironmentVariable("ZELVORA_CHILD_PREFS");
    // An ordinary run of the whole binary lacks this variable and skips the test.
    if (prefsFile.isEmpty()) GTEST_SKIP() << "only run as a child";
    Preferences prefs(prefsFile, QStringLiteral("zelvora_child_"));
    SecureStore store(QStringLiteral("zelvora_child_"));
    QStringList given;
    const std::function<void(const QString&)> give = [&](const QString& t) { given << t; };
    const auto result = await(restoreAuthToken(store, prefs, give));
    EXPECT_EQ(result, QStringLiteral("legacy-kept"));
    EXPECT_EQ(given, QStringList{"legacy-kept"});  // this run still has it
    // Writes pending changes to the file, so the parent sees what this run really left behind.
    prefs.sync();
}

TEST(RestoreTokenFailureTest, LegacyTokenStaysWhenTheStoreRefusesIt) {
    QTemporaryDir dir;
    const QString prefsFile = dir.filePath("prefs.ini");
    {
        // The block flushes and closes the preferences before the child opens the same file. The
        // prefix must equal the child's, or the child would look under another key.
        Preferences prefs(prefsFile, QStringLiteral("zelvora_child_"));
        prefs.setValue("token", "legacy-kept");
        prefs.sync();
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZELVORA_CHILD_PREFS", prefsFile);
    // The socket path lies in the new temporary directory, where nothing listens, so connecting to
    // the bus fails.
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.filePath("no-bus"));
    env.remove("DISPLAY");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=RestoreTokenChild.StoreRefusesTheLegacyToken"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray out = child.readAll();
    ASSERT_EQ(child.exitCode(), 0) << out.toStdString();
    // The exit code is also 0 when the child test was skipped or the filter matched nothing, so
    // the summary must say that one test passed.
    ASSERT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    // The only copy of the token was not thrown away.
    Preferences after(prefsFile, QStringLiteral("zelvora_child_"));
    EXPECT_EQ(after.getString("token"), QStringLiteral("legacy-kept"));
}
