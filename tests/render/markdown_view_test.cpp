/*
 * Covers text from markdown source to what the reader can do with it: the decision to use
 * markdown, link targets, HTML, tables and lists, code blocks with their copy button, and plain
 * text with links. The helpers build a laid-out view, find an element's centre and paint once;
 * tests then send the hit to activate and look at what the harness, the clipboard or the toast
 * received. Opening a web link is not immediate, so those tests wait for it, while a mail link is
 * checked straight away.
 */
#include "render/markdown_view.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextTable>

#include "platform/clock.h"
#include "render/code_block_builder.h"
#include "render/linkified_text.h"
#include "render_test_support.h"
#include "support/async.h"
#include "ui/toast.h"
#include "ui/toast_view.h"

using namespace zelvora;
using namespace zelvora::render;
using zelvora::test::LinkHarness;
using zelvora::test::waitUntil;

namespace {

// The last argument forces markdown, so texts without any markup get a MarkdownView too. Ownership
// moves from the base pointer to the derived one, as the tests need members that TextBody does not
// have.
std::unique_ptr<MarkdownView> markdown(const QString& text, bool bot = false, bool isMe = false) {
    std::unique_ptr<TextBody> body =
        buildMarkdownContent(bot, isMe, text, QColor(0x1F, 0x1F, 0x1F), false, true);
    auto* view = dynamic_cast<MarkdownView*>(body.release());
    EXPECT_NE(view, nullptr);
    std::unique_ptr<MarkdownView> out(view);
    out->layout(500);
    return out;
}

// Some work waits for the first paint, so tests call this to trigger it. The image is a little
// larger than the body, so rounding the size down cuts nothing off.
void paintOnce(TextBody& body) {
    QImage image(body.size().toSize() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    body.paint(p, QPointF(0, 0), {});
}

// Because && stops early, nth counts down only on elements of the wanted kind: 0 means the first
// match. Without a match it records a failure and returns the origin, and the test carries on from
// there.
QPointF centreOf(const TextBody& body, TextHit::Kind kind, int nth = 0) {
    for (const TextElement& e : body.elements())
        if (e.hit.kind == kind && nth-- == 0) return e.rect.center();
    ADD_FAILURE() << "no such element";
    return {};
}

// A null result tells the caller to use another body. The asterisks in 2*3*4 are enough to count
// as markdown, while plain passes only when forced.
TEST(MarkdownDecision, OnlyMarkdownLookingTextUnlessForced) {
    EXPECT_EQ(buildMarkdownContent(false, false, QStringLiteral("https://a.com"), Qt::black, false),
              nullptr);
    EXPECT_NE(buildMarkdownContent(false, false, QStringLiteral("2*3*4"), Qt::black, false),
              nullptr);
    EXPECT_NE(buildMarkdownContent(false, false, QStringLiteral("plain"), Qt::black, false, true),
              nullptr);
}

TEST(MarkdownLinks, OnlyWebAndMailTargetsBecomeLinks) {
    struct Case {
        QString text;
        QStringList targets;
    };
    const Case cases[] = {
        {QStringLiteral("[a](https://x.com/p)"), {QStringLiteral("https://x.com/p")}},
        {QStringLiteral("[a](mailto:bob@example.com)"), {QStringLiteral("mailto:bob@example.com")}},
        {QStringLiteral("go to www.example.com now"), {QStringLiteral("http://www.example.com")}},
        {QStringLiteral("write to bob@example.com"), {QStringLiteral("mailto:bob@example.com")}},
        {QStringLiteral("[a](file:///etc/passwd)"), {}},
        {QStringLiteral("[a](javascript:alert(1))"), {}},
        {QStringLiteral("[a](ftp://host/file)"), {}},
        {QStringLiteral("[a](smb://host/share)"), {}},
        {QStringLiteral("[a](zelvora-evil://x)"), {}},
        {QStringLiteral("[a](/relative/path)"), {}},
    };
    for (const Case& c : cases) {
        auto view = markdown(c.text);
        QStringList targets = view->linkTargets();
        // Empty entries are dropped so that the comparison covers real targets only.
        targets.removeAll(QString());
        EXPECT_EQ(targets, c.targets) << c.text.toStdString();
        // A refused link still shows its text, as plain text.
        if (c.targets.isEmpty() && c.text.startsWith(QLatin1Char('['))) {
            EXPECT_EQ(view->plainText(), QStringLiteral("a")) << c.text.toStdString();
        }
    }
}

TEST(MarkdownLinks, TapOpensTheExternalPageWithTheTarget) {
    LinkHarness h;
    auto view = markdown(QStringLiteral(
        "see [docs](https://example.com/docs) and [bad](file:///etc/passwd) and [e]()"));
    const TextHit hit = view->hitTest(centreOf(*view, TextHit::Kind::link));
    ASSERT_EQ(hit.kind, TextHit::Kind::link);
    view->activate(hit, h.root);
    // The page is asked for during the tap itself; the address goes to the opener later, hence the
    // wait below.
    ASSERT_EQ(h.pageUrls, QStringList{QStringLiteral("https://example.com/docs")});
    EXPECT_EQ(h.titles, QStringList{QString()});
    ASSERT_TRUE(waitUntil([&] { return !h.opened.isEmpty(); }, 5000));
    EXPECT_EQ(h.opened.first(), QUrl(QStringLiteral("https://example.com/docs")));

    // The refused and the empty target are no elements, and a tap on their
    // text opens nothing.
    EXPECT_EQ(view->elements().size(), 1);
    // These hits are made by hand and skip the element list, so activate has to check the target
    // itself and cannot rely on hitTest having filtered it.
    view->activate({TextHit::Kind::link, QStringLiteral("file:///etc/passwd"), -1}, h.root);
    view->activate({TextHit::Kind::link, QString(), -1}, h.root);
    // Opening can come with a delay, so the test gives a wrong one 50 ms to show up before it
    // counts.
    test::pump(50);
    EXPECT_EQ(h.pageUrls.size(), 1);
    EXPECT_EQ(h.opened.size(), 1);
}

TEST(MarkdownLinks, MailLinksOpenADraftWithoutAPage) {
    struct Case {
        QString text;
        QUrl handed;
    };
    // The subject survives, so the query is not cut off as a whole; attach alone is removed, and
    // with it the question mark.
    const Case cases[] = {
        {QStringLiteral("[mail bob](mailto:bob@example.com?subject=hi)"),
         QUrl(QStringLiteral("mailto:bob@example.com?subject=hi"))},
        {QStringLiteral("write to bob@example.com"),
         QUrl(QStringLiteral("mailto:bob@example.com"))},
        // A field that could attach a local file is dropped on the way out.
        {QStringLiteral("[x](mailto:bob@example.com?attach=/etc/passwd)"),
         QUrl(QStringLiteral("mailto:bob@example.com"))},
    };
    for (const Case& c : cases) {
        LinkHarness h;
        auto view = markdown(c.text);
        const TextHit hit = view->hitTest(centreOf(*view, TextHit::Kind::link));
        ASSERT_EQ(hit.kind, TextHit::Kind::link) << c.text.toStdString();
        view->activate(hit, h.root);
        // No wait is needed here, unlike for web links: the draft is opened within activate.
        EXPECT_EQ(h.opened, QList<QUrl>{c.handed}) << c.text.toStdString();
        EXPECT_TRUE(h.pageUrls.isEmpty()) << c.text.toStdString();
    }
}

TEST(LinkifiedTaps, ReachTheLauncherWithTheMatchedTextExactly) {
    struct Case {
        QString text;
        QString link;
    };
    // A trailing full stop stays in the link, capitals are kept, and a full-width space ends the
    // match while Chinese characters in the path do not. Only the second text begins with its
    // link, which the check at the end of the loop relies on when it probes near the left edge.
    const Case cases[] = {
        {QStringLiteral("see https://a.com/x. then"), QStringLiteral("https://a.com/x.")},
        {QStringLiteral("HTTPS://EXAMPLE.COM/Up"), QStringLiteral("HTTPS://EXAMPLE.COM/Up")},
        {QStringLiteral("链接https://a.cn/路径　下一句"), QStringLiteral("https://a.cn/路径")},
    };
    for (const Case& c : cases) {
        LinkHarness h;
        auto body = buildLinkifiedText(c.text, Qt::black);
        body->layout(600);
        ASSERT_EQ(body->elements().size(), 1);
        const TextHit hit = body->hitTest(centreOf(*body, TextHit::Kind::link));
        ASSERT_EQ(hit.kind, TextHit::Kind::link) << c.text.toStdString();
        body->activate(hit, h.root);
        EXPECT_EQ(h.pageUrls, QStringList{c.link});
        ASSERT_TRUE(waitUntil([&] { return !h.opened.isEmpty(); }, 5000));
        EXPECT_EQ(h.opened.first(), QUrl(c.link));
        // Text outside the link is no link.
        EXPECT_EQ(
            body->hitTest(QPointF(1, body->size().height() - 2)).kind,
            c.text.startsWith(QLatin1String("HTTPS")) ? TextHit::Kind::link : TextHit::Kind::none);
    }
}

TEST(MarkdownHtml, UsersTagsAreTextAndBotsNeverLoadAnything) {
    const QString text =
        QStringLiteral("<img src=\"file:///tmp/secret.png\"> <b>x</b> <!-- note -->");
    // For a user the whole text, comment included, has to come back character for character.
    auto user = markdown(text);
    EXPECT_EQ(user->plainText(), text);
    EXPECT_EQ(user->document().resourceRequests(), 0);

    auto bot = markdown(text, /*bot=*/true);
    EXPECT_EQ(bot->plainText().trimmed(), QStringLiteral("x"));
    // An image might be requested only when it is drawn, so the count is read after painting.
    paintOnce(*bot);
    EXPECT_EQ(bot->document().resourceRequests(), 0);
    bool bold = false;
    bool image = false;
    // The document is walked fragment by fragment because the character format, bold or image,
    // belongs to the fragment.
    for (QTextBlock b = bot->document().begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text() == QLatin1String("x"))
                bold = it.fragment().charFormat().fontWeight() >= QFont::Bold;
            image = image || it.fragment().charFormat().isImageFormat();
        }
    }
    EXPECT_TRUE(bold);
    EXPECT_FALSE(image);

