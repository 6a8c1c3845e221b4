#pragma once

#include <QString>

namespace zelvora::render {

// The sign shown before the amount of a wallet transaction kind name:
// money coming in gets "+", money going out "-", anything else nothing.
[[nodiscard]] inline QString transactionSign(const QString& kind) {
    if (kind == QLatin1String("deposit") || kind == QLatin1String("transfer_receive") ||
        kind == QLatin1String("red_packet_receive"))
        return QStringLiteral("+");
    if (kind == QLatin1String("withdraw") || kind == QLatin1String("transfer_send") ||
        kind == QLatin1String("red_packet_send"))
        return QStringLiteral("-");
    return {};
}

}  // namespace zelvora::render
