#pragma once

#include <QObject>

namespace zelvora {

class NavigatorKey;

// Controller of the floating meeting window; opens it through the root
// navigator's key that start-up hands over.
class MeetingFloating : public QObject {
    Q_OBJECT
public:
    MeetingFloating() = default;
    static MeetingFloating& instance();

    void setNavigatorKey(NavigatorKey& key) { key_ = &key; }
    NavigatorKey* navigatorKey() const { return key_; }

private:
    NavigatorKey* key_ = nullptr;
};

}  // namespace zelvora
