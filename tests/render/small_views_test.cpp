/*
 * Drives four small chat widgets through their public methods and synthetic input: the delivery
 * mark, swipe to reply, the emoji reaction bar and the jump-to-latest button. Callbacks bump
 * counters or fill lists, and the tests compare those with what the widget reports about itself.
 * The swipe tests install a haptics object in a process-wide slot and have to clear it again
 * before that object dies. Animations are either moved to a chosen time or waited out with
 * waitUntil, so the checks don't depend on how fast the machine runs.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QJsonObject>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "platform/haptics.h"
#include "render/content_type.h"
#include "render/emoji_reaction_bar.h"
#include "render/jump_to_latest_button.h"
#include "render/message_status_indicator.h"
#include "render/swipe_to_reply.h"
#include "support/async.h"

using namespace zelvora::render;
using zelvora::Haptics;
using zelvora::test::pump;
using zelvora::test::waitUntil;

namespace {

// --- delivery status ------------------------------------------------------

StatusInputs status(bool isMe, bool isRead, qint64 seqId, bool isGroup, int readCount,
                    bool failed) {
    // Fields not named here, such as clientMessageId and time, keep their defaults; a test that
    // needs them sets them on the returned copy.
    StatusInputs in;
    in.isMe = isMe;
    in.isRead = isRead;
    in.seqId = seqId;
    in.isGroup = isGroup;
    in.groupReadCount = readCount;
    in.sendFailed = failed;
    return in;
}

// The rows overlap on purpose, so the table fixes the order of the rules. A peer's message gets no
// mark even with failed and placeholder set (last row). After that failed beats a read group
// message with 3 readers, a placeholder sequence id beats the group count, the group count beats
// isRead, and sent is what remains.
TEST(StatusMark, FirstMatchWins) {
    struct Case {
        StatusInputs in;
        StatusMarkKind kind;
        const char* key;
        const char* text;
    };
    const qint64 P = kPlaceholderSeqId;
    const Case cases[] = {
        {status(true, false, P, false, 0, true), StatusMarkKind::failed, "failed", ""},
        {status(true, true, 5, true, 3, true), StatusMarkKind::failed, "failed", ""},
        {status(true, false, P, true, 0, false), StatusMarkKind::sending, "sending", ""},
        {status(true, false, 5, true, 0, false), StatusMarkKind::groupRead, "group_read_0", "未读"},
        {status(true, true, 5, true, 3, false), StatusMarkKind::groupRead, "group_read_3",
         "已读 3 人"},
        {status(true, true, 5, false, 0, false), StatusMarkKind::read, "read", ""},
        {status(true, false, 6, false, 0, false), StatusMarkKind::sent, "sent", ""},
        {status(false, true, P, true, 2, true), StatusMarkKind::none, "", ""},
    };
    for (const Case& c : cases) {
        const StatusMark m = statusMarkFor(c.in);
        EXPECT_EQ(m.kind, c.kind) << c.key;
        EXPECT_EQ(m.key, QString::fromUtf8(c.key));
        EXPECT_EQ(m.text, QString::fromUtf8(c.text));
    }
}

// A failed own message can be resent once clientMessageId holds text; the default and an empty
// string both refuse. A peer's line has no mark, so its mark rectangle is empty and its accessible
// text is just the time.
TEST(StatusMark, ResendNeedsAClientIdAndTimeDefaultsToEmpty) {
    StatusInputs failed = status(true, false, 5, false, 0, true);
    EXPECT_FALSE(MessageStatusIndicator(failed, false).canResend());
    failed.clientMessageId = QString();
    EXPECT_FALSE(MessageStatusIndicator(failed, false).canResend());
    failed.clientMessageId = QStringLiteral("c-1");
    EXPECT_TRUE(MessageStatusIndicator(failed, false).canResend());
    StatusInputs peer = status(false, false, 5, false, 0, false);
    const MessageStatusIndicator line(peer, false);
    EXPECT_EQ(line.timeText(), QString());
    EXPECT_TRUE(line.markRect().isEmpty());
    peer.time = QStringLiteral("12:30");
    EXPECT_EQ(MessageStatusIndicator(peer, false).accessibleText(), QStringLiteral("12:30"));
}

// --- swipe to reply --------------------------------------------------------

class CountingHaptics : public Haptics {};

// Holds one enabled wrapper around a plain child, with fired counting the reply callback. The
// wrapper is built afresh for each test, so a test starts at rest with no pulses counted.
class SwipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the wrapper exists, so any pulse it gives lands in this fixture's
        // counter.
        Haptics::setCurrent(&haptics);
        child = new QWidget;
        swipe = std::make_unique<SwipeToReply>(
            child, [this] { ++fired; }, true);
        // The release cases rest on this width: 500 gives a threshold of 96, so another width
        // could change which of them fire.
        swipe->resize(500, 60);
    }
    // haptics is a member and dies with the fixture; without this the process-wide slot would keep
    // pointing at a destroyed object for the next test.
    void TearDown() override { Haptics::setCurrent(nullptr); }
    // The update that brings a resting wrapper to `offset` (inverse curve).
    static double deltaFor(double offset) { return 72 * std::log(1 + offset / 144); }

    CountingHaptics haptics;
    QWidget* child = nullptr;
    std::unique_ptr<SwipeToReply> swipe;
    int fired = 0;
};

// The new offset is 144 * (exp(sum / 72) - 1), where sum is the shown offset plus the delta. From
// rest, -10 gives -18.7; then -28.7 gives -47.3, -57.3 gives -79.0 and -89.0 gives -102.2. The
// fourth step is the first past 96.
TEST_F(SwipeTest, CurveAppliesToTheShownOffsetPlusTheDelta) {
    const double expected[] = {-18.7, -47.3, -79.0, -102.2};
    for (double e : expected) {
        swipe->dragUpdate(-10);
        EXPECT_NEAR(swipe->dragOffset(), e, 0.05);
    }
    // Widget positions are whole pixels, so -102.2 shows as -102.
    EXPECT_EQ(child->x(), qRound(swipe->dragOffset()));
    // Armed once at 96, with one pulse however far the drag goes on.
    EXPECT_TRUE(swipe->armed());
    EXPECT_EQ(haptics.pulses(), 1);
    for (int i = 0; i < 20; ++i) swipe->dragUpdate(-30);
    // The bound is the curve's value for a sum of -144: -144 * (1 - 0.135) is about -124.5. The
    // 1e-9 absorbs floating-point rounding.
    EXPECT_GE(swipe->dragOffset(), -144 * (1 - std::exp(-2.0)) - 1e-9);
    EXPECT_EQ(haptics.pulses(), 1);
}

TEST_F(SwipeTest, DragsBackToTheRight) {
    // From rest a drag to the right would make the sum positive; the offset stays at 0 instead.
    swipe->dragUpdate(+10);
    EXPECT_EQ(swipe->dragOffset(), 0);
    // deltaFor(-60) is 72 * ln(1 - 60/144), about -38.8, which puts a resting wrapper at -60.
    swipe->dragUpdate(deltaFor(-60));
    EXPECT_NEAR(swipe->dragOffset(), -60, 1e-6);
    // The sum is -50 and the curve turns that into -72.1, so a small move to the right can still
    // leave the child further left than before.
    swipe->dragUpdate(+10);
    EXPECT_NEAR(swipe->dragOffset(), -72.1, 0.05);  // steeper than 1 near rest
    // This delta makes the sum exactly 0, so the result can be compared without a tolerance.
    swipe->dragUpdate(-swipe->dragOffset());
    EXPECT_EQ(swipe->dragOffset(), 0);
    // The furthest point was 72.1, short of the 96 that arms the swipe.
    EXPECT_EQ(haptics.pulses(), 0);
}

// The first two rows are past half the threshold and differ only in speed: 900 to the left fires,
// 100 does not. The third is fast but at 40 stays short of 48. The fourth is past 96 and fires
// with no speed at all.
TEST_F(SwipeTest, ReleaseFiresWhenArmedOrFlungPastHalfTheThreshold) {
    struct Case {
        double offset;
        double velocity;
        bool fires;
    };
    // 500 wide: threshold min(110, 96) = 96, half 48.
    const Case cases[] = {
        {-60, -900, true}, {-60, -100, false}, {-40, -2000, false}, {-100, 0, true}};
    for (const Case& c : cases) {
        // Reset so that fired == 1 means exactly one reply for this row. The wait that follows
        // matters too: a drag during the spring back is ignored, and deltaFor only holds from
        // rest.
        fired = 0;
        while (swipe->returning()) pump(20);
        swipe->dragUpdate(deltaFor(c.offset));
        swipe->dragEnd(c.velocity);
        EXPECT_EQ(fired == 1, c.fires) << c.offset << " " << c.velocity;
        EXPECT_FALSE(swipe->armed());
        // The drag offset drops to 0 at release although the child is still travelling back;
        // returning() is what tells the two states apart.
        EXPECT_EQ(swipe->dragOffset(), 0);
        // While it springs back, drags are ignored.
        EXPECT_TRUE(swipe->returning());
        swipe->dragUpdate(-10);
        EXPECT_EQ(swipe->dragOffset(), 0);
    }
    ASSERT_TRUE(waitUntil([&] { return !swipe->returning(); }, 3000));
    EXPECT_EQ(child->x(), 0);
}

TEST_F(SwipeTest, MouseDragMovesTheChild) {
    swipe->show();
    auto send = [&](QEvent::Type type, QPointF pos, Qt::MouseButtons buttons) {
        // pos is in the child's own coordinates, and the global position is worked out again for
        // each event, so it includes how far the child has already moved. sendEvent delivers at
        // once, which lets the checks follow directly.
        QMouseEvent e(type, pos, child->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(child, &e);
    };
    send(QEvent::MouseButtonPress, {400, 30}, Qt::LeftButton);
    // Fifteen moves of 10 pixels, 150 in all, to carry the offset past 96 so that the release
    // fires whatever its speed.
    for (int x = 390; x >= 250; x -= 10) send(QEvent::MouseMove, {double(x), 30}, Qt::LeftButton);
    EXPECT_LT(swipe->dragOffset(), -96);
    send(QEvent::MouseButtonRelease, {250, 30}, Qt::NoButton);
    EXPECT_EQ(fired, 1);
}

// With the last argument false, neither mouse events nor direct calls to dragUpdate and dragEnd
// may move the child, pulse or reply. The slot is cleared at the end because haptics is a local.
TEST(SwipeDisabled, AttachesNothing) {
    CountingHaptics haptics;
    Haptics::setCurrent(&haptics);
    int fired = 0;
    auto* child = new QWidget;
    SwipeToReply swipe(
        child, [&] { ++fired; }, false);
    swipe.resize(500, 60);
    swipe.show();
    auto send = [&](QEvent::Type type, QPointF pos, Qt::MouseButtons buttons) {
        QMouseEvent e(type, pos, child->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(child, &e);
    };
    send(QEvent::MouseButtonPress, {400, 30}, Qt::LeftButton);
    for (int x = 390; x >= 100; x -= 10) send(QEvent::MouseMove, {double(x), 30}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {100, 30}, Qt::NoButton);
    swipe.dragUpdate(-100);
    swipe.dragEnd(-5000);
    EXPECT_EQ(swipe.dragOffset(), 0);
    EXPECT_EQ(child->x(), 0);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(haptics.pulses(), 0);
    Haptics::setCurrent(nullptr);
}

// --- emoji reaction bar ------------------------------------------------------

class EmojiBarTest : public ::testing::Test {
protected:
    // Both callbacks capture the fixture, so the returned bar must not outlive the test body.
    // closedWhenSent stores the value of closed at the moment of sending: 0 there and closed == 1
    // afterwards prove the order.
    std::unique_ptr<EmojiReactionBar> make(const QString& meetingId) {
        auto bar = std::make_unique<EmojiReactionBar>(
            meetingId, true, [this] { ++closed; },
            [this](const QString& meeting, const QString& emoji) {
                sent.append({meeting, emoji});
                closedWhenSent.append(closed);
            });
        // No layout sizes this top-level bar, so it takes its own hint.
        bar->resize(bar->sizeHint());
        bar->show();
        return bar;
    }
    QList<QPair<QString, QString>> sent;  // (meeting, emoji) handed to the service
    QList<int> closedWhenSent;
    int closed = 0;
};

TEST_F(EmojiBarTest, SixEmojisInOrderWithTheHeartAsTwoCodePoints) {
    const QStringList& list = EmojiReactionBar::emojis();
    // Asserted first, since at(1) below needs the element to exist.
    ASSERT_EQ(list.size(), 6);
    EXPECT_EQ(list.at(1), QString::fromUtf16(u"\u2764\uFE0F"));
    EXPECT_EQ(list, (QStringList{QStringLiteral("👍"), QString::fromUtf16(u"\u2764\uFE0F"),
                                 QStringLiteral("😂"), QStringLiteral("👏"), QStringLiteral("🎉"),
                                 QStringLiteral("🔥")}));
    auto bar = make(QStringLiteral("m1"));
    // The accessible children follow the order of the list, so child 2 is the third emoji.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(bar.get());
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->childCount(), 6);
    EXPECT_EQ(a->child(2)->text(QAccessible::Name), QStringLiteral("😂"));
    EXPECT_EQ(a->child(2)->role(), QAccessible::Button);
}

TEST_F(EmojiBarTest, TapSendsThenCloses) {
    auto bar = make(QStringLiteral("m1"));
    // Index 1 is the heart, so this also checks that both code points reach the service.
    QTest::mouseClick(bar.get(), Qt::LeftButton, {}, bar->emojiRect(1).center());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first(), qMakePair(QStringLiteral("m1"), QString::fromUtf16(u"\u2764\uFE0F")));
    EXPECT_EQ(closedWhenSent, QList<int>{0});  // sent first, then closed
    EXPECT_EQ(closed, 1);
    // From the keyboard: focus lands on the first emoji, Right moves on.
    bar->activateWindow();
    // A widget only gets keyboard focus while its window is active. The close callback merely
    // counts, so the same bar is still shown and can be reused here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(bar.get()));
    bar->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(bar->focusedControl(), 0);
    QTest::keyClick(bar.get(), Qt::Key_Right);
    QTest::keyClick(bar.get(), Qt::Key_Return);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.last().second, QStringLiteral("❤️"));
}

// The bar doesn't check the id itself: an empty one is passed on with the emoji, and the close
// callback runs as usual.
TEST_F(EmojiBarTest, EmptyMeetingIdIsLeftToTheServiceAndStillCloses) {
    auto bar = make(QString());
    bar->activateControl(0);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first(), qMakePair(QString(), QStringLiteral("👍")));
    EXPECT_EQ(closed, 1);
    // Hidden, a tap sends nothing.
    bar->setShown(false);
    bar->activateControl(1);
    EXPECT_EQ(sent.size(), 1);
}

TEST_F(EmojiBarTest, HidingPlaysBackwardsThenTakesNoRoom) {
    auto bar = make(QStringLiteral("m1"));
    // Wait until fully open, so that hiding starts from a progress of 1.
    ASSERT_TRUE(waitUntil([&] { return bar->progress() >= 1.0; }, 3000));
    bar->setShown(false);
    // Half-way back, whatever a loaded machine has run so far.
    bar->animation()->setCurrentTime(EmojiReactionBar::kAnimationMs / 2);
    EXPECT_GT(bar->progress(), 0.0);
    EXPECT_LT(bar->progress(), 1.0);
    EXPECT_TRUE(bar->isVisible());
    ASSERT_TRUE(waitUntil([&] { return bar->dismissed(); }, 3000));
    EXPECT_TRUE(bar->isHidden());
    // An empty hint lets a layout give the space back, and NoFocus takes the dismissed bar out of
    // the tab order.
    EXPECT_EQ(bar->sizeHint(), QSize(0, 0));
    EXPECT_EQ(bar->focusPolicy(), Qt::NoFocus);
}

// --- jump to latest ---------------------------------------------------------

TEST(JumpToLatest, ReversesFromWhereItIs) {
    int pressed = 0;
    JumpToLatestButton button(true, [&] { ++pressed; });
    button.show();
    EXPECT_EQ(button.accessibleName(), QStringLiteral("回到最新消息"));
    button.setShown(false);
    // 80 ms into the 200 ms fade, whatever a loaded machine has run so far.
    button.animation()->setCurrentTime(80);
    const double mid = button.opacity();
    EXPECT_GT(mid, 0.0);
    EXPECT_LT(mid, 1.0);
    button.setShown(true);
    // Read straight after setShown(true), before the event loop turns, so this is the value the
    // reversal starts from and not a later frame.
    EXPECT_NEAR(button.opacity(), mid, 0.15);  // no jump back to 0 or 1
    ASSERT_TRUE(waitUntil([&] { return !button.animating(); }, 3000));
    EXPECT_EQ(button.opacity(), 1.0);
    EXPECT_EQ(button.scale(), 1.0);
}

TEST(JumpToLatest, PressesOnlyWhileShown) {
    int pressed = 0;
    QWidget host;
    host.resize(200, 200);
    // The button lives inside host, so nothing here deletes it.
    auto* button = new JumpToLatestButton(
        true, [&] { ++pressed; }, &host);
    host.show();
    const QPoint centre = button->rect().center();
    QTest::mouseClick(button, Qt::LeftButton, {}, centre);
    EXPECT_EQ(pressed, 1);
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
    QTest::keyClick(button, Qt::Key_Space);
    // One click plus Return and Space make three presses.
    EXPECT_EQ(pressed, 3);
    button->setShown(false);
    ASSERT_TRUE(waitUntil([&] { return !button->animating(); }, 3000));
    // Once the fade is over the scale is exactly 0, yet the click is sent to the same point as
    // before, so only the hidden state can stop it.
    EXPECT_EQ(button->scale(), 0.0);
    QTest::mouseClick(button, Qt::LeftButton, {}, centre);
    button->click();  // even a direct click does nothing while hidden
    EXPECT_EQ(pressed, 3);
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
}

}  // namespace
