/*
 * Default hook bodies that write one log line and change nothing, so the sync layer can call a
 * hook without checking whether an owner has registered one.
 */
#include "sync/sync_hooks.h"

#include "platform/log.h"

namespace zelvora::sync {
namespace {
const QString kSyncHooksTag = QStringLiteral("[WS]");
}

QCoro::Task<void> SessionEndHooks::removeActiveSession(QString userId) {
    debugLine(kSyncHooksTag, QStringLiteral("no session registry registered; keeping entry of ") + userId);
    co_return;
}

QCoro::Task<void> SessionEndHooks::clearSecureStore() {
    debugLine(kSyncHooksTag, QStringLiteral("no credential store registered; nothing cleared"));
    co_return;
}

void ContactSyncHooks::restartContactSync(SyncService&) {
    debugLine(kSyncHooksTag, QStringLiteral("no contact sync registered"));
}

void MeetingStatusHooks::markEnded(const QString& meetingId) {
    debugLine(kSyncHooksTag, QStringLiteral("no meeting notifier registered; ended ") + meetingId);
}

void MeetingStatusHooks::markEndedAll(const QStringList& meetingIds) {
    debugLine(kSyncHooksTag, QStringLiteral("no meeting notifier registered; ended ") +
                        meetingIds.join(QLatin1Char(',')));
}

// The set is built at the first call and lives until the program exits. SyncService takes its
// hooks by value, so pointers replaced here reach sessions constructed afterwards, not one already
// running.
SyncHooks& SyncHooks::registered() {
    static SyncHooks hooks;
    return hooks;
}

}  // namespace zelvora::sync
