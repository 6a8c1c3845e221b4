#include "moments/moments_badge.h"

#include "moments/moment_service.h"
#include "platform/preferences.h"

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

QCoro::Task<void> markMomentsViewed(MomentService& service, Preferences& prefs,
                                    MomentsBadge& badge) {
    badge.setHasNewMoments(false);
    badge.setMomentsUnreadCount(0);
    // Started, not awaited: the badge does not wait for the server.
    { [[maybe_unused]] auto clearing = service.clearMomentsUnreadCount(); }
    qint64 latest = badge.latestMomentTimestamp();
    if (latest < 1) {
        latest = co_await service.getMomentsLatestTimestamp();
        if (latest < 1) co_return;
        badge.setLatestMomentTimestamp(latest);
    }
    prefs.setValue(kLastViewedMomentKey, latest);
}

QCoro::Task<void> refreshMomentsBadgeValues(MomentService& service, Preferences& prefs,
                                            MomentsBadge& badge) {
    // Both requests are in flight together.
    QCoro::Task<qint64> latestTask = service.getMomentsLatestTimestamp();
    QCoro::Task<qint64> unreadTask = service.getMomentsUnreadCount();
    qint64 latest = 0;
    latest = co_await std::move(latestTask);
    qint64 unread = 0;
    unread = co_await std::move(unreadTask);
    if (latest > 0) {
        badge.setLatestMomentTimestamp(latest);
        const qint64 lastViewed = prefs.getInt(kLastViewedMomentKey).value_or(0);
        badge.setHasNewMoments(lastViewed < latest || unread > 0);
    }
    badge.setMomentsUnreadCount(unread);
}

}  // namespace zelvora::moments
