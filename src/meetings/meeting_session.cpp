/*
 * Takes one meeting from entry to exit and keeps the room, the meeting state, the controllers and
 * the server in step. A change to joining clears left_ and builds the controllers; start() then
 * binds the room callbacks and enters the room, and the entry callback makes the state active.
 * Each way out sets left_ before it tears anything down, so callbacks raised by the teardown
 * return early. Room services are reset before the controllers are freed, and closeRequested tells
 * the page to go.
 */
#include "meetings/meeting_session.h"

#include <QPointer>

#include "meetings/meeting_chat_service.h"
#include "meetings/meeting_emoji_service.h"
#include "meetings/meeting_floating.h"
#include "meetings/meeting_home_widgets.h"
#include "meetings/meeting_join.h"
#include "meetings/meeting_service.h"
#include "meetings/meeting_state.h"
#include "meetings/meeting_status_notifier.h"
#include "meetings/meeting_trtc.h"
#include "platform/log.h"
#include "platform/rtc/rtc_types.h"
#include "ui/navigator.h"
#include "ui/toast.h"

namespace zelvora::meetings {

MeetingSession::MeetingSession() : toastContext_([] { return navigatorKey().context(); }) {
    // Every meeting joined starts with its own guard.
    connect(&MeetingState::instance(), &MeetingState::statusChanged, this,
            [this](MeetingStatus status) {
                // Other changes are ignored, so left_ stays true after an exit until the next
                // joining. MeetingState stores the meeting before it emits this status, which lets
                // makeControllers() read the lock flag.
                if (status != MeetingStatus::joining) return;
                left_ = false;
                makeControllers();
            });
    // The server says the meeting is over: the user leaves it whatever the
    // room engine still believes (a dead room server never dissolves it).
    connect(&MeetingStatusNotifier::instance(), &MeetingStatusNotifier::meetingEnded, this,
            [this](const QString& meetingId) {
                // The id check drops a late notice about an earlier meeting, which must not end
                // the present one.
                const MeetingState& state = MeetingState::instance();
                if (left_ || !state.isRunning() || !state.currentMeeting() ||
                    state.currentMeeting()->id != meetingId)
                    return;
                forcedLeave(QString::fromUtf8("会议已结束"));
            });
}

MeetingSession::~MeetingSession() = default;

MeetingSession& MeetingSession::instance() {
    // The instance is not deleted, so no destructor runs at program exit, when the QApplication
    // may already be gone.
    static auto* session = new MeetingSession;
    return *session;
}

void MeetingSession::toast(const QString& text, int kind) {
    // Without a widget to show it on, the message is dropped and the exit that raised it goes on.
    QWidget* context = toastContext_ ? toastContext_() : nullptr;
    if (context) showToast(context, text, ui::AppToastType(kind));
}

// Runs at each entry and overwrites the callbacks of the one before. Several of them capture this
// session, so it must outlive the binding.
void MeetingSession::bindRoom() {
    MeetingTRTC& room = MeetingTRTC::instance();
    room.onEntered = [] {
        MeetingState::instance().setActive();
        MeetingTRTC::instance().refreshParticipantNames(
            meetingJoinEnvironment().api(), [] { return MeetingState::instance().isRunning(); });
    };
    room.onRemoteUserEntered = [](const QString&) {
        MeetingTRTC::instance().refreshParticipantNames(
            meetingJoinEnvironment().api(), [] { return MeetingState::instance().isRunning(); });
    };
    // The returned task is discarded, but a QCoro::Task starts at once: the teardown runs inside
    // this callback and the server request finishes later by itself.
    room.onEnterFailed = [this](int code) { onEnterFailed(code); };
    room.onExited = [this](int reason) { onRoomExited(reason); };
    room.onConnectionGone = [this] { onConnectionGone(); };
}

void MeetingSession::onConnectionGone() {
    if (left_ || !MeetingState::instance().isRunning()) return;
    // The server hears the leave while its own connection still works.
    leaveSequence();
    toast(QString::fromUtf8("网络连接已断开，已退出会议"), int(ui::AppToastType::warning));
}

// An exit the session caused itself arrives with left_ set and is ignored; reasons not listed here
// leave the meeting as it is.
void MeetingSession::onRoomExited(int reason) {
    if (left_) return;
    switch (reason) {
        case int(rtc::RtcExitReason::enteredElsewhere):
            forcedLeave(QString::fromUtf8("您的账号已在其他设备上加入该会议"));
            break;
        case int(rtc::RtcExitReason::roomDissolved):
            forcedLeave(QString::fromUtf8("会议已结束"));
            break;
        case int(rtc::RtcExitReason::removedByHost):
            forcedLeave(QString::fromUtf8("你已被移出会议"));
            break;
        default:
            break;
    }
}

QCoro::Task<void> MeetingSession::start() {
    MeetingState& state = MeetingState::instance();
    // A copy, because the state may be reset or refilled while this coroutine waits.
    const std::optional<MeetingInfo> meeting = state.currentMeeting();
    if (!meeting) co_return;
    if (!state.isActive()) {
        // A new meeting: its own controllers and a fresh guard.
        left_ = false;
        if (!linkMic_ || !lock_) makeControllers();
        bindRoom();
        const bool live = meeting->isLive();
        // In a meeting that is not live everyone enters as anchor. In a live one only the creator
        // does; the others start as audience until a link-mic request is granted.
        const bool anchor = !live || meeting->isCreator;
        QString userId = meetingJoinEnvironment().myUserId();
        // The secure store is asked only when the preference is empty and a reader was set. A
        // restored id is written back, so the next start need not wait for it.
        if (userId.isEmpty() && secureUserId_) {
            const QString restored = co_await secureUserId_();
            if (!restored.isEmpty()) {
                if (writeUserId_) writeUserId_(restored);
                logLine(QString::fromUtf8("[MeetingPage]"),
                        QString::fromUtf8("userId 从 SecureStorage 恢复: ") + restored);
                userId = restored;
            }
        }
        // During the wait the user may have left or joined another meeting; entering now would use
        // the old meeting's room and signature.
        if (left_ || !state.currentMeeting() || state.currentMeeting()->id != meeting->id)
            co_return;
        MeetingTRTC& room = MeetingTRTC::instance();
        co_await room.enterRoom(anchor, live, meeting->roomId, meeting->sdkAppId, userId,
                                meeting->userSig);
        // The entry stopped before the room was asked: nothing will call back.
        if (!room.cloud() && !left_ && state.status() == MeetingStatus::joining &&
            state.currentMeeting() && state.currentMeeting()->id == meeting->id)
            co_await onEnterFailed(-1);
    }
    // A page reopened on an active meeting keeps the controllers it finds, along with their state.
    if (!linkMic_) linkMic_ = std::make_unique<LinkMicManager>();
    if (!lock_) lock_ = std::make_unique<MeetingLockController>();
    if (state.currentMeeting()) lock_->setLocked(state.currentMeeting()->isLocked);
    if (meeting->isLive()) {
        linkMic_->onRequest = [this](const LinkMicRequest& request) {
            const QString& name = request.userName;
            toast(
                (name.isEmpty() ? QString::fromUtf8("用户") : name) + QString::fromUtf8("申请连麦"),
                int(ui::AppToastType::info));
        };
        linkMic_->onRejected = [this] {
            toast(QString::fromUtf8("连麦申请被拒绝"), int(ui::AppToastType::info));
        };
        linkMic_->onStatusChanged = [this](MyLinkMicStatus status) {
            MeetingTRTC& room = MeetingTRTC::instance();
            // The role becomes anchor before local media starts, and the page's switches follow by
            // signal. Falling back to none reverses both; other statuses change nothing.
            if (status == MyLinkMicStatus::linked) {
                room.switchRole(rtc::RtcRole::anchor);
                Q_EMIT micSwitchRequested(true);
                Q_EMIT cameraSwitchRequested(true);
                room.startLocalMediaAfterLink();
            } else if (status == MyLinkMicStatus::none) {
                room.switchRole(rtc::RtcRole::audience);
                Q_EMIT micSwitchRequested(false);
                Q_EMIT cameraSwitchRequested(false);
            }
        };
    }
}

// These services are singletons that outlive the meeting, so their state must be cleared before
// the next one. Call this before dropControllers(), which would leave linkMic_ and lock_ null and
// their cleanup skipped.
void MeetingSession::resetRoomServices() {
    if (linkMic_) linkMic_->reset();
    MeetingTRTC::instance().exitRoom();
    RaiseHandService::instance().reset();
    MeetingChatService::instance().reset();
    MeetingEmojiService::instance().reset();
    MuteControlService::instance().reset();
    if (lock_) lock_->dispose();
}

void MeetingSession::makeControllers() {
    // A meeting's own: the page built right after the entry finds them.
    if (linkMic_) linkMic_->dispose();
    linkMic_ = std::make_unique<LinkMicManager>();
    lock_ = std::make_unique<MeetingLockController>();
    const std::optional<MeetingInfo>& meeting = MeetingState::instance().currentMeeting();
    if (meeting) lock_->setLocked(meeting->isLocked);
}

// After this linkMic() and lock() return null, and pointers taken from them earlier dangle.
void MeetingSession::dropControllers() {
    if (linkMic_) linkMic_->dispose();
    linkMic_.reset();
    lock_.reset();
}

QCoro::Task<void> MeetingSession::onEnterFailed(int code) {
    if (left_) co_return;
    left_ = true;
    // Copied before the state reset clears it, since the leave request at the end needs the id.
    const std::optional<MeetingInfo> meeting = MeetingState::instance().currentMeeting();
    resetRoomServices();
    dropControllers();
    MeetingState::instance().reset();
    toast(QString::fromUtf8("进入房间失败 (%1)").arg(code), int(ui::AppToastType::error));
    MeetingFloating::instance().hide();
    Q_EMIT closeRequested();
    // The server counted the user in: it is told the user is gone.
    if (meeting) co_await MeetingService(meetingJoinEnvironment().api()).leaveMeeting(meeting->id);
}

QCoro::Task<void> MeetingSession::leave(QWidget* context) {
    if (left_) co_return;
    const std::optional<MeetingInfo> meeting = MeetingState::instance().currentMeeting();
    if (!meeting) co_return;
    if (meeting->isCreator) {
        co_await showHostSheet(context);
        co_return;
    }
    co_await leaveSequence();
}

QCoro::Task<void> MeetingSession::showHostSheet(QWidget* context) {
    QStringList actions;
    actions << QString::fromUtf8("离开会议") << QString::fromUtf8("结束会议");
    const QString title = QString::fromUtf8("会议操作");
    QList<int> destructive;
    destructive << 1;
    const int chosen = co_await MeetingActionSheet::open(context, title, actions, destructive);
    // The sheet may still be open when the room or server ends the meeting, hence the second look
    // at left_. A negative choice is a cancel; index 0 leaves and index 1 ends, in the order of
    // the actions list.
    if (chosen < 0 || left_) co_return;
    co_await hostLeave(chosen == 1);
}

// Unlike leaveSequence(), this waits for the server before it resets the state and asks the page
// to close. left_ is already set, so a second tap during the wait does nothing.
QCoro::Task<void> MeetingSession::hostLeave(bool end) {
    if (left_) co_return;
    const std::optional<MeetingInfo> meeting = MeetingState::instance().currentMeeting();
    left_ = true;
    resetRoomServices();
    dropControllers();
    MeetingFloating::instance().hide();
    if (meeting) {
        MeetingService service(meetingJoinEnvironment().api());
        if (end)
            co_await service.endMeeting(meeting->id);
        else
            co_await service.leaveMeeting(meeting->id);
    }
    MeetingState::instance().reset();
    Q_EMIT closeRequested();
}

QCoro::Task<void> MeetingSession::leaveSequence() {
    if (left_ || !MeetingState::instance().isRunning()) co_return;
    const std::optional<MeetingInfo> meeting = MeetingState::instance().currentMeeting();
    left_ = true;
    resetRoomServices();
    dropControllers();
    MeetingFloating::instance().hide();
    // The state resets before the wait: a new join may start at once.
    MeetingState::instance().reset();
    Q_EMIT closeRequested();
    // The temporary service lives until the full co_await expression ends, so it outlasts the
    // request.
    if (meeting) co_await MeetingService(meetingJoinEnvironment().api()).leaveMeeting(meeting->id);
}

void MeetingSession::forcedLeave(const QString& message) {
    if (left_) return;
    left_ = true;
    resetRoomServices();
    dropControllers();
    // The state is reset before closeRequested, so slots of that signal already see no meeting.
    MeetingState::instance().reset();
    MeetingFloating::instance().hide();
    toast(message, int(ui::AppToastType::warning));
    Q_EMIT closeRequested();
}

void MeetingSession::minimize() {
    MeetingState& state = MeetingState::instance();
    if (!state.isRunning()) return;
    // Set first, so slots of minimizeRequested already see the flag. The room and left_ are
    // untouched.
    state.setMinimized(true);
    Q_EMIT minimizeRequested();
    MeetingFloating::instance().minimize();
}

}  // namespace zelvora::meetings
