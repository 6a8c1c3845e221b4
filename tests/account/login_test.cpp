// The login page against the devserver: button rules, request body, error
// texts, the forced-update dialog, and the session it starts.
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include "account/account_api.h"
#include "account/agreement_check_row.h"
#include "account/auth_page_frame.h"
#include "account/force_update_dialog.h"
#include "account/home_placeholder_page.h"
#include "account/login_flow.h"
#include "account/login_page.h"
#include "account/logout_service.h"
#include "account/saved_account_row.h"
#include "account_fixture.h"
#include "ui/dialogs.h"
#include "ui/toast.h"
#include "ui/toast_view.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/link_button.h"
#include "ui/widgets/login_text_field.h"
#include "ui/widgets/pill_button.h"
#include "ui/widgets/tick_box.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// Drives sign-in from typed text to a running session, mostly through the page's own widgets and
// in a few tests through AccountApi or LoginFlow directly. A test prepares the server's next
// answer first, then fills the page, clicks, and waits until loading ends or the navigator shows
// another page. After that it compares the places a sign-in touches: the API client's token, the
// key stores, the preferences, the shared accounts and the server's own sessions. Tests that need
// other folders or key stores call build() before they create the page or flow, because both take
// *services when constructed.
class LoginTest : public AccountFixture {
protected:
    LoginPage* openLoginPage(QSize size = {1200, 800}) {
        auto* page = new LoginPage(*services);
        show(page, size);
        return page;
    }
    // Clears both fields first, so it can be called repeatedly on one page. The text goes in as
    // key presses, so input limits and change signals act as they do for a user.
    static void fill(LoginPage* page, const QString& user, const QString& password, bool agree) {
        page->usernameField()->lineEdit()->clear();
        page->passwordField()->lineEdit()->clear();
        QTest::keyClicks(page->usernameField()->lineEdit(), user);
        QTest::keyClicks(page->passwordField()->lineEdit(), password);
        // A click toggles the box, so it is made only when the state differs. Asking for agreement
        // on a page that is already ticked must leave it alone.
        if (agree != page->agreed())
            QTest::mouseClick(page->agreementRow()->tickBox(), Qt::LeftButton);
    }
    // qobject_cast gives null for a page of another type, which makes this usable as a wait
    // condition while the login page is still on top.
    bool onHomePage() const { return qobject_cast<HomePlaceholderPage*>(nav->top()) != nullptr; }
};

}  // namespace

// The cases share one page, so the button must also turn off again: "alice" with three blanks
// enables it, and the next case unticks the box and disables it. A blank name counts as empty,
// while a blank password counts as text.
TEST_F(LoginTest, ButtonNeedsANameAPasswordAndTheTick) {
    struct Case {
        const char* user;
        const char* password;
        bool agree;
        bool enabled;
    } cases[] = {
        {"", "", true, false},        {"   ", "pw", true, false},    {"alice", "", true, false},
        {"alice", "   ", true, true}, {"alice", "pw", false, false}, {" alice ", "pw", true, true},
    };
    LoginPage* page = openLoginPage();
    EXPECT_FALSE(page->loginButton()->isEnabled());
    for (const Case& c : cases) {
        fill(page, c.user, c.password, c.agree);
        EXPECT_EQ(page->loginButton()->isEnabled(), c.enabled) << c.user << "/" << c.password;
    }
}

TEST_F(LoginTest, EnterMovesToThePasswordAndSubmitsOnlyWhenAllowed) {
    LoginPage* page = openLoginPage();
    // A widget has focus only while its window is active, so the hasFocus() checks below depend on
    // this.
    page->activateWindow();
    fill(page, "alice", "", false);
    page->usernameField()->lineEdit()->setFocus();
    QTest::keyClick(page->usernameField()->lineEdit(), Qt::Key_Return);
    EXPECT_TRUE(page->passwordField()->lineEdit()->hasFocus());
    EXPECT_TRUE(requestsTo("/api/auth/login").isEmpty());

    QTest::keyClicks(page->passwordField()->lineEdit(), "secret-pass");
    QTest::keyClick(page->passwordField()->lineEdit(), Qt::Key_Return);  // not agreed yet
    // Gives an unwanted request time to reach the server. Looking at the log at once could pass
    // even if one had been started.
    pump(50);
    EXPECT_TRUE(requestsTo("/api/auth/login").isEmpty());

    QTest::mouseClick(page->agreementRow()->tickBox(), Qt::LeftButton);
    // Neither the tick nor a click near the frame's corner may take the focus away from the
    // password.
    QTest::mouseClick(page->frame(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(page->passwordField()->lineEdit()->hasFocus());  // ticking keeps the field
    QTest::keyClick(page->passwordField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return onHomePage(); }));
}

