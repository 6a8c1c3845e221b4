// What a row shows, computed from its conversation row alone.
#include "conversations/row_facts.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonObject>
#include <QTimeZone>

using namespace zelvora::conversations;

namespace {

// A group row with nothing to announce: no unread messages, and an empty announcement already
// marked read. A test that wants a prefix or a badge has to set it, so whatever shows up comes
// from the test's own lines.
ChatRow group() {
    ChatRow r;
    r.id = QStringLiteral("g");
    r.type = 1;
    r.groupName = QStringLiteral("周末爬山群");
    r.unreadCount = 0;
    r.announcement = QStringLiteral("");
    r.announcementRead = true;
    return r;
}

// A one-to-one row with a name but no remark, the plain case in which the peer's own name is the
// title.
ChatRow direct() {
    ChatRow r;
    r.id = QStringLiteral("d");
    r.type = 0;
    r.peerUserName = QStringLiteral("鲍勃");
    r.unreadCount = 0;
    return r;
}

// Turns a wall-clock time in `zone` into epoch milliseconds. The offset is the one in force on
// that date, so times on both sides of a clock change can be written as a local clock shows them.
qint64 at(const QTimeZone& zone, int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi), zone).toMSecsSinceEpoch();
}

// Joins the spans with "|" so that a comparison also checks where one span ends: "[红包]| 恭喜" says
// that the space belongs to the second span, not to the tag.
QString texts(const QList<PreviewSpan>& spans) {
    QStringList out;
    for (const PreviewSpan& s : spans) out << s.text;
    return out.join(QLatin1Char('|'));
}

}  // namespace

TEST(RowFacts, TimeLabels) {
    const QTimeZone berlin("Europe/Berlin");
    // Every expected label depends on Berlin's clock changes, so without this zone the test stops
    // here.
    ASSERT_TRUE(berlin.isValid());
    // The day after the spring change (31 March 2024 had 23 hours).
    const qint64 now = at(berlin, 2024, 4, 1, 10, 0);
    // "Yesterday" is a calendar day, not 24 hours. Counting 24 hours back from midnight on 1 April
    // lands at 23:00 on 30 March, because the 31st had only 23 hours; 23:59 on the 30th would then
    // be called yesterday, but the table wants "3/30". Missing, zero and negative times all give
    // an empty label.
    struct Case {
        std::optional<qint64> time;
        const char* label;
    } cases[] = {
        {at(berlin, 2024, 4, 1, 9, 5), "09:05"},
        {at(berlin, 2024, 4, 1, 9, 5) / 1000, "09:05"},  // seconds
        {at(berlin, 2024, 3, 31, 23, 59), "昨天"},
        {at(berlin, 2024, 3, 31, 0, 1), "昨天"},
        {at(berlin, 2024, 3, 30, 23, 59), "3/30"},
        {at(berlin, 2024, 3, 7, 12, 0), "3/7"},
        {at(berlin, 2023, 12, 25, 12, 0), "12/25"},
        {std::nullopt, ""},
        {0, ""},
        {-5, ""},
    };
    // A missing time is printed as -1, which no row uses as a real value.
    for (const Case& c : cases)
        EXPECT_EQ(conversationTimeLabel(c.time, now, berlin), QString::fromUtf8(c.label))
            << (c.time ? *c.time : -1);
    // And the day after the autumn change (27 October 2024 had 25 hours).
    const qint64 autumn = at(berlin, 2024, 10, 28, 0, 30);
    EXPECT_EQ(conversationTimeLabel(at(berlin, 2024, 10, 27, 23, 59), autumn, berlin), "昨天");
    // The first minute of the long day. Counting 24 hours back from midnight on the 28th reaches
    // only 01:00 on the 27th, so 00:00 would be missed by a rule that counts hours.
    EXPECT_EQ(conversationTimeLabel(at(berlin, 2024, 10, 27, 0, 0), autumn, berlin), "昨天");
    EXPECT_EQ(conversationTimeLabel(at(berlin, 2024, 10, 26, 23, 59), autumn, berlin), "10/26");
}

TEST(RowFacts, MentionsAndAnnouncements) {
    // Only a JSON array with at least one entry counts. Absent, null and empty text, "[]", text
    // that is not JSON and a JSON object all mean no mention.
    struct Case {
        std::optional<QString> mentions;
        bool has;
    } mentions[] = {{std::nullopt, false}, {QString(), false},   {"", false},    {"[]", false},
                    {"not json", false},   {"{\"a\":1}", false}, {"[12]", true}, {"[12,15]", true}};
    // The rows keep `unreadCount` at 0 and two are still expected to be true: this function looks
    // at the list alone, and the unread condition is applied in `conversationPreviewLine`.
    for (const Case& c : mentions) {
        ChatRow r = group();
        r.mentionedSeqIds = c.mentions;
        EXPECT_EQ(hasUnreadMentions(r), c.has) << c.mentions.value_or("<absent>").toStdString();
    }
    // Two things are needed at once, a real text and the unread flag. "[]" stands for no
    // announcement even while it is unread.
    ChatRow r = group();
    EXPECT_FALSE(hasNewAnnouncement(r));
    r.announcement = QStringLiteral("[]");
    r.announcementRead = false;
    EXPECT_FALSE(hasNewAnnouncement(r));
    r.announcement = QStringLiteral("周六八点集合");
    EXPECT_TRUE(hasNewAnnouncement(r));
    r.announcementRead = true;
    EXPECT_FALSE(hasNewAnnouncement(r));
}

