#pragma once

#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <optional>

namespace zelvora::meetings {

class MeetingSocket;

// A reaction the room relayed: its id is the sender's id and the timestamp
// joined by "_" (an absent value reads "null").
struct EmojiReaction {
    QString id;
    QString emoji;

    bool operator==(const EmojiReaction&) const = default;
};

// The reaction of an "emoji_reaction" frame; nothing when "meetingId",
// "senderId" or "senderName" is there but not a text, "timestamp" is there
// but not a number, or the emoji is empty.
[[nodiscard]] std::optional<EmojiReaction> readEmojiReaction(const QJsonObject& frame);

// The meeting's reactions: sends the user's as {"type": "emoji_reaction",
// "meetingId", "emoji"} (with either value empty it only logs
// "[MeetingEmojiService] 参数无效"), and keeps the last 10 the room relayed
// (the user's own come back this way too), announcing each.
class MeetingEmojiService : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxReactions = 10;

    explicit MeetingEmojiService(MeetingSocket& socket);
    // The process-wide one, on the signed-in session's socket.
    static MeetingEmojiService& instance();

    void send(const QString& meetingId, const QString& emoji) const;
    // Listens to the room of `meetingId` (again, when it already did):
    // relayed reactions that name another meeting are ignored.
    void start(const QString& meetingId);
    // Stops listening and forgets the reactions.
    void reset();

    [[nodiscard]] const QList<EmojiReaction>& reactions() const { return reactions_; }
    [[nodiscard]] bool listening() const { return bool(subscription_); }
    // Forgets every reaction with this id (its animation ended).
    void removeReaction(const QString& id);

    // A frame of the room; anything but an "emoji_reaction" is ignored.
    void handleFrame(const QJsonObject& frame);

Q_SIGNALS:
    void reactionsChanged();
    // One per reaction accepted, after `reactions` holds it.
    void reactionEvents(const zelvora::meetings::EmojiReaction& reaction);

private:
    MeetingSocket& socket_;
    QString meetingId_;
    QList<EmojiReaction> reactions_;
    QMetaObject::Connection subscription_;
};

}  // namespace zelvora::meetings

Q_DECLARE_METATYPE(zelvora::meetings::EmojiReaction)
