#include "account/logout_service.h"

#include <exception>

#include "account/push_service.h"
#include "account/saved_accounts_service.h"
#include "account/secure_store.h"
#include "account/session_manager.h"
#include "net/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"

namespace zelvora {
namespace {
const QString kTag = QStringLiteral("[Logout]");

void logFailure(const QString& step, const std::exception& e) {
    logLine(kTag, step + QStringLiteral(" 失败: ") + QString::fromUtf8(e.what()));
}
}  // namespace

QCoro::Task<void> LogoutService::logout() {
    const QString userId = s_.prefs.value(QStringLiteral("userId")).toString();
    if (!userId.isEmpty()) {
        try {
            co_await s_.accounts.removeActiveSession(userId);
        } catch (const std::exception& e) {
            logFailure(QStringLiteral("removeActiveSession"), e);
        }
    }
    co_await endSession();
}

QCoro::Task<void> LogoutService::logoutAfterAccountDeletion() {
    co_await endSession();
}

QCoro::Task<void> LogoutService::endSession() {
    try {
        co_await s_.push.clearPushToken();
    } catch (const std::exception& e) {
        logFailure(QStringLiteral("clearPushToken"), e);
    }
    s_.prefs.remove(QStringLiteral("token"));
    KeyStoreResult<void> cleared;
    cleared = co_await s_.secure.clearSecureStore();
    if (!cleared)
        logLine(kTag, QStringLiteral("clearSecureStore 失败: ") + cleared.error().message);
    // The session's socket, sync layer and store go with it. The client
    // forgets the token only then: a request the session still sent would
    // otherwise go out without it, and its 401 would end the session a
    // second time, by force.
    try {
        co_await s_.sessions.end();
    } catch (const std::exception& e) {
        logFailure(QStringLiteral("closeForLogout"), e);
    }
    s_.api.setToken(QString());
}

}  // namespace zelvora
