#pragma once

#include <QJsonObject>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "meetings/meeting_enums.h"

namespace zelvora::meetings {

class MeetingSocket;
class MeetingTRTC;

// One host command that concerned the local user (or everybody).
struct MuteEvent {
    MuteAction action = MuteAction::muteAll;
    // The signed-in user issued it (always false for the per-user actions).
    bool byMe = false;
    bool operator==(const MuteEvent&) const = default;
};

// The host's mute commands: sends "mute_control" for one user, applies the
// room's "mute_control" frames of the current meeting (everybody muted, the
// local user muted by someone else, the users muted one by one), forces the
// local microphone off when someone else muted the user, and reports each
// command that concerned the user on `muteEvents` after the state changed.
class MuteControlService : public QObject {
    Q_OBJECT
public:
    // Frames arrive on `socket`'s inRoomFrame; the own id comes from `ownUserId`
    // (the preference "userId" by default), read at every start.
    explicit MuteControlService(MeetingSocket& socket, std::function<QString()> ownUserId = {});
    static MuteControlService& instance();
    using FrameSender = std::function<bool(const QJsonObject&)>;
    void setSender(FrameSender sender) { sender_ = std::move(sender); }

    // Binds the service to the room and the meeting being attended and
    // (re)subscribes to the in-room frames. Another meeting than the last one
    // starts from a clean state; the same one (a restored page) keeps it.
    void start(MeetingTRTC& trtc, const QString& meetingId);
    // {"type": "mute_control", "meetingId", "action", "targetUserId",
    // "operatorName": ""}; false when it could not be sent. Nothing changes
    // here: the muted set follows the room's frames when they come back.
    bool sendMuteControl(const QString& meetingId, MuteAction action, const QString& targetUserId);
    // The meeting is over: the state clears and frames are no longer taken.
    void reset();

    [[nodiscard]] bool allMuted() const { return allMuted_; }
    [[nodiscard]] bool mutedByHost() const { return mutedByHost_; }
    // "operatorName" of the last mute-all or unmute-all.
    [[nodiscard]] const std::optional<QString>& operatorName() const { return operatorName_; }
    // Users muted one by one (mute-all and unmute-all leave it alone).
    [[nodiscard]] const QSet<QString>& mutedUserIds() const { return mutedUserIds_; }
    [[nodiscard]] const QString& meetingId() const { return meetingId_; }
    [[nodiscard]] bool subscribed() const { return bool(subscription_); }
    void setMutedByHost(bool muted);

Q_SIGNALS:
    void allMutedChanged(bool muted);
    void mutedByHostChanged(bool muted);
    void operatorNameChanged();
    void mutedUserIdsChanged();
    void muteEvents(const zelvora::meetings::MuteEvent& event);

private:
    void handleFrame(const QJsonObject& frame);
    void clearState();
    void setAllMuted(bool muted);
    void setOperatorName(std::optional<QString> name);
    void setMutedUserIds(QSet<QString> next);
    void forceMicrophoneOff();

    MeetingSocket& socket_;
    std::function<QString()> ownUserIdReader_;
    FrameSender sender_;
    QMetaObject::Connection subscription_;
    QPointer<MeetingTRTC> trtc_;
    QString meetingId_;
    QString ownUserId_;
    bool allMuted_ = false;
    bool mutedByHost_ = false;
    std::optional<QString> operatorName_;
    QSet<QString> mutedUserIds_;
};

}  // namespace zelvora::meetings
