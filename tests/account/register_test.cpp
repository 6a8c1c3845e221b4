// Registration: the form rules, the request body, and the page against the
// devserver.
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include "account/agreement_check_row.h"
#include "account/auth_page_frame.h"
#include "account/login_page.h"
#include "account/register_form.h"
#include "account/register_page.h"
#include "account_fixture.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/link_button.h"
#include "ui/widgets/login_text_field.h"
#include "ui/widgets/pill_button.h"
#include "ui/widgets/tick_box.h"

using namespace zelvora;
using namespace zelvora::test;

// Checks sign-up at two levels. The functions that validate the form, build the JSON body and read
// the access code are called directly with plain strings, while the page tests drive real widgets
// with synthetic keys and clicks and then look at what the devserver received. Page tests open the
// page through the login page's link, so a login page lies beneath it on the navigator and closing
// can be checked by what comes to the top.
TEST(RegisterFormTest, ValidationMessagesAndSubmitRule) {
    const QString shortName = "账号名称至少需要 3 个字符";
    const QString badName = "账号名称仅允许英文字母、数字和下划线";
    const QString shortPw = "密码至少需要 6 个字符";
    const QString mismatch = "两次输入的密码不一致";
    // Each row holds the four inputs, the three expected messages and the submit rule; {} stands
    // for no message. Blocking and complaining are separate: an empty confirmation or a blank
    // invite code stops the submit without any message. "用户名字" has four characters, so it passes
    // the length rule and fails on the alphabet. The row of 25 letters passes because validation
    // sets no upper limit at that length.
    const struct {
        QString name, pw, confirm, invite;
        std::optional<QString> nameErr, pwErr, confirmErr;
        bool can;
    } cases[] = {
        {"", "", "", "", {}, {}, {}, false},
        {"ab", "secret1", "secret1", "x", shortName, {}, {}, false},
        {"ab-c", "secret1", "secret1", "x", badName, {}, {}, false},
        {"  abc_1  ", "secret1", "secret1", "x", {}, {}, {}, true},
        {"用户名字", "secret1", "secret1", "x", badName, {}, {}, false},
        {"abc", "12345", "12345", "x", {}, shortPw, {}, false},
        {"abc", "123456", "1234567", "x", {}, {}, mismatch, false},
        {"abc", "123456", "", "x", {}, {}, {}, false},
        {"abc", "123456", "123456", "   ", {}, {}, {}, false},
        {QString(25, 'a'), "123456", "123456", "x", {}, {}, {}, true},
    };
    for (const auto& c : cases) {
        const RegisterValidation v = validateRegisterForm(c.name, c.pw, c.confirm, c.invite);
        // These compare optionals, so "no error" has to be an empty optional; one holding an empty
        // string would fail.
        EXPECT_EQ(v.usernameError, c.nameErr) << c.name.toStdString();
        EXPECT_EQ(v.passwordError, c.pwErr) << c.pw.toStdString();
        EXPECT_EQ(v.confirmError, c.confirmErr) << c.confirm.toStdString();
        EXPECT_EQ(v.canSubmit, c.can) << c.name.toStdString();
    }
}

// Names and the invite code are trimmed, and markup is stripped from both names, but the password
// must travel exactly as typed: " pw pw " keeps its outer and inner spaces.
TEST(RegisterFormTest, RequestBody) {
    const QJsonObject body = registerRequestBody(
        {"  <b>abc_1</b> ", "  <b>Bob</b> ", " pw pw ", " INVITE9 "}, "Tavu7395");
    EXPECT_EQ(body.value("username").toString(), "abc_1");
    EXPECT_EQ(body.value("displayName").toString(), "Bob");
    EXPECT_EQ(body.value("password").toString(), " pw pw ");
    EXPECT_EQ(body.value("inviteCode").toString(), "INVITE9");
    // isNull() is false for a missing key, which reads as undefined, so the body has to carry
    // these keys with an explicit null.
    EXPECT_TRUE(body.value("avatarUrl").isNull());
    EXPECT_TRUE(body.value("bio").isNull());
    // The -1 default makes a missing or non-numeric gender fail instead of passing as 0.
    EXPECT_EQ(body.value("gender").toInt(-1), 0);

    // The invite field doubles as the place for the access code. Once the padding is trimmed the
    // text equals the second argument, so no invite code is sent; a blank display name likewise
    // becomes null, not an empty string.
    const QJsonObject open = registerRequestBody({"abc", "   ", "pw", "  Tavu7395 "}, "Tavu7395");
    EXPECT_TRUE(open.value("inviteCode").isNull());
    EXPECT_TRUE(open.value("displayName").isNull());
    // An access code switched off in the settings matches nothing.
    EXPECT_EQ(registerRequestBody({"abc", "", "pw", "Tavu7395"}, "").value("inviteCode").toString(),
              "Tavu7395");
}

