// The forced logout: the server (or a REST 401) ended the session.
#include <QPointer>

#include "net/websocket_service.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "sync/sync_service.h"

namespace zelvora::sync {

QCoro::Task<void> SyncService::forceLogout(LogoutReason reason) {
    QPointer<SyncService> self(this);
    debugLine(QStringLiteral("[WS]"), QStringLiteral("Force logout: ") + reason.text);
    flushMessageRows();
    socket_.disconnect();
    setCurrentUser(std::nullopt);
    // The steps below belong to the session's owner and may outlive this
    // sync layer; they hold what they need.
    const std::shared_ptr<SessionEndHooks> end = hooks_.sessionEnd;
    Preferences& prefs = prefs_;
    try {
        const QString userId = ownUserId();
        if (!userId.isEmpty()) co_await end->removeActiveSession(userId);
        if (!self) co_return;
        prefs.remove(QStringLiteral("token"));
        prefs.remove(QStringLiteral("userId"));
        co_await end->clearSecureStore();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[WS]"),
                QStringLiteral("credential cleanup failed: ") + QString::fromUtf8(e.what()));
    }
    if (self) Q_EMIT forceLogoutEvents(reason);
}

}  // namespace zelvora::sync