    // A markdown image shows its description only and fetches nothing.
    auto pic = markdown(QStringLiteral("![描述](https://example.com/a.png)"));
    // Painted for the same reason as above: a fetch could otherwise start later, unseen by the
    // counter.
    paintOnce(*pic);
    EXPECT_EQ(pic->plainText(), QStringLiteral("描述"));
    EXPECT_EQ(pic->document().resourceRequests(), 0);
}

TEST(MarkdownStructure, TablesListsQuotesRules) {
    auto view =
        markdown(QStringLiteral("| 名称 | 值 |\n|---|---|\n| a | 1 |\n\n> 引用\n\n- [ ] 待办\n- "
                                "[x] 完成\n\n---\n\n3. 三\n4. 四"));
    QTextTable* table = nullptr;
    // A QTextTable is a kind of frame, so it is found among the root's children. The failed cast
    // of any other frame leaves table null, which the assertion then catches.
    for (QTextFrame* f : view->document().rootFrame()->childFrames())
        if ((table = qobject_cast<QTextTable*>(f))) break;
    ASSERT_NE(table, nullptr);
    // The line of dashes separates the header from the body and is not a row, which leaves the
    // header and one line of values.
    EXPECT_EQ(table->rows(), 2);
    EXPECT_EQ(table->columns(), 2);
    const QTextCursor head = table->cellAt(0, 0).firstCursorPosition();
    EXPECT_EQ(head.block().text(), QStringLiteral("名称"));
    EXPECT_GE(head.block().begin().fragment().charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(view->quotes().size(), 1u);
    EXPECT_EQ(view->ruleBlocks().size(), 1u);
    QStringList markers;
    // Task items carry a marker in their block format, so this picks out the two checkbox lines in
    // document order and passes over the numbered items.
    for (QTextBlock b = view->document().begin(); b.isValid(); b = b.next())
        if (b.blockFormat().marker() != QTextBlockFormat::MarkerType::NoMarker)
            markers.append(b.text());
    EXPECT_EQ(markers, (QStringList{QStringLiteral("待办"), QStringLiteral("完成")}));
    // A list starting at 3 keeps its numbers.
    EXPECT_TRUE(view->plainText().contains(QStringLiteral("3. 三")));
    EXPECT_TRUE(view->plainText().contains(QStringLiteral("4. 四")));
}

TEST(CodeBlocks, LabelTrimmingTabsAndLazyHighlight) {
    auto view = markdown(QStringLiteral(
        "```json\n{\"a\": 1}\n\n\n```\n\n```\nx\tplain  \n```\n\n```unknownlang\nx\n```"));
    ASSERT_EQ(view->codeBlocks().size(), 3u);
    // The blank lines before the closing fence are trimmed, and the label is the language in
    // capitals.
    CodeBlockView& json = *view->codeBlocks()[0];
    EXPECT_EQ(json.label(), QStringLiteral("JSON"));
    EXPECT_EQ(json.code(), QStringLiteral("{\"a\": 1}"));
    CodeBlockView& plain = *view->codeBlocks()[1];
    EXPECT_EQ(plain.label(), QString());
    EXPECT_FALSE(plain.language().has_value());
    // The tab becomes exactly eight spaces wherever it stands, not a jump to the next tab stop,
    // which after x would be seven. The two trailing spaces are gone.
    EXPECT_EQ(plain.displayText(),
              QStringLiteral("x") + QString(8, QLatin1Char(' ')) + QStringLiteral("plain"));
    // A language the highlighter does not know still gets its label.
    EXPECT_EQ(view->codeBlocks()[2]->label(), QStringLiteral("UNKNOWNLANG"));

    // Highlighting waits for the first paint and does not change any height.
    EXPECT_FALSE(json.highlighted());
    const QSizeF before = view->size();
    paintOnce(*view);
    EXPECT_TRUE(json.highlighted());
    // A second layout at the same width has to give the old size, or the message would jump when
    // its colours appear.
    EXPECT_EQ(view->layout(500), before);
    EXPECT_FALSE(highlightCode(json.displayText(), QStringLiteral("json")).isEmpty());
    // Plain text and unknown languages give no runs rather than an error.
    EXPECT_TRUE(highlightCode(QStringLiteral("x = 1"), QStringLiteral("plaintext")).isEmpty());
    EXPECT_TRUE(highlightCode(QStringLiteral("x = 1"), QStringLiteral("unknownlang")).isEmpty());
}

// Start and length must count QString characters, not UTF-8 bytes. The 42 begins at index 15;
// counted in bytes it would be 23, as each of the four Chinese characters before it takes three
// bytes.
TEST(CodeBlocks, HighlightRunsLandOnTheRightCharacters) {
    const QString code = QStringLiteral("// 注释\nint 变量 = 42;");
    const QList<HighlightRun> runs = highlightCode(code, QStringLiteral("cpp"));
    QStringList seen;
    for (const HighlightRun& r : runs)
        seen.append(r.className + QLatin1Char('=') + code.mid(r.start, r.length));
    EXPECT_TRUE(seen.contains(QStringLiteral("comment=// 注释"))) << seen.join(u'|').toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("type=int"))) << seen.join(u'|').toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("number=42"))) << seen.join(u'|').toStdString();
}

