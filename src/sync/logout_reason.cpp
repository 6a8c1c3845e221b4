/*
 * Builds forced-update reasons through one parser, which also reads the text that
 * forceUpdateReason packs from its two arguments.
 */
#include "sync/logout_reason.h"

#include <QStringList>

namespace zelvora::sync {

LogoutReason forceUpdateReasonFromText(const QString& reasonText) {
    const QStringList parts = reasonText.split(QLatin1Char('|'));
    LogoutReason reason;
    reason.kind = LogoutReason::Kind::forceUpdate;
    reason.url = parts.size() >= 2 ? parts.at(1) : QString();
    // An empty third part counts as present, so the text is then empty and the default is not
    // used.
    reason.text = parts.size() >= 3 ? parts.at(2) : QStringLiteral("请更新客户端");
    return reason;
}

LogoutReason forceUpdateReason(const QString& updateUrl, const QString& message) {
    return forceUpdateReasonFromText(QStringLiteral("force_update|") + updateUrl +
                                     QLatin1Char('|') + message);
}

}  // namespace zelvora::sync
