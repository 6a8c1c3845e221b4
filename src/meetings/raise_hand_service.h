#pragma once

#include <QHash>
#include <QJsonObject>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace zelvora::meetings {

class MeetingSocket;

// Raised hands of the meeting being attended. Hands go up and down only when
// the room's "raise_hand" frames come back: sending changes nothing here.
class RaiseHandService : public QObject {
    Q_OBJECT
public:
    using FrameSender = std::function<bool(const QJsonObject&)>;
    // Frames arrive on `socket`'s inRoomFrame; the own id comes from `ownUserId`
    // (the preference "userId" by default), read at every start.
    explicit RaiseHandService(MeetingSocket& socket, std::function<QString()> ownUserId = {});
    static RaiseHandService& instance();
    void setSender(FrameSender sender) { sender_ = std::move(sender); }

    // Binds the service to the meeting being attended and (re)subscribes to
    // the in-room frames. Another meeting than the last one starts with no
    // hands up; the same one (a restored page) keeps them.
    void start(const QString& meetingId);
    // {"type": "raise_hand", "meetingId", "action": "raise", "userName": ""}
    bool raiseHand(const QString& meetingId);
    // {"type": "raise_hand", "meetingId", "action": "lower"}
    bool lowerHand(const QString& meetingId);
    // {"type": "raise_hand", "meetingId", "action": "allow", "targetUserId"}
    bool allowSpeak(const QString& meetingId, const QString& userId);
    // The meeting is over: every hand down, frames no longer taken.
    void reset();

    // User ids with a hand up, in the order the hands went up.
    [[nodiscard]] const QStringList& raisedHands() const { return raised_; }
    // The name that came with each raise ("" when none came).
    [[nodiscard]] const QHash<QString, QString>& handNames() const { return names_; }
    [[nodiscard]] bool myHandRaised() const { return myHandRaised_; }
    [[nodiscard]] const QString& meetingId() const { return meetingId_; }
    [[nodiscard]] bool subscribed() const { return bool(subscription_); }
    // Puts a hand up or down as a frame would (the name kept as "").
    void setRaised(const QString& userId, bool raised);

Q_SIGNALS:
    void raisedHandsChanged();
    void myHandRaisedChanged(bool raised);

private:
    void handleFrame(const QJsonObject& frame);
    bool send(const QJsonObject& frame) const;
    void setHands(QStringList raised, QHash<QString, QString> names);

    MeetingSocket& socket_;
    std::function<QString()> ownUserIdReader_;
    FrameSender sender_;
    QMetaObject::Connection subscription_;
    QString meetingId_;
    QString ownUserId_;
    QStringList raised_;
    QHash<QString, QString> names_;
    bool myHandRaised_ = false;
};

}  // namespace zelvora::meetings