TEST(CodeBlocks, ExtractionFollowsTheLastCodeChild) {
    PreElement pre;
    // The language is taken from the class up to the plus signs, so c++ is read as c.
    pre.codeChildren.append({QStringLiteral("language-c++"), QStringLiteral("int a;\n\n")});
    EXPECT_EQ(extractCode(pre).language, QStringLiteral("c"));
    EXPECT_EQ(extractCode(pre).code, QStringLiteral("int a;"));
    // A class without the language- prefix leaves the earlier language standing, while the code
    // comes from the later child. The full-width space at its end is trimmed like an ordinary one.
    pre.codeChildren.append({QStringLiteral("other"), QStringLiteral("b \u3000")});
    EXPECT_EQ(extractCode(pre).language, QStringLiteral("c"));
    EXPECT_EQ(extractCode(pre).code, QStringLiteral("b"));
    PreElement bare;
    // With no code children, the element's own text is used.
    bare.text = QStringLiteral("whole\n");
    EXPECT_EQ(extractCode(bare).code, QStringLiteral("whole"));
    EXPECT_FALSE(extractCode(bare).language.has_value());
}

TEST(CodeBlocks, CopyTwiceKeepsTheMarkUntilTwoSecondsAfterTheFirst) {
    // Real time: the two taps' timers lie a second apart, so a loaded
    // machine's delays cannot make one pass for the other.
    ManualClock clock(1'700'000'000'000, 1);
    // Set before the first tap, as the copy timer is what this test measures.
    Clock::setCurrent(&clock);
    LinkHarness h;
    auto view = markdown(QStringLiteral("```js\nlet a = 1;\n```"));
    CodeBlockView& block = *view->codeBlocks()[0];
    const TextHit copy = view->hitTest(centreOf(*view, TextHit::Kind::codeCopy));
    ASSERT_EQ(copy.kind, TextHit::Kind::codeCopy);
    EXPECT_EQ(view->elements().front().name, QStringLiteral("复制"));

    QElapsedTimer sinceFirst;
    view->activate(copy, h.root);
    // Started just after the tap, so the measured time can be slightly shorter than the timer's.
    sinceFirst.start();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("let a = 1;"));
    EXPECT_TRUE(block.copied());
    EXPECT_EQ(view->elements().front().name, QStringLiteral("已复制"));
    auto* toast = qobject_cast<ToastView*>(currentToast());
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->message(), QStringLiteral("已复制"));

    test::pump(1000);
    // Clearing the clipboard proves that the second tap copies again, even though the mark is
    // already showing.
    QGuiApplication::clipboard()->clear();
    view->activate(copy, h.root);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("let a = 1;"));
    ASSERT_TRUE(waitUntil([&] { return !block.copied(); }, 10000));
    // Cleared by the first tap's timer, not the second's (a coarse timer may
    // fire up to 5 % early: the second's could come from 2.85 s).
    EXPECT_GE(sinceFirst.elapsed(), 1890);
    EXPECT_LT(sinceFirst.elapsed(), 2800);
    dismissToast();
    // The clock is a local variable, so it must not stay installed once the test returns.
    Clock::setCurrent(nullptr);
}

TEST(LinkifiedText, SelectableWithPositions) {
    auto body = buildLinkifiedText(QStringLiteral("第一行\nsecond line"), Qt::black);
    const QSizeF one = body->layout(1000);
    EXPECT_TRUE(body->selectable());
    // At a width of 1000 nothing wraps, so the two lines come from the newline alone.
    EXPECT_EQ(static_cast<LinkifiedText&>(*body).lineCount(), 2);
    EXPECT_EQ(body->cursorAt(QPointF(0, 1)), 0);
    // A point far to the right is clamped to the end of its line, here the end of the text: 3 + 1
    // + 11 = 15.
    EXPECT_EQ(body->cursorAt(QPointF(10000, one.height() - 1)),
              QStringLiteral("第一行\nsecond line").size());
    // Narrower room wraps instead of overflowing.
    const QSizeF narrow = body->layout(40);
    EXPECT_LE(narrow.width(), 40);
    EXPECT_GT(narrow.height(), one.height());
}

}  // namespace
