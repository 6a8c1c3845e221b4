#pragma once

#include <QMetaMethod>
#include <QObject>

namespace zelvora::messaging {

// What the chat's message list tells the state about its scroll position.
// The list is drawn newest at the bottom: offset 0 is the newest end and
// `farEnd` the largest offset (the oldest loaded message in view). The
// chat page's list fills it on every scroll; tests give it numbers.
class ChatScrollController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] double offsetFromNewest() const { return offset_; }
    [[nodiscard]] double farEnd() const { return farEnd_; }

    void setPosition(double offsetFromNewest, double farEnd) {
        offset_ = offsetFromNewest;
        farEnd_ = farEnd;
        Q_EMIT scrolled();
    }

    // Asks the list to scroll to the newest end in `durationMs` (ease-out).
    void requestScrollToNewest(int durationMs) { Q_EMIT scrollToNewestRequested(durationMs); }
    // A list listens to the requests.
    [[nodiscard]] bool isAttached() const {
        return isSignalConnected(
            QMetaMethod::fromSignal(&ChatScrollController::scrollToNewestRequested));
    }

Q_SIGNALS:
    void scrolled();
    void scrollToNewestRequested(int durationMs);

private:
    double offset_ = 0;
    double farEnd_ = 0;
};

}  // namespace zelvora::messaging
