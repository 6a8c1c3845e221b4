#include "moments/moments_badge.h"

namespace zelvora::moments {

MomentsBadge& MomentsBadge::instance() {
    static auto* badge = new MomentsBadge;
    return *badge;
}

void MomentsBadge::setHasNewMoments(bool value) {
    if (hasNew_ == value) return;
    hasNew_ = value;
    Q_EMIT hasNewMomentsChanged(value);
}

void MomentsBadge::setMomentsUnreadCount(qint64 value) {
    if (unread_ == value) return;
    unread_ = value;
    Q_EMIT momentsUnreadCountChanged(value);
}

}  // namespace zelvora::moments
