// The settings list, its title bar and cards, logout and account deletion.
#include "settings/settings_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "account/login_page.h"
#include "settings/delete_account_page.h"
#include "settings/page_title_bar.h"
#include "settings/settings_card.h"
#include "settings/settings_pages.h"
#include "settings/settings_rows.h"
#include "settings_fixture.h"
#include "store/database_service.h"
#include "ui/alert_dialog.h"
#include "ui/icons/icon_set.h"
#include "ui/modal_layer.h"
#include "ui/widgets/icon_button.h"

using namespace zelvora;
using namespace zelvora::settings;
using namespace zelvora::test;

namespace {

// Drives the settings page and its dialogs with synthesized clicks, then checks the navigator, the
// requests the server saw and the session that is left. openSettings places the page in the detail
// pane or pushes it over the home page, and openDeletion walks from the warning alert to the
// password dialog. Both dialogs are found by casting the content of the top modal layer, so the
// lookups give null while nothing, or something else, is on top. Tests that need a session sign in
// before they open the page.
class SettingsPageTest : public SettingsFixture {
protected:
    // The settings page where the me tab opens it: the detail pane's only
    // page (wide) or a route over the home page (narrow).
    SettingsPage* openSettings(bool wide) {
        showWindow(wide);
        auto* page = new SettingsPage(wide, *services);
        if (wide) {
            replaceDetailPage(stack, page);
            // The pane's page is parented, sized and shown by hand so that it has real geometry
            // for the clicks that follow. As a child of the window it also goes away when the
            // window is deleted.
            page->setParent(window);
            page->resize(600, 800);
            page->show();
        } else {
            nav->push(slideRoute(page));
        }
        return page;
    }
    // Null means either no modal layer or a layer with other content, which lets waitUntil poll
    // this while dialogs change over.
    static ui::AlertDialog* shownAlert() {
        ui::ModalLayer* layer = ui::ModalLayer::top();
        return layer ? qobject_cast<ui::AlertDialog*>(layer->content()) : nullptr;
    }
    static DeleteAccountPage* shownDeletion() {
        ui::ModalLayer* layer = ui::ModalLayer::top();
        return layer ? qobject_cast<DeleteAccountPage*>(layer->content()) : nullptr;
    }
    // ASSERT macros need a function returning void, so a failed step is recorded with EXPECT and a
    // null result is handed back. Callers have to assert on the result before they use it.
    DeleteAccountPage* openDeletion(SettingsPage* page) {
        page->confirmAccountDeletion();
        EXPECT_TRUE(waitUntil([] { return shownAlert() != nullptr; }));
        ui::AlertDialog* alert = shownAlert();
        if (!alert) return nullptr;
        EXPECT_EQ(alert->titleLabel()->text(), "注销账户");
        EXPECT_EQ(alert->messageLabel()->text(),
                  "注销后，您的账户和所有数据将被永久删除，且无法恢复。确定要继续吗？");
        EXPECT_EQ(alert->confirmButton()->text(), "继续注销");
        QTest::mouseClick(alert->confirmButton(), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([] { return shownDeletion() != nullptr; }));
        return shownDeletion();
    }
};

// The rows that had emoji in their tiles draw icons of the icon set.
TEST_F(SettingsPageTest, RowTilesAreIconsNotEmoji) {
    SettingsPage* page = openSettings(true);
    QHash<QString, char32_t> icons;
    // Keyed by the row's text. A row that is missing yields the default value 0 from the hash and
    // so fails its comparison below.
    for (SettingsRow* row : page->findChildren<SettingsRow*>())
        icons.insert(row->text(), row->tileIcon());
    EXPECT_EQ(icons.value(QStringLiteral("消息通知")), ui::glyph::bell);
    EXPECT_EQ(icons.value(QStringLiteral("隐私")), ui::glyph::lock);
    EXPECT_EQ(icons.value(QStringLiteral("意见反馈")), ui::glyph::envelope);
    // Matching code points alone would not show that the icon set can draw them, so each is looked
    // up there too. A failure prints the code point in hex.
    for (char32_t icon : {ui::glyph::bell, ui::glyph::lock, ui::glyph::envelope})
        EXPECT_TRUE(ui::hasIcon(icon)) << std::hex << quint32(icon);
}

TEST_F(SettingsPageTest, BackChevronShowsOnlyWhereClosingThePageWouldAct) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    SettingsPage* wide = openSettings(true);
    EXPECT_FALSE(wide->titleBar()->backShown());
    delete window;
    window = nullptr;
    // showWindow assigns the stack only for a wide window, so the old pointer would outlive its
    // window in the narrow part. The window pointer is cleared as well because TearDown deletes
    // whatever it holds.
    stack = nullptr;
    SettingsPage* narrow = openSettings(false);
    EXPECT_TRUE(narrow->titleBar()->backShown());
    QTest::mouseClick(narrow->titleBar()->backButton(), Qt::LeftButton);
    // The page was pushed over the home page, so the click takes the depth from 2 back to 1.
    EXPECT_EQ(nav->depth(), 1);

