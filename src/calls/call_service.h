#pragma once

#include <QCoroTask>
#include <QObject>

namespace zelvora {

class NavigatorKey;

// One-to-one calls. Start-up hands it the root navigator's key; the call
// page and the floating call bar open through it.
class CallService : public QObject {
    Q_OBJECT
public:
    CallService() = default;
    static CallService& instance();

    // Returns at once; keeps the key for the call page and call bar.
    void init(NavigatorKey& key);
    NavigatorKey* navigatorKey() const { return key_; }
    bool isInitialized() const { return key_ != nullptr; }

    // Dismisses the system incoming-call interface; nothing to do on this
    // platform.
    QCoro::Task<void> dismissIncomingCallUi();

private:
    NavigatorKey* key_ = nullptr;
};

}  // namespace zelvora
