/*
 * Pins down the text helpers that decide how a message is shown: whether it looks like markdown,
 * which tags get escaped, where links start and end, and what counts as white space. Text goes in
 * as a string and the result is compared directly, with no widgets or shared state. Detection runs
 * as a parameterised suite, the rest as plain tests, and the last test ties the white space check
 * to the patterns.
 */
#include "render/text_patterns.h"

#include <gtest/gtest.h>

using namespace zelvora::render;

namespace {

struct DetectCase {
    const char* text;
    bool markdown;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// DetectCase; otherwise a failure would print the raw bytes of the struct.
void PrintTo(const DetectCase& c, std::ostream* os) {
    *os << c.text;
}

class MarkdownDetector : public ::testing::TestWithParam<DetectCase> {};

TEST_P(MarkdownDetector, Decides) {
    EXPECT_EQ(looksLikeMarkdown(QString::fromUtf8(GetParam().text)), GetParam().markdown)
        << GetParam().text;
}

// Near misses sit beside the hits. "2*3*4" counts because text stands between two asterisks,
// "|a|b|" because it starts with a pipe while "a | b" does not, and "- item" needs the space that
// "-item" lacks. "# Title" counts on the second line too, so line starts are matched and not just
// the start of the text.
INSTANTIATE_TEST_SUITE_P(
    Table, MarkdownDetector,
    ::testing::Values(
        DetectCase{"2*3*4", true}, DetectCase{"|a|b|", true}, DetectCase{"a | b", false},
        DetectCase{"https://example.com/a_b", false}, DetectCase{"你好，世界", false},
        DetectCase{"intro\n# Title\nmore text", true}, DetectCase{"#tag is not a heading", false},
        DetectCase{"mid # not at line start", false}, DetectCase{"**bold**", true},
        DetectCase{"~~gone~~", true}, DetectCase{"use `x` here", true},
        DetectCase{"```\ncode\n```", true},
        DetectCase{"```\nunclosed", true},  // "`.+?`" holds on the three backticks
        DetectCase{"- item", true}, DetectCase{"  + item", true}, DetectCase{"-item", false},
        DetectCase{"1. first", true}, DetectCase{"1.5 litres", false}, DetectCase{"> quoted", true},
        DetectCase{"[a](b)", true}, DetectCase{"[a] (b)", false},
        // Emphasis never spans lines ("." stops at a line break).
        DetectCase{"a*b\nc*d", false},
        // Unicode spaces count as white space: ideographic and no-break.
        DetectCase{"#\u3000标题", true}, DetectCase{"-\u00A0item", true},
        DetectCase{"\u3000> 引用", true}));

TEST(EscapeTags, OutsideClosedFencesOnly) {
    EXPECT_EQ(escapeTagsOutsideFences(QStringLiteral("<b>x</b> <br/>")),
              QStringLiteral("&lt;b&gt;x&lt;/b&gt; &lt;br/&gt;"));
    // Inside a closed fence the tag stays; after it, it is escaped again.
    EXPECT_EQ(escapeTagsOutsideFences(QStringLiteral("<i>\n```html\n<div>\n```\n<u>")),
              QStringLiteral("&lt;i&gt;\n```html\n<div>\n```\n&lt;u&gt;"));
    // An unclosed fence is no fence: the tag after it is escaped.
    EXPECT_EQ(escapeTagsOutsideFences(QStringLiteral("```\n<div>")),
              QStringLiteral("```\n&lt;div&gt;"));
    // Only tag-like runs: comparisons and comments are left for the parser.
    EXPECT_EQ(escapeTagsOutsideFences(QStringLiteral("a < b > c <!-- x -->")),
              QStringLiteral("a < b > c <!-- x -->"));
    // Empty input comes back empty.
    EXPECT_EQ(escapeTagsOutsideFences(QString()), QString());
}

TEST(LinkSpans, RunToTheNextWhiteSpaceQuoteOrAngleBracket) {
    struct Case {
        QString text;
        QStringList links;
    };
    const Case cases[] = {
        {QStringLiteral("see https://a.com/x. then"), {QStringLiteral("https://a.com/x.")}},
        {QStringLiteral("HTTPS://EXAMPLE.COM/Up"), {QStringLiteral("HTTPS://EXAMPLE.COM/Up")}},
        {QStringLiteral("链接https://a.cn/路径　下一句"), {QStringLiteral("https://a.cn/路径")}},
        {QStringLiteral("http://a.com\u00A0b http://c.com"),
         {QStringLiteral("http://a.com"), QStringLiteral("http://c.com")}},
        {QStringLiteral("ftp://a.com www.b.com"), {}},
        // Pasted markup: the address ends before a quote or an angle bracket.
        {QStringLiteral(R"(<a href="https://a.com/x?q=1">click</a>)"),
         {QStringLiteral("https://a.com/x?q=1")}},
        {QStringLiteral(R"(see https://a.com/x">click</a> now)"),
         {QStringLiteral("https://a.com/x")}},
        {QStringLiteral("<https://a.com/y>, http://b.com<br>"),
         {QStringLiteral("https://a.com/y"), QStringLiteral("http://b.com")}},
        {QStringLiteral(R"("https://a.com")"), {QStringLiteral("https://a.com")}},
    };
    for (const Case& c : cases) {
        QStringList found;
        // A span is a start and a length in the original string, so cutting the text out with
        // mid() exposes an error in either.
        for (const TextSpan& s : linkSpans(c.text)) found.append(c.text.mid(s.start, s.length));
        EXPECT_EQ(found, c.links) << c.text.toStdString();
    }
}

TEST(WhiteSpace, OneSetForPatternsAndChecks) {
    // U+FEFF is a format character that QChar::isSpace() rejects, so that function can't replace
    // this check.
    for (char16_t u : {u' ', u'\t', u'\n', char16_t(0xA0), char16_t(0x2003), char16_t(0x3000),
                       char16_t(0xFEFF), char16_t(0x2028)})
        EXPECT_TRUE(isMessageWhiteSpace(QChar(u))) << int(u);
    // The zero-width space U+200B stays outside the set despite its name.
    for (char16_t u : {u'a', u'_', char16_t(0x200B), char16_t(0x4E00)})
        EXPECT_FALSE(isMessageWhiteSpace(QChar(u))) << int(u);
    // The class must also compile as a pattern on its own, and match an ideographic space without
    // extra options.
    const QRegularExpression ws(whiteSpaceClass());
    EXPECT_TRUE(ws.isValid());
    EXPECT_TRUE(ws.match(QStringLiteral("\u3000")).hasMatch());
    // An invalid QRegularExpression throws nothing and simply never matches, so a broken pattern
    // would pass for "no markdown" or "no fence".
    EXPECT_TRUE(markdownDetectorPattern().isValid());
    EXPECT_TRUE(codeFencePattern().isValid());
}

}  // namespace
