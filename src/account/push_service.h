#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace zelvora {

class ApiClient;
class Preferences;

// Push notifications of the platform. This desktop has no push service: the
// permission is refused and no device token is ever registered; only the
// server-side clear at logout does real work.
class PushService : public QObject {
    Q_OBJECT
public:
    PushService(ApiClient& api, Preferences& prefs, QObject* parent = nullptr);
    static PushService& instance();

    // Logs the platform check and answers false here.
    QCoro::Task<bool> requestPushPermission();
    // Registers the device token with the server; nothing to register here.
    QCoro::Task<void> registerDeviceToken();
    // Tells the server to forget this device's token, then forgets it locally.
    // Network failures are logged, never thrown.
    QCoro::Task<void> clearPushToken();

    QString deviceToken() const { return deviceToken_; }

private:
    ApiClient& api_;
    Preferences& prefs_;
    QString deviceToken_;
};

}  // namespace zelvora
