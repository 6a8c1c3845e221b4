#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace zelvora {
class Preferences;
}

namespace zelvora::moments {

// The process-wide values behind the discover tab's mark: whether the feed
// has posts the user has not seen, how many, and the newest post time the
// server last reported. The home shell's refresh sets them; viewing the feed
// clears them.
class MomentsBadge : public QObject {
    Q_OBJECT
public:
    MomentsBadge() = default;
    static MomentsBadge& instance();

    bool hasNewMoments() const { return hasNew_; }
    qint64 momentsUnreadCount() const { return unread_; }
    qint64 latestMomentTimestamp() const { return latest_; }

    void setHasNewMoments(bool value);
    void setMomentsUnreadCount(qint64 value);
    void setLatestMomentTimestamp(qint64 value) { latest_ = value; }

Q_SIGNALS:
    void hasNewMomentsChanged(bool value);
    void momentsUnreadCountChanged(qint64 value);

private:
    bool hasNew_ = false;
    qint64 unread_ = 0;
    qint64 latest_ = 0;
};

class MomentService;

// The preference that remembers the newest post time the user has seen.
inline const QString kLastViewedMomentKey = QStringLiteral("lastViewedMomentTimestamp");

// The user looked at the feed: the badge goes at once (before anything is
// awaited), the server is told to clear its count (not awaited), and the
// newest post time, once known and at least 1, is remembered as viewed.
QCoro::Task<void> markMomentsViewed(MomentService& service, Preferences& prefs,
                                    MomentsBadge& badge = MomentsBadge::instance());

// The home shell's refresh: both requests together; a latest time above 0
// decides whether there is anything new, the unread count is always taken.
QCoro::Task<void> refreshMomentsBadgeValues(MomentService& service, Preferences& prefs,
                                            MomentsBadge& badge = MomentsBadge::instance());

}  // namespace zelvora::moments
