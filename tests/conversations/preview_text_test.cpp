// The conversation preview the rows are built on, at the edges the list
// relies on (its beginnings and "暂无消息").
#include "render/preview_text.h"

#include <gtest/gtest.h>

#include "render/meeting_state.h"

using zelvora::render::conversationPreviewText;

// Each row pairs raw message content and a numeric type with the whole expected preview. Under
// type 0 the JSON keys decide: a `url` alone reads as a picture, `url` with `name` as a file, and
// `callType` wins over `url`, while an object with only a `title`, or broken JSON, comes back as
// the raw text.
TEST(ConversationPreview, EdgeCases) {
    struct Case {
        std::optional<QString> content;
        int type;
        const char* expected;
    } cases[] = {
        {std::nullopt, 1, "暂无消息"},
        {"", 5, "暂无消息"},
        {"{\"url\":\"u\"}", 4, "[文件]"},
        {"{\"url\":\"u\",\"name\":\"a.pdf\"}", 4, "[文件] a.pdf"},
        {"plain", 4, "[文件]"},
        {"{\"amount\":\"5\"}", 10, "[转账] 5 积分"},
        {"{\"amount\":\"5\",\"receiverName\":\"鲍勃\"}", 10, "[转账] 转账给鲍勃 5 积分"},
        {"{\"receiverName\":\"鲍勃\"}", 10, "[转账]"},
        {"{\"title\":\"到账\"}", 12, "[通知] 到账"},
        {"{\"title\":\"到账\",\"detail\":\"5 积分\"}", 12, "[通知] 到账: 5 积分"},
        {"{}", 12, "[通知]"},
        {"{\"title\":\"周会\"}", 16, "[会议中] 周会"},
        {"{\"title\":\"周会\",\"status\":\"ended\"}", 16, "[会议已结束] 周会"},
        {"# 标题", 17, "[Markdown] # 标题"},
        {"{\"url\":\"u\"}", 0, "[图片]"},
        {"{\"url\":\"u\",\"name\":\"b.zip\"}", 0, "[文件] b.zip"},
        {"{\"callType\":1,\"url\":\"u\"}", 0, "[视频通话]"},
        {"{\"title\":\"t\"}", 0, "{\"title\":\"t\"}"},
        {"{not json", 0, "{not json"},
        {"{\"redPacketId\":\"r\",\"greeting\":\"恭喜\"}", 0, "[红包] 恭喜"},
    };
    // The failure message carries content and type, because the rows have no names of their own.
    for (const Case& c : cases)
        EXPECT_EQ(conversationPreviewText(c.content, c.type), QString::fromUtf8(c.expected))
            << c.content.value_or("<none>").toStdString() << " / " << c.type;
    // Fifty characters is the longest text kept whole; the fifty-first, "b", is replaced by "...".
    const QString fifty(50, QLatin1Char('a'));
    EXPECT_EQ(conversationPreviewText(fifty, 17), "[Markdown] " + fifty);
    EXPECT_EQ(conversationPreviewText(fifty + "b", 17), "[Markdown] " + fifty + "...");
}

TEST(ConversationPreview, EndedMeetingsComeFromTheLookup) {
    // Neither content below has a `status`, so the two results differ only by what this lookup
    // answers for the meeting id.
    zelvora::render::setEndedMeetingLookup([](const QString& id) { return id == "m-1"; });
    EXPECT_EQ(conversationPreviewText(QString("{\"meetingId\":\"m-1\",\"title\":\"周会\"}"), 16),
              "[会议已结束] 周会");
    EXPECT_EQ(conversationPreviewText(QString("{\"meetingId\":\"m-2\",\"title\":\"周会\"}"), 16),
              "[会议中] 周会");
    // The lookup outlives this test, so it is emptied here; otherwise later tests in the same
    // process would still see m-1 as ended.
    zelvora::render::setEndedMeetingLookup({});
}
