/*
 * Feeds JSON message records to the shared MessageContentBuilder and checks which kind of view
 * comes back, what it reads as, how it is coloured and what a tap on it does. The build helper
 * parses the record, fills in the inputs and lays the view out, so tests can hit-test it at once.
 * The builder is a single instance, so a body registered by one test has to be removed again
 * before the test ends.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "recording_host.h"
#include "render/bubble_style.h"
#include "render/call_record_view.h"
#include "render/content_type.h"
#include "render/linkified_text.h"
#include "render/markdown_view.h"
#include "render/message_content_builder.h"
#include "render/text_bubble_view.h"

using namespace zelvora::render;
using zelvora::test::RecordingHost;

namespace {

// A typo in a test record does not fail here: it yields an empty object, and the mistake shows up
// later as an unexpected body.
QJsonObject record(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Always the light theme. The fill stays the ordinary one even when mentionsMe is set, so a test
// that sees the highlight colour knows it was chosen during the build.
ContentInputs inputs(bool isMe = false, bool mentionsMe = false) {
    ContentInputs in;
    in.isMe = isMe;
    in.mentionsMe = mentionsMe;
    in.fill = bubbleFill(isMe, false);
    in.textColor = bubbleTextColor(isMe, false);
    return in;
}

// Layout comes before the view is returned because the tests go on to use sizes, quote rectangles
// and hit tests, which depend on it.
std::unique_ptr<ContentView> build(const char* json, bool isMe = false, bool mentionsMe = false) {
    auto view = MessageContentBuilder::instance().build(record(json), inputs(isMe, mentionsMe));
    view->layout(500);
    return view;
}

enum class Kind { text, markdown, quoted, call, empty, registered };

// Maps the concrete view class to a Kind. Plain and markdown text share TextBubbleView and are
// told apart by their body. A class not named here counts as registered, so a new built-in view
// needs its own line.
Kind kindOf(ContentView& v) {
    if (auto* t = dynamic_cast<TextBubbleView*>(&v))
        return t->body().isMarkdown() ? Kind::markdown : Kind::text;
    if (dynamic_cast<QuotedTextBubbleView*>(&v)) return Kind::quoted;
    if (dynamic_cast<CallRecordView*>(&v)) return Kind::call;
    if (dynamic_cast<EmptyContentView*>(&v)) return Kind::empty;
    return Kind::registered;
}

struct DispatchCase {
    const char* record;
    Kind kind;
    const char* shown;  // what the bubble reads as
};

// GoogleTest finds this by argument-dependent lookup and prints the record on failure instead of
// the raw bytes of the struct.
void PrintTo(const DispatchCase& c, std::ostream* os) {
    *os << c.record;
}

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

// Checks the class and the text together, since several fallbacks give the same kind and differ
// only in what they show.
TEST_P(Dispatch, PicksTheBody) {
    auto view = build(GetParam().record);
    EXPECT_EQ(kindOf(*view), GetParam().kind);
    EXPECT_EQ(view->accessibleText(), QString::fromUtf8(GetParam().shown));
}

// The rows fix the order of the choices: text wins over content, and markdown wins over a quote
// even when replyTo is present. Contents that fail to decode show their raw text, except for
// contentType 5, where a bad record gives an empty view. A call of 3725 seconds reads 62:05, as 62
// * 60 + 5 = 3725.
INSTANTIATE_TEST_SUITE_P(
    Table, Dispatch,
    ::testing::Values(
        DispatchCase{R"({"content":"你好"})", Kind::text, "你好"},
        DispatchCase{R"({"text":"text first","content":"content second"})", Kind::text,
                     "text first"},
        DispatchCase{R"({"content":"2*3*4"})", Kind::markdown, "234"},  // 3 in italics
        DispatchCase{R"({"content":"plain","contentType":17})", Kind::markdown, "plain"},
        DispatchCase{
            R"({"content":"# 标题","contentType":17,"replyTo":{"messageId":"m1","content":"q"}})",
            Kind::markdown, "标题"},
        DispatchCase{
            R"({"content":"答","replyTo":{"messageId":"m1","senderName":"鲍勃","content":"问"}})",
            Kind::quoted, "引用 鲍勃: 问\n答"},
        DispatchCase{R"({"content":"x","contentType":7})", Kind::text, "x"},
        DispatchCase{R"({"content":"x","contentType":99})", Kind::text, "x"},
        // Structured contents that do not decode show their raw text.
        DispatchCase{R"({"content":"not json","contentType":1})", Kind::text, "not json"},
        DispatchCase{
            R"({"content":"{\"url\":5}","contentType":1,"replyTo":{"messageId":"m","content":"q"}})",
            Kind::quoted, "引用 : q\n{\"url\":5}"},
        DispatchCase{R"({"content":"{\"url\":\"u\"}","contentType":4})", Kind::text,
                     "{\"url\":\"u\"}"},
        DispatchCase{
            R"({"content":"{\"url\":\"u\",\"name\":\"a.pdf\",\"size\":\"big\"}","contentType":4})",
            Kind::text, "{\"url\":\"u\",\"name\":\"a.pdf\",\"size\":\"big\"}"},
        DispatchCase{R"({"content":"{}","contentType":8})", Kind::text, "{}"},
        // Decoded but unregistered: the preview text, never raw JSON.
        DispatchCase{R"({"content":"{\"url\":\"https://x/a.png\"}","contentType":1})", Kind::text,
                     "[图片]"},
        DispatchCase{R"({"content":"{\"url\":\"u\",\"name\":\"a.pdf\"}","contentType":4})",
                     Kind::text, "[文件] a.pdf"},
        DispatchCase{R"({"content":"{\"url\":\"u\"}","contentType":2})", Kind::text, "[语音]"},
        DispatchCase{R"({"content":"{\"title\":\"周会\"}","contentType":16})", Kind::text,
                     "[会议中] 周会"},
        DispatchCase{R"({"content":"{\"name\":\"爱丽丝\"}","contentType":13})", Kind::text,
                     "[个人名片] 爱丽丝"},
        DispatchCase{
            R"({"content":"{\"callType\":1,\"duration\":3725,\"reason\":\"completed\"}","contentType":5})",
            Kind::call, "视频通话 通话时长 62:05"},
        DispatchCase{R"({"content":"[]","contentType":5})", Kind::empty, ""},
        DispatchCase{R"({"content":"oops","contentType":5})", Kind::empty, ""},
        DispatchCase{R"({"content":"{\"callType\":\"1\"}","contentType":5})", Kind::empty, ""}));

// Stands in for a registered body. Its text cannot be mistaken for a preview or for raw JSON, so
// reading it proves the registered factory was used.
class FixedView : public ContentView {
public:
    QSizeF layout(double) override { return {10, 10}; }
    QSizeF size() const override { return {10, 10}; }
    void paint(QPainter&, QPointF, const ContentPaintState&) override {}
    QString accessibleText() const override { return QStringLiteral("registered"); }
};

TEST(DispatchTable, RegisteredBodiesAndTheirDecodeFailures) {
    auto& builder = MessageContentBuilder::instance();
    builder.registerBody(ContentType::image, [](const QJsonObject&, const ContentInputs&) {
        return std::make_unique<FixedView>();
    });
    // Returning null is how a body reports that it cannot read the content.
    builder.registerBody(ContentType::transfer,
                         [](const QJsonObject&, const ContentInputs&) { return nullptr; });
    EXPECT_EQ(build(R"({"content":"{\"url\":\"u\"}","contentType":1})")->accessibleText(),
              QStringLiteral("registered"));
    // The builder's own check still runs first.
    EXPECT_EQ(build(R"({"content":"{}","contentType":1})")->accessibleText(), QStringLiteral("{}"));
    // A body that cannot read its content falls back to the raw text.
    EXPECT_EQ(build(R"({"content":"{\"amount\":[]}","contentType":10})")->accessibleText(),
              QStringLiteral("{\"amount\":[]}"));
    // Left in place, these would change what the builder returns for the same content types in
    // other tests of this process. The last check shows that the preview text is back.
    builder.unregisterBody(ContentType::image);
    builder.unregisterBody(ContentType::transfer);
    EXPECT_EQ(build(R"({"content":"{\"url\":\"u\"}","contentType":1})")->accessibleText(),
              QStringLiteral("[图片]"));
}

TEST(CallRecord, StatusBySideAndReason) {
    struct Case {
        const char* reason;
        qint64 duration;
        const char* mine;
        const char* theirs;
    };
    // The duration counts only for a completed call longer than zero: cancelled with 9 and hangup
    // with 30 ignore it. An unknown or empty reason reads as ended. Rejected and cancelled are the
    // two whose wording depends on the side.
    const Case cases[] = {
        {"completed", 65, "通话时长 01:05", "通话时长 01:05"},
        {"completed", 3725, "通话时长 62:05", "通话时长 62:05"},
        {"completed", 0, "通话结束", "通话结束"},
        {"rejected", 0, "对方已拒绝", "已拒绝"},
        {"cancelled", 9, "已取消", "对方已取消"},
        {"busy", 0, "对方忙线中", "对方忙线中"},
        {"timeout", 0, "未接听", "未接听"},
        {"hangup", 30, "通话结束", "通话结束"},
        {"", 0, "通话结束", "通话结束"},
    };
    for (const Case& c : cases) {
        const CallRecord r{0, c.duration, QString::fromUtf8(c.reason)};
        EXPECT_EQ(callStatusText(r, true), QString::fromUtf8(c.mine)) << c.reason << c.duration;
        EXPECT_EQ(callStatusText(r, false), QString::fromUtf8(c.theirs)) << c.reason << c.duration;
    }
    // Minutes are padded to two digits but never carried into hours: 36000 / 60 = 600.
    EXPECT_EQ(callDurationText(0), QStringLiteral("00:00"));
    EXPECT_EQ(callDurationText(36000), QStringLiteral("600:00"));
}

TEST(CallRecord, TapStartsACallOfTheSameKind) {
    RecordingHost host;
    auto view = build(R"({"content":"{\"callType\":1,\"reason\":\"timeout\"}","contentType":5})");
    // Left empty on purpose: the call kind has to come from what the view decoded when it was
    // built.
    const QJsonObject m;
    const ContentHit hit = view->hitTest(QPointF(5, 5));
    ASSERT_EQ(hit.kind, ContentHit::Kind::call);
    view->activate(hit, {nullptr, &host, &m});
    // The 1 is the callType from the record.
    EXPECT_EQ(host.calls, QList<int>{1});
}

TEST(QuotedText, TapJumpsOnlyWithAMessageId) {
    RecordingHost host;
    const QJsonObject m;
    auto named =
        build(R"({"content":"答","replyTo":{"messageId":"m7","senderId":"u2","content":"问"}})");
    auto* quoted = dynamic_cast<QuotedTextBubbleView*>(named.get());
    // The test needs quoteRect from the concrete class, so it stops here if another view was
    // built.
    ASSERT_NE(quoted, nullptr);
    EXPECT_EQ(quoted->quotedSender(), QStringLiteral("u2"));  // senderName, else senderId
    const ContentHit hit = named->hitTest(quoted->quoteRect().center());
    ASSERT_EQ(hit.kind, ContentHit::Kind::quote);
    named->activate(hit, {nullptr, &host, &m});
    EXPECT_EQ(host.jumps, QStringList{QStringLiteral("m7")});

    auto unnamed = build(R"({"content":"答","replyTo":{"messageId":"","content":"问"}})");
    auto* q2 = dynamic_cast<QuotedTextBubbleView*>(unnamed.get());
    // With an empty messageId the tap must reach the host with nothing; the count below stays at
    // the one jump made above.
    unnamed->activate(unnamed->hitTest(q2->quoteRect().center()), {nullptr, &host, &m});
    EXPECT_EQ(host.jumps.size(), 1);

    // A quoted meeting without a status reads as ended.
    auto meeting = build(
        R"({"content":"好","replyTo":{"messageId":"m","contentType":16,"content":"{\"meetingId\":\"x\"}"}})");
    EXPECT_EQ(dynamic_cast<QuotedTextBubbleView*>(meeting.get())->quotedText(),
              QStringLiteral("[会议已结束]"));
}

// Covers the three text views one by one, because the plain, markdown and quoted paths each have
// to carry the highlight through to their fill.
TEST(MentionHighlight, WarmColoursOnOthersTextMarkdownAndQuotes) {
    const QColor warm = mentionFill(false);
    auto text = build(R"({"content":"@我 在吗"})", false, true);
    EXPECT_EQ(dynamic_cast<TextBubbleView*>(text.get())->fill(), warm);
    EXPECT_EQ(dynamic_cast<TextBubbleView*>(text.get())->textColor(), mentionTextColor(false));
    auto md = build(R"({"content":"**@我**","contentType":17})", false, true);
    EXPECT_EQ(dynamic_cast<TextBubbleView*>(md.get())->fill(), warm);
    auto quoted = build(R"({"content":"x","replyTo":{"content":"q"}})", false, true);
    EXPECT_EQ(dynamic_cast<QuotedTextBubbleView*>(quoted.get())->fill(), warm);
    // Never on the user's own message.
    auto own = build(R"({"content":"@我 在吗"})", true, true);
    EXPECT_EQ(dynamic_cast<TextBubbleView*>(own.get())->fill(), bubbleFill(true, false));
}

TEST(BubbleShape, TailOnTheSendersSide) {
    // The 6 is the tail corner among the 20s: last for the user's own bubble, third for the
    // others.
    EXPECT_EQ(bubbleBorderRadius(true), (BubbleRadii{20, 20, 20, 6}));
    EXPECT_EQ(bubbleBorderRadius(false), (BubbleRadii{20, 20, 6, 20}));
    // Same text in both sides: only fill, text colour and tail differ.
    auto mine = build(R"({"content":"同样的话"})", true);
    auto theirs = build(R"({"content":"同样的话"})", false);
    // Equal sizes mean that the side a message is on does not influence how its text wraps.
    EXPECT_EQ(mine->size(), theirs->size());
    EXPECT_NE(dynamic_cast<TextBubbleView*>(mine.get())->fill(),
              dynamic_cast<TextBubbleView*>(theirs.get())->fill());
}

}  // namespace
