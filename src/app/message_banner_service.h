#pragma once

#include <QObject>

namespace zelvora {

class NavigatorKey;

// In-app banner for new messages from others; shown on the root overlay.
class MessageBannerService : public QObject {
    Q_OBJECT
public:
    MessageBannerService() = default;
    static MessageBannerService& instance();

    // Returns at once; keeps the key of the navigator whose overlay shows banners.
    void start(NavigatorKey& key);
    NavigatorKey* navigatorKey() const { return key_; }
    bool isStarted() const { return key_ != nullptr; }

private:
    NavigatorKey* key_ = nullptr;
};

}  // namespace zelvora
