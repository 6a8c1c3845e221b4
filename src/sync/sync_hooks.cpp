#include "sync/sync_hooks.h"

#include "platform/log.h"

namespace zelvora::sync {
namespace {
const QString kTag = QStringLiteral("[WS]");
}

QCoro::Task<void> SessionEndHooks::removeActiveSession(QString userId) {
    debugLine(kTag, QStringLiteral("no session registry registered; keeping entry of ") + userId);
    co_return;
}

QCoro::Task<void> SessionEndHooks::clearSecureStore() {
    debugLine(kTag, QStringLiteral("no credential store registered; nothing cleared"));
    co_return;
}

void ContactSyncHooks::restartContactSync() {
    debugLine(kTag, QStringLiteral("no contact sync registered"));
}

void MeetingStatusHooks::markEnded(const QString& meetingId) {
    debugLine(kTag, QStringLiteral("no meeting notifier registered; ended ") + meetingId);
}

void MeetingStatusHooks::markEndedAll(const QStringList& meetingIds) {
    debugLine(kTag, QStringLiteral("no meeting notifier registered; ended ") +
                        meetingIds.join(QLatin1Char(',')));
}

SyncHooks& SyncHooks::registered() {
    static SyncHooks hooks;
    return hooks;
}

}  // namespace zelvora::sync
