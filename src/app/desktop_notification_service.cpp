#include "app/desktop_notification_service.h"

#include "platform/log.h"

namespace zelvora {

DesktopNotificationService& DesktopNotificationService::instance() {
    static DesktopNotificationService* service = new DesktopNotificationService;
    return *service;
}

QCoro::Task<void> DesktopNotificationService::start(NavigatorKey& key) {
    key_ = &key;
    debugLine(QStringLiteral("[DesktopNotification]"), QStringLiteral("started"));
    co_return;
}

}  // namespace zelvora