    // A title bar that asks for a back control on its navigator's only route has none.
    delete window;
    window = nullptr;
    auto* only = new QWidget;
    // The bar asks for a back control before its page sits on a navigator. What counts is the
    // navigator it lands on, where the page is the root and there is nothing to go back to.
    auto* bar = new PageTitleBar("字号设置", true, only);
    showWindow(false, only);
    EXPECT_FALSE(bar->backShown());
}

TEST_F(SettingsPageTest, RowsOpenTheirPagesOverTheSettingsPageAndCloseBackToIt) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    SettingsPage* page = openSettings(true);
    // Without its page yet, a row opens a stand-in with a way back.
    QTest::mouseClick(page->row("意见反馈"), Qt::LeftButton);
    ASSERT_EQ(stack->pages().size(), 2);
    EXPECT_EQ(stack->pages().first(), page);
    QWidget* standIn = stack->top();
    standIn->setParent(window);
    standIn->show();
    auto* bar = standIn->findChild<PageTitleBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->title(), "意见反馈");
    EXPECT_TRUE(bar->backShown());
    QTest::mouseClick(bar->backButton(), Qt::LeftButton);
    ASSERT_EQ(stack->pages().size(), 1);
    EXPECT_EQ(stack->top(), page);

    // Each row reaches its own factory.
    QStringList opened;
    SettingsPages pages = settingsPages();
    // The factory table is shared beyond this test, so a copy is kept to put back afterwards.
    const SettingsPages saved = pages;
    const auto make = [&opened](const char* name) {
        // The name is captured by value and the list by reference, so these factories may run only
        // while this test's list is alive.
        return [&opened, name]() -> QWidget* {
            opened.append(QString::fromUtf8(name));
            return new QWidget;
        };
    };
    pages.notificationSettings = make("消息通知");
    pages.privacySettings = make("隐私");
    pages.fontSize = make("字号设置");
    pages.activeSessions = make("设备管理");
    pages.nodeSelection = make("节点选择");
    pages.feedback = make("意见反馈");
    setSettingsPages(pages);
    const QStringList rows{"消息通知", "隐私", "字号设置", "设备管理", "节点选择", "意见反馈"};
    // Clicks go straight to the row widgets, so the pages piling up on the stack do not get in the
    // way.
    for (const QString& row : rows) QTest::mouseClick(page->row(row), Qt::LeftButton);
    // Restored before the checks, since the replacement factories refer to a local list.
    setSettingsPages(saved);
    EXPECT_EQ(opened, rows);
    // Six rows on top of the settings page make seven: opening a page adds to the stack and does
    // not replace the page opened before it.
    EXPECT_EQ(stack->pages().size(), 1 + rows.size());
}

TEST(SettingsSectionCardTest, OneRowCardIsAsTallAsTheRow) {
    auto* row = new QWidget;
    row->setFixedHeight(57);
    SettingsSectionCard card({row});
    card.resize(300, card.sizeHint().height());
    // The card may add no padding or divider around a single row: 57 in, 57 out.
    EXPECT_EQ(card.sizeHint().height(), 57);
}

TEST_F(SettingsPageTest, CancellingTheDeletionSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    SettingsPage* page = openSettings(false);
    page->confirmAccountDeletion();
    ASSERT_TRUE(waitUntil([] { return shownAlert() != nullptr; }));
    QTest::mouseClick(shownAlert()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return ui::ModalLayer::top() == nullptr; }));
    // Gives a request that was wrongly sent time to reach the server before its absence is
    // checked.
    pump(50);
    EXPECT_TRUE(requestsTo("/api/auth/delete-account").isEmpty());
    EXPECT_EQ(nav->top(), page);

    // In the password dialog, "取消" closes it and sends nothing either.
    DeleteAccountPage* dialog = openDeletion(page);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return ui::ModalLayer::top() == nullptr; }));
    EXPECT_TRUE(requestsTo("/api/auth/delete-account").isEmpty());
}