TEST_F(LoginTest, PasswordFieldTakesAsManyCharactersAsRegistrationAllows) {
    LoginPage* page = openLoginPage();
    // Keys past the limit are dropped rather than refused as a whole: 60 typed characters leave 50
    // here, and 40 leave 30 in the name.
    QTest::keyClicks(page->passwordField()->lineEdit(), QString(60, 'p'));
    EXPECT_EQ(page->passwordField()->text().size(), 50);
    QTest::keyClicks(page->usernameField()->lineEdit(), QString(40, 'u'));
    EXPECT_EQ(page->usernameField()->text().size(), 30);
}

TEST_F(LoginTest, EyeButtonTogglesTheHiddenPassword) {
    LoginPage* page = openLoginPage();
    QLineEdit* edit = page->passwordField()->lineEdit();
    // The hint is the code point drawn for each hidden character, here the bullet U+2022. The edit
    // is passed along so that a style set for this one widget can answer.
    EXPECT_EQ(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit),
              0x2022);
    EXPECT_EQ(page->passwordField()->lineEdit()->echoMode(), QLineEdit::Password);
    QTest::mouseClick(page->passwordField()->eyeButton(), Qt::LeftButton);
    EXPECT_EQ(page->passwordField()->lineEdit()->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(page->passwordField()->eyeButton(), Qt::LeftButton);
    EXPECT_EQ(page->passwordField()->lineEdit()->echoMode(), QLineEdit::Password);
}

// Both functions trim, cut at 50 characters and replace a blank value; they differ in the
// replacement. "  Mac  " becomes "Mac" in both, while three blanks become "Unknown Device" for the
// name and "unknown" for the version.
TEST(LoginBodyTest, DeviceNameAndVersionAreNormalised) {
    const struct {
        QString in, name, version;
    } cases[] = {
        {"", "Unknown Device", "unknown"},
        {"   ", "Unknown Device", "unknown"},
        {"  Mac  ", "Mac", "Mac"},
        {QString(60, 'x'), QString(50, 'x'), QString(50, 'x')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AccountApi::normalizeDeviceName(c.in), c.name);
        EXPECT_EQ(AccountApi::normalizeClientVersion(c.in), c.version);
    }
}

TEST_F(LoginTest, LoginRequestCarriesTheDeviceAndNoBearer) {
    // With a token already on the client, the missing authorization header checked at the end
    // shows that login leaves it out on purpose, not for lack of one.
    api->setToken("stale-token");
    const ApiResult r = await(AccountApi(*api, device).login("  alice ", " secret-pass"));
    EXPECT_FALSE(r.success);  // the password is sent as typed, blank included
    const auto sent = requestsTo("/api/auth/login");
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject body = bodyOf(sent[0]);
    // The name is trimmed before sending, unlike the password in the next check.
    EXPECT_EQ(body.value("username").toString(), "alice");
    EXPECT_EQ(body.value("password").toString(), " secret-pass");
    // The expected device values are computed from the same sources as the request, so the test
    // does not depend on the machine it runs on.
    EXPECT_EQ(body.value("deviceName").toString(),
              AccountApi::normalizeDeviceName(device->deviceNameNow()));
    EXPECT_EQ(body.value("platform").toString(), "macos");
    EXPECT_EQ(body.value("deviceId").toString(), device->deviceIdNow());
    EXPECT_EQ(body.value("clientVersion").toString(),
              AccountApi::normalizeClientVersion(DeviceIdentity::clientVersionText()));
    EXPECT_FALSE(sent[0].headers.contains("authorization"));
}

