// The login and register pages used from the keyboard and through what a
// screen reader reads (QAccessible), against the devserver.
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QTest>

#include "account/agreement_check_row.h"
#include "account/auth_page_frame.h"
#include "account/home_placeholder_page.h"
#include "account/login_page.h"
#include "account/register_page.h"
#include "account/saved_account_row.h"
#include "account_fixture.h"
#include "support/accessibility_check.h"
#include "ui/accessibility.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/link_button.h"
#include "ui/widgets/login_text_field.h"
#include "ui/widgets/pill_button.h"
#include "ui/widgets/tick_box.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// Drives the login and register pages by key presses and checks what a screen reader would be
// told: names, roles, states, tab order and events. The fixture installs an observer that records
// accessibility events in a list; tests clear that list just before the step they examine, so what
// it holds afterwards belongs to that step. Static questions go through the accessible interface
// of a widget or a report over a whole page. Focus matters throughout, so the login page is used
// only once its window is active.
QAccessibleInterface* iface(QWidget* w) {
    return QAccessible::queryAccessibleInterface(w);
}

class SignInAccessTest : public AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        // The callback captures this fixture, so it must be taken out before the fixture goes
        // away. The event is only valid during the call, so its fields are copied.
        ui::setAccessibilityEventObserver([this](const QAccessibleEvent& e) {
            QAccessible::State changed;
            // Only a state change event may be cast to the derived type; for other types the mask
            // stays empty.
            if (e.type() == QAccessible::StateChanged)
                changed = static_cast<const QAccessibleStateChangeEvent&>(e).changedStates();
            heard.append({e.object(), e.type(), changed});
        });
    }
    void TearDown() override {
        // Removed before the base class tears down, so that events sent during its clean-up are
        // not recorded.
        ui::setAccessibilityEventObserver(nullptr);
        AccountFixture::TearDown();
    }
    LoginPage* shownLoginPage() {
        auto* page = new LoginPage(*services);
        show(page);
        // Keyboard focus works only in an active window, so tests must not send keys before this.
        EXPECT_TRUE(QTest::qWaitForWindowActive(nav));
        return page;
    }
    // Looks at everything recorded since the list was last cleared, regardless of order or of
    // other events in between.
    bool heardEvent(QObject* object, QAccessible::Event type) const {
        for (const Heard& h : heard)
            if (h.object == object && h.type == type) return true;
        return false;
    }
    // The object is kept for comparing addresses only, since the widget may be gone by then. The
    // mask tells which states flipped, not their new values.
    struct Heard {
        QObject* object;
        QAccessible::Event type;
        QAccessible::State changed;
    };
    QList<Heard> heard;
};

}  // namespace

TEST_F(SignInAccessTest, KeyboardAloneSignsInInTabOrder) {
    LoginPage* page = shownLoginPage();
    QTest::keyClicks(page->usernameField()->lineEdit(), "alice");
    QTest::keyClicks(page->passwordField()->lineEdit(), "secret-pass");
    AgreementCheckRow* agreement = page->agreementRow();
    ui::TickBox* tick = agreement->tickBox();

    // Tab order, and nothing a reader or the keyboard cannot use. The login
    // button is skipped while it is disabled, so tick first.
    tick->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tick, Qt::Key_Space);
    ASSERT_TRUE(page->agreed());
    const AccessibilityReport report = checkAccessibility(page);
    EXPECT_TRUE(report.clean()) << report.describe().toStdString();
    // As the card reads, top to bottom: "注册" under the password field,
    // then the agreement, the login button and the forgotten-password link.
    const QList<QPointer<QWidget>> expected{page->usernameField()->lineEdit(),
                                            page->passwordField()->lineEdit(),
                                            page->passwordField()->eyeButton(),
                                            page->registerLink(),
                                            tick,
                                            agreement->termsLink(),
                                            agreement->privacyLink(),
                                            page->loginButton(),
                                            page->forgotLink()};
    // The eye button and the two policy links are stops of their own. The login button appears
    // only because the box is ticked at this point.
    EXPECT_EQ(report.tabOrderFrom(page->usernameField()->lineEdit()), expected);

    // Space on the tick: state and event, both ways.
    heard.clear();
    tick->setFocus(Qt::TabFocusReason);
    // The box was ticked above, so the first press clears it and the second sets it again.
    QTest::keyClick(tick, Qt::Key_Space);
    EXPECT_FALSE(page->agreed());
    EXPECT_FALSE(iface(tick)->state().checked);
    QTest::keyClick(tick, Qt::Key_Space);
    EXPECT_TRUE(page->agreed());
    QAccessibleInterface* t = iface(tick);
    EXPECT_EQ(t->role(), QAccessible::CheckBox);
    EXPECT_TRUE(t->state().checkable);
    EXPECT_TRUE(t->state().checked);
    EXPECT_EQ(t->text(QAccessible::Name), QStringLiteral("已阅读并同意用户协议和隐私政策"));
    // Two presses must give exactly two events, with no extra focus or name events. The second one
    // belongs to ticking the box again.
    ASSERT_EQ(heard.size(), 2);
    EXPECT_EQ(heard[1].object, tick);
    EXPECT_EQ(heard[1].type, QAccessible::StateChanged);
    // Says that the checked state flipped; the new value is what the interface reported above.
    EXPECT_TRUE(heard[1].changed.checked);

    // Enter on the tick signs in; the button says it is busy meanwhile.
    heard.clear();
    QTest::keyClick(tick, Qt::Key_Return);
    // Checked without waiting: the reply can only be handled once the event loop runs, so the
    // button is still busy here.
    EXPECT_TRUE(iface(page->loginButton())->state().busy);
    EXPECT_TRUE(page->loginButton()->isLoading());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<HomePlaceholderPage*>(nav->top()); }));
    ASSERT_FALSE(heard.isEmpty());
    // The busy state must be the first thing announced, before anything the page change brings.
    EXPECT_EQ(heard[0].object, page->loginButton());
    EXPECT_TRUE(heard[0].changed.busy);
    // The key store outlives the test, so a password kept for this user by the sign-in is removed
    // again.
    EXPECT_TRUE(succeeded(await(accounts->deletePassword(alice))));
}

