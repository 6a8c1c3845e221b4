// The in-app banner against the devserver and a real store, on the root
// view's overlay.
#include <QMouseEvent>
#include <QTest>

#include "app/announce_fixture.h"
#include "app/placeholder_pages.h"
#include "support/stand_ins/chat_page_stand_in.h"
#include "ui/chat_page_factory.h"
#include "ui/overlay_host.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

class Banners : public AnnounceFixture {
protected:
    // After a timeout this returns whatever banner is up at that moment, or null, so the caller
    // has to check the result before using it.
    MessageBanner* waitForBanner(const QString& title) {
        waitUntil(
            [&] {
                return banners->currentBanner() &&
                       banners->currentBanner()->content().title == title;
            },
            10000);
        return banners->currentBanner();
    }
    // For a second message from the same sender, whose title equals that of the banner already
    // showing; waiting for the title would return the old one at once.
    MessageBanner* waitForPreview(const QString& preview) {
        waitUntil(
            [&] {
                return banners->currentBanner() &&
                       banners->currentBanner()->content().preview == preview;
            },
            10000);
        return banners->currentBanner();
    }

    // A vertical drag on the banner with the events' own timestamps.
    static void drag(MessageBanner* b, int dy, quint64 ms) {
        // The timestamps alone set the speed, so the test need not take the real time. With dy -60
        // and ms 100 the four moves are at -15, -30, -45 and -60 px, stamped 1025, 1050, 1075 and
        // 1100, and the release repeats the last place and time.
        const QPointF start(b->width() / 2.0, b->height() / 2.0);
        const QPointF end = start + QPointF(0, dy);
        const quint64 t0 = 1000;
        QMouseEvent press(QEvent::MouseButtonPress, start, b->mapToGlobal(start), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        press.setTimestamp(t0);
        QApplication::sendEvent(b, &press);
        for (int i = 1; i <= 4; ++i) {
            const QPointF at = start + QPointF(0, dy * i / 4.0);
            // As Qt reports a drag, a move names no button of its own but lists the left one as
            // held; the release does the reverse.
            QMouseEvent move(QEvent::MouseMove, at, b->mapToGlobal(at), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            move.setTimestamp(t0 + ms * i / 4);
            QApplication::sendEvent(b, &move);
        }
        QMouseEvent release(QEvent::MouseButtonRelease, end, b->mapToGlobal(end), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        release.setTimestamp(t0 + ms);
        QApplication::sendEvent(b, &release);
    }
};

}  // namespace

TEST_F(Banners, ContentAndHighlight) {
    devSend("bob", "alice", "{\"redPacketId\":\"r1\",\"amount\":5}", 11);
    MessageBanner* b = waitForBanner(QStringLiteral("王大伟"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->content().preview, QStringLiteral("[红包]"));
    EXPECT_TRUE(b->content().highlight);
    EXPECT_FALSE(b->content().group);
    // The whole preview is the label, so it forms a single run.
    ASSERT_EQ(b->previewRuns().size(), 1);
    EXPECT_EQ(b->previewRuns().at(0).colour, MessageBanner::highlightColour());
    EXPECT_TRUE(b->previewRuns().at(0).bold);
    EXPECT_EQ(b->parentWidget(), root->overlay());
    EXPECT_TRUE(b->isVisible());

    // A text that itself begins with "[转账]" is highlighted the same way.
    devSend("bob", "alice", QStringLiteral("[转账]收到了吗"));
    // Waits for the preview because the title is still bob's name.
    b = waitForPreview(QStringLiteral("[转账]收到了吗"));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->previewRuns().size(), 2);
    EXPECT_EQ(b->previewRuns().at(0).text, QStringLiteral("[转账]"));
    EXPECT_EQ(b->previewRuns().at(0).colour, MessageBanner::highlightColour());
    EXPECT_EQ(b->previewRuns().at(1).text, QStringLiteral("收到了吗"));
    EXPECT_EQ(b->previewRuns().at(1).colour, MessageBanner::previewColour());

    // In a group the sender's name comes first, so nothing is coloured.
    devSend("bob", QStringLiteral("周末群"), "{\"redPacketId\":\"r2\"}", 11, true);
    b = waitForBanner(QStringLiteral("周末群"));
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->content().group);
    EXPECT_EQ(b->content().preview, QStringLiteral("王大伟: [红包]"));
    // The label no longer stands at the start of the preview, so the text is not split and keeps
    // the normal colour.
    ASSERT_EQ(b->previewRuns().size(), 1);
    EXPECT_EQ(b->previewRuns().at(0).colour, MessageBanner::previewColour());

    // Own messages and the open conversation get no banner.
    banners->dismissMessageBanner();
    // The earlier banner was dismissed first, so a null at the end shows that neither message
    // brought up a new one. The conversation becomes active before bob's second message, and
    // settle comes before the check, since a banner that is merely late would also read as null.
    devSend("alice", "bob", QStringLiteral("我发的"));
    sync->setActiveConversationId(direct);
    devSend("bob", "alice", QStringLiteral("打开着"));
    settle();
    EXPECT_EQ(banners->currentBanner(), nullptr);
}

TEST_F(Banners, OneAtATimeAndTheTimerRestarts) {
    devSend("bob", "alice", QStringLiteral("一"));
    // QPointer, because the banner may be deleted when the next one replaces it, and a plain
    // pointer would then dangle.
    QPointer<MessageBanner> first = waitForPreview(QStringLiteral("一"));
    ASSERT_TRUE(first);
    pump(1200);
    devSend("bob", "alice", QStringLiteral("二"));
    QPointer<MessageBanner> second = waitForPreview(QStringLiteral("二"));
    ASSERT_TRUE(second);
    EXPECT_NE(first.data(), second.data());
    // Either outcome is fine: the first banner is deleted already, or still exists but is hidden.
    EXPECT_TRUE(!first || first->isHidden());
    EXPECT_EQ(root->overlay()->entryCount(), 1);
    ASSERT_NE(banners->dismissTimer(), nullptr);
    // Had the 3 s kept running from the first message, at most about 1800 ms would be left after
    // the 1200 ms pump. More than 2500 is possible only if the timer began again.
    EXPECT_GT(banners->dismissTimer()->remainingTime(), 2500);
    // Gone 3 s after the second arrived.
    ASSERT_TRUE(waitUntil([&] { return banners->currentBanner() == nullptr; }, 10000));
    EXPECT_EQ(root->overlay()->entryCount(), 0);
}

TEST_F(Banners, FlicksAndClicks) {
    const StandInChatPages chatPages;
    devSend("bob", "alice", QStringLiteral("划走"));
    QPointer<MessageBanner> b = waitForPreview(QStringLiteral("划走"));
    ASSERT_TRUE(b);
    // 60 px up over 600 ms is 100 px/s: it stays.
    drag(b, -60, 600);
    // Time enough for a departure to show, so the next checks do not pass merely because it has
    // not begun.
    pump(500);
    EXPECT_EQ(banners->currentBanner(), b.data());
    EXPECT_FALSE(b->isLeaving());
    // 60 px up over 100 ms is 600 px/s: the entrance plays backwards, then it goes.
    drag(b, -60, 100);
    EXPECT_TRUE(b->isLeaving());
    ASSERT_TRUE(waitUntil([&] { return banners->currentBanner() == nullptr; }, 5000));

    // A click opens the conversation (no home layout: pushed on the root navigator).
    devSend("bob", "alice", QStringLiteral("点我"));
    b = waitForPreview(QStringLiteral("点我"));
    ASSERT_TRUE(b);
    // Set above zero so that opening the chat has something to clear; otherwise the check for 0
    // below would pass without it.
    setUnread(direct, 3);
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    Navigator* nav = key.navigator();
    ASSERT_TRUE(waitUntil([&] { return ui::viewKeyOf(nav->top()) == "chat_" + direct; }));
    EXPECT_EQ(banners->currentBanner(), nullptr);
    EXPECT_EQ(sync->activeConversationId(), direct);
    auto* chat = qobject_cast<StandInChatPage*>(nav->top());
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->args().conversation.value("name").toString(), QStringLiteral("王大伟"));
    EXPECT_EQ(chat->args().conversation.value("peerUserId").toString(), bob);
    ASSERT_TRUE(waitUntil(
        [&] { return await(db->conversations().getConversation(direct))->unreadCount == 0; }));