TEST_F(LoginTest, FailuresShowTheirTextAndKeepTheFields) {
    const QString path = "/appserver/api/auth/login";
    const struct {
        int status;
        QByteArray body;
        QString shown;
    } cases[] = {
        {429, R"({"success":false,"message":"slow down"})", LoginFlow::kRateLimited},
        {400, R"({"success":false,"message":"用户名或密码错误"})", "用户名或密码错误"},
        {200, R"({"success":false})", "登录失败"},
        {200, R"({"success":false,"message":null})", "登录失败"},
        {200, R"({"success":false,"message":""})", ""},  // shown as it is
    };
    LoginPage* page = openLoginPage();
    for (const auto& c : cases) {
        // The prepared answer serves one request, so it is queued anew for each case, before the
        // click that uses it up.
        server->failNextRequests(1, c.status, path, c.body);
        fill(page, "alice", "secret-pass", true);
        QTest::mouseClick(page->loginButton(), Qt::LeftButton);
        // Loading has begun by the time the click returns, as the last attempt below checks, so
        // waiting for it to end means waiting for the answer.
        ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
        EXPECT_EQ(page->errorText().value_or("<none>"), c.shown) << c.status;
        EXPECT_TRUE(page->errorLabel()->isVisible());
        EXPECT_EQ(page->errorLabel()->text(), c.shown);
        EXPECT_EQ(page->usernameField()->text(), "alice");
        EXPECT_EQ(page->passwordField()->text(), "secret-pass");
        EXPECT_EQ(nav->top(), page);
    }
    // A wrong password from the real server route.
    fill(page, "alice", "wrong", true);
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    EXPECT_EQ(page->errorText(), QStringLiteral("用户名或密码错误"));

    // The next attempt clears the line while it runs.
    server->setRequestDelay(300, path);
    // The fields still hold the wrong password, so this attempt fails too. The delay leaves time
    // to look at the page while it is loading.
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    EXPECT_TRUE(page->isLoading());
    EXPECT_FALSE(page->errorLabel()->isVisible());
    EXPECT_FALSE(page->loginButton()->isEnabled());
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);  // ignored while loading
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    // Five prepared answers, one wrong password and the delayed attempt make seven. The click made
    // during loading would have been an eighth.
    EXPECT_EQ(requestsTo("/api/auth/login").size(), 7);
}

TEST_F(LoginTest, NetworkFailureShowsTheErrorMapMessage) {
    LoginPage* page = openLoginPage();
    // Dropping up to five requests leaves room for automatic resends, should there be some, to
    // fail as well.
    server->dropNextRequests(5, "/appserver/api/auth/login");
    fill(page, "alice", "secret-pass", true);
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }, 15000));
    ASSERT_TRUE(page->errorText().has_value());
    EXPECT_FALSE(page->errorText()->isEmpty());
    // "登录失败" is the text for an answer that carries no message. A connection that fails must show
    // something else, though the exact wording is left open here.
    EXPECT_NE(*page->errorText(), "登录失败");
    EXPECT_EQ(nav->top(), page);
}

// The message has three parts split by bars: the text to show, the marker, and an address that may
// be empty. Without an address the dialog still opens, but its button opens nothing.
TEST_F(LoginTest, ForceUpdateMarkerOpensTheUpdateDialog) {
    const struct {
        QByteArray message;
        QString text;
        QString url;
    } cases[] = {
        {"请升级到新版本|force_update|https://example.com/download", "请升级到新版本",
         "https://example.com/download"},
        {"版本过旧|force_update|", "版本过旧", ""},
    };
    for (const auto& c : cases) {
        LoginPage* page = openLoginPage();
        // The list of opened addresses is shared by the cases. Without clearing it, the second
        // case would find the address from the first.
        opened.clear();
        // The message is pasted into the JSON text unescaped, so a new case must not contain
        // quotes or backslashes.
        server->failNextRequests(1, 400, "/appserver/api/auth/login",
                                 R"({"success":false,"message":")" + c.message + R"("})");
        fill(page, "alice", "secret-pass", true);
        QTest::mouseClick(page->loginButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return activeDialog() != nullptr; }));
        auto* dialog = qobject_cast<ForceUpdateDialog*>(activeDialog());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "版本更新");
        EXPECT_TRUE(dialog->findChild<QLabel*>() != nullptr);
        bool textShown = false;
        // The label's text must equal the first part exactly, so a marker or address left in it
        // would fail the check.
        for (QLabel* l : dialog->findChildren<QLabel*>()) textShown |= l->text() == c.text;
        EXPECT_TRUE(textShown);
        // The dialog takes the place of the error line; the page must not report the same answer
        // twice.
        EXPECT_FALSE(page->errorText().has_value());

        QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
        // QDialog closes on Escape by default, so staying visible means the dialog turns that off.
        // The update button must not close it either.
        QTest::keyClick(dialog, Qt::Key_Escape);  // no way out
        pump(20);
        EXPECT_TRUE(dialog->isVisible());
        if (c.url.isEmpty())
            EXPECT_TRUE(opened.isEmpty());
        else
            EXPECT_EQ(opened, QList<QUrl>{QUrl(c.url)});
        // The dialog goes before the navigator, so this pointer is still good even if the
        // navigator's deletion would take the dialog along as a child.
        delete dialog;
        delete nav;
        nav = nullptr;
    }
}