TEST_F(SettingsPageTest, PasswordDialogRefusesBlankInputAndShowsTheServersAnswer) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    SettingsPage* page = openSettings(false);
    DeleteAccountPage* dialog = openDeletion(page);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), "验证密码");
    EXPECT_EQ(dialog->passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog->passwordField()->maxLength(), 64);
    EXPECT_EQ(dialog->passwordField()->placeholderText(), "请输入密码");
    ui::ModalLayer* layer = ui::ModalLayer::top();
    EXPECT_FALSE(layer->barrierDismissible());

    struct Case {
        const char* typed;
        const char* scripted;  // an answer of the server, or none
        const char* shown;
    };
    // The two blank inputs are answered by the dialog itself, and the wrong password by the
    // server's own check. The correct password would really delete the account, so its two answers
    // are scripted: one without a message, which shows the general text, and one whose message is
    // shown as it is.
    const Case cases[] = {
        {"", nullptr, "请输入密码"},
        {"   ", nullptr, "请输入密码"},
        {"wrong", nullptr, "密码错误"},
        {"secret-pass", R"({"success":false})", "注销失败，请稍后重试"},
        {"secret-pass", R"({"success":false,"message":"请先退出所有群"})", "请先退出所有群"},
    };
    // Running total over the cases: 0, 0, 1, 2, 3. Comparing it each time also shows that blank
    // input sent nothing.
    int sent = 0;
    for (const Case& c : cases) {
        dialog->passwordField()->setText(QString::fromUtf8(c.typed));
        if (c.scripted)
            server->failNextRequests(1, 200, "/appserver/api/auth/delete-account", c.scripted);
        const bool sends = !QString::fromUtf8(c.typed).trimmed().isEmpty();
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        if (sends) {
            ++sent;
            // Read directly after the click, before waiting for the answer, so the dialog has to
            // lock itself at once.
            EXPECT_TRUE(dialog->isLoading());
            EXPECT_FALSE(dialog->cancelButton()->isEnabled());
            EXPECT_FALSE(dialog->confirmButton()->isEnabled());
            EXPECT_FALSE(dialog->passwordField()->isEnabled());
            // Neither the cancel action nor the barrier closes it meanwhile.
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
            QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(2, 2));
            EXPECT_EQ(shownDeletion(), dialog);
            ASSERT_TRUE(waitUntil([&] { return !dialog->isLoading(); })) << c.typed;
        }
        EXPECT_EQ(dialog->errorLabel()->text(), QString::fromUtf8(c.shown)) << c.typed;
        EXPECT_TRUE(dialog->errorLabel()->isVisible());
        // A refusal keeps the text as typed, including the blanks of the second case.
        EXPECT_EQ(dialog->passwordField()->text(), QString::fromUtf8(c.typed));
        EXPECT_EQ(int(requestsTo("/api/auth/delete-account").size()), sent) << c.typed;
    }
}

TEST_F(SettingsPageTest, DeletionSignsOutToTheLoginPageWithoutAForcedLogout) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    // A QPointer turns null when its object is destroyed, which lets the test see later that the
    // session's database service is really gone.
    QPointer<DatabaseService> db(&session()->db());
    SettingsPage* page = openSettings(false);
    DeleteAccountPage* dialog = openDeletion(page);
    ASSERT_NE(dialog, nullptr);
    // The surrounding spaces must not reach the server: the body checked below holds the bare
    // password.
    QTest::keyClicks(dialog->passwordField(), "  secret-pass ");
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<LoginPage*>(nav->top()) != nullptr; }));
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(ui::ModalLayer::top(), nullptr);
    const auto sent = requestsTo("/api/auth/delete-account");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(bodyOf(sent.first()), QJsonObject({{"password", "secret-pass"}}));
    // The push-token clear went out with the revoked token; its 401 changed nothing.
    const auto cleared = requestsTo("/api/push/apns-token/clear");
    ASSERT_EQ(cleared.size(), 1);
    EXPECT_TRUE(cleared.first().headers.value("authorization").startsWith("Bearer "));
    // Leaves time for the late 401 to be handled. A forced logout would show the expiry toast.
    pump(100);
    EXPECT_NE(toastText(), "登录已过期，请重新登录");
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(graph->sessions->current(), nullptr);
    EXPECT_EQ(Session::liveCount(), 0);
    EXPECT_TRUE(db.isNull());
    EXPECT_EQ(await(graph->secure->readAuthToken()), std::nullopt);
    EXPECT_EQ(await(graph->secure->readSecureUserId()), std::nullopt);
    // The account is gone: signing in again fails.
    LoginFlow flow(*services);
    const LoginOutcome again = await(flow.submit("alice", "secret-pass", [] { return true; }));
    EXPECT_NE(again.kind, LoginOutcome::Kind::signedIn);
}

TEST_F(SettingsPageTest, LogoutAsksFirstAndEndsOnTheLoginPage) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    SettingsPage* page = openSettings(false);
    QWidget* logout = page->row("退出登录");
    ASSERT_NE(logout, nullptr);
    // A narrow page arrives through a slide route, so the row may not be visible or have a width
    // yet. The click needs a laid-out target.
    ASSERT_TRUE(waitUntil([&] { return logout->isVisible() && logout->width() > 0; }));
    QTest::mouseClick(logout, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return shownAlert() != nullptr; }, 3000));
    EXPECT_EQ(shownAlert()->messageLabel()->text(), "确定要退出当前账号吗？");
    QTest::mouseClick(shownAlert()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<LoginPage*>(nav->top()) != nullptr; }));
    // The login page is the only route, so there is no way back to the settings of the ended
    // session.
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(graph->sessions->current(), nullptr);
}

}  // namespace
