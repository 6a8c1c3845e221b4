/*
 * Keeps the form's state in members (loading, agreed, can-submit, obscured, error text) and writes
 * it to the widgets through refresh(), so a handler changes the member first and then calls it.
 * Clicks and Enter pass submitIfAllowed() to reach submitLogin(), which awaits LoginFlow and turns
 * its outcome into an error line, a dialog, a toast or the home page. A second path loads the
 * saved accounts, fills the fields from a picked one and reloads after a removal. The coroutines
 * hold a QPointer and check it after an await before touching members again.
 */
#include "account/login_page.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "account/agreement_check_row.h"
#include "account/auth_form.h"
#include "account/auth_page_frame.h"
#include "account/force_update_dialog.h"
#include "account/home_placeholder_page.h"
#include "account/login_flow.h"
#include "account/register_page.h"
#include "account/saved_account_row.h"
#include "account/saved_accounts_service.h"
#include "ui/accessibility.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/link_button.h"
#include "ui/widgets/login_text_field.h"
#include "ui/widgets/pill_button.h"
#include "ui/widgets/tick_box.h"

namespace zelvora {
namespace {

// A function-local static is built on first use, so a factory can be set before a login page
// exists. The login pages share this one slot.
LoginPage::HomeFactory& homeFactory() {
    static LoginPage::HomeFactory f;
    return f;
}

}  // namespace

// The widgets and connections are in place before the first refresh(), which writes to the
// password field, agreement row, button and error line. The saved accounts are asked for last and
// may arrive after the constructor has returned, so the tab order is set once for the form now and
// again when the rows exist.
LoginPage::LoginPage(SessionServices& services, QWidget* parent)
    : QWidget(parent),
      s_(services),
      frame_(new AuthPageFrame(QStringLiteral("欢迎登录"), false, this)) {
    setObjectName(QStringLiteral("LoginPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame_);

    const QColor accent = AppPalette::primaryBlue();
    auto* form = new AuthForm(QStringLiteral("登录"));
    username_ = new ui::LoginTextField(QStringLiteral("请输入用户名"), kMaxUsername, false, form);
    form->addField(QStringLiteral("用户名"), username_);
    form->addGap(20);
    password_ = new ui::LoginTextField(QStringLiteral("请输入密码"), kMaxPassword, true, form);
    form->addField(QStringLiteral("密码"), password_);
    error_ = form->addMessage(12, true, textStyle26(), AppPalette::dangerRed());
    form->addGap(12);
    registerLink_ = form->addLink({{QStringLiteral("注册"), accent}}, Qt::AlignRight);
    form->addGap(24);
    agreement_ = new AgreementCheckRow(form);
    form->addRow(agreement_);
    form->onMetrics([this](const AuthMetrics& m) { agreement_->applyMetrics(m); });
    form->addGap(24);
    button_ = new ui::PillButton(QStringLiteral("登录"), form);
    form->addRow(button_);
    form->onMetrics([this](const AuthMetrics& m) {
        button_->setFixedHeight(m.height(44));
        button_->setFont(TextStyle{16, 500, 1.3, 0}.font());
    });
    form->addGap(16);
    forgotLink_ = form->addLink({{QStringLiteral("忘记账号/密码"), accent}}, Qt::AlignHCenter);
    frame_->setForm(form);

    panel_ = new SavedAccountsPanel;
    frame_->setPanel(panel_);

    connect(username_, &ui::LoginTextField::textChanged, this, &LoginPage::updateCanSubmit);
    connect(password_, &ui::LoginTextField::textChanged, this, &LoginPage::updateCanSubmit);
    connect(username_, &ui::LoginTextField::submitted, this, [this] { password_->setFocus(); });
    connect(password_, &ui::LoginTextField::submitted, this, &LoginPage::submitIfAllowed);
    // The page holds the flag; refresh() hands the flipped value back to the field.
    connect(password_, &ui::LoginTextField::eyeToggled, this, [this] {
        obscurePassword_ = !obscurePassword_;
        refresh();
    });
    connect(agreement_, &AgreementCheckRow::changed, this, [this](bool agreed) {
        agreed_ = agreed;
        refresh();
    });
    connect(agreement_, &AgreementCheckRow::submitRequested, this, &LoginPage::submitIfAllowed);
    connect(button_, &ui::PillButton::clicked, this, &LoginPage::submitIfAllowed);
    connect(registerLink_, &ui::LinkButton::clicked, this, &LoginPage::openRegisterPage);
    connect(panel_, &SavedAccountsPanel::picked, this,
            [this](const SavedAccount& a) { onPickSavedAccount(a); });
    connect(panel_, &SavedAccountsPanel::removeRequested, this,
            [this](const SavedAccount& a) { onRemoveSavedAccount(a); });
    refresh();
    updateTabOrder();
    loadVisibleSavedAccounts();
}

LoginPage* LoginPage::create() {
    return new LoginPage(SessionServices::processWide());
}

void LoginPage::setHomePageFactory(HomeFactory factory) {
    homeFactory() = std::move(factory);
}

// The name is trimmed as LoginFlow trims it, so three spaces do not count as a name. Three spaces
// do count as a password, which is sent as typed. An error line stays while the user edits; the
// next submit clears it.
void LoginPage::updateCanSubmit() {
    const bool can = !username_->text().trimmed().isEmpty() && !password_->text().isEmpty();
    if (can == canSubmit_) return;
    canSubmit_ = can;
    refresh();
}

void LoginPage::refresh() {
    password_->setObscured(obscurePassword_);
    agreement_->setAgreed(agreed_);
    button_->setLoading(loading_);
    button_->setEnabled(!loading_ && agreed_ && canSubmit_);
    // Must be read before setVisible() below. isHidden() tells whether the line itself was hidden,
    // even while the whole page is not on screen yet. Since submitLogin() clears the error first,
    // a second failure with the same text is announced again.
    const bool appears = errorText_.has_value() && error_->isHidden();
    error_->setText(errorText_.value_or(QString()));
    error_->setVisible(errorText_.has_value());
    if (appears) ui::announceAlert(error_);
}

void LoginPage::setError(std::optional<QString> text) {
    errorText_ = std::move(text);
    refresh();
    // The line's height changes what fits the window.
    frame_->arrange();
}

// Enter in the password field and the agreement row's request do not go through the button, so its
// three conditions are tested again here.
void LoginPage::submitIfAllowed() {
    if (!loading_ && agreed_ && canSubmit_) submitLogin();
}

void LoginPage::updateTabOrder() {
    QList<QWidget*> chain;
    for (SavedAccountRow* row : panel_->rows()) chain << row << row->removeButton();
    // As the card reads: "注册" sits under the password field, right above
    // the agreement.
    chain << username_->lineEdit() << password_->lineEdit() << password_->eyeButton()
          << registerLink_ << agreement_->tickBox() << agreement_->termsLink()
          << agreement_->privacyLink() << button_ << forgotLink_;
    // Links each widget to the one before it. Two saved accounts give 4 widgets ahead of the
    // form's 9, so 13 in the chain and 12 calls.
    for (qsizetype i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}

void LoginPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The page opens ready to type: in the user name, or in the password
    // when the name is already there. Only once, and not over a control the
    // user went to meanwhile.
    if (focusPlaced_) return;
    focusPlaced_ = true;
    QWidget* focus = QApplication::focusWidget();
    // Focus in another window does not count, because isAncestorOf() is false across windows.
    if (focus && focus != this && isAncestorOf(focus)) return;
    ui::LoginTextField* field = username_->text().trimmed().isEmpty() ? username_ : password_;
    field->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<void> LoginPage::submitLogin() {
    QPointer<LoginPage> self(this);
    // Set before the await, so submitIfAllowed() turns down a second submit while this one runs.
    loading_ = true;
    errorText_.reset();
    refresh();
    LoginFlow flow(s_);
    // Both texts are copied now: the fields can be edited, or destroyed with the page, while the
    // flow is waiting.
    const QString username = username_->text();
    const QString password = password_->text();
    // Tells whether the page still exists, not whether it is visible: a login page lying under the
    // register page still counts as shown.
    const std::function<bool()> stillShown = [self] { return !self.isNull(); };
    LoginOutcome out = co_await flow.submit(username, password, stillShown);
    if (!self) co_return;
    loading_ = false;
    switch (out.kind) {
        case LoginOutcome::Kind::failed:
            setError(out.errorText);
            break;
        case LoginOutcome::Kind::forceUpdate:
            refresh();
            showDialog(new ForceUpdateDialog(out.updateText, out.updateUrl, this));
            break;
        case LoginOutcome::Kind::sessionFailed:
            refresh();
            showToast(this, out.errorText, ui::AppToastType::error);
            break;
        // Not reached in practice: the flow reports this when the page is destroyed, and the check
        // above has then already returned.
        case LoginOutcome::Kind::abandoned:
            break;
        case LoginOutcome::Kind::signedIn:
            refresh();
            Q_EMIT signedIn(out.userId);
            showHome();
            // On the root overlay, so it stays over the home page.
            if (out.notRemembered)
                showToast(this, LoginFlow::kNotRemembered, ui::AppToastType::warning,
                          kLongToastDurationMs);
            break;
    }
}

void LoginPage::showHome() {
    // An unset factory falls back to the placeholder page.
    QWidget* home = homeFactory() ? homeFactory()(s_) : new HomePlaceholderPage(s_);
    Navigator* nav = Navigator::of(this);
    // Without a navigator around it, home opens by itself and this page is left as it is.
    if (!nav) {
        home->show();
        return;
    }
    // Queued: this page goes away with the stack it is part of. Home fades
    // in over it.
    QTimer::singleShot(0, nav, [nav, home] { nav->resetTo(fadeRoute(home)); });
}

// Runs at construction and after each removal attempt. Everything after the await works on the
// fresh list, so the rows, the panel's visibility and the tab order change together.
QCoro::Task<void> LoginPage::loadVisibleSavedAccounts() {
    QPointer<LoginPage> self(this);
    QList<SavedAccount> accounts = co_await s_.accounts.getSelectableAccounts();
    if (!self) co_return;
    // Without a key store no password can be filled in: no quick sign-in.
    if (!s_.accounts.canRememberPasswords()) accounts.clear();
    savedAccounts_ = accounts;
    // Rows are rebuilt only here: each new row fetches its avatar again.
    const bool keyboardInPanel = panel_->isAncestorOf(QApplication::focusWidget());
    // The focus was read just before this call because the old rows, one of which may hold it, are
    // replaced here. The tab order below has to follow, since it links the new rows.
    panel_->setAccounts(savedAccounts_);
    frame_->setPanelWanted(!savedAccounts_.isEmpty());
    updateTabOrder();
    // A row removed from the keyboard leaves the keyboard on the next
    // account, or on the user name when none is left.
    if (keyboardInPanel) {
        const QList<SavedAccountRow*> rows = panel_->rows();
        if (!rows.isEmpty())
            rows.first()->setFocus(Qt::TabFocusReason);
        else
            username_->setFocus(Qt::TabFocusReason);
    }
    Q_EMIT savedAccountsLoaded();
}

// The account is taken by value, so the coroutine keeps its own copy across the await even if the
// row it came from is replaced.
QCoro::Task<void> LoginPage::onPickSavedAccount(SavedAccount account) {
    QPointer<LoginPage> self(this);
    username_->setText(account.username);
    // Without a readable password the user types it instead.
    std::optional<QString> password;
    // The key store can fail by returning an error or by throwing; either way password stays unset
    // and the user is asked to type it.
    try {
        KeyStoreResult<std::optional<QString>> stored;
        stored = co_await s_.accounts.getPassword(account.userId);
        if (stored) password = *stored;
    } catch (const std::exception&) {
        password.reset();
    }
    if (!self) co_return;
    if (password && !password->isEmpty()) {
        password_->setText(*password);
    } else {
        // Clears whatever was typed before, so another account's password is not left beside the
        // newly picked name.
        password_->setText(QString());
        password_->setFocus();
    }
}

QCoro::Task<void> LoginPage::onRemoveSavedAccount(SavedAccount account) {
    QPointer<LoginPage> self(this);
    bool removed = false;
    try {
        KeyStoreResult<void> forgotten;
        forgotten = co_await s_.accounts.removeAccount(account.userId);
        // Success is the presence of a result; an error value and an exception both count as not
        // removed.
        removed = forgotten.has_value();
    } catch (const std::exception&) {
        removed = false;
    }
    if (!removed && self)
        showToast(self, QStringLiteral("移除账号失败，请重试"), ui::AppToastType::error);
    if (!self) co_return;
    // Reloads after a failure too, so the panel shows what the account service now holds rather
    // than what was expected.
    co_await loadVisibleSavedAccounts();
}

// Pushed on top rather than replacing this page, so what was typed here is still there on return.
// Without a navigator the register page opens as its own window.
void LoginPage::openRegisterPage() {
    auto* page = new RegisterPage(s_);
    if (auto* nav = Navigator::of(this))
        nav->push(slideRoute(page));
    else
        page->show();
}

}  // namespace zelvora
