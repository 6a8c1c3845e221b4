// The conversation list from the keyboard and through a screen reader: the
// ring on the current row, arrows and Enter, what the accessibility bridge
// reports as focused, and the row's action.
#include <QAccessible>
#include <QApplication>

#include "page_fixture.h"
#include "ui/tokens.h"

using namespace zelvora;
using namespace zelvora::test;
using conversations::ChatListPage;

namespace {

// Both tests count on the direct chat being row 0 and the group row 1. They send keys to real
// widgets and then compare three views of the same state: the view's current index, the painted
// pixels and the accessibility tree.
class ListKeyboard : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        group = server->addGroup(QStringLiteral("周末爬山群"), alice, {bob});
        // The direct chat's time is 900'000 ms later than the group's, which puts it first.
        storeConversations(QJsonArray{QJsonObject{{"id", direct},
                                                  {"type", 0},
                                                  {"peerUserId", bob},
                                                  {"peerUserName", "鲍勃"},
                                                  {"lastMessageContent", "在吗"},
                                                  {"lastMessageTime", qint64(1'699'999'900'000)}},
                                      QJsonObject{{"id", group},
                                                  {"type", 1},
                                                  {"groupName", "周末爬山群"},
                                                  {"lastMessageContent", "八点集合"},
                                                  {"lastMessageTime", qint64(1'699'999'000'000)}}});
    }

    // Qt reports a focus widget only while the application has the focus, so the window is made
    // active and waited for before any test sends a key.
    ChatListPage& openActive() {
        ChatListPage& p = openWide();
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }));
        EXPECT_EQ(model().conversationCount(), 2);
        return p;
    }

    // Qt creates the interface on the first query and keeps it for the widget, so callers must not
    // delete it.
    QAccessibleInterface* listInterface() { return QAccessible::queryAccessibleInterface(&view()); }
    QAccessibleInterface* rowInterface(int row) { return listInterface()->child(row); }
    // The rows a reader is told have the focus.
    QList<int> focusedRows() {
        QList<int> rows;
        // Goes through the children as a screen reader would, not through the view's current
        // index, so a mismatch between the two shows up.
        for (int i = 0; i < listInterface()->childCount(); ++i)
            if (rowInterface(i)->state().focused) rows << i;
        return rows;
    }

    // Whether the ring's colour is painted on the left edge of the row.
    bool ringDrawnOn(int row) {
        // A grab is measured in device pixels, so the inset of 3 and the row's middle are
        // multiplied by the pixel ratio. At a ratio of 2 the inset is 6 image pixels.
        const QImage shot = view().viewport()->grab().toImage();
        const QRect r = view().visualRect(model().index(row));
        const QColor seen = shot.pixelColor(r.left() + 3 * int(shot.devicePixelRatio()),
                                            r.center().y() * int(shot.devicePixelRatio()));
        const QColor ring = AppPalette::primaryBlue();
        // Each channel may differ by up to 39, which still accepts a ring pixel slightly blended
        // with its surroundings.
        return std::abs(seen.red() - ring.red()) < 40 &&
               std::abs(seen.green() - ring.green()) < 40 &&
               std::abs(seen.blue() - ring.blue()) < 40;
    }

    // Empty when no page is on the stack, so a key that opened nothing fails the comparison
    // instead of crashing.
    QString openedConversation() const {
        return stack && stack->top() ? ui::viewKeyOf(stack->top()) : QString();
    }

    QString group;
};

}  // namespace

