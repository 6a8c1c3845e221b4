#include "meetings/meeting_status_notifier.h"

#include <memory>

#include "platform/log.h"
#include "sync/sync_hooks.h"

namespace zelvora::meetings {
namespace {

class NotifierHook : public sync::MeetingStatusHooks {
public:
    void markEnded(const QString& meetingId) override {
        MeetingStatusNotifier::instance().markEnded(meetingId);
    }
    void markEndedAll(const QStringList& meetingIds) override {
        MeetingStatusNotifier::instance().markEndedAll(meetingIds);
    }
};

}  // namespace

MeetingStatusNotifier& MeetingStatusNotifier::instance() {
    static auto* notifier = new MeetingStatusNotifier;
    return *notifier;
}

void MeetingStatusNotifier::markEnded(const QString& meetingId) {
    if (ended_.contains(meetingId)) return;
    ended_.insert(meetingId);
    logLine(QStringLiteral("[MeetingStatusNotifier]"),
            QStringLiteral("meeting ended: ") + meetingId);
    Q_EMIT meetingEnded(meetingId);
}

void MeetingStatusNotifier::markEndedAll(const QStringList& meetingIds) {
    for (const QString& id : meetingIds) markEnded(id);
}

bool isMeetingEnded(const QString& meetingId) {
    return MeetingStatusNotifier::instance().isEnded(meetingId);
}

void registerMeetingStatusHook() {
    sync::SyncHooks::registered().meetingStatus = std::make_shared<NotifierHook>();
}

}  // namespace zelvora::meetings