    // A banner whose conversation became active in the meantime is only dismissed.
    devSend("bob", QStringLiteral("周末群"), QStringLiteral("群消息"), 0, true);
    b = waitForBanner(QStringLiteral("周末群"));
    ASSERT_TRUE(b);
    // Taken before the click, so that an unchanged depth proves no page was pushed.
    const int depth = nav->depth();
    // Has to follow the banner's appearance: with the group active beforehand, the message would
    // have brought up none.
    sync->setActiveConversationId(group);
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    pump(200);
    EXPECT_EQ(banners->currentBanner(), nullptr);
    EXPECT_EQ(nav->depth(), depth);

    // With a home layout mounted the detail pane gets the page.
    sync->setActiveConversationId(QString());
    DetailPaneStack stack;
    setActiveDetailPaneStack(&stack);
    devSend("bob", QStringLiteral("周末群"), QStringLiteral("再来"), 0, true);
    b = waitForPreview(QStringLiteral("王大伟: 再来"));
    ASSERT_TRUE(b);
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    ASSERT_TRUE(
        waitUntil([&] { return stack.top() && ui::viewKeyOf(stack.top()) == "chat_" + group; }));
    // The page went to the detail pane only; the root navigator has gained nothing.
    EXPECT_EQ(nav->depth(), depth);
}

TEST_F(Banners, MutedAndUnknownConversations) {
    push({{"type", "conversation_updated"},
          {"data", QJsonObject{{"id", direct}, {"type", 0}, {"muted", 1}}}});
    // The message is sent only after the store shows the conversation as muted, or it could be
    // judged by the old row. The frame carries 1 and the store reads back true.
    ASSERT_TRUE(waitUntil(
        [&] { return await(db->conversations().getConversation(direct))->muted.value_or(false); }));
    devSend("bob", "alice", QStringLiteral("静音"));
    settle();
    EXPECT_EQ(banners->currentBanner(), nullptr);

    // No row: the sender's name and avatar; a present empty name stays empty.
    push(newMessage("c-new", {{"senderName", QStringLiteral("陌生人")}}));
    MessageBanner* b = waitForBanner(QStringLiteral("陌生人"));
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->content().official);
    // A null name counts as missing, unlike an empty string, and so gets the placeholder 未知用户. The
    // new conversation id again has no row to supply a name.
    push(newMessage("c-new2", {{"senderName", QJsonValue::Null}}));
    b = waitForBanner(QStringLiteral("未知用户"));
    ASSERT_NE(b, nullptr);
}
