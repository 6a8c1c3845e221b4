#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "meetings/meeting_room_services.h"

class QWidget;

namespace zelvora::meetings {

// The meeting being attended, for the whole meeting rather than for one page:
// it binds the room's callbacks, owns the meeting's link-mic manager and lock
// controller, and runs every road out (leave, host leave or end, forced leave,
// a failed entry, the floating window's hang-up, logout, a second meeting)
// through one leave sequence guarded by `left`. The meeting page only shows
// it and holds its own view switches.
class MeetingSession : public QObject {
    Q_OBJECT
public:
    MeetingSession();
    ~MeetingSession() override;
    static MeetingSession& instance();

    // Where toasts go when no page is shown (the root overlay).
    void setToastContext(std::function<QWidget*()> context) { toastContext_ = std::move(context); }
    // The user id kept in the secure store, for a preference that lost it.
    void setSecureUserIdReader(std::function<QCoro::Task<QString>()> reader) {
        secureUserId_ = std::move(reader);
    }
    // Writes a restored user id back to the preference "userId".
    void setUserIdWriter(std::function<void(const QString&)> writer) {
        writeUserId_ = std::move(writer);
    }

    // Page start-up: enters the room unless the meeting is active already,
    // then readies the meeting's controllers. Safe to call from a restored page.
    QCoro::Task<void> start();
    // "结束"/"离开": a participant leaves at once; the creator gets the host sheet.
    QCoro::Task<void> leave(QWidget* context);
    // The host sheet's actions: leave (end false) or end the meeting.
    QCoro::Task<void> hostLeave(bool end);
    QCoro::Task<void> showHostSheet(QWidget* context);
    // The room said the user must go: no request, everything reset, a warning.
    void forcedLeave(const QString& message);
    // Every other road out (hang-up, logout, a second meeting): the whole leave.
    QCoro::Task<void> leaveSequence();
    // The page closes into the floating window; the room goes on.
    void minimize();

    [[nodiscard]] bool left() const { return left_; }
    [[nodiscard]] LinkMicManager* linkMic() const { return linkMic_.get(); }
    [[nodiscard]] MeetingLockController* lock() const { return lock_.get(); }

Q_SIGNALS:
    // The meeting page (and the floating window) must close.
    void closeRequested();
    // The page's microphone and camera switches follow these.
    void micSwitchRequested(bool on);
    void cameraSwitchRequested(bool on);
    void minimizeRequested();

private:
    void bindRoom();
    void resetRoomServices();
    void onRoomExited(int reason);
    void onConnectionGone();
    QCoro::Task<void> onEnterFailed(int code);
    void toast(const QString& text, int kind);
    void makeControllers();
    void dropControllers();

    bool left_ = false;
    std::unique_ptr<LinkMicManager> linkMic_;
    std::unique_ptr<MeetingLockController> lock_;
    std::function<QWidget*()> toastContext_;
    std::function<QCoro::Task<QString>()> secureUserId_;
    std::function<void(const QString&)> writeUserId_;
};

}  // namespace zelvora::meetings
