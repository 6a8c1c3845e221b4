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
    return status == QLatin1String("active") && (meetingId.isEmpty() || !isMeetingEnded(meetingId));
}

}  // namespace zelvora::render
