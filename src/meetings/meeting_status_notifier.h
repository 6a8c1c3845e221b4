#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace zelvora::meetings {

// The process-wide set of meetings known to have ended; the sync layer
// feeds it ("meeting_ended", "ended_meetings_sync"), the meeting cards feed
// it from their status checks, and the cards, the notification previews and
// the banner ask it. Nothing leaves the set.
class MeetingStatusNotifier : public QObject {
    Q_OBJECT
public:
    // A meeting is asked about at most once in this many minutes.
    static constexpr int kStatusCheckMinutes = 5;

    MeetingStatusNotifier() = default;
    static MeetingStatusNotifier& instance();

    // Adds the id; a new one is logged and announced on meetingEnded, a
    // repeated one does nothing.
    void markEnded(const QString& meetingId);
    void markEndedAll(const QStringList& meetingIds);
    [[nodiscard]] bool isEnded(const QString& meetingId) const {
        return ended_.contains(meetingId);
    }

    // Records now (the clock seam) as the id's last status check.
    void noteStatusCheck(const QString& meetingId);
    // A check of the id started less than kStatusCheckMinutes whole minutes ago.
    [[nodiscard]] bool statusCheckFresh(const QString& meetingId) const;
    // Asks the server about the meeting unless a check is fresh; a status
    // present and other than the number 0 marks it ended. A failed request
    // counts as a check and is otherwise ignored.
    QCoro::Task<void> checkMeetingStatus(QString meetingId);

Q_SIGNALS:
    // The stream of newly ended meeting ids (not replayed to later listeners).
    void meetingEnded(const QString& meetingId);

private:
    QSet<QString> ended_;
    QHash<QString, qint64> lastChecks_;
};

// True when the process-wide notifier holds the id.
[[nodiscard]] bool isMeetingEnded(const QString& meetingId);

// Makes the process-wide notifier the sync layer's meeting hook; start-up
// calls it before the first login (each session takes the hooks registered
// when it starts). Tests may hand their own notifier.
void registerMeetingStatusHook();
void registerMeetingStatusHook(MeetingStatusNotifier& notifier);

// Passes each meeting the notifier marks ended on to the previews' feed
// (render::EndedMeetingFeed), so lists showing "[会议中]" redraw those rows.
// The connection is returned for callers that stop it (tests).
QMetaObject::Connection forwardEndedMeetings();
QMetaObject::Connection forwardEndedMeetings(MeetingStatusNotifier& notifier);

}  // namespace zelvora::meetings
