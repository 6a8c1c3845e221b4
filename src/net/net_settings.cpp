/*
 * Resolves server addresses and the plain-http switch at call time. An override held in this
 * file's globals wins, then the environment variable, then the built-in default; the server origin
 * and storage domain have no override. The default base and socket URLs both derive from one
 * origin, so they point at the same host. The acceptance checks consult the switch on each call,
 * so a change affects the next URL checked.
 */
#include "net/net_settings.h"

#include <QMutex>
#include <QUrl>
#include <optional>

namespace zelvora {
namespace {
// Guards both override values below; an empty URL or an unset optional means no override.
QMutex g_mutex;
QString g_configUrl;
std::optional<bool> g_allowInsecure;

QString envText(const char* name) {
    return qEnvironmentVariable(name).trimmed();
}

QString serverOrigin() {
    QString origin = envText("ZELVORA_SERVER_URL");
    while (origin.endsWith(QLatin1Char('/'))) origin.chop(1);
    if (origin.isEmpty()) origin = QStringLiteral("https://") + NetSettings::defaultAppHost();
    return origin;
}

bool hasScheme(const QString& url, const QStringList& schemes) {
    const QUrl parsed(url, QUrl::StrictMode);
    // A host is required, so a bare path or a scheme alone is refused.
    if (!parsed.isValid() || parsed.host().isEmpty()) return false;
    return schemes.contains(parsed.scheme().toLower());
}
}  // namespace

QString NetSettings::defaultAppHost() {
    return QStringLiteral("app.zelvora.chat");
}

QString NetSettings::defaultConfigHost() {
    return QStringLiteral("zelvora-config.oss-accelerate.aliyuncs.com");
}

QString NetSettings::objectStorageDomain() {
    const QString env = envText("ZELVORA_OBJECT_STORAGE_DOMAIN");
    return env.isEmpty() ? QStringLiteral("aliyuncs.com") : env;
}

QString NetSettings::configUrl() {
    {
        QMutexLocker lock(&g_mutex);
        if (!g_configUrl.isEmpty()) return g_configUrl;
    }
    const QString env = envText("ZELVORA_CONFIG_URL");
    if (!env.isEmpty()) return env;
    return QStringLiteral("https://") + defaultConfigHost() + QStringLiteral("/config/cdn.json");
}

void NetSettings::setConfigUrl(const QString& url) {
    QMutexLocker lock(&g_mutex);
    g_configUrl = url;
}

bool NetSettings::allowInsecure() {
    {
        QMutexLocker lock(&g_mutex);
        // Tests whether an override exists, not its value: an explicit false beats
        // ZELVORA_ALLOW_INSECURE=1.
        if (g_allowInsecure) return *g_allowInsecure;
    }
    const QString env = envText("ZELVORA_ALLOW_INSECURE").toLower();
    return env == QLatin1String("1") || env == QLatin1String("true") || env == QLatin1String("yes");
}

void NetSettings::setAllowInsecure(bool allow) {
    QMutexLocker lock(&g_mutex);
    g_allowInsecure = allow;
}

void NetSettings::resetAllowInsecure() {
    QMutexLocker lock(&g_mutex);
    g_allowInsecure.reset();
}

QString NetSettings::defaultServerOrigin() {
    return serverOrigin();
}

QString NetSettings::defaultServerBaseUrl() {
    return serverOrigin() + QStringLiteral("/appserver");
}

QString NetSettings::defaultWebSocketUrl() {
    QString origin = serverOrigin();
    if (origin.startsWith(QLatin1String("https://")))
        origin = QStringLiteral("wss://") + origin.mid(8);
    else if (origin.startsWith(QLatin1String("http://")))
        origin = QStringLiteral("ws://") + origin.mid(7);
    return origin + QStringLiteral("/websocket");
}

bool NetSettings::isAcceptableHttpUrl(const QString& url) {
    return allowInsecure() ? hasScheme(url, {QStringLiteral("https"), QStringLiteral("http")})
                           : hasScheme(url, {QStringLiteral("https")});
}

// Web schemes are allowed too, because NodeService turns them into socket schemes when it applies
// a node.
bool NetSettings::isAcceptableSocketUrl(const QString& url) {
    return allowInsecure() ? hasScheme(url, {QStringLiteral("https"), QStringLiteral("wss"),
                                             QStringLiteral("http"), QStringLiteral("ws")})
                           : hasScheme(url, {QStringLiteral("https"), QStringLiteral("wss")});
}

}  // namespace zelvora
