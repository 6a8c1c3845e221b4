/*
 * Hangs a mark under each session that starts; the sync service's initialSync signal sets its
 * flag, which is not reset, and `of` finds the mark again among the session's direct children.
 */
#include "app/initial_sync_mark.h"

#include "account/session.h"
#include "account/session_manager.h"
#include "sync/sync_service.h"

namespace zelvora::app {

InitialSyncMark::InitialSyncMark(Session& session) : QObject(&session) {
    setObjectName(QStringLiteral("InitialSyncMark"));
    connect(&session.sync(), &sync::SyncService::initialSync, this, [this] { done_ = true; });
}

InitialSyncMark* InitialSyncMark::of(Session& session) {
    return session.findChild<InitialSyncMark*>(QString(), Qt::FindDirectChildrenOnly);
}

void trackInitialSync(SessionManager& sessions) {
    QObject::connect(&sessions, &SessionManager::sessionStarted, &sessions, [](Session* session) {
        // The lookup keeps a session that is announced twice from getting a second mark.
        if (session && !InitialSyncMark::of(*session)) new InitialSyncMark(*session);
    });
}

}  // namespace zelvora::app
