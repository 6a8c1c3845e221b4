/*
 * Builds a hosted page's https address from the default server's host alone, dropping any port and
 * base path.
 */
#include "account/host_page_url.h"

#include <QUrl>

#include "net/net_settings.h"

namespace zelvora {

QString defaultHostPageUrl(const QString& path) {
    const QString host = QUrl(NetSettings::defaultServerBaseUrl()).host();
    return QStringLiteral("https://") + host + path;
}

}  // namespace zelvora
