#pragma once

#include <QJsonObject>
#include <QMetaObject>
#include <functional>

class QObject;

namespace zelvora::sync {
class SyncService;
}

namespace zelvora::contacts {

// Subscribes a create-group page to the group frames of `sync`: each
// "create_group_success" frame goes to `onCreateGroupSuccess`. The
// subscription belongs to `page` and ends when the page is destroyed (or
// when the returned connection is disconnected).
QMetaObject::Connection startGroupCreationListener(
    QObject* page, sync::SyncService& sync,
    std::function<void(const QJsonObject& frame)> onCreateGroupSuccess);

}  // namespace zelvora::contacts
