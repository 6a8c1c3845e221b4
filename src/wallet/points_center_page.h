#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "wallet/wallet_page.h"

class QLabel;
class QAbstractButton;

namespace zelvora {
class ApiClient;
}
namespace zelvora::sync {
class SyncService;
}
namespace zelvora::ui {
class PullToRefreshList;
}

namespace zelvora::wallet {

class WalletApi;

// The wallet's home, "积分中心": the balance (kept current by the server's
// balance events), the frozen amount under review, a toggle that hides every
// amount, and the ways to the bill, the points rules and the payment
// password.
class PointsCenterPage : public WalletPage {
    Q_OBJECT
public:
    PointsCenterPage(ApiClient& api, sync::SyncService* sync, QWidget* parent = nullptr);
    ~PointsCenterPage() override;

    // Asks for the balance; completes when the answer is in, true when it
    // was a success. Loading is not shown again.
    QCoro::Task<bool> loadBalance();
    // Refreshes as a pull down does (F5): the header shows until the
    // balance answer is in.
    void refresh();
    [[nodiscard]] ui::PullToRefreshList* pullList() const { return pull_; }

    [[nodiscard]] QString balanceText() const { return balance_; }
    [[nodiscard]] QString frozenText() const { return frozen_; }
    [[nodiscard]] bool loading() const { return loading_; }
    [[nodiscard]] bool hasPaymentPassword() const { return hasPaymentPassword_; }
    [[nodiscard]] bool amountsVisible() const { return visible_; }
    void setAmountsVisible(bool visible);
    // The frozen text is a number above zero.
    [[nodiscard]] bool hasFrozenBalance() const;
    void openPaymentPassword();

Q_SIGNALS:
    void balanceLoaded();

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void onWalletFrame(const QJsonObject& frame);
    void render();
    QCoro::Task<void> runRefresh();

    ApiClient& apiClient_;
    std::unique_ptr<WalletApi> api_;
    QString balance_ = QStringLiteral("0.00");
    QString frozen_ = QStringLiteral("0.00");
    bool loading_ = true;
    bool hasPaymentPassword_ = false;
    bool visible_ = true;

    QLabel* balanceLabel_;
    QWidget* placeholder_;
    QLabel* frozenPill_;
    QLabel* assetsAmount_;
    QAbstractButton* eye_;
    ui::PullToRefreshList* pull_;
};

// A points centre talking through the signed-in session; nullptr when nobody
// is signed in.
[[nodiscard]] QWidget* newPointsCenterPage();
// Opens the points centre from `context` (the detail pane on wide windows,
// a pushed page otherwise), talking through the signed-in session.
void openPointsCenter(QWidget* context);

}  // namespace zelvora::wallet