// A token without a user id counts as a failed login although the answer says success. The checks
// cover each store separately, since a token left in one of them would look like half a session.
TEST_F(LoginTest, AnswerWithoutUserIdStoresNothing) {
    server->failNextRequests(1, 200, "/appserver/api/auth/login",
                             R"({"success":true,"token":"tok-without-user"})");
    LoginPage* page = openLoginPage();
    fill(page, "alice", "secret-pass", true);
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    EXPECT_EQ(page->errorText(), LoginFlow::kNoUserId);
    EXPECT_EQ(await(secure->readAuthToken()), std::nullopt);
    EXPECT_EQ(await(secure->readSecureUserId()), std::nullopt);
    EXPECT_TRUE(api->token().isEmpty());
    EXPECT_FALSE(prefs->contains("userId"));
    EXPECT_TRUE(await(accounts->readSavedAccounts()).isEmpty());
    EXPECT_EQ(nav->top(), page);
}

TEST_F(LoginTest, SuccessfulLoginStartsTheWholeSession) {
    LoginPage* page = openLoginPage();
    // A spy records only what is emitted after it is attached, so it has to exist before the
    // click.
    QSignalSpy signedIn(page, &LoginPage::signedIn);
    fill(page, " alice", "secret-pass", true);
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return onHomePage(); }));
    ASSERT_EQ(signedIn.size(), 1);
    EXPECT_EQ(signedIn[0][0].toString(), alice);

    // The result has two layers: the outer one says whether the key store could be read, the inner
    // one whether it holds a token.
    const auto stored = await(secure->readAuthToken());
    ASSERT_TRUE(succeeded(stored));
    const QString token = stored->value_or(QString());
    EXPECT_FALSE(token.isEmpty());
    EXPECT_EQ(api->token(), token);
    EXPECT_EQ(await(secure->readSecureUserId()), alice);
    EXPECT_EQ(prefs->value("userId").toString(), alice);
    EXPECT_EQ(prefs->value("username").toString(), "alice");
    EXPECT_EQ(prefs->value("displayName").toString(), QStringLiteral("爱丽丝"));
    ASSERT_NE(db(), nullptr);
    // The database file carries the user's id in its name, so each user gets a separate file.
    EXPECT_TRUE(await(db()->currentDatabasePath()).endsWith("zelvora_" + alice + "_v2.db"));
    // Home can appear before the socket has authenticated, so the server's sessions are counted
    // only after this wait.
    ASSERT_TRUE(waitUntil([&] { return authenticated(); }));
    EXPECT_EQ(server->sessionsOf(alice).size(), 1);

    const auto saved = await(accounts->readSavedAccounts());
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].userId, alice);
    EXPECT_EQ(saved[0].username, "alice");
    EXPECT_EQ(saved[0].displayName, QStringLiteral("爱丽丝"));
    // Five seconds of tolerance in either direction cover the time the test itself takes.
    EXPECT_LE(qAbs(saved[0].lastLoginAt.secsTo(QDateTime::currentDateTime())), 5);
    EXPECT_EQ(await(accounts->getPassword(alice)), "secret-pass");
    // Active sessions map a user id to the process id, as text, of the instance that runs the
    // session.
    EXPECT_EQ(await(accounts->readActiveSessions()).value(alice),
              QString::number(QCoreApplication::applicationPid()));

    auto* home = qobject_cast<HomePlaceholderPage*>(nav->top());
    EXPECT_EQ(home->nameLabel()->text(), QStringLiteral("爱丽丝"));
    ASSERT_TRUE(waitUntil([&] { return home->statusLabel()->text() == QStringLiteral("已连接"); }));
    // Home has replaced the login page instead of being stacked on it, so there is no page to go
    // back to.
    EXPECT_EQ(nav->depth(), 1);
    // The password sits in a key store rather than in the test's folder, so it is removed
    // explicitly.
    EXPECT_TRUE(succeeded(await(accounts->deletePassword(alice))));
}

