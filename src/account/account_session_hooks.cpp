#include "account/account_session_hooks.h"

#include "account/saved_accounts_service.h"
#include "account/secure_store.h"
#include "platform/log.h"

namespace zelvora {

QCoro::Task<QString> AccountSessionHooks::readAuthToken() {
    KeyStoreResult<std::optional<QString>> token;
    token = co_await secure_.readAuthToken();
    // A store that cannot be read offers no token (the store logs why).
    co_return token ? token->value_or(QString()) : QString();
}

QCoro::Task<void> AccountSessionHooks::removeActiveSession(QString userId) {
    try {
        co_await accounts_.removeActiveSession(userId);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[SavedAccountsService]"),
                QStringLiteral("移除活跃会话失败: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> AccountSessionHooks::clearSecureStore() {
    // The forced logout goes on either way; the store logs a failure.
    KeyStoreResult<void> cleared;
    cleared = co_await secure_.clearSecureStore();
}

}  // namespace zelvora
