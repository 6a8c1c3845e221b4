#include "account/login_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "account/agreement_check_row.h"
#include "account/auth_form_parts.h"
#include "account/auth_page_frame.h"
#include "account/force_update_dialog.h"
#include "account/home_placeholder_page.h"
#include "account/login_flow.h"
#include "account/register_page.h"
#include "account/saved_account_row.h"
#include "account/saved_accounts_service.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/login_text_field.h"
#include "ui/widgets/pill_button.h"

namespace zelvora {
namespace {

LoginPage::HomeFactory& homeFactory() {
    static LoginPage::HomeFactory f;
    return f;
}

}  // namespace

LoginPage::LoginPage(SessionServices& services, QWidget* parent)
    : QWidget(parent),
      s_(services),
      frame_(new AuthPageFrame(QStringLiteral("欢迎登录"), false, this)) {
    setObjectName(QStringLiteral("LoginPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame_);

    const QString accent = AppPalette::primaryBlue().name();
    QVBoxLayout* col = nullptr;
    QWidget* form = makeAuthForm(QStringLiteral("登录"), &col);

    col->addWidget(fieldLabel(QStringLiteral("用户名"), form));
    col->addWidget(fixedGap(8, form));
    username_ = new ui::LoginTextField(QStringLiteral("请输入用户名"), kMaxUsername, false, form);
    col->addWidget(username_);
    col->addWidget(fixedGap(20, form));
    col->addWidget(fieldLabel(QStringLiteral("密码"), form));
    col->addWidget(fixedGap(8, form));
    password_ = new ui::LoginTextField(QStringLiteral("请输入密码"), kMaxPassword, true, form);
    col->addWidget(password_);

    errorGap_ = fixedGap(12, form);
    col->addWidget(errorGap_);
    error_ = new QLabel(form);
    error_->setTextFormat(Qt::PlainText);  // may be the server's text
    error_->setWordWrap(true);
    error_->setFont(textStyle26().font());
    error_->setStyleSheet(QStringLiteral("color:%1;").arg(AppPalette::dangerRed().name()));
    col->addWidget(error_);
    col->addWidget(fixedGap(12, form));

    registerLink_ =
        makeTextLink(QStringLiteral("<span style=\"color:%1\">注册</span>").arg(accent), form);
    col->addWidget(registerLink_, 0, Qt::AlignRight);
    col->addWidget(fixedGap(24, form));
    agreement_ = new AgreementCheckRow(form);
    col->addWidget(agreement_);
    col->addWidget(fixedGap(24, form));
    button_ = new ui::PillButton(QStringLiteral("登录"), form);
    col->addWidget(button_);
    col->addWidget(fixedGap(16, form));
    forgotLink_ = makeTextLink(
        QStringLiteral("<span style=\"color:%1\">忘记账号/密码</span>").arg(accent), form);
    col->addWidget(forgotLink_, 0, Qt::AlignHCenter);
    frame_->setForm(form);

    panel_ = new SavedAccountsPanel;
    frame_->setPanel(panel_);

    connect(username_, &ui::LoginTextField::textChanged, this, &LoginPage::updateCanSubmit);
    connect(password_, &ui::LoginTextField::textChanged, this, &LoginPage::updateCanSubmit);
    connect(username_, &ui::LoginTextField::submitted, this, [this] { password_->setFocus(); });
    connect(password_, &ui::LoginTextField::submitted, this, [this] {
        if (!loading_ && agreed_ && canSubmit_) submitLogin();
    });
    connect(password_, &ui::LoginTextField::eyeToggled, this, [this] {
        obscurePassword_ = !obscurePassword_;
        refresh();
    });
    connect(agreement_, &AgreementCheckRow::changed, this, [this](bool agreed) {
        agreed_ = agreed;
        refresh();
    });
    connect(button_, &ui::PillButton::clicked, this, [this] {
        if (!loading_ && agreed_ && canSubmit_) submitLogin();
    });
    connect(registerLink_, &QPushButton::clicked, this, &LoginPage::openRegisterPage);
    connect(panel_, &SavedAccountsPanel::picked, this,
            [this](const SavedAccount& a) { onPickSavedAccount(a); });
    connect(panel_, &SavedAccountsPanel::removeRequested, this,
            [this](const SavedAccount& a) { onRemoveSavedAccount(a); });
    refresh();
    loadVisibleSavedAccounts();
}

LoginPage* LoginPage::create() {
    return new LoginPage(SessionServices::processWide());
}

void LoginPage::setHomePageFactory(HomeFactory factory) {
    homeFactory() = std::move(factory);
}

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
    error_->setText(errorText_.value_or(QString()));
    error_->setVisible(errorText_.has_value());
    errorGap_->setVisible(errorText_.has_value());
}

void LoginPage::setError(std::optional<QString> text) {
    errorText_ = std::move(text);
    refresh();
}

QCoro::Task<void> LoginPage::submitLogin() {
    QPointer<LoginPage> self(this);
    loading_ = true;
    errorText_.reset();
    refresh();
    LoginFlow flow(s_);
    const QString username = username_->text();
    const QString password = password_->text();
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
        case LoginOutcome::Kind::abandoned:
            break;
        case LoginOutcome::Kind::signedIn:
            refresh();
            Q_EMIT signedIn(out.userId);
            showHome();
            break;
    }
}

void LoginPage::showHome() {
    QWidget* home = homeFactory() ? homeFactory()(s_) : new HomePlaceholderPage(s_);
    Navigator* nav = Navigator::of(this);
    if (!nav) {
        home->show();
        return;
    }
    // Queued: this page goes away with the stack it is part of.
    QTimer::singleShot(0, nav, [nav, home] { nav->resetTo(home); });
}

QCoro::Task<void> LoginPage::loadVisibleSavedAccounts() {
    QPointer<LoginPage> self(this);
    QList<SavedAccount> accounts = co_await s_.accounts.getSelectableAccounts();
    if (!self) co_return;
    savedAccounts_ = accounts;
    // Rows are rebuilt only here: each new row fetches its avatar again.
    panel_->setAccounts(savedAccounts_);
    frame_->setPanelWanted(!savedAccounts_.isEmpty());
    Q_EMIT savedAccountsLoaded();
}

QCoro::Task<void> LoginPage::onPickSavedAccount(SavedAccount account) {
    QPointer<LoginPage> self(this);
    username_->setText(account.username);
    // Without a readable password the user types it instead.
    std::optional<QString> password;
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
        removed = forgotten.has_value();
    } catch (const std::exception&) {
        removed = false;
    }
    if (!removed && self)
        showToast(self, QStringLiteral("移除账号失败，请重试"), ui::AppToastType::error);
    if (!self) co_return;
    co_await loadVisibleSavedAccounts();
}

void LoginPage::openRegisterPage() {
    auto* page = new RegisterPage(s_);
    if (auto* nav = Navigator::of(this))
        nav->push(slideRoute(page));
    else
        page->show();
}

}  // namespace zelvora
