// The rows of the message list stay where they are while multi-select mode
// comes and goes (the check circles appear, the bottom bar swaps).
#include "chat/list/message_list_area.h"
#include "chat/page/chat_page_extensions.h"
#include "chat/selection/chat_selection_install.h"
#include "page_fixture.h"
#include "render/message_bubble.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// Guards against message bubbles shifting when multi-select opens or closes. The fixture copies
// the shared chat page extensions before installing selection and puts the copy back afterwards,
// so nothing installed here leaks into another test. bubbles() takes a snapshot of the visible
// bubbles, and the first test compares a snapshot from before multi-select with later ones. The
// second test covers the keyboard way out and where focus lands.
class SelectionLayout : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        saved = chat::chatPageExtensions();
        chat::installChatSelection();
    }
    // The base teardown runs while the selection extensions are still installed; the saved value
    // goes back last.
    void TearDown() override {
        PageFixture::TearDown();
        chat::chatPageExtensions() = saved;
    }
    // Where each bubble on screen stands, in window coordinates.
    QMap<QString, QRect> bubbles() const {
        QMap<QString, QRect> out;
        chat::MessageListArea* area = page->listView()->area();
        for (const auto& r : area->rows()) {
            const QRect onWindow(area->viewport()->mapTo(window.get(), r.bubbleRect.topLeft()),
                                 r.bubbleRect.size());
            // Drops bubbles scrolled off above the viewport: with its top at y = 50, a bubble
            // whose bottom is 50 is left out and one at 51 is kept.
            if (onWindow.bottom() > area->viewport()->mapTo(window.get(), QPoint()).y())
                out.insert(r.messageId, onWindow);
        }
        return out;
    }
    chat::ChatPageExtensions saved;
};

}  // namespace

TEST_F(SelectionLayout, RowsStayWhereTheyAreWhenMultiSelectComesAndGoes) {
    connectQuietly();
    QList<QJsonObject> history;
    for (int i = 0; i < 24; ++i) {
        // Texts of every length from one to three lines: some end a line
        // within a checkbox's width of the edge.
        const QString text =
            i % 2 ? QString(18 + i, QChar(0x5b57)) : QStringLiteral("消息%1").arg(i);
        // Odd i gives 19 to 41 repeated characters, even i a short label; alice sends every third
        // message, starting with i = 0.
        history.append(server->addMessage(direct, i % 3 ? bob : alice, text));
    }
    openPage(directMap());
    ASSERT_TRUE(waitUntil([&] { return page->chatState()->messages().size() == 24; }));
    chat::MessageListArea* area = page->listView()->area();
    for (const double offset : {0.0, 250.0}) {
        SCOPED_TRACE(offset);
        area->setOffset(offset);
        pump(20);
        const QMap<QString, QRect> before = bubbles();
        // Two empty maps would compare equal, so the checks below mean something only with bubbles
        // on screen.
        ASSERT_GE(before.size(), 4);

        page->startMultiSelect(history.at(20).value("id").toString());
        ASSERT_TRUE(waitUntil(
            [&] { return page->multiSelectBar() && page->multiSelectBar()->isVisible(); }));
        pump(20);
        EXPECT_FALSE(page->composer()->isVisible());
        EXPECT_TRUE(area->multiSelect());
        // Map equality covers ids and rectangles, so one pixel of movement or one bubble entering
        // or leaving view fails. Waiting lets the layout settle first.
        EXPECT_TRUE(waitUntil([&] { return bubbles() == before; }));

        page->exitMultiSelect();
        ASSERT_TRUE(waitUntil([&] { return page->composer()->isVisible(); }));
        pump(20);
        EXPECT_FALSE(area->multiSelect());
        EXPECT_TRUE(waitUntil([&] { return bubbles() == before; }));
    }
}

TEST_F(SelectionLayout, EscapeLeavesMultiSelectEnteredWithNothingFocused) {
    connectQuietly();
    const QJsonObject message = server->addMessage(direct, bob, QStringLiteral("你好"));
    openPage(directMap());
    ASSERT_TRUE(waitUntil([&] { return page->chatState()->messages().size() == 1; }));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The message menu closes with the focus gone.
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    page->startMultiSelect(message.value("id").toString());
    ASSERT_TRUE(page->multiSelectMode());
    // With nothing focused beforehand, startMultiSelect() itself has to give some widget the
    // focus, or Escape would have no receiver.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_FALSE(page->multiSelectMode());
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &input(); }));
}
