#pragma once

#include <QObject>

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

}  // namespace zelvora::moments
