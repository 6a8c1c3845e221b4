/*
 * Runs MeetingEmojiService::send against a MeetingSocket whose sender is a lambda that collects
 * frames, so the outcome can be read as soon as the call returns. Complete input gives one
 * emoji_reaction frame; an empty meeting id or emoji gives no frame, just a log line on stderr.
 */
#include "meetings/meeting_emoji_service.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QList>

#include "meetings/meetings_install.h"

using zelvora::meetings::MeetingEmojiService;
using zelvora::meetings::MeetingSocket;

namespace {

TEST(MeetingEmojiService, SendsTheReactionFrame) {
    QList<QJsonObject> frames;
    MeetingSocket socket;
    socket.setSender([&](const QJsonObject& f) { frames.append(f); });
    const MeetingEmojiService service(socket);
    // The heart is two code units, U+2764 and the variation selector U+FE0F, and the frame must
    // carry both.
    service.send(QStringLiteral("m1"), QString::fromUtf16(u"\u2764\uFE0F"));
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames.first(), (QJsonObject{{"type", "emoji_reaction"},
                                           {"meetingId", "m1"},
                                           {"emoji", QString::fromUtf16(u"\u2764\uFE0F")}}));
}

TEST(MeetingEmojiService, AnEmptyValueOnlyLogs) {
    struct Case {
        QString meetingId;
        QString emoji;
        const char* line;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("👍"), "[MeetingEmojiService] 参数无效: meetingId=, emoji=👍"},
        {QStringLiteral("m1"), QString(), "[MeetingEmojiService] 参数无效: meetingId=m1, emoji="},
    };
    for (const Case& c : cases) {
        QList<QJsonObject> frames;
        MeetingSocket socket;
        socket.setSender([&](const QJsonObject& f) { frames.append(f); });
        const MeetingEmojiService service(socket);
        // Capturing starts after the setup, so output from building the socket and service stays
        // out of the log.
        testing::internal::CaptureStderr();
        service.send(c.meetingId, c.emoji);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(frames.isEmpty()) << c.line;
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
    }
}

}  // namespace
