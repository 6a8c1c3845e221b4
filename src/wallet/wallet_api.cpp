/*
 * Sends the wallet's REST requests and brings the answers into one shape, a JSON map that callers
 * test with answerSucceeded. Each operation builds a path with its body or query, waits for the
 * client and passes the result through walletAnswer, which turns failures into maps too.
 * readWalletBalance is a separate step for the "data" part of a balance answer.
 */
#include "wallet/wallet_api.h"

#include <QLocale>
#include <QUrlQuery>

#include "net/api_client.h"

namespace zelvora::wallet {
namespace {

// The body map of an answer; failures as the wallet reports them (no prefix
// before the error's own text).
QJsonObject walletAnswer(const ApiResult& r) {
    const bool answered = r.statusCode >= 200 && r.statusCode < 300;
    // An empty map does not count as an answer: it falls through and is reported below as an empty
    // body.
    if (answered && !r.body.isEmpty()) return r.body;
    if (!answered) {
        QJsonObject failure = r.toJson();
        // The client's own prefix for errors it has no class for stays off.
        const QString prefix = QStringLiteral("Unknown Error: ");
        QString message = failure.value(QStringLiteral("message")).toString();
        if (message.startsWith(prefix)) message.remove(0, prefix.size());
        failure.insert(QStringLiteral("message"), message);
        return failure;
    }
    // An answer whose body is not a map.
    const QString what = r.data.isArray()    ? QStringLiteral("Response body is a list, not a map")
                         : r.data.isString() ? QStringLiteral("Response body is not JSON: ") +
                                                   r.data.toString().left(200)
                                             : QStringLiteral("Response body is empty");
    // Same keys as a server's own refusal, so callers need no second path for errors. A body that
    // is plain text is quoted up to 200 characters.
    return QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("message"), what}};
}

}  // namespace

// Missing or null amounts keep the struct's default "0". A number such as 12.5 becomes "12.5"; a
// value that is neither number nor text, such as true, becomes an empty text.
WalletBalance readWalletBalance(const QJsonObject& data) {
    WalletBalance b;
    const QJsonValue balance = data.value(QStringLiteral("balance"));
    const QJsonValue frozen = data.value(QStringLiteral("frozenBalance"));
    // The server sends texts; a number is read as its shortest exact text.
    if (!balance.isUndefined() && !balance.isNull())
        b.balance = balance.isDouble()
                        ? QString::number(balance.toDouble(), 'g', QLocale::FloatingPointShortest)
                        : balance.toString();
    if (!frozen.isUndefined() && !frozen.isNull())
        b.frozenBalance = frozen.isDouble() ? QString::number(frozen.toDouble(), 'g',
                                                              QLocale::FloatingPointShortest)
                                            : frozen.toString();
    // The JSON value true is not accepted here, in contrast to "success" in answerSucceeded.
    b.hasPaymentPassword =
        data.value(QStringLiteral("hasPaymentPassword")).isString() &&
        data.value(QStringLiteral("hasPaymentPassword")).toString() == QLatin1String("true");
    return b;
}

bool answerSucceeded(const QJsonObject& answer) {
    const QJsonValue s = answer.value(QStringLiteral("success"));
    return s.isBool() && s.toBool();
}

// Keeps a reference without owning it, so the client must outlive this object and its running
// requests.
WalletApi::WalletApi(ApiClient& api) : api_(api) {}

QCoro::Task<QJsonObject> WalletApi::getWalletBalance() {
    const QString path = QStringLiteral("/api/wallet/balance");
    const ApiResult r = co_await api_.get(path);
    co_return walletAnswer(r);
}

// The parameters are taken by value because a coroutine keeps them in its frame; references could
// dangle once the caller has gone on.
QCoro::Task<QJsonObject> WalletApi::setPaymentPassword(QString password,
                                                       std::optional<QString> oldPassword) {
    QJsonObject body{{QStringLiteral("password"), password}};
    // Presence decides, not content: an empty old password that was given is still sent.
    if (oldPassword) body.insert(QStringLiteral("oldPassword"), *oldPassword);
    const QString path = QStringLiteral("/api/wallet/set-payment-password");
    const ApiResult r = co_await api_.post(path, body);
    co_return walletAnswer(r);
}

QCoro::Task<QJsonObject> WalletApi::verifyPaymentPassword(QString password) {
    const QJsonObject body{{QStringLiteral("password"), password}};
    const QString path = QStringLiteral("/api/wallet/verify-payment-password");
    const ApiResult r = co_await api_.post(path, body);
    co_return walletAnswer(r);
}

QCoro::Task<QJsonObject> WalletApi::fetchTransactions(int page, QString type) {
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("page"), QString::number(page));
    // kPageSize is also what the bill page compares an answer's length with to tell whether more
    // pages follow, so both must use the same constant.
    q.addQueryItem(QStringLiteral("limit"), QString::number(kPageSize));
    q.addQueryItem(QStringLiteral("type"), type);
    const QString path = QStringLiteral("/api/wallet/transactions");
    const ApiResult r = co_await api_.get(path, q);
    co_return walletAnswer(r);
}

}  // namespace zelvora::wallet
