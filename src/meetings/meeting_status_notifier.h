#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace zelvora::meetings {

// The process-wide set of meetings the server reported ended; the sync layer
// feeds it ("meeting_ended", "ended_meetings_sync") and the notification
// previews and the banner ask it.
class MeetingStatusNotifier : public QObject {
    Q_OBJECT
public:
    MeetingStatusNotifier() = default;
    static MeetingStatusNotifier& instance();

    // Adds the id; a new one is logged and announced on meetingEnded, a
    // repeated one does nothing.
    void markEnded(const QString& meetingId);
    void markEndedAll(const QStringList& meetingIds);
    [[nodiscard]] bool isEnded(const QString& meetingId) const {
        return ended_.contains(meetingId);
    }

Q_SIGNALS:
    // The stream of newly ended meeting ids.
    void meetingEnded(const QString& meetingId);

private:
    QSet<QString> ended_;
};

// True when the process-wide notifier holds the id.
[[nodiscard]] bool isMeetingEnded(const QString& meetingId);

// Makes the process-wide notifier the sync layer's meeting hook; start-up
// calls it before the first login (each session takes the hooks registered
// when it starts).
void registerMeetingStatusHook();

}  // namespace zelvora::meetings
