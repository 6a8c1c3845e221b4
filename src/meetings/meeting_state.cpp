/*
 * Keeps the one record of the attended meeting and announces its changes by signal. enterMeeting()
 * stores the details and moves to joining, setActive() moves on to active and starts the seconds
 * counter, and reset() returns to idle and clears the rest. Values are stored before their signal
 * goes out, so slots can read the new state at once.
 */
#include "meetings/meeting_state.h"

#include "platform/clock.h"
#include "platform/log.h"

namespace zelvora::meetings {

MeetingState& MeetingState::instance() {
    static auto* state = new MeetingState;
    return *state;
}

QString MeetingState::statusText(MeetingStatus status) {
    switch (status) {
        case MeetingStatus::idle:
            return QStringLiteral("MeetingStatus.idle");
        case MeetingStatus::joining:
            return QStringLiteral("MeetingStatus.joining");
        case MeetingStatus::active:
            return QStringLiteral("MeetingStatus.active");
        case MeetingStatus::ended:
            return QStringLiteral("MeetingStatus.ended");
    }
    return {};
}

void MeetingState::setStatus(MeetingStatus status) {
    if (status_ == status) return;
    status_ = status;
    Q_EMIT statusChanged(status);
}

void MeetingState::enterMeeting(bool isCreator, bool isLocked, const QString& code,
                                const QString& id, qint64 roomId, qint64 sdkAppId,
                                const QString& title, int type, const QString& userSig) {
    MeetingInfo info;
    info.id = id;
    info.code = code;
    info.title = title;
    info.roomId = roomId;
    info.type = type;
    info.isCreator = isCreator;
    info.userSig = userSig;
    info.sdkAppId = sdkAppId;
    info.isLocked = isLocked;
    enterMeeting(info);
}

void MeetingState::enterMeeting(const MeetingInfo& info) {
    // Must precede setStatus(): MeetingSession builds its controllers from this meeting inside the
    // statusChanged slot.
    meeting_ = info;
    Q_EMIT currentMeetingChanged();
    setStatus(MeetingStatus::joining);
    logLine(QStringLiteral("[MeetingState]"), QStringLiteral("enterMeeting: ") + info.toString());
}

void MeetingState::setActive() {
    // An entry callback that arrives after reset() finds idle here and cannot revive the meeting.
    if (status_ != MeetingStatus::joining) return;
    setStatus(MeetingStatus::active);
    // The timer is reused by later meetings; connecting it again would count each timeout twice.
    if (!tickerWired_) {
        tickerWired_ = true;
        connect(&ticker_, &QTimer::timeout, this, &MeetingState::tick);
    }
    if (!ticker_.isActive()) ticker_.start(Clock::current().delayMs(kMeetingTickMs));
    logLine(QStringLiteral("[MeetingState]"),
            QStringLiteral("setActive: ") + (meeting_ ? meeting_->id : QStringLiteral("null")));
}

void MeetingState::tick() {
    // Counts timeouts rather than reading a clock.
    ++elapsed_;
    Q_EMIT elapsedSecondsChanged(elapsed_);
}

void MeetingState::reset() {
    ticker_.stop();
    // Slots of this signal still see the old meeting, which is cleared just below. Each further
    // signal is sent only if its value really changes.
    setStatus(MeetingStatus::idle);
    if (meeting_) {
        meeting_.reset();
        Q_EMIT currentMeetingChanged();
    }
    if (minimized_) {
        minimized_ = false;
        Q_EMIT minimizedChanged(false);
    }
    if (elapsed_ != 0) {
        elapsed_ = 0;
        Q_EMIT elapsedSecondsChanged(0);
    }
    logLine(QStringLiteral("[MeetingState]"), QStringLiteral("reset"));
}

void MeetingState::setMinimized(bool minimized) {
    // Minimizing needs a running meeting, while restoring is allowed in any state.
    if (minimized && !isRunning()) return;
    if (minimized_ == minimized) return;
    minimized_ = minimized;
    Q_EMIT minimizedChanged(minimized);
}

void MeetingState::setLocked(bool locked) {
    // Without a meeting there is nothing to mark, and an unchanged flag sends no signal.
    if (!meeting_ || meeting_->isLocked == locked) return;
    meeting_->isLocked = locked;
    Q_EMIT currentMeetingChanged();
}

}  // namespace zelvora::meetings
