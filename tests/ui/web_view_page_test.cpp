// The external link page: one hand-off to the browser, gone after its first
// frame, and only web addresses leave the program.
#include "ui/widgets/web_view_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "platform/external_url.h"
#include "support/async.h"
#include "ui/navigator.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

class WebViewPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        Navigator::setAnimationsEnabled(false);
        setExternalUrlOpener([this](const QUrl& url) {
            launched.append(url);
            return true;
        });
        nav.resize(480, 800);
        home = new QWidget;
        nav.resetTo(home);
        nav.show();
    }
    void TearDown() override { setExternalUrlOpener(nullptr); }
    Navigator nav;
    QWidget* home = nullptr;
    QList<QUrl> launched;
};

TEST_F(WebViewPageTest, HandsTheAddressOverOnceAndLeavesTheStackAsItWas) {
    struct Case {
        const char* url;
        bool launches;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/privacy_policy.html", true},
        {"https://127.0.0.1/docs?q=1", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"http://[not an address", false},
    };
    for (const Case& c : cases) {
        launched.clear();
        auto* page = new ui::WebViewPage("隐私政策", QString::fromUtf8(c.url));
        nav.push(slideRoute(page));
        EXPECT_EQ(nav.depth(), 2);
        ASSERT_TRUE(waitUntil([&] { return nav.depth() == 1; })) << c.url;
        EXPECT_EQ(nav.top(), home);
        pump(20);
        if (c.launches)
            EXPECT_EQ(launched, QList<QUrl>{QUrl(QString::fromUtf8(c.url))}) << c.url;
        else
            EXPECT_TRUE(launched.isEmpty()) << c.url;
    }
}

TEST_F(WebViewPageTest, OnlyTheTopPageLeavesAndALongTitleTakesTwoLines) {
    auto* page = new ui::WebViewPage(QString("很长的标题").repeated(40), "https://127.0.0.1/");
    nav.push(slideRoute(page));
    // Something else went on top before the first frame: the page stays.
    auto* over = new QWidget;
    nav.push(slideRoute(over));
    pump(30);
    EXPECT_EQ(nav.depth(), 3);
    EXPECT_LE(page->titleLabel()->text().count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(page->titleLabel()->text().endsWith(QStringLiteral("…")));
    // Its back chevron still takes it away once it is on top again.
    nav.pop();
    QTest::mouseClick(page->backButton(), Qt::LeftButton);
    EXPECT_EQ(nav.depth(), 1);
    EXPECT_EQ(launched.size(), 1);
}

}  // namespace
