// The me tab, its pages and the deletion dialog read well to a screen
// reader and are walked with Tab alone.
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "net/node_service.h"
#include "settings/delete_account_page.h"
#include "settings/edit_profile_page.h"
#include "settings/invite_code_page.h"
#include "settings/me_header.h"
#include "settings/me_tab.h"
#include "settings/my_qr_code_page.h"
#include "settings/settings_page.h"
#include "settings_fixture.h"
#include "support/accessibility_check.h"
#include "ui/modal_layer.h"
#include "ui/widgets/icon_button.h"

using namespace zelvora;
using namespace zelvora::settings;
using namespace zelvora::test;

namespace {

// Checks what a screen reader would be told about the settings pages and where the keyboard goes
// in them. Each page is put into a fresh window and run through a shared accessibility check, and
// selected controls are then compared with the exact names they should announce. The dialog test
// drives a live deletion dialog by keyboard and mouse up to its cancellation. A widget without an
// accessible interface yields an empty name, so it fails the comparison instead of crashing the
// test.
class SettingsAccessibilityTest : public SettingsFixture {
protected:
    static QString nameOf(QWidget* w) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        return a ? a->text(QAccessible::Name) : QString();
    }
};

TEST_F(SettingsAccessibilityTest, EveryPageNamesItsControlsAndTabReachesThem) {
    // A fatal assertion inside signIn() returns only from signIn() itself, so this wrapper is
    // needed to stop the test too.
    ASSERT_NO_FATAL_FAILURE(signIn());
    // Must come before the profile editor is built, which dereferences currentUser().
    setCurrentUser({{"id", alice}, {"displayName", "爱丽丝"}, {"username", "alice"}});
    const auto check = [&](QWidget* page, const char* what) {
        // The old window goes before the next page is shown, and both fixture pointers are cleared
        // so that nothing reaches the deleted widgets.
        delete window;
        window = nullptr;
        stack = nullptr;
        showWindow(false, page);
        // Lets queued show, layout and focus events run, so the check sees the page as a user
        // would.
        QApplication::processEvents();
        const AccessibilityReport report = checkAccessibility(window);
        EXPECT_TRUE(report.clean()) << what << "\n" << report.describe().toStdString();
    };
    auto* tab = new MeTab(sync(), NodeService::instance(), prefs());
    check(tab, "me tab");
    // The tab's controls are read here because the next check() deletes the window.
    EXPECT_EQ(nameOf(tab->header()->gearButton()), "编辑资料");
    for (const QString& title : MeTab::menuTitles()) EXPECT_EQ(nameOf(tab->menuCard(title)), title);
    check(new SettingsPage(false, *services), "settings");
    check(new MyQrCodePage(false, sync()), "my QR code");
    check(new InviteCodePage(sync()), "invite code");
    auto* editor = new EditProfilePage(*sync().currentUser(), false, sync(),
                                       EditProfilePage::Services{*graph->api, *uploads, prefs()});
    check(editor, "profile editor");
    EXPECT_EQ(nameOf(editor->saveButton()), "保存");
}

TEST_F(SettingsAccessibilityTest, DeletionDialogKeepsTheKeyboardInsideAndNamesItsActions) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    auto* page = new SettingsPage(false, *services);
    showWindow(false, page);
    // The returned task is kept and awaited at the end, since the dialog has to be operated while
    // it is still open.
    auto shown = DeleteAccountPage::show(page, *services);
    ASSERT_TRUE(waitUntil([] { return ui::ModalLayer::top() != nullptr; }));
    // The cast gives null if some other content is on top, and the assertion then stops the test
    // before the pointer is used.
    auto* dialog = qobject_cast<DeleteAccountPage*>(ui::ModalLayer::top()->content());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->passwordField()->hasFocus());
    EXPECT_EQ(nameOf(dialog->passwordField()), "登录密码");
    EXPECT_EQ(nameOf(dialog->confirmButton()), "确认注销");
    EXPECT_EQ(nameOf(dialog->cancelButton()), "取消");
    // Enter in the field runs the deletion: blank asks for the password.
    QTest::keyClick(dialog->passwordField(), Qt::Key_Return);
    // Read straight after the key press without waiting, so the message has to be set while the
    // key is being handled.
    EXPECT_EQ(dialog->errorLabel()->text(), "请输入密码");
    // Cancelling closes the dialog, which lets the pending task from show() finish in the await
    // below.
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    await(std::move(shown));
}

}  // namespace
