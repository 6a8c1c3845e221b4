/*
 * Opens a message bubble's long-press menu with simulated input and checks where each choice ends
 * up: the clipboard, a toast, the lists and frames recorded by the host, a confirmation card, or
 * an installed port. The fixture's open() builds a bubble and long-presses it, click() picks an
 * item by its label, and closed() asks the bubble whether its menu is gone. Choosing an item
 * closes the menu after a delay, so tests wait for that before opening the next one, while a tap
 * outside or Escape closes it at once. Placement, dimming and keyboard use are checked on the same
 * menu.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCoroTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <chrono>

#include "bubble_fixture.h"
#include "render/menu_ports.h"
#include "render/message_action_menu.h"
#include "render_test_support.h"
#include "ui/dialogs.h"

using namespace zelvora;
using namespace zelvora::render;
using zelvora::test::record;
using zelvora::test::waitUntil;

namespace {

class ActionMenu : public test::BubbleFixture {
protected:
    void TearDown() override {
        // The ports installed by a test capture its local variables by reference, and those are
        // gone once the test body returns. Clearing them first keeps the base teardown and the
        // next test from calling into them.
        setMenuPorts({});
        BubbleFixture::TearDown();
    }
    // Opens the menu of a fresh bubble by a long press.
    MessageActionMenu* open(const char* message, bool group = false, bool canPin = true) {
        BubbleInputs in;
        in.message = record(message);
        in.isGroup = group;
        in.canPin = canPin;
        // Gives the forwarding test its source: the host is expected to be asked with "conv-1".
        in.conversation = record(R"({"id":"conv-1"})");
        bubble = make(in);
        longPress(bubble, bubble->contentRect().center());
        // EXPECT, since this function returns a value; a null menu is passed on and click() turns
        // it into a failure.
        EXPECT_NE(bubble->menu(), nullptr);
        return bubble->menu();
    }
    // Sends a real mouse click through the widget, so disabled items and hit areas behave as they
    // would for a user. An ASSERT in here leaves just this helper; the test goes on.
    void click(MessageActionMenu* menu, const QString& label) {
        ASSERT_NE(menu, nullptr);  // a failure, not a crash, when no menu opened
        const int i = menu->labels().indexOf(label);
        ASSERT_GE(i, 0) << label.toStdString();
        // labels() and itemRect() share their index, so the position of the text also finds the
        // rectangle.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->itemRect(i).center().toPoint());
    }
    bool closed() { return bubble->menu() == nullptr; }

    // Points to the bubble of the latest open(), so closed() says nothing about earlier menus.
    MessageBubble* bubble = nullptr;
};

TEST_F(ActionMenu, BackdropTapClosesAtOnceWithNoResult) {
    MessageActionMenu* menu = open(R"({"id":"m1","content":"x","seqId":2})");
    EXPECT_FALSE(menu->backdrop().isNull());  // the blurred window behind
    QPointer<MessageActionMenu> guard(menu);
    // Two pixels from the menu's corner lies outside the card, so the click hits the backdrop.
    QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(2, 2));
    // No waiting here: the bubble has to forget its menu during the click itself. The object is
    // destroyed a little later, which is why the guard is checked after the event loop has run.
    EXPECT_TRUE(closed());
    EXPECT_TRUE(host.replies.isEmpty() && host.multiSelects.isEmpty() && host.removed.isEmpty());
    test::pump(20);
    EXPECT_TRUE(guard.isNull());
}

// The menu paints the window it covers from its own picture: first as it
// was, then blurred and dimmed; once closed the window shows itself again.
TEST_F(ActionMenu, TheWindowBehindShowsAsItWasThenDimmed) {
    BubbleInputs in;
    in.message = record(R"({"id":"m1","content":"x","contentType":0,"seqId":2})");
    bubble = make(in);
    QWidget* window = bubble->window();
    const QPoint corner(3, window->height() - 3);  // far from the bubble and the card
    // The reference colour is taken before the long press and compared three times: on the first
    // frame, fully open and after closing.
    const QColor plain = window->grab().toImage().pixelColor(corner);
    longPress(bubble, bubble->contentRect().center());
    MessageActionMenu* menu = bubble->menu();
    ASSERT_NE(menu, nullptr);
    // Grabbed before the event loop runs again, so the opening animation has not moved yet. A
    // different colour here would be a visible flash on opening.
    EXPECT_EQ(window->grab().toImage().pixelColor(corner), plain) << "the first frame";
    // The dimming grows with the animation, so the colour is read once progress() has reached its
    // end.
    ASSERT_TRUE(waitUntil([&] { return menu->progress() >= 1.0; }, 10000))
        << "the menu never finished opening";
    const QColor dimmed = window->grab().toImage().pixelColor(corner);
    EXPECT_LT(dimmed.lightness(), plain.lightness()) << "no dim behind the open menu";
    // An empty result with true as the second argument takes the menu away within the call, and
    // the next lines rely on that by not waiting.
    menu->dismissMessageMenu({}, true);
    EXPECT_TRUE(closed());
    EXPECT_EQ(window->grab().toImage().pixelColor(corner), plain) << "after closing";
}

TEST_F(ActionMenu, ACardAboveSitsRightAboveTheBubble) {
    BubbleInputs in;
    in.message = record(R"({"id":"m1","content":"x","contentType":0,"seqId":2})");
    bubble = make(in);
    // Puts the bubble's lower edge at y = 900, leaving no room for a card below it, so the menu
    // has to choose the place above.
    bubble->move(0, 900 - bubble->height());  // the last row of the window
    longPress(bubble, bubble->contentRect().center());
    MessageActionMenu* menu = bubble->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->placement().above);
    EXPECT_LE(menu->cardRect().height(), menu->placement().maxHeight);
    // Its bottom 8 above the bubble's row, however short the card is.
    const double rowTop =
        bubble->mapTo(bubble->window(), bubble->bubbleLayout().rowRect().topLeft().toPoint()).y();
    // With the row starting at y = 840, the card's bottom must lie between 831 and 833. The
    // tolerance covers the rounding to whole pixels when the row is mapped into the window. A
    // short card hung from the top of the free space would miss this.
    EXPECT_NEAR(menu->cardRect().bottom(), rowTop - 8, 1.0);
    menu->dismissMessageMenu({}, true);
}

TEST_F(ActionMenu, SevenItemsNearTheWindowsBottomEdgeAreAllDrawnInside) {
    // Uses a window of its own with a fixed size, so the distances below mean the same whatever
    // the fixture's window measures.
    QWidget win;
    win.resize(1200, 800);
    win.show();
    // Distances of the pointer from the lower edge. For 205 the pointer is at y = 595 and the
    // 60-high bubble runs from 565 to 625, with the pointer at mid-height. For 40 the bubble ends
    // at 790, ten pixels above the edge.
    for (const int fromBottom : {205, 230, 40}) {
        MessageMenuInputs mi;
        mi.message =
            record(R"({"id":"m1","content":"x","contentType":0,"seqId":2,"senderId":"b"})");
        mi.messageId = QStringLiteral("m1");
        mi.canPin = true;
        mi.bubbleOrigin = QPointF(100, 800 - fromBottom - 30);
        mi.bubbleSize = QSizeF(300, 60);
        mi.pointerPosition = QPointF(300, 800 - fromBottom);
        // Built directly from its inputs, without a bubble or a long press, so the position is
        // exactly the one given.
        MessageActionMenu menu(mi, &host, &win, &win);
        // Ensures the longest case is really tested: with fewer items the card could fit by being
        // shorter. 删除 comes last, so it would be the first to fall off the lower edge.
        ASSERT_EQ(menu.labels().size(), 7);
        ASSERT_EQ(menu.labels().last(), QStringLiteral("删除"));
        const QRectF card = menu.cardRect();
        EXPECT_TRUE(QRectF(win.rect()).contains(card)) << fromBottom;
        // The card being inside the window is not enough, as items could be laid out past its
        // border. Each rectangle is therefore checked against the card too.
        for (int i = 0; i < menu.labels().size(); ++i)
            EXPECT_TRUE(card.contains(menu.itemRect(i)))
                << fromBottom << " " << menu.labels().at(i).toStdString();
        menu.dismissMessageMenu({}, true);
    }
}

TEST_F(ActionMenu, ItemsReadOutAndWalkByKeyboard) {
    MessageActionMenu* menu =
        open(R"({"id":"m1","content":"x","contentType":0,"seqId":2,"senderId":"b"})");
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(a, nullptr);
    // Screen readers see one child for each label, in the same order, so child 0 is the first
    // item. ASSERT protects the child(0) calls that follow.
    ASSERT_EQ(a->childCount(), menu->labels().size());
    EXPECT_EQ(a->child(0)->text(QAccessible::Name), QStringLiteral("复制"));
    EXPECT_EQ(a->child(0)->role(), QAccessible::MenuItem);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    // value() gives an empty string for an index out of range, so a menu without focus fails the
    // comparison and does not crash.
    EXPECT_EQ(menu->labels().value(menu->focusedControl()), QStringLiteral("引用"));
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return closed(); }, 3000));
    // The reply recorded by the host shows that Return triggered the focused item, as a click
    // would have.
    EXPECT_EQ(host.replies.size(), 1);
    // Escape closes without a result.
    MessageActionMenu* again = open(R"({"id":"m2","content":"x","seqId":2})");
    QTest::keyClick(again, Qt::Key_Escape);
    EXPECT_TRUE(closed());
    // Still one reply, so Escape added none.
    EXPECT_EQ(host.replies.size(), 1);
}

TEST_F(ActionMenu, CopyPinReportRecallReachWhereTheyShould) {
    // Emptied first, so text left by an earlier copy cannot make the check pass.
    QGuiApplication::clipboard()->clear();
    click(open(R"({"id":"m1","text":"文字","content":"内容","contentType":0,"seqId":2})"),
          QStringLiteral("复制"));
    // The record has both text and content, and the copy must take text.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("文字"));
    EXPECT_EQ(toastText(), QStringLiteral("已复制"));
    ASSERT_TRUE(waitUntil([&] { return closed(); }, 3000));

    click(open(R"({"id":"m2","content":"x","seqId":2})"), QStringLiteral("置顶"));
    EXPECT_EQ(host.pins, QStringList{QStringLiteral("m2")});
    ASSERT_TRUE(waitUntil([&] { return closed(); }, 3000));

    click(open(R"({"id":"m3","content":"x","seqId":2,"senderId":"bob"})"), QStringLiteral("举报"));
    ASSERT_TRUE(waitUntil([&] { return !host.reports.isEmpty(); }, 3000));
    // A known sender is reported as a user. The next message has an empty senderId and no id, so
    // the report falls back to its clientMessageId and the kind MESSAGE.
    EXPECT_EQ(host.reports.last(), qMakePair(QStringLiteral("bob"), QStringLiteral("USER")));
    ASSERT_TRUE(waitUntil([&] { return closed(); }, 3000));
    click(open(R"({"clientMessageId":"c4","content":"x","seqId":2,"senderId":""})"),
          QStringLiteral("举报"));
    ASSERT_TRUE(waitUntil([&] { return host.reports.size() == 2; }, 3000));
    EXPECT_EQ(host.reports.last(), qMakePair(QStringLiteral("c4"), QStringLiteral("MESSAGE")));
    ASSERT_TRUE(waitUntil([&] { return closed(); }, 3000));

    // The recall item is looked for on a message of one's own, hence isMe. Its frame is expected
    // right after the click, without a wait.
    click(open(R"({"id":"m5","isMe":true,"content":"x","seqId":2})"), QStringLiteral("撤回"));
    ASSERT_EQ(host.frames.size(), 1);
    EXPECT_EQ(host.frames.last(), (QJsonObject{{"type", "message_recall"}, {"messageId", "m5"}}));
    ASSERT_TRUE(waitUntil([&] { return closed(); }, 3000));

    // Sets the conversation the host will answer with when asked where to forward, so no picker
    // has to be operated. Its id must reappear as toConversationId in the frame.
    host.forwardChoice = QJsonObject{{"id", "conv-2"}, {"name", "家人"}};
    click(open(R"({"id":"m6","content":"x","seqId":2})"), QStringLiteral("转发"));
    // Two frames in total: the recall from before and now the forward.
    ASSERT_TRUE(waitUntil([&] { return host.frames.size() == 2; }, 3000));
    EXPECT_EQ(host.forwardSources, QStringList{QStringLiteral("conv-1")});
    EXPECT_EQ(host.frames.last(), (QJsonObject{{"type", "message_forward"},
                                               {"messageId", "m6"},
                                               {"toConversationId", "conv-2"}}));
}

// The message has a clientMessageId but no id, and its seqId is 2^53 - 1. The delete item remains
// visible in this state but is disabled.
TEST_F(ActionMenu, PendingMessagesCannotBeDeleted) {
    MessageActionMenu* menu =
        open(R"({"clientMessageId":"c1","isMe":true,"content":"x","seqId":9007199254740991})");
    const int i = menu->labels().indexOf(QStringLiteral("删除"));
    ASSERT_GE(i, 0);
    EXPECT_FALSE(menu->controlEnabled(i));
    click(menu, QStringLiteral("删除"));
    // Gives a delayed reaction the time to show itself; checking straight after the click could
    // miss it.
    test::pump(50);
    EXPECT_FALSE(closed());  // no reaction
    EXPECT_EQ(activeDialog(), nullptr);
    EXPECT_EQ(test::openAlert(), nullptr);
}

TEST_F(ActionMenu, DeleteForMeAsksFirstInAnAlertCardStartingOnCancel) {
    click(open(R"({"id":"m1","content":"x","seqId":2})"), QStringLiteral("删除"));
    ASSERT_TRUE(waitUntil([&] { return test::openAlert() != nullptr; }, 3000));
    ui::AlertDialog* alert = test::openAlert();
    // The rounded card inside the window, over its dimmed pages.
    EXPECT_EQ(activeDialog(), nullptr);
    // The card must be a child widget within the main window, not a dialog window of its own, and
    // activeDialog() has to stay empty for the same reason.
    EXPECT_FALSE(alert->isWindow());
    EXPECT_EQ(alert->window(), nav.window());
    EXPECT_EQ(alert->titleLabel()->text(), QStringLiteral("删除消息"));
    EXPECT_EQ(alert->messageLabel()->text(),
              QStringLiteral("确定删除这条消息吗？仅从你这边删除。"));
    EXPECT_EQ(alert->confirmButton()->text(), QStringLiteral("删除"));
    EXPECT_EQ(alert->cancelButton()->text(), QStringLiteral("取消"));
    // The keyboard is on "取消": Enter keeps the message.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == alert->cancelButton(); }))
        << QApplication::focusWidget();
    QTest::keyClick(alert->cancelButton(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return test::openAlert() == nullptr; }, 3000));
    // Runs the event loop once more, so a frame sent late after the cancel would be seen by the
    // next check.
    test::pump(20);
    EXPECT_TRUE(host.frames.isEmpty());
    click(open(R"({"id":"m1","content":"x","seqId":2})"), QStringLiteral("删除"));
    ASSERT_TRUE(waitUntil([&] { return test::openAlert() != nullptr; }, 3000));
    // The second round takes the other branch. Since the first left no frames, the first frame
    // found must come from this confirmation, and forAll is false because the deletion applies to
    // one side only.
    test::openAlert()->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !host.frames.isEmpty(); }, 3000));
    EXPECT_EQ(host.frames.first(),
              (QJsonObject{{"type", "message_delete"}, {"messageId", "m1"}, {"forAll", false}}));
}

TEST_F(ActionMenu, SpeechToTextKeepsTheMenuOpenUntilItEnds) {
    bool finish = false;
    bool succeed = false;
    int runs = 0;
    MenuPorts ports;
    // Stands in for speech recognition and stays suspended until the test sets finish. The
    // captures live in the closure and refer to the test's locals, so a run has to end before the
    // test returns.
    ports.transcribe = [&](QString url, QString id) -> QCoro::Task<bool> {
        ++runs;
        EXPECT_EQ(url, QStringLiteral("https://cdn/v.m4a"));
        EXPECT_EQ(id, QStringLiteral("v1"));
        while (!finish) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_return succeed;
    };
    setMenuPorts(ports);
    // The content field is JSON packed into a string, and the url inside it is what the port must
    // receive.
    const char* voice =
        R"({"id":"v1","contentType":2,"content":"{\"url\":\"https://cdn/v.m4a\"}","seqId":2})";
    MessageActionMenu* menu = open(voice);
    click(menu, QStringLiteral("转文字"));
    // Busy directly after the click: the coroutine has started and waits, while the item's label
    // has changed to show it.
    EXPECT_TRUE(menu->busy());
    EXPECT_TRUE(menu->labels().contains(QStringLiteral("识别中...")));
    click(menu, QStringLiteral("识别中..."));  // disabled: a second run does not start
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(closed());
    // succeed is still false, so the port returns false, and the menu closes with the failure
    // toast.
    finish = true;
    ASSERT_TRUE(waitUntil([&] { return closed(); }, 3000));
    EXPECT_EQ(toastText(), QStringLiteral("语音识别失败，请重试"));

    // Removes the failure text; otherwise the last check, that success shows no toast, would read
    // the old one.
    dismissToast();
    finish = false;
    succeed = true;
    click(open(voice), QStringLiteral("转文字"));
    finish = true;
    ASSERT_TRUE(waitUntil([&] { return closed(); }, 3000));
    EXPECT_EQ(toastText(), QString());
}

TEST_F(ActionMenu, ATranscriptArrivingAfterTheMenuClosedIsDropped) {
    bool finish = false;
    QStringList stored;
    MenuPorts ports;
    // This port hands over the text itself and leaves storing to the menu through storeTranscript,
    // unlike transcribe in the test above, which reports just success or failure.
    ports.transcribeText = [&](QString) -> QCoro::Task<std::optional<QString>> {
        while (!finish) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_return QStringLiteral("晚到的文字");
    };
    ports.storeTranscript = [&](const QString& id, const QString& text) {
        stored << id + ":" + text;
    };
    setMenuPorts(ports);
    const char* voice =
        R"({"id":"v1","contentType":2,"content":"{\"url\":\"https://cdn/v.m4a\"}","seqId":2})";
    MessageActionMenu* menu = open(voice);
    click(menu, QStringLiteral("转文字"));
    ASSERT_TRUE(menu->busy());
    // Closes by the backdrop while the port is still suspended, so the result arrives for a menu
    // that is gone.
    QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(2, 2));  // closed meanwhile
    ASSERT_TRUE(closed());
    finish = true;
    // The port looks at finish every 5 milliseconds, so 100 are ample for it to wake and return
    // before the checks.
    test::pump(100);
    EXPECT_TRUE(stored.isEmpty());
    EXPECT_EQ(toastText(), QString());

    // Kept open, an empty transcript is stored as the placeholder.
    ports.transcribeText = [](QString) -> QCoro::Task<std::optional<QString>> {
        // An optional that holds an empty string, not nullopt: there is a result, and it has no
        // text.
        co_return QString();
    };
    setMenuPorts(ports);
    click(open(voice), QStringLiteral("转文字"));
    ASSERT_TRUE(waitUntil([&] { return closed(); }, 3000));
    // The list has exactly one entry, which also confirms that the late text from the first run
    // was never stored afterwards.
    EXPECT_EQ(stored, QStringList{QStringLiteral("v1:什么也没有听到～")});
}

TEST_F(ActionMenu, CollectingAStickerReportsWhenDone) {
    QStringList asked;
    MenuPorts ports;
    ports.addStickerFromUrl = [&](QString url) -> QCoro::Task<StickerAddResult> {
        asked.append(url);
        // The port refuses and supplies a message. The menu must show that very text, so the toast
        // is compared with it.
        co_return StickerAddResult{false, QStringLiteral("已达上限")};
    };
    setMenuPorts(ports);
    click(
        open(R"({"id":"s","contentType":8,"content":"{\"url\":\"https://cdn/s.png\"}","seqId":2})"),
        QStringLiteral("收藏表情"));
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("已达上限"); }, 3000));
    // The url was taken out of the JSON inside content, and the port was called once.
    EXPECT_EQ(asked, QStringList{QStringLiteral("https://cdn/s.png")});
}

}  // namespace
