/*
 * Compares the short text shown for a message in the conversation list, in a quote and in a search
 * result with expected strings. Each of the three has its own table, because the same content can
 * give a different text in each, and a parameterized suite turns every row into one call and one
 * comparison. Plain tests cover what the tables leave out: where long text is cut, and how a
 * record's nested JSON is found. Two of the suites swap in a fixed lookup for ended meetings while
 * a row runs.
 */
#include "render/preview_text.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSet>

#include "render/meeting_state.h"
#include "render/record_fields.h"

using namespace zelvora::render;

namespace {

struct Case {
    const char* content;  // nullptr: no content at all
    int type;
    const char* expected;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Case. The null check matters because streaming a null char pointer is undefined.
void PrintTo(const Case& c, std::ostream* os) {
    *os << (c.content ? c.content : "<none>") << " / " << c.type;
}

// Meetings "m-ended" is in the ended set for every test of this file.
struct EndedSet {
    EndedSet() {
        setEndedMeetingLookup([](const QString& id) { return id == QLatin1String("m-ended"); });
    }
    // The lookup is set through a free function and would outlive the test, so it is cleared here;
    // otherwise "m-ended" would still count as ended in later tests.
    ~EndedSet() { setEndedMeetingLookup(nullptr); }
};

class ConversationPreview : public ::testing::TestWithParam<Case> {
    // GoogleTest builds a new fixture for each row, so this member installs the lookup before the
    // body runs and removes it after.
    EndedSet ended_;
};

TEST_P(ConversationPreview, Cell) {
    const Case& c = GetParam();
    // Keeps missing content apart from empty content: nullptr becomes nullopt, while "" becomes a
    // present but empty string. The table expects the same text for both.
    const std::optional<QString> content =
        c.content ? std::optional<QString>(QString::fromUtf8(c.content)) : std::nullopt;
    EXPECT_EQ(conversationPreviewText(content, c.type), QString::fromUtf8(c.expected));
}

// For listed types, a missing or wrongly typed field drops back to the bare label, as {"name":5}
// with type 4 gives "[文件]". For type 0 a wrongly typed field brings back the raw content instead,
// as with "name":{}. Key order counts there too: content with both callType and url is shown as a
// call. Rows are numbered by position in the test names, so inserting one renumbers those after
// it.
INSTANTIATE_TEST_SUITE_P(
    Table, ConversationPreview,
    ::testing::Values(
        // Empty content wins over every type.
        Case{nullptr, 1, "暂无消息"}, Case{"", 5, "暂无消息"}, Case{"", 0, "暂无消息"},
        Case{"x", 1, "[图片]"}, Case{"x", 2, "[语音]"}, Case{"x", 3, "[视频]"},
        Case{"x", 6, "[系统通知]"}, Case{"x", 8, "[表情]"},
        // File: name wanted; url alone or plain text falls back.
        Case{R"({"url":"u","name":"a.pdf"})", 4, "[文件] a.pdf"},
        Case{R"({"url":"u"})", 4, "[文件]"}, Case{"a.pdf", 4, "[文件]"},
        Case{R"({"name":5})", 4, "[文件]"},
        // Call records.
        Case{R"({"callType":1})", 5, "[视频通话]"}, Case{R"({"callType":0})", 5, "[语音通话]"},
        Case{R"({})", 5, "[语音通话]"}, Case{"[]", 5, "[通话]"}, Case{"oops", 5, "[通话]"},
        // Transfers.
        Case{R"({"amount":100,"receiverName":"鲍勃"})", 10, "[转账] 转账给鲍勃 100 积分"},
        Case{R"({"amount":"12.5"})", 10, "[转账] 12.5 积分"},
        Case{R"({"receiverName":"鲍勃"})", 10, "[转账]"},
        Case{R"({"amount":1,"receiverName":7})", 10, "[转账]"}, Case{"x", 10, "[转账]"},
        // Red packets, wallet notices, cards, merged forwards.
        Case{R"({"greeting":"恭喜发财"})", 11, "[红包] 恭喜发财"},
        Case{R"({"greeting":""})", 11, "[红包]"}, Case{"{", 11, "[红包]"},
        Case{R"({"title":"充值","detail":"100 积分"})", 12, "[通知] 充值: 100 积分"},
        Case{R"({"title":"充值"})", 12, "[通知] 充值"}, Case{R"({"detail":"d"})", 12, "[通知]"},
        Case{R"({"title":3})", 12, "[通知]"}, Case{R"({"name":"爱丽丝"})", 13, "[个人名片] 爱丽丝"},
        Case{R"({})", 13, "[个人名片]"}, Case{R"({"name":"家人群"})", 14, "[群聊名片] 家人群"},
        Case{"x", 14, "[群聊名片]"},
        Case{R"({"title":"群聊的聊天记录","messages":[]})", 15, "[聊天记录] 群聊的聊天记录"},
        Case{R"({"messages":[]})", 15, "[聊天记录]"},
        // Meetings: an absent status counts as active here.
        Case{R"({"title":"周会","meetingId":"m1"})", 16, "[会议中] 周会"},
        Case{R"({"title":"周会","meetingId":"m-ended"})", 16, "[会议已结束] 周会"},
        Case{R"({"title":"周会","status":"ended"})", 16, "[会议已结束] 周会"},
        Case{R"({})", 16, "[会议中]"}, Case{"[]", 16, "[会议]"},
        Case{R"({"title":1})", 16, "[会议]"},
        // Unlisted types sniff the keys in order.
        Case{"你好", 0, "你好"}, Case{"你好", 7, "你好"}, Case{"你好", 9, "你好"},
        Case{"你好", 99, "你好"}, Case{R"({"url":"u"})", 0, "[图片]"},
        Case{R"({"url":"u","name":"n.txt"})", 0, "[文件] n.txt"},
        Case{R"({"title":"t"})", 0, R"({"title":"t"})"},
        Case{R"({"title":"t","messages":[]})", 0, "[聊天记录] t"},
        Case{R"({"title":"","messages":[]})", 7, "[聊天记录]"}, Case{"{not json", 0, "{not json"},
        Case{R"({"callType":1,"url":"u"})", 0, "[视频通话]"},
        Case{R"({"callType":"1"})", 9, "[语音通话]"},
        Case{R"({"redPacketId":"r","greeting":"好"})", 0, "[红包] 好"},
        Case{R"({"transferId":"t","amount":5})", 0, "[转账] 5 积分"},
        Case{R"({"receiverName":"鲍勃","amount":5})", 0, "[转账] 转账给鲍勃 5 积分"},
        Case{R"({"notifType":"x","title":"t"})", 0, "[通知] t"},
        Case{R"({"notifType":"x","title":[1]})", 0, R"({"notifType":"x","title":[1]})"},
        Case{R"({"url":"u","name":{}})", 0, R"({"url":"u","name":{}})"},
        Case{R"({"a":1})", 0, R"({"a":1})"}));

// The label is not part of the 50 units: 50 letters come back whole behind it, and a 51st is
// replaced by "...".
TEST(MarkdownPreview, CutAtFiftyUnitsWithoutSplittingACharacter) {
    const QString fifty(50, QLatin1Char('a'));
    EXPECT_EQ(conversationPreviewText(fifty, 17), QStringLiteral("[Markdown] ") + fifty);
    EXPECT_EQ(conversationPreviewText(fifty + QLatin1Char('b'), 17),
              QStringLiteral("[Markdown] ") + fifty + QStringLiteral("..."));
    // An emoji (two UTF-16 units) across the cut: 49 letters, then 😀 at
    // units 49 and 50. The cut moves back one unit instead of halving it.
    const QString across = QString(49, QLatin1Char('a')) + QStringLiteral("😀tail");
    const QString shown = conversationPreviewText(across, 17);
    EXPECT_EQ(shown, QStringLiteral("[Markdown] ") + QString(49, QLatin1Char('a')) +
                         QStringLiteral("..."));
    // A cut between the two halves of the emoji would leave a lone surrogate, which is not valid
    // UTF-16.
    EXPECT_TRUE(shown.isValidUtf16());
    // Ending exactly after the emoji keeps it whole.
    const QString fits = QString(48, QLatin1Char('a')) + QStringLiteral("😀");
    // 48 letters and the two units of the emoji make exactly 50, so nothing is cut and no dots are
    // added.
    EXPECT_EQ(conversationPreviewText(fits, 17), QStringLiteral("[Markdown] ") + fits);
}

// A preview as shown, beside what it should be: never longer than the bound,
// never half a character.
struct PreviewShown {
    // Printed on failure, since all rows share one loop and the line number alone would not tell
    // them apart.
    const char* name;
    QString shown;
    QString expected;
};

// The previews are already computed when the list is built; this only checks them. EXPECT rather
// than ASSERT lets the remaining rows run after a failure.
void expectPreviewsShown(std::initializer_list<PreviewShown> cases) {
    for (const PreviewShown& c : cases) {
        EXPECT_EQ(c.shown, c.expected) << c.name;
        // size() counts UTF-16 units, so an emoji uses two of the bound. Any label in front of the
        // text counts as well.
        EXPECT_LE(c.shown.size(), kPreviewPrefixChars) << c.name;
        EXPECT_TRUE(c.shown.isValidUtf16()) << c.name;
    }
}

// Line feed, carriage return and U+2028 each end a line. A line holding just spaces, U+3000
// included, is skipped as blank, yet the line that is kept retains its own indent, as in "  hi".
TEST(PreviewPrefix, FirstLineThatIsNotBlankAndNeverHalfACharacter) {
    const QString emoji = QStringLiteral("😀");  // two UTF-16 units
    // Puts the emoji at units 299 and 300, across the cut at 300, so the result has to shrink to
    // 299 units.
    const QString a299(299, QLatin1Char('a'));
    // Puts the emoji at units 298 and 299, so it ends right at the limit and stays.
    const QString a298 = QString(298, QLatin1Char('a'));
    expectPreviewsShown({
        {"one line", previewPrefix(QStringLiteral("你好")), QStringLiteral("你好")},
        {"second line dropped", previewPrefix(QStringLiteral("第一行\n第二行")),
         QStringLiteral("第一行")},
        {"carriage return", previewPrefix(QStringLiteral("a\r\nb")), QStringLiteral("a")},
        {"line separator", previewPrefix(QStringLiteral("a\u2028b\u2029c")), QStringLiteral("a")},
        {"leading blank lines skipped", previewPrefix(QStringLiteral("\n \u3000\n\r\n  hi\nthere")),
         QStringLiteral("  hi")},
        {"nothing but line breaks", previewPrefix(QStringLiteral("\n\n")), QString()},
        {"empty", previewPrefix(QString()), QString()},
        {"long line", previewPrefix(QString(400, QLatin1Char('x'))),
         QString(300, QLatin1Char('x'))},
        {"pair across the limit", previewPrefix(a299 + emoji + QStringLiteral("tail")), a299},
        {"pair ending at the limit", previewPrefix(a298 + emoji + QStringLiteral("b")),
         a298 + emoji},
        {"a smaller limit", previewPrefix(QStringLiteral("abcdef"), 3), QStringLiteral("abc")},
    });
}

TEST(PreviewPrefix, AFifteenMebibyteMessageGivesShortPreviews) {
    // One line of 15 MiB with an emoji across the cut, and the same behind a short
    // first line: every preview of it is a short prefix, made without reading it all.
    const QString line = QString(299, QLatin1Char('a')) + QStringLiteral("😀") +
                         QString(15 * 1024 * 1024, QLatin1Char('b'));
    const QString lines = QStringLiteral("第一行\n") + line;
    const QJsonObject json{{"url", "u"}, {"name", line}};
    // The name is nested in JSON, so the file row measures the limit after the label is added:
    // "[文件] " takes 5 units and leaves 295 of the 300 for the name.
    const QString file = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
    const QString a299(299, QLatin1Char('a'));
    expectPreviewsShown({
        {"list row, one line", conversationPreviewText(line, 0), a299},
        {"list row, two lines", conversationPreviewText(lines, 0), QStringLiteral("第一行")},
        {"list row, file name", conversationPreviewText(file, 4),
         QStringLiteral("[文件] ") + QString(295, QLatin1Char('a'))},
        {"list row, markdown", conversationPreviewText(lines, 17),
         QStringLiteral("[Markdown] 第一行")},
        {"quote", quotePreviewText(QJsonObject{{"content", line}}), a299},
        {"search tile", searchResultPreview(lines, 0), QStringLiteral("第一行")},
    });
}

// The content of a meeting is itself JSON held in a string, which is why those rows escape their
// inner quotes.
struct QuoteCase {
    const char* replyTo;  // JSON of the quoted message
    const char* expected;
};

class QuotePreview : public ::testing::TestWithParam<QuoteCase> {
    // Needed by the row whose status is "active" but whose id is "m-ended": the lookup overrides
    // the status, and the quote says the meeting has ended.
    EndedSet ended_;
};

TEST_P(QuotePreview, Cell) {
    // The result is dereferenced unchecked, so every row must hold a valid JSON object.
    const QJsonObject replyTo = *parseObject(QString::fromUtf8(GetParam().replyTo));
    EXPECT_EQ(quotePreviewText(replyTo), QString::fromUtf8(GetParam().expected));
}

// Quotes use fixed labels for most types and ignore the details: a file shows no name, and both
// card types share one label. Types 6, 7 and 17 show the content itself, as does a record without
// contentType. An empty record gives an empty string, not the placeholder of the conversation
// list.
INSTANTIATE_TEST_SUITE_P(
    Table, QuotePreview,
    ::testing::Values(
        QuoteCase{R"({"content":"hi"})", "hi"}, QuoteCase{R"({})", ""},
        QuoteCase{R"({"content":"x","contentType":1})", "[图片]"},
        QuoteCase{R"({"content":"x","contentType":2})", "[语音]"},
        QuoteCase{R"({"content":"x","contentType":3})", "[视频]"},
        QuoteCase{R"({"content":"x","contentType":4})", "[文件]"},
        QuoteCase{R"({"content":"x","contentType":5})", "[通话]"},
        QuoteCase{R"({"content":"x","contentType":8})", "[表情]"},
        QuoteCase{R"({"content":"x","contentType":10})", "[转账]"},
        QuoteCase{R"({"content":"x","contentType":11})", "[红包]"},
        QuoteCase{R"({"content":"x","contentType":12})", "[钱包通知]"},
        QuoteCase{R"({"content":"x","contentType":13})", "[名片]"},
        QuoteCase{R"({"content":"x","contentType":14})", "[名片]"},
        QuoteCase{R"({"content":"x","contentType":15})", "[合并转发]"},
        QuoteCase{R"({"content":"notice","contentType":6})", "notice"},
        QuoteCase{R"({"content":"# md","contentType":17})", "# md"},
        QuoteCase{R"({"content":"x","contentType":7})", "x"},
        // Meetings: an absent status is not active here.
        QuoteCase{R"({"content":"{\"meetingId\":\"m1\"}","contentType":16})", "[会议已结束]"},
        QuoteCase{R"({"content":"{\"status\":\"active\",\"meetingId\":\"m1\"}","contentType":16})",
                  "[会议中]"},
        QuoteCase{
            R"({"content":"{\"status\":\"active\",\"meetingId\":\"m-ended\"}","contentType":16})",
            "[会议已结束]"},
        QuoteCase{R"({"content":"{\"status\":\"active\"}","contentType":16})", "[会议中]"},
        QuoteCase{R"({"content":"oops","contentType":16})", "[会议已结束]"}));

struct SearchCase {
    const char* content;
    int type;
    const char* expected;
};

// Needs no ended lookup, as the one meeting row has plain text without an id.
class SearchPreview : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchPreview, Cell) {
    EXPECT_EQ(searchResultPreview(QString::fromUtf8(GetParam().content), GetParam().type),
              QString::fromUtf8(GetParam().expected));
}

