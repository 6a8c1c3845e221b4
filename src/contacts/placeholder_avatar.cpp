/*
 * Builds avatar addresses from a host that is either set in the process or read from the
 * environment. The set host is shared state under a mutex, so it may be changed and read from
 * different threads.
 */
#include "contacts/placeholder_avatar.h"

#include <QMutex>
#include <QUrl>

namespace zelvora::contacts {
namespace {

QMutex g_placeholderMutex;
QString g_placeholderHost;

// With trailing slashes removed, the path can be appended with its own leading slash and no double
// one arises.
QString withoutTrailingSlash(QString host) {
    while (host.endsWith(QLatin1Char('/'))) host.chop(1);
    return host;
}

}  // namespace

QString placeholderAvatarHost() {
    {
        QMutexLocker lock(&g_placeholderMutex);
        if (!g_placeholderHost.isEmpty()) return g_placeholderHost;
    }
    // The environment is read again on each call, outside the lock.
    QString host = qEnvironmentVariable("ZELVORA_PLACEHOLDER_HOST").trimmed();
    if (host.isEmpty()) host = qEnvironmentVariable("ZELVORA_SERVER_URL").trimmed();
    return withoutTrailingSlash(host);
}

void setPlaceholderAvatarHost(const QString& host) {
    QMutexLocker lock(&g_placeholderMutex);
    g_placeholderHost = withoutTrailingSlash(host);
}

QString placeholderAvatarUrl(const QString& seed, int size) {
    // Without a configured service there is no picture to ask for: the row
    // shows its person glyph.
    if (placeholderAvatarHost().isEmpty()) return {};
    return placeholderAvatarHost() + QStringLiteral("/seed/") +
           QString::fromLatin1(QUrl::toPercentEncoding(seed)) + QLatin1Char('/') +
           QString::number(size);
}

}  // namespace zelvora::contacts
