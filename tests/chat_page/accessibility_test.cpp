// The chat page as a screen reader and a keyboard user meet it.

#include <QAccessible>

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
    // A one-to-one chat of three messages, shown in the active window.
    void openActiveChat() {
        serverMessages(direct, 3, bob);
        connectQuietly();
        openPage(directMap());
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
    }
};

TEST_F(AccessibilityTest, EveryControlIsNamedAndReachable) {
    openActiveChat();
    const AccessibilityReport plain = check();
    EXPECT_TRUE(plain.clean()) << plain.describe().toStdString();

    // With the emoji panel and a reply open as well.
    page->toggleEmojiPanel();
    page->chatState()->setReplyTarget(page->chatState()->messages().first());
    pump(50);
    const AccessibilityReport open = check();
    EXPECT_TRUE(open.clean()) << open.describe().toStdString();
}

TEST_F(AccessibilityTest, TheFocusAReaderHearsIsANamedControl) {
    openActiveChat();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Where the focus a reader follows ends: the window's focus child, down.
    const auto heard = [&] {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(window.get());
        QStringList path;
        for (int depth = 0; a && depth < 20; ++depth) {
            path << QStringLiteral("%1 \"%2\"")
                        .arg(QString::fromLatin1(
                                 a->object() ? a->object()->metaObject()->className() : "?"),
                             a->text(QAccessible::Name));
            QAccessibleInterface* next = a->focusChild();
            if (!next || next == a) break;
            a = next;
        }
        return path;
    };
    input().setFocus(Qt::TabFocusReason);
    QStringList path = heard();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.last().endsWith(QStringLiteral("\"发送消息\"")))
        << path.join(" > ").toStdString();
    // Tab round the page: every control the keyboard lands on is named.
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        path = heard();
        EXPECT_FALSE(path.last().endsWith(QStringLiteral("\"\"")))
            << path.join(" > ").toStdString();
    }
}

}  // namespace
}  // namespace zelvora::test