// Transfer names appear just as a pair: with amount 5 and a sender but no receiver, the result is
// "[转账] 5 积分". A wallet notice without a title falls back to "[钱包通知]", where the conversation list
// uses "[通知]".
INSTANTIATE_TEST_SUITE_P(
    Table, SearchPreview,
    ::testing::Values(
        SearchCase{"x", 1, "[图片]"}, SearchCase{"x", 2, "[语音]"}, SearchCase{"x", 3, "[视频]"},
        SearchCase{"x", 4, "[文件]"}, SearchCase{"x", 5, "[通话记录]"},
        SearchCase{"x", 6, "[系统通知]"}, SearchCase{"x", 8, "[表情]"},
        SearchCase{"x", 16, "[会议]"},
        SearchCase{R"({"amount":5,"senderName":"甲","receiverName":"乙"})", 10,
                   "[转账] 5 积分 甲 → 乙"},
        SearchCase{R"({"senderName":"甲","receiverName":"乙"})", 10, "[转账] 甲 → 乙"},
        SearchCase{R"({"amount":5,"senderName":"甲"})", 10, "[转账] 5 积分"},
        SearchCase{"", 10, "[转账]"}, SearchCase{"[1]", 10, "[转账]"},
        SearchCase{R"({"greeting":"好运"})", 11, "[红包] 好运"}, SearchCase{"x", 11, "[红包]"},
        SearchCase{R"({"title":"t","detail":"d"})", 12, "[通知] t: d"},
        SearchCase{R"({"title":"t"})", 12, "[通知] t"},
        SearchCase{R"({"detail":"d"})", 12, "[钱包通知]"}, SearchCase{"", 12, "[钱包通知]"},
        // Cards and merged forwards show their raw content here.
        SearchCase{R"({"name":"n"})", 13, R"({"name":"n"})"},
        SearchCase{R"({"name":"n"})", 14, R"({"name":"n"})"},
        SearchCase{R"({"title":"t","messages":[]})", 15, R"({"title":"t","messages":[]})"},
        SearchCase{"hello", 0, "hello"}, SearchCase{"**b**", 17, "**b**"}));

