#pragma once

#include <QObject>
#include <memory>

namespace zelvora {

class CancelSignal : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void cancelled();
};

// A cheap, copyable cancellation handle shared by a caller and the request(s)
// it started. cancel() may be called from any caller at any time (UI thread).
class CancelToken {
public:
    CancelToken() : state_(std::make_shared<State>()) {}
    void cancel();
    bool isCancelled() const { return state_->cancelled; }
    // Emits once, on the first cancel().
    CancelSignal* notifier() const { return &state_->signal; }
    // This token is cancelled too when `source` is (at once when it already
    // is). The link holds neither token alive.
    void follow(const CancelToken& source);

private:
    struct State {
        bool cancelled = false;
        mutable CancelSignal signal;
    };
    explicit CancelToken(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace zelvora
