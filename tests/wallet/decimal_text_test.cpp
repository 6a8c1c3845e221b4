/*
 * Checks the text form of wallet amounts: formatBalance gives two decimals, isPositive tells
 * whether anything is above zero, and amountText turns a JSON value into the text the other two
 * read. Input that is no number yields 0.00.
 */
#include "wallet/decimal_text.h"

#include <gtest/gtest.h>

#include <QJsonValue>

using namespace zelvora::wallet;

namespace {

struct BalanceCase {
    const char* in;
    const char* out;
};

TEST(DecimalText, FormatBalanceRoundsOnTheDigitsHalfAwayFromZero) {
    // As a double, 1.005 lies just below its written value and would round to 1.00; rounding the
    // digits gives 1.01. 1e30 is still written out, while 1e31 is refused.
    const BalanceCase cases[] = {
        {"", "0.00"},
        {"abc", "0.00"},
        {"NaN", "0.00"},
        {"Infinity", "0.00"},
        {"-", "0.00"},
        {".", "0.00"},
        {"1e", "0.00"},
        {"1e31", "0.00"},
        {"12abc", "0.00"},
        {"0x10", "0.00"},
        {"7", "7.00"},
        {"0", "0.00"},
        {"3.14159", "3.14"},
        {"1.005", "1.01"},
        {"2.675", "2.68"},
        {"-1.005", "-1.01"},
        {"-0.001", "0.00"},
        {"-0.005", "-0.01"},
        {"0.0049", "0.00"},
        {"0.0009", "0.00"},
        {"9.995", "10.00"},
        {"99.999", "100.00"},
        {"12345678901234567.895", "12345678901234567.90"},
        {" 12.5 ", "12.50"},
        {"+12.5", "12.50"},
        {".5", "0.50"},
        {"5.", "5.00"},
        {"1e3", "1000.00"},
        {"1E-2", "0.01"},
        {"125e-3", "0.13"},
        {"1e30", "1000000000000000000000000000000.00"},
        {"000012.300", "12.30"},
    };
    for (const BalanceCase& c : cases)
        EXPECT_EQ(formatBalance(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(DecimalText, PositiveOnlyAboveZero) {
    // 1e-30 counts as positive although two decimals would show it as 0.00.
    const std::pair<const char*, bool> cases[] = {
        {"0.00", false}, {"-1", false},   {"x", false},     {"", false},
        {"-0", false},   {"0.001", true}, {"200.00", true}, {"1e-30", true},
    };
    for (const auto& [in, positive] : cases)
        EXPECT_EQ(isPositive(QString::fromUtf8(in)), positive) << in;
}

TEST(DecimalText, JsonNumbersBecomeTheirShortestText) {
    EXPECT_EQ(amountText(QJsonValue(12.5)), QStringLiteral("12.5"));
    EXPECT_EQ(formatBalance(amountText(QJsonValue(12.5))), QStringLiteral("12.50"));
    // The sum's shortest text is 0.30000000000000004, which rounds back to 0.30.
    EXPECT_EQ(formatBalance(amountText(QJsonValue(0.1 + 0.2))), QStringLiteral("0.30"));
    EXPECT_EQ(amountText(QJsonValue(QStringLiteral("8.88"))), QStringLiteral("8.88"));
    // Neither a string nor a number: empty text, which formatBalance shows as 0.00.
    EXPECT_TRUE(amountText(QJsonValue(true)).isEmpty());
    EXPECT_TRUE(amountText(QJsonValue()).isEmpty());
}

}  // namespace
