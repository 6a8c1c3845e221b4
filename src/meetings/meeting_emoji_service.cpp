#include "meetings/meeting_emoji_service.h"

#include "platform/log.h"

namespace zelvora::meetings {

void MeetingEmojiService::send(const QString& meetingId, const QString& emoji) const {
    if (meetingId.isEmpty() || emoji.isEmpty()) {
        logLine(QStringLiteral("[MeetingEmojiService]"), QStringLiteral("参数无效: meetingId=") +
                                                             meetingId +
                                                             QStringLiteral(", emoji=") + emoji);
        return;
    }
    if (sendFrame_)
        sendFrame_(QJsonObject{{QStringLiteral("type"), QStringLiteral("emoji_reaction")},
                               {QStringLiteral("meetingId"), meetingId},
                               {QStringLiteral("emoji"), emoji}});
}

}  // namespace zelvora::meetings
