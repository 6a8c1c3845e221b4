/*
 * Checks the one-line text a notification shows for a message, given its numeric type and raw
 * content. Tables of type, content and expected preview go through expectAll, which calls
 * notificationPreviewText on every row. The tables cover fixed labels, labels built from decoded
 * JSON, the generic rule for text and other kinds, length limits, and meetings marked as ended.
 * That last group depends on state held by MeetingStatusNotifier rather than on the content alone.
 */
#include "app/notification_preview.h"

#include <gtest/gtest.h>

#include "meetings/meeting_status_notifier.h"

using namespace zelvora;

namespace {
struct Case {
    int type;
    QString content;
    QString preview;
};

// Uses EXPECT, so one wrong row doesn't hide the ones after it; the message names the type and
// content because the reported line is the same for every row.
void expectAll(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(notificationPreviewText(c.type, c.content), c.preview)
            << "type " << c.type << " content " << c.content.toStdString();
    }
}
}  // namespace

// Two failures are kept apart here: JSON that decodes but lacks a field keeps its specific label
// ({} of type 5 gives 语音通话), while content that is not an object, or a field of the wrong type,
// can drop to the general one (通话).
TEST(NotificationPreview, FixedKindsAndDecodedObjects) {
    expectAll({
        {1, "x", "[图片]"},
        {2, "", "[语音]"},
        {3, "{}", "[视频]"},
        {4, "{\"name\":\"a.pdf\"}", "[文件]"},
        {6, "any", "[系统通知]"},
        {8, "", "[表情]"},
        {10, "{\"amount\":1}", "[转账]"},
        {11, "", "[红包]"},
        // Call records: only a number 1 is video; a value of another type falls back.
        {5, "{\"callType\":1}", "[视频通话]"},
        {5, "{\"callType\":0}", "[语音通话]"},
        {5, "{}", "[语音通话]"},
        {5, "{\"callType\":\"VIDEO\"}", "[通话]"},
        {5, "not json", "[通话]"},
        {5, " {\"callType\":1}", "[通话]"},
        {5, "[1]", "[通话]"},
        // Wallet notices.
        {12, "{\"title\":\"到账\",\"detail\":\"10 积分\"}", "[通知] 到账: 10 积分"},
        {12, "{\"title\":\"到账\",\"detail\":\"\"}", "[通知] 到账"},
        {12, "{\"detail\":\"d\"}", "[通知]"},
        {12, "{\"title\":5}", "[通知]"},
        {12, "{oops", "[通知]"},
        // Cards.
        {13, "{\"name\":\"王大伟\"}", "[个人名片] 王大伟"},
        {13, "{\"name\":\"\"}", "[个人名片]"},
        {13, "{\"name\":7}", "[个人名片]"},
        {14, "{\"name\":\"周末群\"}", "[群聊名片] 周末群"},
        {14, "x", "[群聊名片]"},
        // Meetings (none listed as ended here).
        {16, "{\"title\":\"t\",\"meetingId\":\"m1\"}", "[会议中] t"},
        {16, "{\"title\":\"t\"}", "[会议中] t"},
        {16, "{\"title\":\"t\",\"status\":\"ended\"}", "[会议已结束] t"},
        {16, "{}", "[会议中]"},
        {16, "{\"status\":3}", "[会议]"},
        {16, "nope", "[会议]"},
    });
}

TEST(NotificationPreview, GenericRuleOnTextAndOtherKinds) {
    // The limit is 50 UTF-16 units: fifty passes whole, while fiftyOne loses its last unit and
    // gains three dots. With 49 units before the emoji, a cut at 50 would fall between its two
    // halves, so the whole emoji goes; with 48 before it, the emoji ends exactly at 50 and stays.
    const QString fifty(50, QLatin1Char('a'));
    const QString fiftyOne = fifty + QLatin1Char('b');
    const QString fortyNine(49, QLatin1Char('c'));
    const QString emoji = QString::fromUtf8("😀");  // two UTF-16 units
    expectAll({
        {0, "{\"url\":\"http://x/f\",\"name\":\"name\"}", "[文件] name"},
        {0, "{\"url\":\"http://x/i.png\"}", "[图片]"},
        {0, "{\"callType\":1}", "[视频通话]"},
        {0, "{\"callType\":2}", "[语音通话]"},
        {0, "{\"redPacketId\":9}", "[红包]"},
        {0, "{\"transferId\":\"t\"}", "[转账]"},
        {0, "{\"receiverName\":\"r\"}", "[转账]"},
        {0, "{\"notifType\":\"x\",\"title\":\"t\",\"detail\":\"d\"}", "[通知] t: d"},
        {0, "{\"other\":1}", "{\"other\":1}"},
        {0, "{\"url\":5}", "{\"url\":5}"},
        {0, "", ""},
        {0, "你好", "你好"},
        {0, fifty, fifty},
        {0, fiftyOne, fifty + "..."},
        // A cut through a surrogate pair would leave half a character.
        {0, fortyNine + emoji + "tail", fortyNine + "..."},
        {0, QString(48, QLatin1Char('d')) + emoji + "tail",
         QString(48, QLatin1Char('d')) + emoji + "..."},
        {15, fiftyOne, fifty + "..."},
        {17, "**md**", "**md**"},
        {7, "{\"redPacketId\":1}", "[红包]"},
        {-3, "x", "x"},
        {99, "{\"url\":\"u\"}", "[图片]"},
    });
    // Never a lone surrogate.
    const QString cut = notificationPreviewText(0, fortyNine + emoji + "tail");
    for (QChar c : cut) EXPECT_FALSE(c.isSurrogate());
}

TEST(NotificationPreview, AHugeMessageShowsOnlyAShortFirstLine) {
    // About 15.7 million characters. The plain text is still cut at 50, but the notice title is
    // held to a total of 300: the label and its space take 5 units, which leaves 295 of the title,
    // with no dots and no detail after it.
    const QString huge(15 * 1024 * 1024, QLatin1Char('x'));
    const QString bigTitle = QStringLiteral(R"({"notifType":"x","title":")") + huge +
                             QStringLiteral(R"(","detail":"d"})");
    expectAll({
        {0, QStringLiteral("第一行\n第二行"), QStringLiteral("第一行")},
        {0, QStringLiteral("\n\n第一行\r\n"), QStringLiteral("第一行")},
        {0, QStringLiteral("第一行\n") + huge, QStringLiteral("第一行")},
        {0, huge, QString(50, QLatin1Char('x')) + "..."},
        {12, bigTitle, QStringLiteral("[通知] ") + QString(295, QLatin1Char('x'))},
    });
}

TEST(NotificationPreview, MeetingsListedAsEnded) {
    // The mark goes into a shared instance and nothing here takes it back, so the id must differ
    // from the m1 that the first table expects to be running.
    meetings::MeetingStatusNotifier::instance().markEnded("m-ended");
    expectAll({
        {16, "{\"title\":\"t\",\"meetingId\":\"m-ended\"}", "[会议已结束] t"},
        {16, "{\"title\":\"t\",\"meetingId\":\"m-live\"}", "[会议中] t"},
        {16, "{\"title\":\"t\"}", "[会议中] t"},
        {16, "{\"meetingId\":\"m-ended\"}", "[会议已结束]"},
    });
}
