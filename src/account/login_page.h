#pragma once

#include <QCoroTask>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

#include "account/saved_account.h"
#include "account/session_services.h"

class QLabel;

namespace zelvora {

namespace ui {
class LinkButton;
class LoginTextField;
class PillButton;
}  // namespace ui

class AgreementCheckRow;
class AuthForm;
class AuthPageFrame;
class SavedAccountsPanel;

// The page every process starts on: signs a user in and replaces itself by
// the home page.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxUsername = 30;
    static constexpr int kMaxPassword = 50;  // the register form allows 50

    explicit LoginPage(SessionServices& services, QWidget* parent = nullptr);
    // A login page over the process-wide services.
    static LoginPage* create();

    // What the page shows after a successful login; a plain page with the
    // user's name and connection state until replaced.
    using HomeFactory = std::function<QWidget*(SessionServices&)>;
    static void setHomePageFactory(HomeFactory factory);

    // State.
    bool isLoading() const { return loading_; }
    std::optional<QString> errorText() const { return errorText_; }
    bool agreed() const { return agreed_; }
    bool canSubmit() const { return canSubmit_; }
    bool obscurePassword() const { return obscurePassword_; }
    const QList<SavedAccount>& savedAccounts() const { return savedAccounts_; }

    // Views, for hosts and tests.
    AuthPageFrame* frame() const { return frame_; }
    ui::LoginTextField* usernameField() const { return username_; }
    ui::LoginTextField* passwordField() const { return password_; }
    ui::PillButton* loginButton() const { return button_; }
    QLabel* errorLabel() const { return error_; }
    AgreementCheckRow* agreementRow() const { return agreement_; }
    ui::LinkButton* registerLink() const { return registerLink_; }
    ui::LinkButton* forgotLink() const { return forgotLink_; }
    SavedAccountsPanel* savedAccountsPanel() const { return panel_; }

    QCoro::Task<void> submitLogin();
    QCoro::Task<void> loadVisibleSavedAccounts();
    QCoro::Task<void> onPickSavedAccount(SavedAccount account);
    QCoro::Task<void> onRemoveSavedAccount(SavedAccount account);

Q_SIGNALS:
    // The session runs and the home page is about to replace this page.
    void signedIn(const QString& userId);
    void savedAccountsLoaded();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void updateCanSubmit();
    void refresh();
    void setError(std::optional<QString> text);
    void openRegisterPage();
    void showHome();
    void submitIfAllowed();
    // Tab goes through the saved accounts, then the form top to bottom.
    void updateTabOrder();

    SessionServices& s_;
    bool loading_ = false;
    std::optional<QString> errorText_;
    bool agreed_ = false;
    bool canSubmit_ = false;
    bool obscurePassword_ = true;
    bool focusPlaced_ = false;
    QList<SavedAccount> savedAccounts_;

    AuthPageFrame* frame_;
    SavedAccountsPanel* panel_;
    ui::LoginTextField* username_;
    ui::LoginTextField* password_;
    QLabel* error_;
    ui::LinkButton* registerLink_;
    AgreementCheckRow* agreement_;
    ui::PillButton* button_;
    ui::LinkButton* forgotLink_;
};

}  // namespace zelvora
