// Signing in when the system's key store cannot keep anything: refused by
// the platform seam's failing fake, and for real in a child process that has
// no session bus.
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "account/agreement_check_row.h"
#include "account/home_placeholder_page.h"
#include "account/login_flow.h"
#include "account/login_page.h"
#include "account/logout_service.h"
#include "account/saved_account_row.h"
#include "account/session.h"
#include "account/session_manager.h"
#include "account_fixture.h"
#include "ui/toast.h"
#include "ui/toast_view.h"
#include "ui/widgets/login_text_field.h"
#include "ui/widgets/pill_button.h"
#include "ui/widgets/tick_box.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// Files under the folders the app writes to (its test folder, data and
// config locations) that hold `secret` in any byte form it could be stored in.
QStringList filesHolding(const QString& secret, const QStringList& roots) {
    const QList<QByteArray> forms{
        secret.toUtf8(),
        QByteArray(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2),
        secret.toUtf8().toBase64()};
    QStringList found;
    for (const QString& root : roots) {
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QByteArray bytes = f.readAll();
            for (const QByteArray& form : forms)
                if (bytes.contains(form)) found << path;
        }
    }
    return found;
}

// No value: absent, or the key store could not say (it keeps nothing).
bool holdsNothing(const KeyStoreResult<std::optional<QString>>& read) {
    return !read || !read->has_value();
}

class NoKeyStoreTest : public AccountFixture {
protected:
    QStringList appFolders() const {
        return {dir.path(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation),
                QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)};
    }

    // Signs alice in through the page; the key stores are whatever build() got.
    void signInWithoutAKeyStore() {
        auto* login = new LoginPage(*services);
        show(login);
        QTest::keyClicks(login->usernameField()->lineEdit(), "alice");
        QTest::keyClicks(login->passwordField()->lineEdit(), "secret-pass");
        QTest::mouseClick(login->agreementRow()->tickBox(), Qt::LeftButton);
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<HomePlaceholderPage*>(nav->top()); }));

        // The session runs on the token held in memory only.
        ASSERT_NE(sessions->current(), nullptr);
        EXPECT_TRUE(waitUntil([&] { return authenticated(); }));
        const QString token = api->token();
        ASSERT_FALSE(token.isEmpty());
        EXPECT_EQ(await(secure->readAuthToken()), token);
        // One warning, readable for a while, in the product's words.
        auto* toast = qobject_cast<ToastView*>(currentToast());
        ASSERT_NE(toast, nullptr);
        EXPECT_EQ(toast->message(), LoginFlow::kNotRemembered);
        // Nothing in the clear, nothing remembered for a quick sign-in.
        EXPECT_EQ(filesHolding(token, appFolders()), QStringList());
        EXPECT_EQ(filesHolding("secret-pass", appFolders()), QStringList());
        EXPECT_TRUE(await(accounts->readSavedAccounts()).isEmpty());
        EXPECT_TRUE(await(accounts->readActiveSessions()).contains(alice));
        dismissToast();

        // A restart: a new process with a new scope, on the same folders.
        delete nav;
        nav = nullptr;
        build(dir.filePath("db"), dir.filePath("shared"), keysAfterRestart(), keysAfterRestart());
        EXPECT_TRUE(holdsNothing(await(secure->readAuthToken())));
        auto* again = new LoginPage(*services);
        show(again);
        ASSERT_TRUE(waitUntil([&] { return again->isVisible(); }));
        pump(20);
        EXPECT_TRUE(again->savedAccounts().isEmpty());
        EXPECT_FALSE(again->savedAccountsPanel()->isVisible());
        EXPECT_EQ(sessions->current(), nullptr);
    }
    virtual SecureKeyStore& keysAfterRestart() { return memoryKeys; }
};

}  // namespace

TEST_F(NoKeyStoreTest, AStoreThatRefusesEveryCallStillSignsInForThisRunOnly) {
    memoryKeys.setFailure(QStringLiteral("locked"));
    build(dir.filePath("db"), dir.filePath("shared"), memoryKeys, memoryKeys);
    ASSERT_NO_FATAL_FAILURE(signInWithoutAKeyStore());
}

TEST_F(NoKeyStoreTest, LogoutForgetsTheTokenHeldInMemory) {
    memoryKeys.setFailure(QStringLiteral("locked"));
    build(dir.filePath("db"), dir.filePath("shared"), memoryKeys, memoryKeys);
    LoginFlow flow(*services);
    const LoginOutcome out = await(flow.submit("alice", "secret-pass", [] { return true; }));
    ASSERT_EQ(out.kind, LoginOutcome::Kind::signedIn);
    EXPECT_TRUE(out.notRemembered);
    ASSERT_TRUE(await(secure->readAuthToken()).has_value());
    await(LogoutService(*services).logout());
    EXPECT_TRUE(holdsNothing(await(secure->readAuthToken())));
    EXPECT_TRUE(holdsNothing(await(secure->readSecureUserId())));
    EXPECT_TRUE(api->token().isEmpty());
    expectNoSession();
}

TEST_F(NoKeyStoreTest, NoQuickSignInIsOfferedWithoutAKeyStore) {
    build(dir.filePath("db"), dir.filePath("shared"), memoryKeys, memoryKeys);
    SavedAccount earlier;
    earlier.userId = alice;
    earlier.username = "alice";
    earlier.lastLoginAt = QDateTime::currentDateTime();
    await(accounts->saveAccount(earlier));
    ASSERT_TRUE(succeeded(await(accounts->savePassword(alice, "secret-pass"))));
    memoryKeys.setFailure(QStringLiteral("no session bus"));
    auto* login = new LoginPage(*services);
    show(login);
    pump(20);
    EXPECT_TRUE(login->savedAccounts().isEmpty());
    EXPECT_FALSE(login->savedAccountsPanel()->isVisible());
}

// Run by the test below in a child process without a session bus: the real
// key store of the system cannot be reached.
class NoSessionBusChild : public NoKeyStoreTest {
protected:
    SecureKeyStore& keysAfterRestart() override { return SecureKeyStore::system(); }
};

TEST_F(NoSessionBusChild, SignsInWithTheSystemKeyStoreUnreachable) {
    if (qEnvironmentVariableIsEmpty("ZELVORA_CHILD_NO_BUS")) GTEST_SKIP() << "only run as a child";
    ASSERT_FALSE(SecureKeyStore::system().isReachable());
    build(dir.filePath("db"), dir.filePath("shared"));
    ASSERT_NO_FATAL_FAILURE(signInWithoutAKeyStore());
}

TEST(NoSessionBusTest, SignInWorksWithoutASessionBus) {
    QTemporaryDir runtime;  // no bus socket in it
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZELVORA_CHILD_NO_BUS", "1");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.remove("DISPLAY");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=NoSessionBusChild.SignsInWithTheSystemKeyStoreUnreachable"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray out = child.readAll();
    ASSERT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    EXPECT_FALSE(out.contains("SKIPPED")) << out.toStdString();
}
