// Leaving a session: account switch, logout with failing steps, account
// deletion, and the forced logout's accounts side.
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "account/account_deletion.h"
#include "account/agreement_check_row.h"
#include "account/home_placeholder_page.h"
#include "account/login_flow.h"
#include "account/login_page.h"
#include "account/logout_service.h"
#include "account/saved_account_row.h"
#include "account_fixture.h"
#include "sync/sync_service.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/link_button.h"
#include "ui/widgets/login_text_field.h"
#include "ui/widgets/pill_button.h"
#include "ui/widgets/tick_box.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// Signs a user in, ends the session in one of several ways, and checks what is gone and what
// stays. Sign-in goes either straight through LoginFlow or through the page's widgets, and the
// session ends by a logout, the home page's switch button, a forced logout or an account deletion.
// Credentials, the socket and the session's objects must go, while the saved account and its
// password stay for the next sign-in. A test with its own key store calls build() before signing
// in.
class LogoutTest : public AccountFixture {
protected:
    void signIn(const QString& user, const QString& password) {
        LoginFlow flow(*services);
        const LoginOutcome out = await(flow.submit(user, password, [] { return true; }));
        ASSERT_EQ(out.kind, LoginOutcome::Kind::signedIn) << out.errorText.toStdString();
        // The flow can finish before the socket has authenticated. Waiting here means the server
        // knows the session before a test starts to end it.
        ASSERT_TRUE(waitUntil([&] { return authenticated(); }));
    }
    // Local state is checked at once, because the logout has been awaited by then. The server
    // notices the closed socket later, so its list of sessions is polled.
    void expectSignedOut() {
        EXPECT_EQ(await(secure->readAuthToken()), std::nullopt);
        EXPECT_EQ(await(secure->readSecureUserId()), std::nullopt);
        EXPECT_TRUE(api->token().isEmpty());
        EXPECT_FALSE(prefs->contains("token"));
        EXPECT_FALSE(prefs->contains("apns_device_token"));
        EXPECT_TRUE(waitUntil([&] { return server->sessionsOf(alice).isEmpty(); }));
        // The socket and the user's store went with the session.
        expectNoSession();
    }
    // Alice signs in on a shown login page and reaches the home page.
    void signInThroughThePage() {
        auto* login = new LoginPage(*services);
        show(login);
        QTest::keyClicks(login->usernameField()->lineEdit(), "alice");
        QTest::keyClicks(login->passwordField()->lineEdit(), "secret-pass");
        QTest::mouseClick(login->agreementRow()->tickBox(), Qt::LeftButton);
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        // Returns once home is on top, which may be before the socket has authenticated. A test
        // that needs the socket waits for that itself.
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<HomePlaceholderPage*>(nav->top()); }));
    }
    // Logout keeps the password for the next sign-in, so it is removed here, while the fixture's
    // objects still exist.
    void TearDown() override {
        EXPECT_TRUE(succeeded(await(accounts->deletePassword(alice))));
        AccountFixture::TearDown();
    }
};

}  // namespace

TEST_F(LogoutTest, SwitchingAccountReturnsToTheLoginPageWithTheAccountOffered) {
    // An ASSERT inside a helper only leaves the helper. This wrapper stops the test as well,
    // before it uses a home page that never came.
    ASSERT_NO_FATAL_FAILURE(signInThroughThePage());
    // Both keys are planted by hand, so that their absence after the switch shows that they were
    // removed.
    prefs->setValue("token", "legacy");
    prefs->setValue("apns_device_token", "device-token");

    auto* home = qobject_cast<HomePlaceholderPage*>(nav->top());
    QTest::mouseClick(home->switchAccountButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<LoginPage*>(nav->top()); }));
    EXPECT_EQ(nav->depth(), 1);
    expectSignedOut();
    EXPECT_FALSE(await(accounts->readActiveSessions()).contains(alice));
    EXPECT_EQ(requestsTo("/api/push/apns-token/clear").size(), 1);

    // The account is offered again and picking it fills both fields.
    auto* login = qobject_cast<LoginPage*>(nav->top());
    // The saved accounts are read after the page is shown, so the row appears with a delay.
    ASSERT_TRUE(waitUntil([&] { return login->savedAccountsPanel()->rows().size() == 1; }));
    EXPECT_TRUE(login->savedAccountsPanel()->isVisible());
    SavedAccountRow* row = login->savedAccountsPanel()->rows().first();
    EXPECT_EQ(row->account().userId, alice);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(100, 20));
    // The password has to be fetched from its store after the click, so the wait is on that field;
    // the name is then compared directly.
    ASSERT_TRUE(waitUntil([&] { return !login->passwordField()->text().isEmpty(); }));
    EXPECT_EQ(login->usernameField()->text(), "alice");
    EXPECT_EQ(login->passwordField()->text(), "secret-pass");
    // Picking an account fills in the fields but does not agree for the user, so the tick has to
    // be set again.
    EXPECT_FALSE(login->agreed());
}