TEST(RegisterFormTest, AccessCodeComesFromTheSettings) {
    QSettings settings(Preferences::defaultFilePath(), QSettings::IniFormat);
    // Starts from an absent key so that the first expectation sees the built-in default, whatever
    // an earlier run stored.
    settings.remove("registration/accessCode");
    settings.sync();
    EXPECT_EQ(registrationAccessCode(), "Tavu7395");
    settings.setValue("registration/accessCode", "OtherCode1");
    // Writes the change to the file at once instead of at a later event loop pass, so the function
    // under test can read it.
    settings.sync();
    EXPECT_EQ(registrationAccessCode(), "OtherCode1");
    // Later tests rely on the default code, so the override must not outlive this one; the
    // QSettings destructor writes the removal out.
    settings.remove("registration/accessCode");
}

namespace {

class RegisterPageTest : public AccountFixture {
protected:
    // Uses EXPECT because ASSERT cannot return from a function with a result, so callers check for
    // null themselves. The page is looked up right after the click, which requires the link to
    // push it synchronously.
    RegisterPage* openRegisterPage() {
        auto* login = new LoginPage(*services);
        show(login);
        QTest::mouseClick(login->registerLink(), Qt::LeftButton);
        auto* page = qobject_cast<RegisterPage*>(nav->top());
        EXPECT_NE(page, nullptr);
        return page;
    }
    // Replaces the content with real key events, so the line edit's own limits and signals apply
    // as they do for a user.
    static void type(ui::LoginTextField* f, const QString& text) {
        f->lineEdit()->clear();
        QTest::keyClicks(f->lineEdit(), text);
    }
};

}  // namespace

// Nothing here waits: messages and the button state have to be up to date as soon as the key
// events return.
TEST_F(RegisterPageTest, MessagesFollowTheTyping) {
    RegisterPage* page = openRegisterPage();
    ASSERT_NE(page, nullptr);
    type(page->usernameField(), "ab");
    EXPECT_TRUE(page->usernameErrorLabel()->isVisible());
    EXPECT_EQ(page->usernameErrorLabel()->text(), "账号名称至少需要 3 个字符");
    type(page->usernameField(), "abc");
    EXPECT_FALSE(page->usernameErrorLabel()->isVisible());
    type(page->passwordField(), "12345");
    EXPECT_EQ(page->passwordErrorLabel()->text(), "密码至少需要 6 个字符");
    type(page->passwordField(), "123456");
    EXPECT_FALSE(page->passwordErrorLabel()->isVisible());
    type(page->confirmField(), "1234567");
    EXPECT_TRUE(page->confirmErrorLabel()->isVisible());
    type(page->confirmField(), "123456");
    // Ticking before the invite code is typed leaves that code as the one thing still holding the
    // button back.
    QTest::mouseClick(page->agreementRow()->tickBox(), Qt::LeftButton);
    EXPECT_FALSE(page->registerButton()->isEnabled());  // no invite code yet
    type(page->inviteCodeField(), "X");
    EXPECT_TRUE(page->registerButton()->isEnabled());
    // The field already holds "abc", so 33 characters are typed in total and the input stops at
    // 20. The limit belongs to the field, since validation accepts 25.
    QTest::keyClicks(page->usernameField()->lineEdit(), QString(30, 'z'));
    EXPECT_EQ(page->usernameField()->text().size(), 20);
}

TEST_F(RegisterPageTest, EnterWalksThroughTheFields) {
    RegisterPage* page = openRegisterPage();
    ASSERT_NE(page, nullptr);
    page->usernameField()->lineEdit()->setFocus();
    ui::LoginTextField* order[] = {page->displayNameField(), page->passwordField(),
                                   page->confirmField(), page->inviteCodeField()};
    QWidget* current = page->usernameField()->lineEdit();
    for (ui::LoginTextField* next : order) {
        // The key goes to the field expected to have the focus, not to whichever has it, so one
        // broken step does not shift the checks after it.
        QTest::keyClick(current, Qt::Key_Return);
        EXPECT_TRUE(next->lineEdit()->hasFocus());
        current = next->lineEdit();
    }
}

