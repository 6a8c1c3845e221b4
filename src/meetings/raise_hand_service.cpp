#include "meetings/raise_hand_service.h"

namespace zelvora::meetings {

RaiseHandService& RaiseHandService::instance() {
    static auto* service = new RaiseHandService;
    return *service;
}

void RaiseHandService::setRaised(const QString& userId, bool raised) {
    QSet<QString> next = raised_;
    if (raised)
        next.insert(userId);
    else
        next.remove(userId);
    if (next == raised_) return;
    raised_ = next;
    Q_EMIT raisedHandsChanged();
}

void RaiseHandService::reset() {
    if (raised_.isEmpty()) return;
    raised_.clear();
    Q_EMIT raisedHandsChanged();
}

}  // namespace zelvora::meetings
