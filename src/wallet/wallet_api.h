#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace zelvora {
class ApiClient;
}

namespace zelvora::wallet {

// What the balance answer's "data" says, as its readers take it.
struct WalletBalance {
    QString balance = QStringLiteral("0");        // "balance" as text
    QString frozenBalance = QStringLiteral("0");  // "frozenBalance" as text
    bool hasPaymentPassword = false;              // only the text "true" counts
};
[[nodiscard]] WalletBalance readWalletBalance(const QJsonObject& data);

// The REST client of the points wallet, one per page. Every operation gives
// the answer's body map; an HTTP failure gives the failure map of
// ApiClient::apiErrorResult, any other failure (a body that is not a map)
// {"success": false, "message": the error's text}. Nothing throws.
class WalletApi {
public:
    static constexpr int kPageSize = 20;

    explicit WalletApi(ApiClient& api);

    QCoro::Task<QJsonObject> getWalletBalance();
    // "oldPassword" goes in only when given.
    QCoro::Task<QJsonObject> setPaymentPassword(QString password,
                                                std::optional<QString> oldPassword = {});
    QCoro::Task<QJsonObject> verifyPaymentPassword(QString password);
    // `type` is "all", "income" or "expense"; pages count from 0.
    QCoro::Task<QJsonObject> fetchTransactions(int page, QString type);

private:
    ApiClient& api_;
};

// Whether an answer map says success (only the value true counts).
[[nodiscard]] bool answerSucceeded(const QJsonObject& answer);

}  // namespace zelvora::wallet
