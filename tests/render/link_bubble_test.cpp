// Links in text bubbles: readable on either bubble, inside the padding, and
// a link that reaches no browser says so.
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <cmath>

#include "bubble_fixture.h"
#include "render/bubble_style.h"
#include "render/link_opener.h"
#include "render/linkified_text.h"
#include "render/message_bubble.h"
#include "render/message_content_builder.h"
#include "render/text_bubble_view.h"
#include "render_test_support.h"
#include "support/async.h"
#include "ui/toast.h"
#include "ui/toast_view.h"

using namespace zelvora;
using namespace zelvora::render;
using zelvora::test::LinkHarness;
using zelvora::test::waitUntil;

namespace {

// Relative luminance from 0 for black to 1 for white: the three weights add up to 1, with green
// counting most for the eye.
double luminance(const QColor& c) {
    auto channel = [](double v) {
        // Undoes the sRGB curve, which is linear close to black and a power function above that.
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Sorting by luminance makes the argument order irrelevant. Equal colours give 1, and black on
// white gives (1 + 0.05) / (0 + 0.05) = 21.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Goes through the real builder with the fill and text colour of the given side and theme, then
// lays the view out, because elements and hit tests need positions.
std::unique_ptr<ContentView> textBubble(const QString& text, bool isMe, bool dark, double width) {
    ContentInputs in;
    in.isMe = isMe;
    in.dark = dark;
    in.fill = bubbleFill(isMe, dark);
    in.textColor = bubbleTextColor(isMe, dark);
    const QJsonObject message{{"content", text}};
    auto view = MessageContentBuilder::instance().build(message, in);
    view->layout(width);
    return view;
}

// Returns an empty string while no toast is showing, which the tests use both as a wait condition
// and as proof that nothing was reported.
QString toastText() {
    auto* t = qobject_cast<ToastView*>(currentToast());
    return t ? t->message() : QString();
}

TEST(TextBubbleLinks, ReadableOnTheFillAndInsideThePadding) {
    const QString texts[] = {
        QStringLiteral("https://127.0.0.1/invitegroup?=g42"),
        QStringLiteral("看这个 https://127.0.0.1/a/very/long/path/without/any/space/at/all/"
                       "index.html?q=1&r=2&s=3 好吗"),
        QStringLiteral("https://127.0.0.1/") + QString(QLatin1Char('x')).repeated(160),
    };
    // Two sides, two themes, three texts and two widths make 24 bubbles. The long addresses have
    // no spaces to break at, so they would run past the padding if wrapping worked only between
    // words.
    for (const bool isMe : {true, false})
        for (const bool dark : {false, true})
            for (const QString& text : texts)
                for (const double width : {500.0, 240.0}) {
                    // The loops share one test, so each message has to say which combination
                    // failed; the text is cut to 40 characters to keep it readable.
                    const std::string name =
                        (isMe ? "own " : "peer ") + std::string(dark ? "dark " : "light ") +
                        std::to_string(int(width)) + " " + text.left(40).toStdString();
                    auto view = textBubble(text, isMe, dark, width);
                    auto* bubble = dynamic_cast<TextBubbleView*>(view.get());
                    ASSERT_NE(bubble, nullptr) << name;
                    // The cast also shows that a bare address, even one with ? and = in it, was
                    // not taken for markdown.
                    auto* body = dynamic_cast<const LinkifiedText*>(&bubble->body());
                    ASSERT_NE(body, nullptr) << name;
                    // A link that wraps over several lines still counts as one.
                    ASSERT_EQ(body->links().size(), 1) << name;
                    EXPECT_GE(contrast(body->linkColor(), bubble->fill()), 3.0)
                        << name << ": link " << body->linkColor().name().toStdString() << " on "
                        << bubble->fill().name().toStdString();

                    // What is drawn besides the fill stays inside the padding.
                    const QSize size = view->size().toSize();
                    // The width is rounded up, since a fractional size may round to the next whole
                    // pixel.
                    EXPECT_LE(size.width(), int(std::ceil(width))) << name;
                    QImage image(size, QImage::Format_ARGB32_Premultiplied);
                    // Painting over the bubble's own colour means that whatever differs from it
                    // afterwards was drawn by the view.
                    image.fill(bubble->fill());
                    {
                        QPainter p(&image);
                        view->paint(p, QPointF(0, 0), {});
                    }
                    int right = -1;
                    int bottom = -1;
                    for (int y = 0; y < image.height(); ++y)
                        for (int x = 0; x < image.width(); ++x) {
                            const QColor c = image.pixelColor(x, y);
                            const QColor f = bubble->fill();
                            // Sums the differences of the three channels, so 765 is the largest
                            // possible. The threshold of 60 skips faint anti-aliasing at the rim
                            // of the glyphs.
                            if (std::abs(c.red() - f.red()) + std::abs(c.green() - f.green()) +
                                    std::abs(c.blue() - f.blue()) >
                                60) {
                                right = std::max(right, x);
                                bottom = std::max(bottom, y);
                            }
                        }
                    const QMarginsF pad = bubblePadding();
                    // Without this, a view that painted nothing would leave both values at -1 and
                    // pass the two limits below.
                    ASSERT_GE(right, 0) << name << ": nothing drawn";
                    EXPECT_LE(right, size.width() - pad.right()) << name;
                    EXPECT_LE(bottom, size.height() - pad.bottom() + 1) << name;
                    // The tap areas are held to the same limit as the pixels, with half a pixel
                    // for fractional positions.
                    for (const ContentElement& e : view->elements())
                        EXPECT_LE(e.rect.right(), size.width() - pad.right() + 0.5) << name;
                }
}

using OwnLinkBubble = test::BubbleFixture;

// The whole row as shown: the link's pixels sit on the own bubble's fill,
// clear of its right padding.
TEST_F(OwnLinkBubble, LinkPixelsStayInsideThePaddedFill) {
    const char* messages[] = {
        R"({"id":"m1","isMe":true,"senderId":"me-id","content":"https://127.0.0.1/invitegroup?=g42"})",
        R"({"id":"m2","isMe":true,"senderId":"me-id","content":"看 https://127.0.0.1/a/very/long/path/without/any/space/at/all/index.html?q=1&r=2&s=3"})",
    };
    const QColor fill = bubbleFill(true, false);
    // Written out rather than read from the view, so the test notices when an own bubble's link is
    // drawn in another colour.
    const QColor link(0xE0, 0xF0, 0xFF);
    // Compares by the sum of the channel differences: with a tolerance of 12, each channel may be
    // off by 4.
    auto near = [](const QColor& a, const QColor& b, int tolerance) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                   std::abs(a.blue() - b.blue()) <=
               tolerance;
    };
    for (const char* json : messages) {
        MessageBubble* b = make(json);
        const QImage shot = b->grab().toImage();
        // An own row leaves its left side empty: the page's own colour.
        const QColor background = shot.pixelColor(1, shot.height() / 2);
        // Stays at -1 until a link pixel is found; the pixel count below keeps that from passing
        // as a good result.
        int linkRight = -1;
        int linkPixels = 0;
        // Inside the bubble, short of its anti-aliased edge, which blends the
        // fill into the page and can come near the link's colour.
        const QRect bubble = b->contentRect();
        for (int y = bubble.top() + 2; y <= bubble.bottom() - 2; ++y)
            for (int x = bubble.left() + 2; x <= bubble.right() - 2; ++x) {
                const QColor c = shot.pixelColor(x, y);
                // The second condition leaves out pixels that resemble the page as well, since
                // those cannot be told apart from the link.
                if (near(c, link, 12) && !near(c, background, 12)) {
                    linkRight = std::max(linkRight, x);
                    ++linkPixels;
                }
            }
        // Three pixels in from the right edge, at half height, lies in the padding, so only the
        // fill may show there.
        EXPECT_TRUE(near(shot.pixelColor(bubble.right() - 3, bubble.center().y()), fill, 6))
            << json;
        EXPECT_GT(linkPixels, 20) << json << ": the link is not drawn in its colour";
        EXPECT_LE(linkRight, bubble.right() - bubblePadding().right() + 1) << json;
        // Each bubble is placed at the same spot on the page, so the old one goes before the next
        // is made.
        delete b;
    }
}

// Which texts become links, and where a tap on them goes. Chat links go to
// the external-link page; the custom scheme is no link in a text message.
TEST(TextBubbleLinks, LinkKinds) {
    struct Case {
        const char* text;
        const char* link;  // nullptr: no link
    };
    // The scheme is matched in either case and a port is allowed. The match keeps its spelling,
    // including the full stop in Up., and ends at the space before 吧. A bare www address stays
    // plain text here.
    const Case cases[] = {
        {"https://127.0.0.1/invitegroup?=g42", "https://127.0.0.1/invitegroup?=g42"},
        {"进群 http://127.0.0.1:8080/invitegroup?=g42 吧",
         "http://127.0.0.1:8080/invitegroup?=g42"},
        {"https://127.0.0.1/invite?=u7", "https://127.0.0.1/invite?=u7"},
        {"HTTPS://127.0.0.1/Up.", "HTTPS://127.0.0.1/Up."},
        {"zelvora://invitegroup?=g42", nullptr},
        {"zelvora://invite?=u7", nullptr},
        {"ftp://127.0.0.1/file", nullptr},
        {"www.example.com", nullptr},
    };
    for (const Case& c : cases) {
        // A fresh harness per case starts with empty records, so the lists below can be compared
        // with exactly one entry.
        LinkHarness h;
        auto view = textBubble(QString::fromUtf8(c.text), true, false, 500);
        const QList<ContentElement> elements = view->elements();
        if (!c.link) {
            // Without elements there is nothing to tap, so the case ends here.
            EXPECT_TRUE(elements.isEmpty()) << c.text;
            continue;
        }
        ASSERT_EQ(elements.size(), 1) << c.text;
        const ContentHit hit = view->hitTest(elements.first().rect.center());
        ASSERT_EQ(hit.kind, ContentHit::Kind::text) << c.text;
        const QJsonObject m;
        // No host is passed: opening a link needs just the widget to start from.
        view->activate(hit, {h.root, nullptr, &m});
        EXPECT_EQ(h.pageUrls, QStringList{QString::fromUtf8(c.link)}) << c.text;
        // Depth 1 means the external-link page has gone again; the address it handed on is checked
        // after that.
        ASSERT_TRUE(waitUntil([&] { return h.nav.depth() == 1; }, 5000)) << c.text;
        EXPECT_EQ(h.opened, QList<QUrl>{QUrl(QString::fromUtf8(c.link))}) << c.text;
        EXPECT_EQ(toastText(), QString()) << c.text;
    }
}

TEST(TextBubbleLinks, ALinkNoBrowserTakesIsReported) {
    struct Case {
        const char* text;
        bool page;  // web links pass through the external-link page
    };
    const Case cases[] = {
        {"https://127.0.0.1/invitegroup?=g42", true},
        {"[mail](mailto:bob@example.com)", false},
    };
    for (const Case& c : cases) {
        LinkHarness h;
        // Replaces the opener once the harness exists. It still records the address but answers
        // false, which stands for a system with no program to take the link.
        setExternalUrlOpener([&](const QUrl& url) {
            h.opened.append(url);
            return false;
        });
        auto view = textBubble(QString::fromUtf8(c.text), false, false, 500);
        const QList<ContentElement> elements = view->elements();
        ASSERT_EQ(elements.size(), 1) << c.text;
        const QJsonObject m;
        view->activate(view->hitTest(elements.first().rect.center()), {h.root, nullptr, &m});
        // Waits for the toast because, for a web link, the attempt comes only after the
        // external-link page has been shown.
        ASSERT_TRUE(waitUntil([] { return !toastText().isEmpty(); }, 5000)) << c.text;
        EXPECT_EQ(toastText(), QStringLiteral("无法打开链接")) << c.text;
        EXPECT_EQ(h.opened.size(), 1) << c.text;
        // A web link is reported after one page, a mail link without a page in between.
        EXPECT_EQ(h.pageUrls.size(), c.page ? 1 : 0) << c.text;
        // The page still goes away; the user is back where the link was.
        ASSERT_TRUE(waitUntil([&] { return h.nav.depth() == 1; }, 5000)) << c.text;
        // A toast left over from this case would satisfy the next case's wait before its own link
        // had been tried.
        dismissToast();
    }
}

}  // namespace
