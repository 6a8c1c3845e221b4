/*
 * Posts a binding's uid to the server through the shared API client and drops the answer.
 */
#include "app/push_binding_service.h"

#include <QJsonObject>

#include "net/api_client.h"

namespace zelvora {

PushBindingService& PushBindingService::instance() {
    static PushBindingService* service = new PushBindingService(ApiClient::instance());
    return *service;
}

// The uid is taken by value so the coroutine holds its own copy while it is suspended.
QCoro::Task<void> PushBindingService::activatePushBinding(QString bindingUid) {
    // Literals stay out of the co_await expression (GCC 12).
    const QString path = QStringLiteral("/api/push/pushda/active");
    QJsonObject body;
    body.insert(QStringLiteral("bindingUid"), bindingUid);
    [[maybe_unused]] ApiResult ignored;
    ignored = co_await api_.post(path, body);
}

}  // namespace zelvora