TEST_F(SignInAccessTest, FieldsAreNamedByTheirLabelsAndTheEyeFollowsItsState) {
    LoginPage* login = shownLoginPage();
    // The page opens with the keyboard in the user name.
    EXPECT_TRUE(waitUntil([&] { return login->usernameField()->lineEdit()->hasFocus(); }))
        << QApplication::focusWidget();
    const struct {
        ui::LoginTextField* field;
        QString label;
    } loginFields[] = {{login->usernameField(), "用户名"}, {login->passwordField(), "密码"}};
    for (const auto& f : loginFields) {
        // The accessible name has to match the visible label, so a reader announces the same word
        // that is on the screen.
        EXPECT_EQ(iface(f.field->lineEdit())->text(QAccessible::Name), f.label);
        EXPECT_EQ(iface(f.field->lineEdit())->role(), QAccessible::EditableText);
    }
    ui::IconButton* eye = login->passwordField()->eyeButton();
    // Tests the Tab bit alone, so wider policies such as StrongFocus pass too.
    EXPECT_TRUE(eye->focusPolicy() & Qt::TabFocus);
    // The name tells what a press will do, not the current state: "显示密码" while the password is
    // hidden and "隐藏密码" once it shows.
    EXPECT_EQ(iface(eye)->text(QAccessible::Name), QStringLiteral("显示密码"));
    eye->setFocus(Qt::TabFocusReason);
    QTest::keyClick(eye, Qt::Key_Space);
    EXPECT_FALSE(login->obscurePassword());
    EXPECT_EQ(iface(eye)->text(QAccessible::Name), QStringLiteral("隐藏密码"));

    auto* reg = new RegisterPage(*services);
    // The register page goes on top of the login page, and its tab order can only be judged once
    // it is visible.
    nav->push(slideRoute(reg));
    ASSERT_TRUE(waitUntil([&] { return reg->isVisible(); }));
    const struct {
        ui::LoginTextField* field;
        QString label;
    } registerFields[] = {{reg->usernameField(), "账号"},
                          {reg->displayNameField(), "昵称（可选）"},
                          {reg->passwordField(), "密码"},
                          {reg->confirmField(), "确认密码"},
                          {reg->inviteCodeField(), "邀请码"}};
    for (const auto& f : registerFields)
        EXPECT_EQ(iface(f.field->lineEdit())->text(QAccessible::Name), f.label);
    const AccessibilityReport report = checkAccessibility(reg);
    EXPECT_TRUE(report.clean()) << report.describe().toStdString();
    const QList<QPointer<QWidget>> order = report.tabOrderFrom(reg->frame()->backButton());
    ASSERT_FALSE(order.isEmpty());
    // Entry 0 is the back button where the walk starts, so the user name must be the very next
    // stop and the login link the last.
    EXPECT_EQ(order[1], reg->usernameField()->lineEdit());
    EXPECT_EQ(order.last(), reg->loginLink());
}

