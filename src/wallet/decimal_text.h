#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>

namespace zelvora::wallet {

// A decimal number read from its text, kept as digits: amounts never pass
// through binary floating point, so "1.005" stays 1.005 and long amounts keep
// every digit.
struct DecimalText {
    bool negative = false;
    QString digits;  // without leading zeros; empty for zero
    int scale = 0;   // value = digits × 10^-scale

    // Optional surrounding spaces, a sign, digits with an optional fraction
    // (".5" and "5." too) and an optional exponent within ±30; anything else
    // (letters, "", "NaN", "Infinity") is not a number.
    [[nodiscard]] static std::optional<DecimalText> parse(const QString& text);
    [[nodiscard]] bool isZero() const { return digits.isEmpty(); }
    // Rounded to `places` decimals, half away from zero; a zero result has
    // no sign.
    [[nodiscard]] QString fixed(int places) const;
};

// The two-decimal text of an amount ("12.5" -> "12.50", "1.005" -> "1.01");
// "0.00" for a text that is not a number.
[[nodiscard]] QString formatBalance(const QString& amount);
// Whether the amount is a number above zero.
[[nodiscard]] bool isPositive(const QString& amount);
// A JSON amount as text: a text as it is, a number in its shortest exact
// form (12.5 -> "12.5"); empty for anything else.
[[nodiscard]] QString amountText(const QJsonValue& value);

}  // namespace zelvora::wallet
