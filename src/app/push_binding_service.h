#pragma once

#include <QCoroTask>
#include <QString>

namespace zelvora {

class ApiClient;

// Activates a push binding named by a link's "binding_uid".
class PushBindingService {
public:
    explicit PushBindingService(ApiClient& api) : api_(api) {}
    static PushBindingService& instance();

    // POST "/api/push/pushda/active" {"bindingUid": id}; the answer is not
    // read and every failure is ignored.
    QCoro::Task<void> activatePushBinding(QString bindingUid);

private:
    ApiClient& api_;
};

}  // namespace zelvora
