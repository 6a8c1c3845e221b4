/*
 * Declares a registration form whose state can be read but not set from outside: the getters give
 * flags, messages and pointers to the child widgets. Submitting is a coroutine that callers can
 * await, and a signal without arguments lets an owner react without the page knowing that owner.
 * The widget classes are forward-declared here, so code that uses the returned pointers must
 * include their headers itself.
 */
#pragma once

#include <QCoroTask>
#include <QWidget>
#include <optional>

#include "account/session_services.h"

class QLabel;

namespace zelvora {

namespace ui {
class LinkButton;
class LoginTextField;
class PillButton;
}  // namespace ui

class AgreementCheckRow;
class AuthPageFrame;

// Creates an account by invitation and goes back to the login page; it does
// not sign in.
class RegisterPage : public QWidget {
    Q_OBJECT
public:
    // In milliseconds, so 1000 is one second.
    static constexpr int kCloseDelayMs = 1000;

    explicit RegisterPage(SessionServices& services, QWidget* parent = nullptr);

    bool isLoading() const { return loading_; }
    bool canSubmit() const { return canSubmit_; }
    // An empty optional and one that holds an empty string are different answers: test
    // has_value(), not the text.
    std::optional<QString> errorText() const { return errorText_; }
    std::optional<QString> successText() const { return successText_; }

    AuthPageFrame* frame() const { return frame_; }
    ui::LoginTextField* usernameField() const { return username_; }
    ui::LoginTextField* displayNameField() const { return displayName_; }
    ui::LoginTextField* passwordField() const { return password_; }
    ui::LoginTextField* confirmField() const { return confirm_; }
    ui::LoginTextField* inviteCodeField() const { return invite_; }
    QLabel* usernameErrorLabel() const { return usernameError_; }
    QLabel* passwordErrorLabel() const { return passwordError_; }
    QLabel* confirmErrorLabel() const { return confirmError_; }
    QLabel* failureLabel() const { return failure_; }
    QLabel* successLabel() const { return success_; }
    AgreementCheckRow* agreementRow() const { return agreement_; }
    ui::PillButton* registerButton() const { return button_; }
    ui::LinkButton* loginLink() const { return loginLink_; }

    // A QCoro task starts at the call, not at the co_await, and dropping the returned task does
    // not cancel it.
    QCoro::Task<void> submitRegistration();

Q_SIGNALS:
    void closed();

private:
    void validate();
    void refresh();
    void close();
    void submitIfAllowed();

    // Held by reference and not owned: the services must outlive the page.
    SessionServices& s_;
    bool loading_ = false;
    bool agreed_ = false;
    bool canSubmit_ = false;
    bool obscurePassword_ = true;
    bool obscureConfirm_ = true;
    std::optional<QString> errorText_, successText_;
    std::optional<QString> usernameErrorText_, passwordErrorText_, confirmErrorText_;

    // Unlike the flags above, these pointers have no initialisers, so the constructor must set
    // them before anything reads them.
    AuthPageFrame* frame_;
    ui::LoginTextField *username_, *displayName_, *password_, *confirm_, *invite_;
    QLabel *usernameError_, *passwordError_, *confirmError_;
    QWidget* failureRow_;
    QWidget* successRow_;
    QLabel* failure_;
    QLabel* success_;
    AgreementCheckRow* agreement_;
    ui::PillButton* button_;
    ui::LinkButton* loginLink_;
};

}  // namespace zelvora