TEST_F(SignInAccessTest, SavedAccountsArePickedAndRemovedFromTheKeyboard) {
    SavedAccount one;
    one.userId = alice;
    one.username = "alice";
    one.displayName = QStringLiteral("爱丽丝");
    // One minute older than the second account, which therefore has to come first in the list.
    one.lastLoginAt = QDateTime::currentDateTime().addSecs(-60);
    SavedAccount two = one;
    two.userId = bob;
    two.username = "bob";
    // Without a display name the row falls back to the username alone, hence "bob" below against
    // "爱丽丝 alice".
    two.displayName.clear();
    two.lastLoginAt = QDateTime::currentDateTime();
    await(accounts->saveAccount(one));
    await(accounts->saveAccount(two));
    // Only this account gets a password, as it is the one picked later.
    ASSERT_TRUE(succeeded(await(accounts->savePassword(alice, "secret-pass"))));
    LoginPage* page = shownLoginPage();
    // The saved accounts are loaded asynchronously, so the rows appear some time after the page.
    ASSERT_TRUE(waitUntil([&] { return page->savedAccountsPanel()->rows().size() == 2; }));
    pump(20);

    const AccessibilityReport report = checkAccessibility(page);
    EXPECT_TRUE(report.clean()) << report.describe().toStdString();
    const QList<SavedAccountRow*> rows = page->savedAccountsPanel()->rows();
    SavedAccountRow* bobRow = rows[0];
    SavedAccountRow* aliceRow = rows[1];
    EXPECT_EQ(iface(aliceRow)->text(QAccessible::Name), QStringLiteral("爱丽丝 alice"));
    EXPECT_EQ(iface(aliceRow)->role(), QAccessible::Button);
    EXPECT_EQ(iface(bobRow)->text(QAccessible::Name), QStringLiteral("bob"));
    // The rows and their remove buttons come first, then the form.
    const QList<QPointer<QWidget>> order = report.tabOrderFrom(bobRow);
    // Guards the fixed indices up to 4 below.
    ASSERT_GE(order.size(), 5);
    EXPECT_EQ(order[1], bobRow->removeButton());
    EXPECT_EQ(order[2], aliceRow);
    EXPECT_EQ(order[3], aliceRow->removeButton());
    EXPECT_EQ(order[4], page->usernameField()->lineEdit());

    // The heading is read before the rows; names, avatar and chevron are not
    // read again on their own.
    QStringList walk;
    // Walks the accessible tree depth first, as a reader does. An invisible node is skipped with
    // everything below it, which is how decorations stay out of the list. A std::function is
    // needed because the lambda calls itself.
    std::function<void(QAccessibleInterface*)> visit = [&](QAccessibleInterface* i) {
        if (!i || i->state().invisible) return;
        if (!i->text(QAccessible::Name).isEmpty()) walk << i->text(QAccessible::Name);
        for (int c = 0; c < i->childCount(); ++c) visit(i->child(c));
    };
    visit(iface(page->savedAccountsPanel()));
    EXPECT_EQ(walk, (QStringList{"已保存的账号", "bob", "爱丽丝 alice"}));

    // Shift+Tab from the user name walks back the same way: each remove
    // button (shown as the keyboard reaches it) before its row.
    page->usernameField()->setFocus(Qt::TabFocusReason);
    QList<QWidget*> back;
    // Four steps back from the user name cover both rows: remove button, row, remove button, row.
    for (int i = 0; i < 4; ++i) {
        // The focus moves with every press, so the key goes to the widget that holds it now.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        back << QApplication::focusWidget();
        if (back.last() == aliceRow->removeButton()) {
            EXPECT_TRUE(aliceRow->removeButton()->isVisible());
        }
    }
    EXPECT_EQ(back, (QList<QWidget*>{aliceRow->removeButton(), aliceRow, bobRow->removeButton(),
                                     bobRow}));

    // Enter picks: the form is filled from the saved account.
    aliceRow->setFocus(Qt::TabFocusReason);
    // The remove button is hidden until its row is reached, so focusing the row has to reveal it;
    // otherwise Tab could not get there.
    EXPECT_TRUE(aliceRow->removeButton()->isVisible());
    QTest::keyClick(aliceRow, Qt::Key_Return);
    // Waits for the password because it has to come from the key store; the user name is then
    // checked without a further wait.
    ASSERT_TRUE(waitUntil([&] { return page->passwordField()->text() == "secret-pass"; }));
    EXPECT_EQ(page->usernameField()->text(), "alice");

    // Tab reaches the remove button, named for its account; Space removes,
    // and the keyboard lands on the account left.
    aliceRow->setFocus(Qt::TabFocusReason);
    QTest::keyClick(aliceRow, Qt::Key_Tab);
    ui::IconButton* remove = aliceRow->removeButton();
    ASSERT_TRUE(remove->hasFocus());
    EXPECT_EQ(iface(remove)->text(QAccessible::Name), QStringLiteral("移除账号 爱丽丝"));
    QTest::keyClick(remove, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return page->savedAccounts().size() == 1; }));
    ASSERT_EQ(page->savedAccountsPanel()->rows().size(), 1);
    // Removing the row takes the focused button away, so the focus has to be handed on explicitly
    // or the keyboard user would be left nowhere. The rows are fetched again because the old
    // pointers may no longer be valid.
    EXPECT_TRUE(page->savedAccountsPanel()->rows()[0]->hasFocus());
    // Leaving the row hides its remove button again.
    page->usernameField()->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(page->savedAccountsPanel()->rows()[0]->removeButton()->isVisible());
}

