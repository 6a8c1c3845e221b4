/*
 * Sends the lock and unlock requests and keeps the resulting state for the chip. Both directions
 * go through run, which holds busy_ from before the first await until the answer is handled, so
 * requests never overlap.
 */
#include "meetings/meeting_lock_controller.h"

#include <QPointer>

#include "meetings/meeting_join.h"
#include "meetings/meeting_service.h"
#include "meetings/meeting_state.h"

namespace zelvora::meetings {

MeetingLockController::MeetingLockController(std::function<ApiClient&()> api)
    : api_(std::move(api)) {
    // The environment is looked up at each request, not once here, so a replaced environment takes
    // effect.
    if (!api_) api_ = []() -> ApiClient& { return meetingJoinEnvironment().api(); };
}

void MeetingLockController::setLocked(bool locked) {
    // The signal goes out only for a real change, so setting the same value again causes no
    // redraw.
    if (locked_ == locked) return;
    locked_ = locked;
    Q_EMIT lockedChanged(locked);
}

void MeetingLockController::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    Q_EMIT busyChanged(busy);
}

QCoro::Task<std::optional<QString>> MeetingLockController::toggleLock(QString meetingId) {
    return locked_ ? unlock(std::move(meetingId)) : lock(std::move(meetingId));
}

QCoro::Task<std::optional<QString>> MeetingLockController::lock(QString meetingId) {
    return run(std::move(meetingId), true);
}

QCoro::Task<std::optional<QString>> MeetingLockController::unlock(QString meetingId) {
    return run(std::move(meetingId), false);
}

QCoro::Task<std::optional<QString>> MeetingLockController::run(QString meetingId, bool lock) {
    if (busy_) co_return QStringLiteral("操作进行中");
    setBusy(true);
    QPointer<MeetingLockController> self(this);
    MeetingService service(api_());
    QJsonObject answer;
    if (lock)
        answer = co_await service.lockMeeting(meetingId);
    else
        answer = co_await service.unlockMeeting(meetingId);
    const bool ok = answer.value(QStringLiteral("success")).toBool();
    if (ok) {
        // The meeting keeps its lock for a restored page, even when this
        // controller went with the page's leave meanwhile.
        MeetingState& state = MeetingState::instance();
        // The ids are compared because the user may have entered another meeting while the request
        // ran.
        if (state.currentMeeting() && state.currentMeeting()->id == meetingId)
            state.setLocked(lock);
    }
    // From here on members are used, so a destroyed controller ends the run without an error text.
    if (!self) co_return std::nullopt;
    // The lock changes before busy ends, so listeners of busyChanged already see the new lock.
    if (ok) setLocked(lock);
    setBusy(false);
    if (ok) co_return std::nullopt;
    const QJsonValue message = answer.value(QStringLiteral("message"));
    if (message.isString() && !message.toString().isEmpty()) co_return message.toString();
    co_return lock ? QStringLiteral("锁定会议失败") : QStringLiteral("解锁会议失败");
}

void MeetingLockController::dispose() {
    disposed_ = true;
}

}  // namespace zelvora::meetings
