#include "app/message_banner_service.h"

#include "platform/log.h"

namespace zelvora {

MessageBannerService& MessageBannerService::instance() {
    static MessageBannerService* service = new MessageBannerService;
    return *service;
}

void MessageBannerService::start(NavigatorKey& key) {
    key_ = &key;
    debugLine(QStringLiteral("[Banner]"), QStringLiteral("started"));
}

}  // namespace zelvora
