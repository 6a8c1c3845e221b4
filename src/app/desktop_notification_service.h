#pragma once

#include <QCoroTask>
#include <QObject>

namespace zelvora {

class NavigatorKey;

// Desktop notifications while the application is in the background.
class DesktopNotificationService : public QObject {
    Q_OBJECT
public:
    DesktopNotificationService() = default;
    static DesktopNotificationService& instance();

    // Keeps the key that notification taps open pages through.
    QCoro::Task<void> start(NavigatorKey& key);
    NavigatorKey* navigatorKey() const { return key_; }
    bool isStarted() const { return key_ != nullptr; }

private:
    NavigatorKey* key_ = nullptr;
};

}  // namespace zelvora
