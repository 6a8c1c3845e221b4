#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>

namespace zelvora::meetings {

// Sends a meeting reaction as {"type": "emoji_reaction", "meetingId",
// "emoji"}; with either value empty only logs "[MeetingEmojiService] 参数无效".
// The meeting room hands its send to the reaction bar; the frame goes out
// through the sender given here (the session's socket).
class MeetingEmojiService {
public:
    using FrameSender = std::function<void(const QJsonObject&)>;
    explicit MeetingEmojiService(FrameSender sendFrame) : sendFrame_(std::move(sendFrame)) {}

    void send(const QString& meetingId, const QString& emoji) const;

private:
    FrameSender sendFrame_;
};

}  // namespace zelvora::meetings
