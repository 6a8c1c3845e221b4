/*
 * Asks for the login password in an alert dialog and sends the account deletion request with it.
 * The confirm button and Return both lead to deleteAccount(), which refuses an empty entry, locks
 * the dialog through setLoading and hands over to runDeletion. That coroutine either closes the
 * dialog and signs out, or unlocks it and shows the error. loading_ guards both ways in, so one
 * dialog has one request running at a time.
 */
#include "settings/delete_account_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "account/account_deletion.h"
#include "settings/busy_spinner.h"
#include "settings/sign_out.h"
#include "ui/accessibility.h"
#include "ui/modal_layer.h"
#include "ui/tokens.h"

namespace zelvora::settings {
namespace {
constexpr int kDeleteDialogWidth = 300;
constexpr int kPasswordMaxLength = 64;
}  // namespace

DeleteAccountPage::DeleteAccountPage(QWidget* settingsContext, SessionServices& services,
                                     QWidget* parent)
    : ui::AlertCard(kDeleteDialogWidth, QStringLiteral("验证密码"), QStringLiteral("取消"),
                    QStringLiteral("确认注销"), true, parent),
      settingsContext_(settingsContext),
      services_(services),
      password_(new QLineEdit(this)),
      error_(new QLabel(this)),
      spinner_(new BusySpinner(16, 1.5, AppPalette::primaryBlue(), confirmButton())) {
    setObjectName(QStringLiteral("DeleteAccountPage"));
    auto* hint = new QLabel(QStringLiteral("请输入您的登录密码以确认注销"), this);
    hint->setObjectName(QStringLiteral("hint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    body()->addSpacing(scaledHeightPx(16) / 2);
    body()->addWidget(hint);
    body()->addSpacing(scaledHeightPx(24) / 2);
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setMaxLength(kPasswordMaxLength);
    password_->setPlaceholderText(QStringLiteral("请输入密码"));
    password_->setAccessibleName(QStringLiteral("登录密码"));
    // No prediction or completion may see the password.
    password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                   Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    body()->addWidget(password_);
    error_->setObjectName(QStringLiteral("error"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    QFont errorFont = font();
    errorFont.setPixelSize(std::max(11, int(scaledFont(26) / 2)));
    error_->setFont(errorFont);
    QPalette pal = error_->palette();
    pal.setColor(QPalette::WindowText, AppPalette::dangerRed());
    error_->setPalette(pal);
    error_->hide();
    body()->addWidget(error_);
    spinner_->hide();
    confirmButton()->setAccessibleName(QStringLiteral("确认注销"));
    // While a request runs both answers are dropped, so cancelling cannot close the dialog before
    // the result is in.
    connect(this, &ui::AlertCard::answered, this, [this](bool confirmed) {
        if (loading_) return;
        if (confirmed) {
            deleteAccount();
        } else if (auto* layer = ui::ModalLayer::of(this)) {
            layer->close();
        }
    });
    connect(password_, &QLineEdit::returnPressed, this, &DeleteAccountPage::deleteAccount);
}

QCoro::Task<void> DeleteAccountPage::show(QWidget* settingsContext, SessionServices& services) {
    auto* page = new DeleteAccountPage(settingsContext, services);
    QPointer<QLineEdit> field = page->passwordField();
    // The task is held instead of awaited at once, so focus can move to the password field while
    // the dialog is open; the co_await below lasts until it has closed.
    auto shown = ui::showModalDialog(settingsContext, page, false);
    if (field) field->setFocus(Qt::PopupFocusReason);
    co_await std::move(shown);
}

void DeleteAccountPage::setError(const QString& text) {
    error_->setText(text);
    // An empty text hides the label and announces nothing, which is how a new attempt clears the
    // last error.
    error_->setVisible(!text.isEmpty());
    if (!text.isEmpty()) ui::announceAlert(error_);
}

void DeleteAccountPage::setLoading(bool loading) {
    loading_ = loading;
    password_->setEnabled(!loading);
    cancelButton()->setEnabled(!loading);
    confirmButton()->setEnabled(!loading);
    confirmButton()->setText(loading ? QString() : QStringLiteral("确认注销"));
    // The button's size is not fixed here, so the spinner is centred afresh on each change: in a
    // button 120 wide its x is (120 - 16) / 2 = 52.
    spinner_->move((confirmButton()->width() - spinner_->width()) / 2,
                   (confirmButton()->height() - spinner_->height()) / 2);
    spinner_->setVisible(loading);
    ui::notifyStateChanged(confirmButton(), [] {
        QAccessible::State s;
        s.busy = true;
        return s;
    }());
}

void DeleteAccountPage::deleteAccount() {
    if (loading_) return;
    const QString password = password_->text().trimmed();
    if (password.isEmpty()) {
        setError(QStringLiteral("请输入密码"));
        return;
    }
    // The lock comes before the coroutine starts, so a second Return already finds loading_ set.
    setLoading(true);
    setError(QString());
    runDeletion(password);
}

// The password is taken by value because the caller's local is gone once this coroutine suspends.
QCoro::Task<void> DeleteAccountPage::runDeletion(QString password) {
    QPointer<DeleteAccountPage> self(this);
    // A local reference, since sign-out below needs the services after the page and its members
    // may have been destroyed.
    SessionServices& services = services_;
    AccountDeletionResult result;
    result = co_await requestAccountDeletion(services, password);
    if (!self) co_return;
    if (result.deleted) {
        // Copied out before close(), which may destroy the page; from there on only locals are
        // used.
        QPointer<QWidget> context = settingsContext_;
        if (auto* layer = ui::ModalLayer::of(this)) layer->close();
        co_await signOutToLogin(services, context, SignOutKind::afterAccountDeletion);
        co_return;
    }
    // Unlocking leaves the typed password in the field, so the user can correct it and try again.
    setLoading(false);
    setError(result.errorText);
}

}  // namespace zelvora::settings
