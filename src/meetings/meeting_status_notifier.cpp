/*
 * Remembers which meetings have ended and tells listeners once per meeting. Ids come in from the
 * sync layer through the registered hook, or from checkMeetingStatus, which asks the server; both
 * paths end in markEnded, where duplicates stop and the signal is raised. forwardEndedMeetings
 * links that signal to the render feed, so it has to be connected before the endings it should
 * pass on.
 */
#include "meetings/meeting_status_notifier.h"

#include <QJsonObject>
#include <QPointer>
#include <memory>

#include "meetings/meeting_join.h"
#include "meetings/meeting_service.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "render/meeting_state.h"
#include "sync/sync_hooks.h"

namespace zelvora::meetings {
namespace {

// Sessions may share this hook for longer than a test's notifier lives; the QPointer then turns
// null and the calls do nothing.
class NotifierHook : public sync::MeetingStatusHooks {
public:
    explicit NotifierHook(MeetingStatusNotifier& notifier) : notifier_(&notifier) {}
    void markEnded(const QString& meetingId) override {
        if (notifier_) notifier_->markEnded(meetingId);
    }
    void markEndedAll(const QStringList& meetingIds) override {
        if (notifier_) notifier_->markEndedAll(meetingIds);
    }

private:
    QPointer<MeetingStatusNotifier> notifier_;
};

constexpr qint64 kMinuteMs = 60'000;

}  // namespace

MeetingStatusNotifier& MeetingStatusNotifier::instance() {
    static auto* notifier = new MeetingStatusNotifier;
    return *notifier;
}

void MeetingStatusNotifier::markEnded(const QString& meetingId) {
    if (ended_.contains(meetingId)) return;
    // Stored before the signal goes out, so a slot that asks isEnded already gets true.
    ended_.insert(meetingId);
    logLine(QStringLiteral("[MeetingStatusNotifier]"),
            QStringLiteral("meeting ended: ") + meetingId);
    Q_EMIT meetingEnded(meetingId);
}

void MeetingStatusNotifier::markEndedAll(const QStringList& meetingIds) {
    for (const QString& id : meetingIds) markEnded(id);
}

void MeetingStatusNotifier::noteStatusCheck(const QString& meetingId) {
    lastChecks_.insert(meetingId, Clock::current().nowMs());
}

bool MeetingStatusNotifier::statusCheckFresh(const QString& meetingId) const {
    const auto it = lastChecks_.constFind(meetingId);
    if (it == lastChecks_.constEnd()) return false;
    // Division drops the started minute: 299,999 ms gives 4 and is fresh, 300,000 ms gives 5 and
    // is not. An id without an entry was never checked.
    const qint64 wholeMinutes = (Clock::current().nowMs() - *it) / kMinuteMs;
    return wholeMinutes < kStatusCheckMinutes;
}

QCoro::Task<void> MeetingStatusNotifier::checkMeetingStatus(QString meetingId) {
    if (statusCheckFresh(meetingId)) co_return;
    // Noted before the request, so a second call made while the answer is pending returns at once.
    noteStatusCheck(meetingId);
    QPointer<MeetingStatusNotifier> self(this);
    const QJsonObject answer =
        co_await MeetingService(meetingJoinEnvironment().api()).getMeetingDetail(meetingId);
    if (!self || !answer.value(QStringLiteral("success")).toBool()) co_return;
    const QJsonValue data = answer.value(QStringLiteral("data"));
    if (!data.isObject()) co_return;
    const QJsonValue status = data.toObject().value(QStringLiteral("status"));
    if (status.isUndefined()) co_return;
    // Only the number 0 keeps the meeting open; a JSON null or the text "0" gets past both tests
    // and marks it ended.
    if (status.isDouble() && status.toDouble() == 0) co_return;
    self->markEnded(meetingId);
}

bool isMeetingEnded(const QString& meetingId) {
    return MeetingStatusNotifier::instance().isEnded(meetingId);
}

void registerMeetingStatusHook() {
    registerMeetingStatusHook(MeetingStatusNotifier::instance());
}

void registerMeetingStatusHook(MeetingStatusNotifier& notifier) {
    sync::SyncHooks::registered().meetingStatus = std::make_shared<NotifierHook>(notifier);
}

QMetaObject::Connection forwardEndedMeetings() {
    return forwardEndedMeetings(MeetingStatusNotifier::instance());
}

// Each call adds another connection, so calling it twice announces every ended meeting twice.
QMetaObject::Connection forwardEndedMeetings(MeetingStatusNotifier& notifier) {
    return QObject::connect(&notifier, &MeetingStatusNotifier::meetingEnded,
                            &render::EndedMeetingFeed::instance(),
                            &render::EndedMeetingFeed::announce);
}

}  // namespace zelvora::meetings
