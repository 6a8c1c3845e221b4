#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "wallet/wallet_page.h"

class QAbstractButton;
class QLabel;

namespace zelvora {
class ApiClient;
}

namespace zelvora::wallet {

class WalletApi;
class BusySpinner;

// Sets the six-digit payment password (two entries that must match) or
// changes it (the old one is verified first). Six boxes over an on-screen
// keypad; the number keys and Backspace of the keyboard do the same. The
// digits are never shown, never read out and never logged; they are
// forgotten at every step and when the page goes.
class PaymentPasswordPage : public WalletPage {
    Q_OBJECT
public:
    static constexpr int kLength = 6;

    PaymentPasswordPage(bool hasPaymentPassword, ApiClient& api, QWidget* parent = nullptr);
    ~PaymentPasswordPage() override;

    void enterDigit(const QString& digit);
    void deleteDigit();

    [[nodiscard]] int enteredCount() const { return int(digits_.size()); }
    [[nodiscard]] int step() const { return step_; }
    [[nodiscard]] bool loading() const { return loading_; }

Q_SIGNALS:
    // The entry or the flow changed (boxes, title, loading).
    void stateChanged();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void submitPaymentPassword();
    QCoro::Task<void> submitSet(QString entry);
    QCoro::Task<void> verifyOld(QString entry);
    QCoro::Task<void> submitChange(QString entry);
    void clearDigits();
    void resetSetFlow();
    void backToNewPassword();
    void setLoading(bool loading);
    void refresh();

    bool change_;
    std::unique_ptr<WalletApi> api_;
    QList<QString> digits_;
    int step_ = 0;
    std::optional<QString> firstEntry_;
    std::optional<QString> oldPassword_;
    bool loading_ = false;
    QLabel* instruction_;
    QWidget* boxes_;
    BusySpinner* spinner_;
    QList<QAbstractButton*> keys_;
};

}  // namespace zelvora::wallet