TEST_F(LogoutTest, EveryStepRunsWhenEarlierOnesFail) {
    signIn("alice", "secret-pass");
    // The shared folder becomes unusable and the push clear fails on the server.
    const QString shared = accounts->directory();
    // A plain file takes the folder's place under the same path, so the accounts can be neither
    // read nor written there and the folder cannot simply be created again.
    QDir(shared).removeRecursively();
    QFile blocker(shared);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    server->failNextRequests(1, 500, "/appserver/api/push/apns-token/clear");

    LogoutService logout(*services);
    await(logout.logout());
    // The accounts cannot be read in this state, so the proof is in the other steps: credentials,
    // preferences, socket and server session.
    expectSignedOut();
}

// The credential store refuses to forget: every other step still runs.
TEST_F(LogoutTest, EveryStepRunsWhenTheKeyStoreFails) {
    build(dir.filePath("db"), dir.filePath("shared"), memoryKeys);
    signIn("alice", "secret-pass");
    // The store is locked only after sign-in, so it really holds credentials that the logout then
    // fails to remove.
    memoryKeys.setFailure(QStringLiteral("locked"));
    await(LogoutService(*services).logout());
    // expectSignedOut() would not fit here, because it expects the key store to answer that it is
    // empty.
    EXPECT_TRUE(api->token().isEmpty());
    EXPECT_FALSE(await(accounts->readActiveSessions()).contains(alice));
    EXPECT_TRUE(waitUntil([&] { return server->sessionsOf(alice).isEmpty(); }));
    expectNoSession();
}

TEST_F(LogoutTest, ForcedLogoutRemovesTheActiveSessionAndCredentials) {
    signIn("alice", "secret-pass");
    EXPECT_TRUE(await(accounts->readActiveSessions()).contains(alice));
    Session* session = sessions->current();
    ASSERT_NE(session, nullptr);
    // A QPointer turns null when its object is deleted, which later shows that the sync layer went
    // with the session.
    QPointer<sync::SyncService> layer(&session->sync());
    QSignalSpy ended(sessions, &SessionManager::forcedLogout);
    await(session->sync().forceLogout(
        sync::LogoutReason{sync::LogoutReason::Kind::otherDevice, "账号在其他设备登录", {}}));
    EXPECT_FALSE(await(accounts->readActiveSessions()).contains(alice));
    EXPECT_EQ(await(secure->readAuthToken()), std::nullopt);
    EXPECT_EQ(await(secure->readSecureUserId()), std::nullopt);
    // A forced logout takes the session and credentials but leaves the account available for
    // selection.
    EXPECT_EQ(await(accounts->getSelectableAccounts()).size(), 1);
    // The forced logout ends the session like a logout does.
    ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }));
    EXPECT_EQ(ended.at(0).at(0).value<sync::LogoutReason>().text, "账号在其他设备登录");
    EXPECT_TRUE(layer.isNull());
    expectNoSession();
}

TEST_F(LogoutTest, DeletionAsksTheServerAndSaysWhyItFailed) {
    signIn("alice", "secret-pass");
    // Reads the server's log anew on each call, so the same expression serves before and after a
    // request.
    const auto deletionRequests = [&] { return requestsTo("/api/auth/delete-account"); };

    // A blank password is turned down locally: the result says it was not sent, and the server
    // sees no request.
    AccountDeletionResult r = await(requestAccountDeletion(*services, "   "));
    EXPECT_FALSE(r.sent);
    EXPECT_EQ(r.errorText, "请输入密码");
    EXPECT_TRUE(deletionRequests().isEmpty());

    r = await(requestAccountDeletion(*services, "wrong"));
    EXPECT_FALSE(r.deleted);
    EXPECT_EQ(r.errorText, "密码错误");

    // A refusal without a message gets the general text, whereas the wrong password above showed
    // the specific one.
    server->failNextRequests(1, 200, "/appserver/api/auth/delete-account", R"({"success":false})");
    r = await(requestAccountDeletion(*services, "secret-pass"));
    EXPECT_FALSE(r.deleted);
    EXPECT_EQ(r.errorText, "注销失败，请稍后重试");

    // Here the password is trimmed before sending, so " secret-pass " arrives as "secret-pass".
    // Login sends it as typed.
    r = await(requestAccountDeletion(*services, " secret-pass "));
    EXPECT_TRUE(r.deleted);
    const auto sent = deletionRequests();
    // The wrong password, the prepared refusal and the accepted request make three; the blank one
    // never left.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(bodyOf(sent.last()), QJsonObject({{"password", "secret-pass"}}));
    EXPECT_TRUE(sent.last().headers.value("authorization").startsWith("Bearer "));
    EXPECT_EQ(sent.last().method, "DELETE");

    LogoutService logout(*services);
    // Signing out is a separate call, made once the server has confirmed the deletion.
    await(logout.logoutAfterAccountDeletion());
    EXPECT_EQ(await(secure->readAuthToken()), std::nullopt);
    expectNoSession();
    // The saved account stays in the shared file.
    EXPECT_EQ(await(accounts->readSavedAccounts()).size(), 1);
}

