#pragma once

#include <QCoroTask>
#include <QPointer>

#include "ui/alert_dialog.h"

class QLabel;
class QLineEdit;

namespace zelvora {
struct SessionServices;
}

namespace zelvora::settings {

class BusySpinner;

// "验证密码": the last step of account deletion, shown as a modal dialog the
// barrier never closes. "确认注销" sends the trimmed password; success closes
// the dialog and signs out to the login page through `settingsContext`.
class DeleteAccountPage : public ui::AlertCard {
    Q_OBJECT
public:
    DeleteAccountPage(QWidget* settingsContext, SessionServices& services,
                      QWidget* parent = nullptr);

    QLineEdit* passwordField() const { return password_; }
    QLabel* errorLabel() const { return error_; }
    bool isLoading() const { return loading_; }

    // Shows the dialog over `settingsContext`'s window; completes when it has closed.
    static QCoro::Task<void> show(QWidget* settingsContext, SessionServices& services);

    // The handler of "确认注销".
    void deleteAccount();

private:
    QCoro::Task<void> runDeletion(QString password);
    void setLoading(bool loading);
    void setError(const QString& text);

    QPointer<QWidget> settingsContext_;
    SessionServices& services_;
    QLineEdit* password_;
    QLabel* error_;
    BusySpinner* spinner_;
    bool loading_ = false;
};

}  // namespace zelvora::settings