TEST_F(LoginTest, SessionStartFailureIsShownAndLeavesNothingStored) {
    // The database folder is a plain file: opening the user's database fails.
    QFile blocker(dir.filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The login request itself succeeds here and the failure comes after it, so whatever was set
    // by then has to be undone.
    build(dir.filePath("not-a-folder"), dir.filePath("shared"));
    LoginPage* page = openLoginPage();
    fill(page, "alice", "secret-pass", true);
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return currentToast() != nullptr; }));
    // This failure is reported in a toast, not in the page's error line. The cast relies on the
    // toast widget being a ToastView.
    EXPECT_EQ(static_cast<ToastView*>(currentToast())->message(), LoginFlow::kSessionFailed);
    EXPECT_EQ(nav->top(), page);
    EXPECT_FALSE(page->isLoading());
    EXPECT_EQ(await(secure->readAuthToken()), std::nullopt);
    EXPECT_EQ(await(secure->readSecureUserId()), std::nullopt);
    EXPECT_TRUE(api->token().isEmpty());
    EXPECT_FALSE(prefs->contains("userId"));
    EXPECT_TRUE(await(accounts->readSavedAccounts()).isEmpty());
    EXPECT_TRUE(await(accounts->readActiveSessions()).isEmpty());
    // Gives a socket that was wrongly started time to show up before the test checks that there is
    // none.
    pump(100);
    expectNoSession();
    EXPECT_TRUE(server->sessionsOf(alice).isEmpty());
}

// A key store that refuses the credentials no longer stops the sign-in: the
// session runs on credentials held in memory, and nothing is remembered.
TEST_F(LoginTest, KeyStoreRefusingTheCredentialsSignsInForThisRunOnly) {
    build(dir.filePath("db"), dir.filePath("shared"), memoryKeys);
    memoryKeys.setFailure(QStringLiteral("locked"));
    LoginFlow flow(*services);
    const LoginOutcome out = await(flow.submit("alice", "secret-pass", [] { return true; }));
    ASSERT_EQ(out.kind, LoginOutcome::Kind::signedIn) << out.errorText.toStdString();
    EXPECT_TRUE(out.notRemembered);
    EXPECT_FALSE(api->token().isEmpty());
    // The store refuses reads as well, so this token can only come from the copy in memory.
    EXPECT_EQ(await(secure->readAuthToken()), api->token());
    EXPECT_EQ(prefs->getString("userId"), alice);
    ASSERT_TRUE(waitUntil([&] { return authenticated(); }));
    // The account is not offered next time, but the active session is still marked, because it is
    // running now.
    EXPECT_TRUE(await(accounts->readSavedAccounts()).isEmpty());
    EXPECT_EQ(await(accounts->getPassword(alice)), std::nullopt);
    EXPECT_TRUE(await(accounts->readActiveSessions()).contains(alice));
    memoryKeys.setFailure(std::nullopt);
    // The failure is lifted before counting, so zero means that nothing was written while the
    // store was locked.
    EXPECT_EQ(memoryKeys.itemCount(), 0);
    await(LogoutService(*services).logout());
    EXPECT_TRUE(api->token().isEmpty());
    expectNoSession();
}

TEST_F(LoginTest, KeyStoreRefusingThePasswordStillSignsIn) {
    // The third argument is the store for the token and user id, the fourth the one for account
    // passwords. Only the latter fails here, so the credentials are kept as usual.
    build(dir.filePath("db"), dir.filePath("shared"), SecureKeyStore::system(), memoryKeys);
    memoryKeys.setFailure(QStringLiteral("locked"));
    LoginFlow flow(*services);
    const LoginOutcome out = await(flow.submit("alice", "secret-pass", [] { return true; }));
    ASSERT_EQ(out.kind, LoginOutcome::Kind::signedIn) << out.errorText.toStdString();
    ASSERT_TRUE(waitUntil([&] { return authenticated(); }));
    // Remembering the account and marking the session do not depend on it.
    EXPECT_EQ(await(accounts->readSavedAccounts()).size(), 1);
    EXPECT_TRUE(await(accounts->readActiveSessions()).contains(alice));
    memoryKeys.setFailure(std::nullopt);
    // With the failure lifted, an empty answer means that no password was stored, not that the
    // read was refused.
    EXPECT_EQ(await(accounts->getPassword(alice)), std::nullopt);
    await(LogoutService(*services).logout());
}
