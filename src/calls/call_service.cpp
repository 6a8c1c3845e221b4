#include "calls/call_service.h"

#include "platform/log.h"
#include "ui/navigator.h"

namespace zelvora {

CallService& CallService::instance() {
    static CallService* service = new CallService;
    return *service;
}

void CallService::init(NavigatorKey& key) {
    key_ = &key;
    debugLine(QStringLiteral("[CallService]"), QStringLiteral("init"));
}

QCoro::Task<void> CallService::dismissIncomingCallUi() {
    co_return;
}

}  // namespace zelvora