TEST_F(ListKeyboard, TabReachesTheListWhoseRingArrowsAndEnterWork) {
    ChatListPage& p = openActive();
    // From the header's last button, one Tab.
    p.addButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(p.addButton(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), &view());
    // Arriving by Tab with no current row makes the first one current, so the arrows have a
    // starting point.
    EXPECT_EQ(view().currentIndex().row(), 0);
    EXPECT_TRUE(view().showsFocusRing());
    EXPECT_TRUE(ringDrawnOn(0));
    // The other row is checked as well, since a ring left behind or painted on every row would
    // pass the first check.
    EXPECT_FALSE(ringDrawnOn(1));

    QTest::keyClick(&view(), Qt::Key_Down);
    EXPECT_EQ(view().currentIndex().row(), 1);
    EXPECT_TRUE(ringDrawnOn(1));
    EXPECT_FALSE(ringDrawnOn(0));
    QTest::keyClick(&view(), Qt::Key_Return);
    EXPECT_EQ(openedConversation(), ui::chatViewKey(group));
    QTest::keyClick(&view(), Qt::Key_Up);
    // Key_Return is the main key and Key_Enter the one on the keypad; both must open the current
    // row.
    QTest::keyClick(&view(), Qt::Key_Enter);
    EXPECT_EQ(openedConversation(), ui::chatViewKey(direct));

    // A click focuses the list without the ring.
    p.addButton()->setFocus(Qt::TabFocusReason);
    // The click lands on the group, row 1, and makes it current; that is why the Up below ends on
    // row 0.
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, rowRect(group).center());
    EXPECT_EQ(QApplication::focusWidget(), &view());
    EXPECT_FALSE(view().showsFocusRing());
    EXPECT_FALSE(ringDrawnOn(1));
    // A key brings it back.
    QTest::keyClick(&view(), Qt::Key_Up);
    EXPECT_TRUE(view().showsFocusRing());
    EXPECT_TRUE(ringDrawnOn(0));
}

TEST_F(ListKeyboard, TheBridgeReportsTheFocusedRowAndItsActionOpensIt) {
    ChatListPage& p = openActive();
    QAccessibleInterface* list = listInterface();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    // The children must match the model's rows one to one, because rowInterface() uses the row
    // number as the child index.
    ASSERT_EQ(list->childCount(), model().rowCount());
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* row = rowInterface(i);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(row->text(QAccessible::Name),
                  model().index(i).data(Qt::AccessibleTextRole).toString());
        // Parent and index are checked against the list so that a reader can walk from a row back
        // to its place.
        EXPECT_EQ(row->parent(), list);
        EXPECT_EQ(list->indexOfChild(row), i);
    }

    // A current row while the focus is elsewhere is not focused.
    view().setCurrentIndex(model().index(1));
    p.searchButton()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(focusedRows().isEmpty());
    EXPECT_EQ(list->focusChild(), nullptr);

    // With the focus in the list, the current row and only it.
    QTest::keyClick(p.searchButton(), Qt::Key_Tab);
    QTest::keyClick(p.addButton(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), &view());
    // Tab keeps a current row that is already set, here row 1, and does not jump to the first.
    EXPECT_EQ(focusedRows(), QList<int>{1});
    EXPECT_EQ(list->focusChild(), rowInterface(1));
    QTest::keyClick(&view(), Qt::Key_Up);
    EXPECT_EQ(focusedRows(), QList<int>{0});

    // The row's action opens it; nothing toggles.
    QAccessibleActionInterface* action = rowInterface(1)->actionInterface();
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->actionNames().contains(QAccessibleActionInterface::pressAction()));
    EXPECT_FALSE(action->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    // Runs the action the way a screen reader does, without a key or a click; it must both open
    // the chat and select its row.
    action->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(openedConversation(), ui::chatViewKey(group));
    EXPECT_EQ(p.selectedConversationId(), group);
    EXPECT_TRUE(rowInterface(model().indexOfId(group))->state().selected);

    // A row follows its conversation when the order changes.
    QAccessibleInterface* groupRow = rowInterface(model().indexOfId(group));
    // This time is 200'000 ms after the direct chat's, so the group moves from row 1 to row 0.
    dispatch("new_message", serverMessage(group, 5, bob, "走吧", 1'700'000'100'000));
    ASSERT_TRUE(waitUntil([&] { return model().indexOfId(group) == 0; }));
    EXPECT_EQ(list->indexOfChild(groupRow), 0);
    // The same object, not merely an equal one: the interface belongs to the conversation and not
    // to the row number.
    EXPECT_EQ(rowInterface(0), groupRow);
}
