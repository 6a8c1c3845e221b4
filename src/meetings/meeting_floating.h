#pragma once

#include <QObject>
#include <functional>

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

    // Shows the running meeting: restores it when minimised, else pushes the
    // meeting page once (through the opener the meeting page installs).
    void open();
    using PageOpener = std::function<void()>;
    void setPageOpener(PageOpener opener) { opener_ = std::move(opener); }

Q_SIGNALS:
    void openRequested();

private:
    NavigatorKey* key_ = nullptr;
    PageOpener opener_;
};

}  // namespace zelvora
