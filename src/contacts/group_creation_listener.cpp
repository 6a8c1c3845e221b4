/*
 * Filters the group events of the sync service by their type and passes the matching frames on
 * unchanged. The page is the connection's context object, which ties the callback to the page's
 * lifetime and thread.
 */
#include "contacts/group_creation_listener.h"

#include "sync/sync_service.h"

namespace zelvora::contacts {

QMetaObject::Connection startGroupCreationListener(
    QObject* page, sync::SyncService& sync,
    std::function<void(const QJsonObject& frame)> onCreateGroupSuccess) {
    // A default connection, which tests false, is returned here; calling an empty std::function
    // later would throw.
    if (!page || !onCreateGroupSuccess) return {};
    return QObject::connect(&sync, &sync::SyncService::groupEvents, page,
                            [handler = std::move(onCreateGroupSuccess)](const QJsonObject& frame) {
                                if (frame.value(QStringLiteral("type")).toString() ==
                                    QLatin1String("create_group_success"))
                                    handler(frame);
                            });
}

}  // namespace zelvora::contacts
