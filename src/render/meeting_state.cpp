/*
 * Answers whether a meeting has ended or still runs by asking one process-wide lookup that other
 * code installs; with none installed, no meeting counts as ended.
 */
#include "render/meeting_state.h"

namespace zelvora::render {
namespace {
std::function<bool(const QString&)>& lookup() {
    static std::function<bool(const QString&)> f;
    return f;
}
}  // namespace

bool isMeetingEnded(const QString& meetingId) {
    return lookup() ? lookup()(meetingId) : false;
}

void setEndedMeetingLookup(std::function<bool(const QString&)> f) {
    lookup() = std::move(f);
}

bool isMeetingRunning(const QString& status, const QString& meetingId) {
    return isMeetingRunning(status, meetingId, isMeetingEnded);
}

bool isMeetingRunning(const QString& status, const QString& meetingId,
                      const std::function<bool(const QString&)>& ended) {
    return status == QLatin1String("active") && (meetingId.isEmpty() || !ended(meetingId));
}

EndedMeetingFeed& EndedMeetingFeed::instance() {
    // Allocated once and not deleted, so the feed outlives the destruction of statics at exit.
    static auto* feed = new EndedMeetingFeed;
    return *feed;
}

}  // namespace zelvora::render
