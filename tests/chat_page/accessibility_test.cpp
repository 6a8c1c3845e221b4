// The chat page as a screen reader and a keyboard user meet it.

#include "page_fixture.h"
#include "support/accessibility_check.h"

namespace zelvora::test {
namespace {

class AccessibilityTest : public PageFixture {
protected:
    // The list's jump-to-latest button, faded out while the list is at its
    // newest end, is the list's own business (it takes no input then).
    AccessibilityReport check() {
        AccessibilityReport report = checkAccessibility(window.get());
        report.unreachable.removeIf(
            [](const QString& w) { return w.contains(QStringLiteral("JumpToLatestButton")); });
        return report;
    }
};

TEST_F(AccessibilityTest, EveryControlIsNamedAndReachable) {
    serverMessages(direct, 3, bob);
    connectQuietly();
    openPage(directMap());
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    const AccessibilityReport plain = check();
    EXPECT_TRUE(plain.clean()) << plain.describe().toStdString();

    // With the emoji panel and a reply open as well.
    page->toggleEmojiPanel();
    page->chatState()->setReplyTarget(page->chatState()->messages().first());
    pump(50);
    const AccessibilityReport open = check();
    EXPECT_TRUE(open.clean()) << open.describe().toStdString();
}

}  // namespace
}  // namespace zelvora::test
