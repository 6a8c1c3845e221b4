#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>

namespace zelvora::render {

// Sends a meeting reaction as {"type": "emoji_reaction", "meetingId",
// "emoji"}; with either value empty only logs "[MeetingEmojiService] 参数无效".
// The meetings subsystem hands the bar its own instance; until then the
// frame goes through the sender given here.
class MeetingEmojiService {
public:
    using FrameSender = std::function<void(const QJsonObject&)>;
    explicit MeetingEmojiService(FrameSender sendFrame) : sendFrame_(std::move(sendFrame)) {}

    void send(const QString& meetingId, const QString& emoji) const;

private:
    FrameSender sendFrame_;
};

}  // namespace zelvora::render
