#pragma once

#include <QJsonObject>
#include <QObject>
#include <functional>

namespace zelvora {
class SessionManager;
namespace sync {
class FrameTable;
}
}  // namespace zelvora

namespace zelvora::meetings {

// The signed-in session's socket as the process-wide meeting services see
// it: frames go out through `send`, in-room frames arrive on `inRoomFrame`.
class MeetingSocket : public QObject {
    Q_OBJECT
public:
    using Sender = std::function<void(const QJsonObject&)>;
    MeetingSocket() = default;
    static MeetingSocket& instance();

    void setSender(Sender sender) { sender_ = std::move(sender); }
    // false when no session is signed in (the frame is dropped).
    bool send(const QJsonObject& frame) const;
    [[nodiscard]] bool connected() const { return bool(sender_); }

Q_SIGNALS:
    // "meeting_chat", "link_mic", "mute_control", "raise_hand", "emoji_reaction", whole.
    void inRoomFrame(const QJsonObject& frame);

private:
    Sender sender_;
};

// True when an in-room frame names a meeting ("meetingId" present, as text or
// number) other than `currentMeetingId`: such a frame is left alone. A late
// frame of the last meeting must not act on this one.
[[nodiscard]] bool isForOtherMeeting(const QJsonObject& frame, const QString& currentMeetingId);

// The leave sequence of every road out (leave, end, hang-up, logout, a second
// meeting): the room exits, the in-room services reset, the server hears
// "/leave", the state resets. By default the meeting session's; tests may
// install their own.
using LeaveSequence = std::function<void()>;
void setLeaveSequence(LeaveSequence sequence);
// Runs the leave sequence when a meeting is joining or active.
void leaveRunningMeeting();

// The meeting rows of the frame table, and their registration.
void addMeetingFrames(sync::FrameTable& table);
void registerMeetingFrames();

// Registers the meeting frames and ties the meeting services to each session:
// its socket sends and feeds the in-room frames, a running meeting makes the
// user busy for calls, and a session that ends leaves the meeting first.
void installMeetings(SessionManager& sessions);

}  // namespace zelvora::meetings