TEST_F(LogoutTest, HomePageLeavesForTheLoginPageWhenTheServerEndsTheSession) {
    ASSERT_NO_FATAL_FAILURE(signInThroughThePage());
    // The push travels over alice's socket, so it has to be authenticated before the server can
    // reach her.
    ASSERT_TRUE(waitUntil([&] { return authenticated(); }));

    server->pushToUser(alice, QJsonObject{{"type", "force_offline"}, {"message", "在别处登录"}});
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<LoginPage*>(nav->top()) != nullptr; }));
    EXPECT_EQ(await(secure->readAuthToken()), std::nullopt);
    auto* login = qobject_cast<LoginPage*>(nav->top());
    EXPECT_TRUE(waitUntil([&] { return login->savedAccounts().size() == 1; }));
}

TEST_F(LogoutTest, NothingOfTheFirstSessionOutlivesALoginAsAnotherUser) {
    signIn("alice", "secret-pass");
    Session* first = sessions->current();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(waitUntil([&] { return first->currentUser().has_value(); }));
    EXPECT_EQ(first->currentUser()->value("id").toString(), alice);
    // The path is copied now because the session object, and with it "first", is gone after the
    // logout. From then on only this copy and the three guards are used.
    const QString firstFile = await(first->db().currentDatabasePath());
    QPointer<DatabaseService> firstDb(&first->db());
    QPointer<WebSocketService> firstSocket(&first->socket());
    QPointer<sync::SyncService> firstSync(&first->sync());

    LogoutService logout(*services);
    await(logout.logout());
    EXPECT_TRUE(firstDb.isNull());
    EXPECT_TRUE(firstSocket.isNull());
    EXPECT_TRUE(firstSync.isNull());
    expectNoSession();
    // The file is closed: SQLite folds and removes the write-ahead log when
    // its last connection closes.
    EXPECT_TRUE(QFile::exists(firstFile));
    EXPECT_FALSE(QFile::exists(firstFile + "-wal"));
    EXPECT_FALSE(QFile::exists(firstFile + "-shm"));

    signIn("bob", "bob-pass");
    Session* second = sessions->current();
    ASSERT_NE(second, nullptr);
    // Exactly one Session object exists, so the first was destroyed and not merely replaced as the
    // current one.
    EXPECT_EQ(Session::liveCount(), 1);
    // Never the first account, not even before the server's "userInfo".
    const std::optional<QJsonObject> early = second->currentUser();
    EXPECT_TRUE(!early || early->value("id").toString() == bob);
    ASSERT_TRUE(waitUntil([&] { return second->currentUser().has_value(); }));
    EXPECT_EQ(second->currentUser()->value("id").toString(), bob);
    EXPECT_TRUE(await(second->db().currentDatabasePath()).endsWith("zelvora_" + bob + "_v2.db"));
    EXPECT_EQ(server->sessionsOf(alice).size(), 0);
    // TearDown() removes only alice's password, so bob's is removed here.
    await(accounts->deletePassword(bob));
}

TEST_F(LogoutTest, HomeAndTheLoginPageReplaceEachOtherThroughAFade) {
    // The setting is static and so outlives this test; the last line turns it off again.
    Navigator::setAnimationsEnabled(true);
    auto* login = new LoginPage(*services);
    show(login);
    QTest::keyClicks(login->usernameField()->lineEdit(), "alice");
    QTest::keyClicks(login->passwordField()->lineEdit(), "secret-pass");
    QTest::mouseClick(login->agreementRow()->tickBox(), Qt::LeftButton);
    QTest::mouseClick(login->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<HomePlaceholderPage*>(nav->top()); }));
    auto* home = qobject_cast<HomePlaceholderPage*>(nav->top());
    // Home fades in over the login page, which goes once the fade is done.
    EXPECT_NE(qobject_cast<QGraphicsOpacityEffect*>(home->graphicsEffect()), nullptr);
    QPointer<LoginPage> leaving(login);
    ASSERT_TRUE(waitUntil([&] { return !leaving; }));
    // The opacity effect must be removed after the fade, so its absence marks home as fully shown.
    EXPECT_EQ(home->graphicsEffect(), nullptr);

    QTest::mouseClick(home->switchAccountButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<LoginPage*>(nav->top()); }));
    // The way back fades too: the new login page carries the effect while home is still being
    // replaced.
    EXPECT_NE(qobject_cast<QGraphicsOpacityEffect*>(nav->top()->graphicsEffect()), nullptr);
    QPointer<HomePlaceholderPage> gone(home);
    ASSERT_TRUE(waitUntil([&] { return !gone; }));
    EXPECT_EQ(nav->depth(), 1);
    Navigator::setAnimationsEnabled(false);
}