TEST(RowFacts, TitlesAndLetters) {
    // An empty remark is passed over, but an empty group name is not: the title falls back to "群聊"
    // only when the name is absent. `conversationDisplayName` differs in that it falls back for
    // the empty name too.
    ChatRow g = group();
    g.groupRemark = QStringLiteral("");
    g.groupName.reset();
    EXPECT_EQ(conversationTitle(g), "群聊");
    g.groupName = QStringLiteral("");
    EXPECT_EQ(conversationTitle(g), "");
    EXPECT_EQ(conversationDisplayName(g), "群聊");  // the dialog passes over the empty name
    g.groupRemark = QStringLiteral("爬山");
    EXPECT_EQ(conversationTitle(g), "爬山");

    // With neither remark nor name, the three functions each have their own fallback: one text for
    // the title, "?" for the avatar and another text for the dialog.
    ChatRow d = direct();
    d.peerUserName.reset();
    EXPECT_EQ(conversationTitle(d), "未知会话");
    EXPECT_EQ(avatarLetter(avatarName(d)), "?");
    EXPECT_EQ(conversationDisplayName(d), "该会话");
    d.peerRemark = QStringLiteral("老鲍");
    EXPECT_EQ(conversationTitle(d), "老鲍");

    EXPECT_EQ(avatarLetter("bob"), "B");
    EXPECT_EQ(avatarLetter(" bob"), " ");                // not trimmed
    EXPECT_EQ(avatarLetter("👍🏽好"), "👍🏽");  // one grapheme, two code points
    EXPECT_EQ(letterAvatarColorIndex(""), 0);
    EXPECT_EQ(letterAvatarColorIndex("a"), 97 % 10);
    // The index is a running hash, times 31 plus the next character code, modulo 10. For "ab" that
    // is 97 * 31 + 98 = 3105, so index 5; "a" alone gives 7.
    EXPECT_EQ(letterAvatarColorIndex("ab"), (97 * 31 + 98) % 10);
    EXPECT_EQ(letterAvatarColor(""), QColor(0x5B, 0x8D, 0xEF));
    // A long name overflows 64 bits many times over; the index stays in range.
    const QString longName(400, QChar(0xFFFF));
    const int index = letterAvatarColorIndex(longName);
    // The lower bound matters as much as the upper one, because in C++ the remainder of a negative
    // signed value is negative.
    EXPECT_GE(index, 0);
    EXPECT_LT(index, 10);
}

TEST(RowFacts, ARouteCarriesARemarkOnlyWhenThereIsOne) {
    // The chat page gets its arguments as JSON, where a null text turns into "".
    ChatRow d = direct();
    d.peerRemark = QString();
    QJsonObject route = QJsonObject::fromVariantMap(chatRouteArguments(d));
    EXPECT_FALSE(route.contains(QStringLiteral("peer_remark")));
    EXPECT_EQ(route.value(QStringLiteral("name")).toString(), QStringLiteral("鲍勃"));
    d.peerRemark = QStringLiteral("老鲍");
    route = QJsonObject::fromVariantMap(chatRouteArguments(d));
    EXPECT_EQ(route.value(QStringLiteral("peer_remark")).toString(), QStringLiteral("老鲍"));
    // The remark appears twice in the route: under its own key and as the name to show, in place
    // of the peer's user name.
    EXPECT_EQ(route.value(QStringLiteral("name")).toString(), QStringLiteral("老鲍"));
}

