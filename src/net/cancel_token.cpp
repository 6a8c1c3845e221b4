#include "net/cancel_token.h"

namespace zelvora {

void CancelToken::cancel() {
    if (state_->cancelled) return;
    state_->cancelled = true;
    Q_EMIT state_->signal.cancelled();
}

}  // namespace zelvora
