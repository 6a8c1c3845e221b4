/*
 * Reads, rounds and prints decimal amounts as digit strings, so parsing and rounding involve no
 * binary floating point. A parsed value is its digits times ten to the power of minus scale, with
 * leading zeros removed, and zero is the empty digit string. formatBalance() and isPositive() both
 * start from parse(); amountText() turns a JSON value into text that can be given to them.
 */
#include "wallet/decimal_text.h"

#include <QLocale>
#include <algorithm>

namespace zelvora::wallet {
namespace {

// Bounds the zeros that fixed() may have to append for a short input with a large exponent.
constexpr int kMaxExponent = 30;

bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Adds one to a digit string in place ("199" -> "200", "99" -> "100").
void incrementDigits(QString& digits) {
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != QLatin1Char('9')) {
            digits[i] = QChar(digits[i].unicode() + 1);
            return;
        }
        digits[i] = QLatin1Char('0');
    }
    // Reached when every digit was 9, and also for an empty string, which becomes "1".
    digits.prepend(QLatin1Char('1'));
}

}  // namespace

std::optional<DecimalText> DecimalText::parse(const QString& text) {
    const QString t = text.trimmed();
    qsizetype i = 0;
    DecimalText out;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        out.negative = t[i] == QLatin1Char('-');
        ++i;
    }
    // The point itself is dropped and only the places after it are counted: "12.50" gives digits
    // "1250" and fraction 2.
    QString digits;
    int fraction = 0;
    bool sawDigit = false;
    while (i < t.size() && isAsciiDigit(t[i])) {
        digits += t[i++];
        sawDigit = true;
    }
    if (i < t.size() && t[i] == QLatin1Char('.')) {
        ++i;
        while (i < t.size() && isAsciiDigit(t[i])) {
            digits += t[i++];
            ++fraction;
            sawDigit = true;
        }
    }
    // ".5" and "5." are accepted, a lone sign or point is not.
    if (!sawDigit) return std::nullopt;
    int exponent = 0;
    if (i < t.size() && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        ++i;
        bool expNegative = false;
        if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
            expNegative = t[i] == QLatin1Char('-');
            ++i;
        }
        const qsizetype start = i;
        while (i < t.size() && isAsciiDigit(t[i])) {
            exponent = exponent * 10 + t[i].digitValue();
            // Checking inside the loop also stops a long exponent before it can overflow the int.
            if (exponent > kMaxExponent) return std::nullopt;
            ++i;
        }
        if (i == start) return std::nullopt;
        if (expNegative) exponent = -exponent;
    }
    // Anything left over rejects the whole text, so "1,000" is not read as 1.
    if (i != t.size()) return std::nullopt;
    qsizetype lead = 0;
    while (lead < digits.size() && digits[lead] == QLatin1Char('0')) ++lead;
    out.digits = digits.mid(lead);
    // "1.5e3" has digits "15", fraction 1 and exponent 3, so scale is -2 and the value 15 times
    // 100.
    out.scale = fraction - exponent;
    if (out.digits.isEmpty()) out.negative = false;
    return out;
}

QString DecimalText::fixed(int places) const {
    // The value times 10^places as a whole number of digits.
    QString whole = digits;
    // For "12.345" at 2 places shift is -1: the 5 is dropped and rounds "1234" up to "1235",
    // printed as "12.35".
    const int shift = places - scale;
    if (shift >= 0) {
        if (!whole.isEmpty()) whole += QString(shift, QLatin1Char('0'));
    } else {
        const qsizetype cut = -shift;
        // The first dropped digit decides, and a half rounds away from zero. At 2 places 0.005
        // drops its only digit and becomes "1", so 0.01; for 0.0009 the cut is longer than the
        // digits and the result is zero.
        const bool roundUp = cut <= whole.size() &&
                             whole[whole.size() - cut].unicode() >= QLatin1Char('5').unicode();
        whole.chop(std::min(cut, whole.size()));
        if (roundUp) incrementDigits(whole);
    }
    qsizetype lead = 0;
    while (lead < whole.size() && whole[lead] == QLatin1Char('0')) ++lead;
    whole = whole.mid(lead);
    const bool zero = whole.isEmpty();
    // Pads to one digit before the point: "5" at 2 places becomes "005" and then "0.05".
    if (whole.size() <= places)
        whole = QString(places + 1 - whole.size(), QLatin1Char('0')) + whole;
    QString out = places > 0
                      ? whole.left(whole.size() - places) + QLatin1Char('.') + whole.right(places)
                      : whole;
    // A negative value that rounds to zero loses its sign: -0.001 prints as "0.00".
    if (negative && !zero) out.prepend(QLatin1Char('-'));
    return out;
}

QString formatBalance(const QString& amount) {
    const std::optional<DecimalText> d = DecimalText::parse(amount);
    // Text that does not parse shows the same as a zero balance.
    return d ? d->fixed(2) : QStringLiteral("0.00");
}

bool isPositive(const QString& amount) {
    const std::optional<DecimalText> d = DecimalText::parse(amount);
    return d && !d->isZero() && !d->negative;
}

QString amountText(const QJsonValue& value) {
    if (value.isString()) return value.toString();
    // Uses the fewest digits that read back as the same double. The result may have an exponent,
    // as in "1e-07", which parse() accepts.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    // Other kinds of value give an empty text, which parse() rejects.
    return {};
}

}  // namespace zelvora::wallet