TEST_F(SignInAccessTest, ErrorLinesAreAnnouncedWhenTheyAppear) {
    LoginPage* page = shownLoginPage();
    QTest::keyClicks(page->usernameField()->lineEdit(), "alice");
    QTest::keyClicks(page->passwordField()->lineEdit(), "wrong");
    page->agreementRow()->tickBox()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->agreementRow()->tickBox(), Qt::Key_Space);
    // Drops the events from typing and ticking, so an alert found below comes from the refused
    // sign-in.
    heard.clear();
    QTest::keyClick(page->passwordField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page->errorText().has_value(); }));
    EXPECT_TRUE(heardEvent(page->errorLabel(), QAccessible::Alert));
    // The alert has to speak the same text that the page shows.
    EXPECT_EQ(iface(page->errorLabel())->text(QAccessible::Name), *page->errorText());
    // A failed attempt must end the busy state as well, or a reader would keep reporting work in
    // progress.
    EXPECT_FALSE(iface(page->loginButton())->state().busy);

    auto* reg = new RegisterPage(*services);
    nav->push(slideRoute(reg));
    // Cleared after the push, so events from opening the page do not count.
    heard.clear();
    QTest::keyClicks(reg->usernameField()->lineEdit(), "ab");
    // "ab" is one character short, and the alert must be out by the time the key events return,
    // since nothing waits for it.
    EXPECT_TRUE(heardEvent(reg->usernameErrorLabel(), QAccessible::Alert));
}

TEST_F(SignInAccessTest, DecorationsAreNotAnnounced) {
    // A saved account is needed so that a row with its avatar and chevron is on the page to be
    // examined. It is stored before the page is created, which reads the list when it opens.
    await(accounts->saveAccount([&] {
        SavedAccount a;
        a.userId = alice;
        a.username = "alice";
        a.lastLoginAt = QDateTime::currentDateTime();
        return a;
    }()));
    LoginPage* page = shownLoginPage();
    ASSERT_TRUE(waitUntil([&] { return page->savedAccountsPanel()->rows().size() == 1; }));
    // Every visible widget is either meant to be read (a name or text) or
    // kept from readers; unnamed plain containers are skipped by readers.
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        QAccessibleInterface* i = iface(w);
        // Reporting itself as invisible is how a widget that is drawn on the screen keeps out of a
        // reader's way; such decorations meet the rule already.
        if (i->state().invisible) continue;
        const QAccessible::Role role = i->role();
        // Plain containers must have no name, because a name would make a reader stop at them.
        // What has any other role must have one that is not blank, or the reader would stop there
        // with nothing to say.
        if (role == QAccessible::Client || role == QAccessible::ScrollBar ||
            role == QAccessible::Grouping || role == QAccessible::Pane)
            EXPECT_TRUE(i->text(QAccessible::Name).isEmpty()) << describeWidget(w).toStdString();
        else
            EXPECT_FALSE(i->text(QAccessible::Name).trimmed().isEmpty() &&
                         role != QAccessible::ScrollBar)
                << describeWidget(w).toStdString();
    }
}
