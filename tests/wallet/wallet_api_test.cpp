/*
 * Checks the wallet's client calls against a live devserver: what each call puts on the wire, how
 * an answer is read back, and what the caller gets when the answer is an error or no object at
 * all. The fixture cases make a call through WalletApi, wait for it with await, then look at the
 * returned JSON or at the requests the server recorded. Server state carries over within a case,
 * so the password steps have to run in the order written. One case feeds the balance reader
 * directly and needs no server.
 */
#include "wallet/wallet_api.h"

#include <QUrlQuery>

#include "wallet_fixture.h"

namespace zelvora::test {
namespace {

using wallet::WalletApi;

class WalletApiTest : public WalletFixture {};

TEST_F(WalletApiTest, TheFourRequestsGoOutAsTheServerReadsThem) {
    WalletApi walletApi(*api);
    const QJsonObject balance = await(walletApi.getWalletBalance());
    EXPECT_TRUE(wallet::answerSucceeded(balance));
    const QJsonObject data = balance.value("data").toObject();
    EXPECT_EQ(data.value("balance").toString(), QStringLiteral("1000.00"));
    // The flag travels as text; for a JSON boolean toString() would give an empty string and fail
    // here.
    EXPECT_EQ(data.value("hasPaymentPassword").toString(), QStringLiteral("false"));

    EXPECT_TRUE(wallet::answerSucceeded(await(walletApi.setPaymentPassword("123456"))));
    // A second set without the old password is refused; with it, it changes.
    const QJsonObject refused = await(walletApi.setPaymentPassword("654321"));
    EXPECT_FALSE(wallet::answerSucceeded(refused));
    EXPECT_FALSE(refused.value("message").toString().isEmpty());
    // The refused set must have left the password alone: a wrong one fails and 123456 still
    // passes.
    EXPECT_FALSE(wallet::answerSucceeded(await(walletApi.verifyPaymentPassword("000000"))));
    EXPECT_TRUE(wallet::answerSucceeded(await(walletApi.verifyPaymentPassword("123456"))));
    EXPECT_TRUE(
        wallet::answerSucceeded(await(walletApi.setPaymentPassword("654321", QString("123456")))));
    EXPECT_TRUE(wallet::answerSucceeded(await(walletApi.verifyPaymentPassword("654321"))));
    EXPECT_TRUE(
        wallet::readWalletBalance(await(walletApi.getWalletBalance()).value("data").toObject())
            .hasPaymentPassword);

    const QList<RecordedRequest> sets = requestsTo("/api/wallet/set-payment-password");
    // The refused set is recorded too, because the refusal comes from the server and not from the
    // client.
    ASSERT_EQ(sets.size(), 3);
    struct BodyCase {
        int index;
        QStringList keys;
    };
    // Without an old password the key must be absent, not sent empty or null.
    for (const BodyCase& c : {BodyCase{0, {"password"}}, BodyCase{1, {"password"}},
                              BodyCase{2, {"oldPassword", "password"}}}) {
        QStringList keys = bodyOf(sets[c.index]).keys();
        keys.sort();
        EXPECT_EQ(keys, c.keys) << c.index;
        // A password such as 000000 sent as a number would lose its leading zeros.
        for (const QString& k : keys) EXPECT_TRUE(bodyOf(sets[c.index]).value(k).isString());
    }
    EXPECT_EQ(bodyOf(sets[2]).value("oldPassword").toString(), QStringLiteral("123456"));
    ASSERT_EQ(requestsTo("/api/wallet/verify-payment-password").size(), 3);
    EXPECT_EQ(bodyOf(requestsTo("/api/wallet/verify-payment-password")[0]).keys(),
              QStringList{"password"});

    await(walletApi.fetchTransactions(2, "income"));
    const QList<RecordedRequest> lists = requestsTo("/api/wallet/transactions");
    ASSERT_EQ(lists.size(), 1);
    const QUrlQuery q(lists[0].query);
    EXPECT_EQ(q.queryItemValue("page"), QStringLiteral("2"));
    // The client adds the limit itself; the call above names none.
    EXPECT_EQ(q.queryItemValue("limit"), QStringLiteral("20"));
    EXPECT_EQ(q.queryItemValue("type"), QStringLiteral("income"));
    EXPECT_EQ(lists[0].method, QStringLiteral("GET"));
}

// The scripted status is 200, so the failure can only come from reading the body: one is valid
// JSON but an array, the other no JSON at all.
TEST_F(WalletApiTest, ABodyThatIsNotAMapIsAFailureWithoutPrefix) {
    WalletApi walletApi(*api);
    const std::pair<const char*, QByteArray> bodies[] = {
        {"list", QByteArrayLiteral("[1,2,3]")},
        {"text", QByteArrayLiteral("gateway says hello")},
    };
    for (const auto& [name, body] : bodies) {
        scriptAnswer("/api/wallet/balance", body);
        const QJsonObject r = await(walletApi.getWalletBalance());
        // Compared with an explicit false, so a missing key fails too; toBool() would hide it.
        EXPECT_EQ(r.value("success"), QJsonValue(false)) << name;
        const QString message = r.value("message").toString();
        EXPECT_FALSE(message.isEmpty()) << name;
        EXPECT_FALSE(message.startsWith("Unknown Error")) << name;
        EXPECT_FALSE(message.startsWith(QStringLiteral("未知错误"))) << name;
    }
}

TEST_F(WalletApiTest, HttpErrorsCarryTheServersMessageAndStatus) {
    WalletApi walletApi(*api);
    // The path is written out in full here; scriptAnswer would add /appserver itself, but it
    // answers 200.
    server->failNextRequests(1, 500, "/appserver/api/wallet/balance",
                             R"({"success":false,"message":"钱包维护中","code":"E500"})");
    const QJsonObject r = await(walletApi.getWalletBalance());
    EXPECT_EQ(r.value("success"), QJsonValue(false));
    EXPECT_EQ(r.value("message").toString(), QStringLiteral("钱包维护中"));
    // The scripted body has no status, so the client must add it from the HTTP answer.
    EXPECT_EQ(r.value("statusCode").toInt(), 500);
    EXPECT_EQ(r.value("code").toString(), QStringLiteral("E500"));
}

TEST(WalletBalance, OnlyTheTextTrueSetsThePaymentPasswordFlag) {
    const std::pair<QJsonValue, bool> cases[] = {
        {QJsonValue(QStringLiteral("true")), true},
        {QJsonValue(true), false},
        {QJsonValue(QStringLiteral("TRUE")), false},
        {QJsonValue(1), false},
        {QJsonValue(), false},
    };
    for (const auto& [value, set] : cases) {
        QJsonObject data{{"balance", "1.5"}};
        // A default QJsonValue is null, not undefined, so the last case goes in as an explicit
        // null.
        if (!value.isUndefined()) data.insert("hasPaymentPassword", value);
        EXPECT_EQ(wallet::readWalletBalance(data).hasPaymentPassword, set)
            << QJsonDocument(data).toJson().toStdString();
    }
    const wallet::WalletBalance missing = wallet::readWalletBalance({});
    EXPECT_EQ(missing.balance, QStringLiteral("0"));
    EXPECT_EQ(missing.frozenBalance, QStringLiteral("0"));
    // A JSON number is turned into text, so callers get a string in both forms.
    EXPECT_EQ(wallet::readWalletBalance({{"balance", 12.5}}).balance, QStringLiteral("12.5"));
}

TEST_F(WalletApiTest, TheServerPagesTheLedgerNewestFirstByDirection) {
    server->addTransactions(alice, 45);
    WalletApi walletApi(*api);
    struct PageCase {
        int page;
        const char* type;
        int count;
    };
    // 45 records of codes 0..6 in turn: income codes 0, 2, 5, 6.
    int income = 0;
    // Six full turns of seven codes give 24 income records and the last three codes (0, 1, 2) give
    // 2 more: 26 income, 19 expense. Page 1 of income therefore holds 6.
    for (int i = 0; i < 45; ++i)
        if (QList<int>{0, 2, 5, 6}.contains(i % 7)) ++income;
    for (const PageCase& c :
         {PageCase{0, "all", 20}, PageCase{2, "all", 5}, PageCase{3, "all", 0},
          PageCase{1, "income", income - 20}, PageCase{0, "expense", 45 - income}}) {
        const QJsonObject r = await(walletApi.fetchTransactions(c.page, c.type));
        const QJsonArray items = r.value("data").toObject().value("items").toArray();
        EXPECT_EQ(items.size(), c.count) << c.type << " " << c.page;
        for (const QJsonValue& v : items) {
            const int code = v.toObject().value("type").toInt();
            const bool isIncome = QList<int>{0, 2, 5, 6}.contains(code);
            // c.type is a const char*, so a bare == would compare addresses and not text.
            if (QLatin1String(c.type) == QLatin1String("income")) {
                EXPECT_TRUE(isIncome);
            }
            if (QLatin1String(c.type) == QLatin1String("expense")) {
                EXPECT_FALSE(isIncome);
            }
        }
        if (items.size() > 1) {
            // Equal times are allowed, since records added together may share one.
            EXPECT_GE(items[0].toObject().value("createdAt").toInteger(),
                      items[1].toObject().value("createdAt").toInteger());
        }
    }
    const RecordedRequest last = requestsTo("/api/wallet/transactions").last();
    EXPECT_EQ(last.status, 200);
}

}  // namespace
}  // namespace zelvora::test
