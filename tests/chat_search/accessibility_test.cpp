// Every control of the search pages can be named by a reader and reached by
// the keyboard, and the result rows read as text.
#include <QApplication>
#include <QLineEdit>

#include "chat/search/chat_history_search_page.h"
#include "chat/search/message_search_page.h"
#include "messaging/chat_conversation.h"
#include "search_fixture.h"
#include "support/accessibility_check.h"

namespace zelvora::test {
namespace {

// Runs the accessibility check over both search pages while each shows a real result. The test
// stores a message, opens a page, types a keyword and waits for the answer, so that check()
// inspects filled rows and not an idle page.
class SearchAccessibility : public SearchFixture {
protected:
    void check() {
        QApplication::setActiveWindow(window.get());
        // The window has to be active before the check, since Qt gives keyboard focus only to
        // widgets in the active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        const AccessibilityReport report = checkAccessibility(window.get());
        EXPECT_TRUE(report.clean()) << report.describe().toStdString();
    }
};

TEST_F(SearchAccessibility, BothPagesWithResults) {
    storeConversation("c1", 0, QStringLiteral("carol"));
    storeMessage("c1", "hello there", 0, at(2026, 12, 17, 9, 5));

    auto* global = new chat::MessageSearchPage(*db);
    paneWindow({global});
    // The spy must exist before the typing, or an early answer would be missed.
    QSignalSpy answered(global, &chat::MessageSearchPage::searchAnswered);
    QTest::keyClicks(global->field(), "hello");
    ASSERT_TRUE(waitUntil([&] { return !answered.isEmpty(); }));
    // The row reads as name, message and time on separate lines; inside a single conversation,
    // below, the name is left out.
    EXPECT_EQ(global->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("carol\nhello there\n09:05"));
    check();

    auto* history = new chat::ChatHistorySearchPage(
        *db, "c1", messaging::ChatConversation::create({{"id", "c1"}}), false);
    navigatorWindow(400, {new QWidget, history});
    QSignalSpy done(history, &chat::ChatHistorySearchPage::searchFinished);
    QTest::keyClicks(history->field(), "hello");
    ASSERT_TRUE(waitUntil([&] { return !done.isEmpty(); }));
    EXPECT_EQ(history->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("hello there\n09:05"));
    check();
}

}  // namespace
}  // namespace zelvora::test