// When both fields are present, content wins over text. An array or unparsable content gives an
// empty object, so callers of decodeContentMap cannot tell it from {}.
TEST(DecodeContentMap, ContentThenTextThenEmpty) {
    auto rec = [](const char* json) { return *parseObject(QString::fromUtf8(json)); };
    EXPECT_EQ(decodeContentMap(rec(R"({"content":"{\"a\":1}","text":"{\"b\":2}"})")),
              rec(R"({"a":1})"));
    EXPECT_EQ(decodeContentMap(rec(R"({"text":"{\"b\":2}"})")), rec(R"({"b":2})"));
    EXPECT_TRUE(decodeContentMap(rec(R"({})")).isEmpty());
    EXPECT_TRUE(decodeContentMap(rec(R"({"content":"[1,2]"})")).isEmpty());
    EXPECT_TRUE(decodeContentMap(rec(R"({"content":"nope"})")).isEmpty());
    // searchContentMap does keep that difference: no value for an empty string or an array, but a
    // present, empty object for "{}".
    EXPECT_FALSE(searchContentMap(QString()).has_value());
    EXPECT_FALSE(searchContentMap(QStringLiteral("[]")).has_value());
    EXPECT_TRUE(searchContentMap(QStringLiteral("{}")).has_value());
}

}  // namespace