TEST_F(RegisterPageTest, SuccessShowsTheLineAndReturnsToLogin) {
    RegisterPage* page = openRegisterPage();
    ASSERT_NE(page, nullptr);
    type(page->usernameField(), " carol_1 ");
    type(page->displayNameField(), "<b>Carol</b>");
    type(page->passwordField(), "carol-pass");
    type(page->confirmField(), "carol-pass");
    // This is the access code with padding, so the request checked below must carry a null invite
    // code.
    type(page->inviteCodeField(), " Tavu7395 ");
    QTest::mouseClick(page->agreementRow()->tickBox(), Qt::LeftButton);
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->successText().has_value(); }))
        << page->errorText().value_or("-").toStdString() << " loading=" << page->isLoading()
        << " enabled=" << page->registerButton()->isEnabled();
    EXPECT_EQ(page->successLabel()->text(), "注册成功，请返回登录。");
    EXPECT_EQ(nav->top(), page);  // closes a second later
    EXPECT_TRUE(page->successLabel()->isVisible());
    // The page is deleted after it closes, so from here on it is watched through a QPointer, which
    // turns null on destruction. The two waits separate leaving the navigator from being freed.
    QPointer<RegisterPage> alive(page);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<LoginPage*>(nav->top()) != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return alive.isNull(); }));

    const auto sent = requestsTo("/api/auth/register");
    // Exactly one request: a single click must not submit twice.
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject body = bodyOf(sent[0]);
    EXPECT_EQ(body.value("username").toString(), "carol_1");
    EXPECT_EQ(body.value("displayName").toString(), "Carol");
    EXPECT_TRUE(body.value("inviteCode").isNull());
    EXPECT_FALSE(server->userIdByName("carol_1").isEmpty());
    // Registration does not sign in.
    EXPECT_EQ(await(secure->readAuthToken()), std::nullopt);
}

TEST_F(RegisterPageTest, RefusalShowsTheServerMessageAndKeepsTheFields) {
    RegisterPage* page = openRegisterPage();
    ASSERT_NE(page, nullptr);
    // This name is already taken on the server, so a form that passes every local rule is still
    // refused.
    type(page->usernameField(), "alice");
    type(page->passwordField(), "another1");
    type(page->confirmField(), "another1");
    type(page->inviteCodeField(), "INV");
    QTest::mouseClick(page->agreementRow()->tickBox(), Qt::LeftButton);
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->errorText().has_value(); }));
    EXPECT_EQ(page->failureLabel()->text(), "用户名已被注册");
    EXPECT_TRUE(page->failureLabel()->isVisible());
    EXPECT_FALSE(page->isLoading());
    EXPECT_EQ(page->usernameField()->text(), "alice");

    // The form still holds "INV", which is not in this list, so the next attempt fails on the
    // invite code.
    server->setInviteCodes({"GOOD1"});
    // Only the name is typed again. The passwords, the invite code and the tick must have survived
    // the refusal, or the button would stay disabled and no request would go out.
    type(page->usernameField(), "erin_1");
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    // Waits for the exact text, because the message of the previous attempt could satisfy a plain
    // has_value().
    ASSERT_TRUE(waitUntil([&] { return page->errorText() == QStringLiteral("邀请码无效"); }));
    EXPECT_TRUE(server->userIdByName("erin_1").isEmpty());

    // A 200 reply that reports failure without a message: the page must read the success flag, not
    // just the HTTP status, and fall back to its general text.
    server->failNextRequests(1, 200, "/appserver/api/auth/register", R"({"success":false})");
    type(page->usernameField(), "dave_1");
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->errorText() == QStringLiteral("注册失败"); }));
    pump(100);
    EXPECT_EQ(nav->top(), page);
}

// Round 0 leaves by the back button and round 1 by the login link; both must uncover the login
// page.
TEST_F(RegisterPageTest, BackAndLoginLinkCloseThePage) {
    for (int way = 0; way < 2; ++way) {
        RegisterPage* page = openRegisterPage();
        ASSERT_NE(page, nullptr);
        if (way == 0)
            QTest::mouseClick(page->frame()->backButton(), Qt::LeftButton);
        else
            QTest::mouseClick(page->loginLink(), Qt::LeftButton);
        EXPECT_TRUE(qobject_cast<LoginPage*>(nav->top()) != nullptr) << way;
        // Each round needs a fresh navigator, and clearing the pointer keeps later code from
        // touching the destroyed one.
        delete nav;
        nav = nullptr;
    }
}
