/*
 * Fallback bodies for the hooks the connection service calls: each writes a debug line and
 * otherwise does nothing, so a caller can invoke a hook without first asking whether a subsystem
 * has registered. WsHooks starts out filled with these defaults.
 */
#include "net/ws_hooks.h"

#include "platform/log.h"

namespace zelvora {
namespace {
const QString kTag = QStringLiteral("[WS]");
}

// An empty token is also the answer for a store that holds none, so a caller needs no separate
// case for a missing store.
QCoro::Task<QString> SessionHooks::readAuthToken() {
    debugLine(kTag, QStringLiteral("no credential store registered"));
    co_return QString();
}

QCoro::Task<void> SessionHooks::removeActiveSession(QString userId) {
    debugLine(kTag, QStringLiteral("no session registry registered; keeping entry of ") + userId);
    co_return;
}

QCoro::Task<void> SessionHooks::clearSecureStore() {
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

// The reference is mutable because registering means replacing one of the pointers in this one
// shared instance.
WsHooks& WsHooks::registered() {
    static WsHooks hooks;
    return hooks;
}

}  // namespace zelvora