TEST(RowFacts, PreviewLines) {
    // The draft wins over everything.
    ChatRow g = group();
    // An unread mention is set as well, so the expected line shows that the draft hides the
    // mention prefix along with the last message.
    g.unreadCount = 3;
    g.mentionedSeqIds = QStringLiteral("[5]");
    g.draft = QStringLiteral("还没发完");
    g.lastMessageContent = QStringLiteral("hi");
    QList<PreviewSpan> line = conversationPreviewLine(g);
    EXPECT_EQ(texts(line), "[草稿] |还没发完");
    EXPECT_EQ(line[0].color, kPreviewRed);
    EXPECT_EQ(line[0].weight, 600);

    // Both prefixes, then the trimmed sender and the preview, none highlighted.
    g.draft.reset();
    g.announcement = QStringLiteral("新公告");
    g.announcementRead = false;
    g.lastMessageSenderName = QStringLiteral("  鲍勃 ");
    g.lastMessageContent = QStringLiteral("{\"redPacketId\":\"r\",\"greeting\":\"恭喜\"}");
    g.lastMessageContentType = 11;
    line = conversationPreviewLine(g);
    // With prefixes in front, the red packet tag is not split off: "[红包] 恭喜" stays one grey span.
    // The spaces around the sender are gone, and ": " belongs to the sender's span.
    EXPECT_EQ(texts(line), "[有人@了你] |[有新群公告] |鲍勃: |[红包] 恭喜");
    EXPECT_EQ(line[3].color, kPreviewGrey);

    // Mentions count only while unread.
    g.unreadCount = 0;
    // With both prefixes gone the tag becomes a span of its own, blue and bold. The mention list
    // is still "[5]"; only the unread count of 0 hides it.
    g.announcementRead = true;
    line = conversationPreviewLine(g);
    EXPECT_EQ(texts(line), "鲍勃: |[红包]| 恭喜");
    EXPECT_EQ(line[1].color, kPreviewBlue);
    EXPECT_EQ(line[1].weight, 600);

    // A notice is blue only while unread; a text starting "[转账]" is a transfer.
    struct Case {
        // `blue` is about the first span only. A transfer is blue whether read or not, a notice
        // only while unread, and "[图片]" typed as plain text gets no highlight even with five
        // unread. The tag is recognised from the text too, as the type 0 rows show.
        QString content;
        int type;
        qint64 unread;
        const char* spans;
        bool blue;
    } cases[] = {
        {"{\"title\":\"到账\"}", 12, 0, "[通知] 到账", false},
        {"{\"title\":\"到账\"}", 12, 2, "[通知]| 到账", true},
        {"[通知] 系统维护", 0, 0, "[通知] 系统维护", false},
        {"[通知] 系统维护", 0, 1, "[通知]| 系统维护", true},
        {"[转账] 给你", 0, 0, "[转账]| 给你", true},
        {"[图片] 不是", 0, 5, "[图片] 不是", false},
        {"", 1, 0, "暂无消息", false},
        {"{\"amount\":\"5\"}", 10, 0, "[转账]| 5 积分", true},
    };
    for (const Case& c : cases) {
        ChatRow d = direct();
        d.lastMessageContent = c.content;
        d.lastMessageContentType = c.type;
        d.unreadCount = c.unread;
        d.lastMessageSenderName = QStringLiteral("不显示");  // one-to-one rows show no sender
        line = conversationPreviewLine(d);
        EXPECT_EQ(texts(line), QString::fromUtf8(c.spans)) << c.content.toStdString();
        EXPECT_EQ(line[0].color == kPreviewBlue, c.blue) << c.content.toStdString();
    }

    // A sender of spaces only shows no prefix.
    ChatRow spaces = group();
    // Trimming leaves nothing of this name, so the ": " that would follow it has to go as well.
    spaces.lastMessageSenderName = QStringLiteral("   ");
    spaces.lastMessageContent = QStringLiteral("hi");
    EXPECT_EQ(texts(conversationPreviewLine(spaces)), "hi");
}

TEST(RowFacts, AHugeMessageOrDraftGivesAShortPreview) {
    // Cut to a short first line before the delegate shapes anything.
    const QString huge = QStringLiteral("第一行\n") + QString(15 * 1024 * 1024, QLatin1Char('x'));
    ChatRow g = group();
    g.lastMessageSenderName = QStringLiteral("鲍勃");
    g.lastMessageContent = huge;
    EXPECT_EQ(texts(conversationPreviewLine(g)), "鲍勃: |第一行");
    // With no line break to cut at, the length limit applies: 300 characters of the 15 million
    // remain.
    g.lastMessageContent = QString(15 * 1024 * 1024, QLatin1Char('y'));
    QList<PreviewSpan> line = conversationPreviewLine(g);
    ASSERT_EQ(line.size(), 2);
    EXPECT_EQ(line[1].text.size(), 300);
    // The huge last message is still set; the draft replaces it and gets the same cut at the first
    // line break.
    g.draft = huge;
    EXPECT_EQ(texts(conversationPreviewLine(g)), "[草稿] |第一行");
    EXPECT_EQ(previewPlainText(conversationPreviewLine(g)), "[草稿] 第一行");
}

TEST(RowFacts, TrailingMarksAndSliding) {
    // A count is shown up to 99 and becomes "99+" from 100 on. A muted row never shows the number:
    // the first flag is set instead if anything is unread, and the last flag follows `muted` even
    // at zero unread.
    struct Case {
        qint64 unread;
        bool muted;
        TrailingMarks marks;
    } cases[] = {
        {0, false, {false, "", false}},      {99, false, {false, "99", false}},
        {100, false, {false, "99+", false}}, {5, true, {true, "", true}},
        {0, true, {false, "", true}},
    };
    for (const Case& c : cases) {
        ChatRow d = direct();
        d.unreadCount = c.unread;
        d.muted = c.muted;
        EXPECT_EQ(trailingMarks(d), c.marks) << c.unread << c.muted;
    }
    ChatRow official = direct();
    // Type 2 rows cannot be slid, but their unread badge works as in other rows.
    official.type = 2;
    official.unreadCount = 2;
    EXPECT_FALSE(canSlide(official));
    EXPECT_EQ(trailingMarks(official).badge, "2");
    EXPECT_TRUE(canSlide(direct()));
    EXPECT_TRUE(canSlide(group()));
}
