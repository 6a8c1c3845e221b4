#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace zelvora::render {

// Whether a meeting id is in the set of ended meetings the home shell's
// meeting status notifier keeps. Until the shell registers its lookup every
// meeting counts as not ended.
[[nodiscard]] bool isMeetingEnded(const QString& meetingId);
void setEndedMeetingLookup(std::function<bool(const QString&)> lookup);

// A meeting content runs when its status is "active" and its id is empty or
// not among the ended meetings (by the registered lookup, or by `ended`).
[[nodiscard]] bool isMeetingRunning(const QString& status, const QString& meetingId);
[[nodiscard]] bool isMeetingRunning(const QString& status, const QString& meetingId,
                                    const std::function<bool(const QString&)>& ended);

// The meetings that have just ended, for views that show a meeting's state
// through the lookup above and must redraw when it changes (the chat list's
// previews). The home shell forwards its meeting status notifier here.
class EndedMeetingFeed : public QObject {
    Q_OBJECT
public:
    static EndedMeetingFeed& instance();
    void announce(const QString& meetingId) { Q_EMIT meetingEnded(meetingId); }

Q_SIGNALS:
    void meetingEnded(const QString& meetingId);
};

}  // namespace zelvora::render
