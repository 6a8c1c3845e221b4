/*
 * Stands in for push notifications on a desktop that has none. Asking for permission and
 * registering a token finish at once without touching the server. Clearing the token is the one
 * call that goes over the network, and LogoutService awaits it while the API client still holds
 * the session token.
 */
#include "account/push_service.h"

#include <QJsonValue>

#include "net/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"

namespace zelvora {

PushService::PushService(ApiClient& api, Preferences& prefs, QObject* parent)
    : QObject(parent), api_(api), prefs_(prefs) {}

PushService& PushService::instance() {
    // Created on first use and never deleted, so the reference stays valid until the process ends.
    static auto* service = new PushService(ApiClient::instance(), Preferences::instance());
    return *service;
}

QCoro::Task<bool> PushService::requestPushPermission() {
    const QString tag = QStringLiteral("====");
    debugLine(tag, QStringLiteral("APN DEBUG: requestPermission called ===="));
    debugLine(tag, QStringLiteral("APN DEBUG: Platform.isIOS = false ===="));
    debugLine(tag, QStringLiteral("APN DEBUG: Not iOS, returning false ===="));
    co_return false;
}

QCoro::Task<void> PushService::registerDeviceToken() {
    // Makes this a coroutine, so callers get a finished task to await.
    co_return;
}

QCoro::Task<void> PushService::clearPushToken() {
    const QString path = QStringLiteral("/api/push/apns-token/clear");
    const QJsonValue noBody;
    // Sent at logout and after an account deletion, when the server may have
    // revoked the token already: its 401 must not start a forced logout.
    RequestOptions options;
    options.ignoreUnauthorized = true;
    ApiResult result = co_await api_.post(path, noBody, options);
    if (result.success)
        logLine(QStringLiteral("[Push]"), QStringLiteral("Token cleared on server"));
    else
        logLine(QStringLiteral("[Push]"), QStringLiteral("Token clear error: ") + result.message);
    // Runs after a failed request too: the local copy is dropped whatever the server answered.
    deviceToken_.clear();
    prefs_.remove(QStringLiteral("apns_device_token"));
}

}  // namespace zelvora
