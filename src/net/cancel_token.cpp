/*
 * Sets a flag that copies of a token share, then signals its listeners, once per state.
 */
#include "net/cancel_token.h"

namespace zelvora {

void CancelToken::cancel() {
    // Ends the loop when two tokens follow each other.
    if (state_->cancelled) return;
    state_->cancelled = true;
    Q_EMIT state_->signal.cancelled();
}

void CancelToken::follow(const CancelToken& source) {
    if (source.isCancelled()) {
        cancel();
        return;
    }
    std::weak_ptr<State> weak = state_;
    QObject::connect(source.notifier(), &CancelSignal::cancelled, notifier(), [weak] {
        if (std::shared_ptr<State> state = weak.lock()) CancelToken(state).cancel();
    });
}

}  // namespace zelvora
