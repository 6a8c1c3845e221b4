// Where the keyboard goes when a bubble's action menu closes: to the input
// after a quote, otherwise back where it was before the menu opened.
#include <QClipboard>
#include <QGuiApplication>

#include "chat/list/message_list_area.h"
#include "chat/list/message_list_view.h"
#include "page_fixture.h"
#include "render/message_action_menu.h"
#include "render/message_bubble.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// These tests follow the keyboard focus through the life of a bubble's action menu. The fixture
// opens a one-to-one page holding a single message from bob; a test then focuses a widget, opens
// the menu, picks an entry by its label and waits to see which widget ends up with the focus. The
// bubble is looked up again at each use instead of being kept, so a list that rebuilds its rows
// leaves no stale pointer. Focus after closing is polled, as it may settle later than the click.
class MenuFocus : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        connectQuietly();
        // The message is on the server before the page opens, so the first load can bring it.
        server->addMessage(direct, bob, QStringLiteral("你好"));
        openPage(directMap());
        EXPECT_TRUE(waitUntil([&] { return page->chatState()->messages().size() == 1; }));
        // QApplication::focusWidget() reports focus in the active window only; in an inactive one
        // the focus checks would see null.
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // The state can hold the message before the list has built a row for it.
        EXPECT_TRUE(waitUntil([&] { return bubble() != nullptr; }));
    }

    render::MessageBubble* bubble() const {
        for (const auto& r : page->listView()->area()->rows())
            if (r.bubble) return r.bubble;
        return nullptr;
    }
    // Opens the menu from the keyboard on the focused widget's bubble.
    render::MessageActionMenu* openMenu() {
        QTest::keyClick(bubble(), Qt::Key_Menu);
        // The menu is read straight after the key, with no wait, so null here means the key did
        // not open it.
        return bubble()->menu();
    }
    // Chooses `label` and lets the closing run to its end.
    void choose(render::MessageActionMenu* menu, const QString& label) {
        // A failed ASSERT in this helper returns from choose() only; the calling test carries on.
        ASSERT_NE(menu, nullptr);
        // The position of a label also serves as the index for itemRect().
        const int i = menu->labels().indexOf(label);
        ASSERT_GE(i, 0) << label.toStdString();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->itemRect(i).center().toPoint());
        ASSERT_TRUE(waitUntil([&] { return bubble() && !bubble()->menu(); }));
    }
};

}  // namespace

TEST_F(MenuFocus, TheKeyboardGoesBackWhereItWasAfterAnAction) {
    // From the bubble, and from the input with the menu opened by a call.
    for (const bool fromInput : {false, true}) {
        SCOPED_TRACE(fromInput);
        QWidget* before = fromInput ? static_cast<QWidget*>(&input()) : bubble();
        before->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == before; }));
        render::MessageActionMenu* menu = nullptr;
        if (fromInput) {
            // Opening by a call sends no key to the bubble, so the input still holds the focus
            // when the menu takes it.
            bubble()->showMessageMenu();
            menu = bubble()->menu();
        } else {
            menu = openMenu();
        }
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(QApplication::focusWidget(), menu);
        // Without this, the second pass could succeed on the text copied by the first.
        QGuiApplication::clipboard()->clear();
        choose(menu, QStringLiteral("复制"));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("你好"));
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == before; }))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "nothing");
    }
}

TEST_F(MenuFocus, AQuoteTakesTheKeyboardToTheInput) {
    // Opened from the keyboard on a narrow page, and by a right click on a wide one.
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide);
        if (wide) {
            // The narrow pass left a reply target. If it stayed, the check after choosing would
            // hold even when the second quote did nothing.
            page->chatState()->setReplyTarget(std::nullopt);
            window->resize(1280, 800);
            // The page started 420 wide, so a bubble wider than 600 proves the new layout has been
            // applied.
            ASSERT_TRUE(waitUntil([&] { return bubble() && bubble()->width() > 600; }));
        }
        bubble()->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == bubble(); }));
        render::MessageActionMenu* menu = nullptr;
        if (wide) {
            QTest::mouseClick(bubble(), Qt::RightButton, {}, bubble()->contentRect().center());
            menu = bubble()->menu();
        } else {
            menu = openMenu();
        }
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->wide(), wide);
        choose(menu, QStringLiteral("引用"));
        EXPECT_TRUE(page->chatState()->replyTarget().has_value());
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &input(); }))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "nothing");
    }
}

TEST_F(MenuFocus, EscapeLeavesMultiSelectChosenFromTheMenu) {
    bubble()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == bubble(); }));
    choose(openMenu(), QStringLiteral("多选"));
    ASSERT_TRUE(page->multiSelectMode());
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    // Escape goes to whichever widget has the focus after the menu closed, as a real key press
    // would.
    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_FALSE(page->multiSelectMode());
}
