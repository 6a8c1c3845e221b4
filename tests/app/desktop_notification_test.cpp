// Desktop notifications against the devserver, a real store and a fake
// notification daemon on a private bus.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <algorithm>

#include "app/announce_fixture.h"
#include "app/placeholder_pages.h"
#include "support/stand_ins/chat_page_stand_in.h"
#include "ui/chat_page_factory.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

class DesktopNotifications : public AnnounceFixture {};

class MarkupDaemon : public AnnounceFixture {
protected:
    QStringList daemonCaps() const override { return {"actions", "body", "body-markup", "sound"}; }
};

QJsonObject hintsOf(const QJsonValue& n) {
    return n.toObject().value("hints").toObject();
}

}  // namespace

TEST_F(DesktopNotifications, OneNotifyInTheBackgroundAndNoneOtherwise) {
    // In the foreground nothing goes to the desktop (the banner still shows).
    devSend("bob", "alice", QStringLiteral("周六见"));
    ASSERT_TRUE(waitUntil([&] { return banners->currentBanner() != nullptr; }));
    settle();
    EXPECT_EQ(daemon.recorded().size(), 0);

    background();
    devSend("bob", "alice", QStringLiteral("周六见"));
    const QJsonArray shown = notifiedAfter(1);
    ASSERT_EQ(shown.size(), 1);
    const QJsonObject n = shown.at(0).toObject();
    EXPECT_EQ(n.value("appName").toString(), "Zelvora");
    EXPECT_EQ(n.value("replacesId").toInt(), 0);
    EXPECT_EQ(n.value("summary").toString(), QStringLiteral("王大伟"));
    EXPECT_EQ(n.value("body").toString(), QStringLiteral("周六见"));
    EXPECT_EQ(n.value("actions").toArray(), (QJsonArray{"default", QStringLiteral("打开")}));
    EXPECT_EQ(n.value("expireTimeout").toInt(), -1);
    const QJsonObject hints = hintsOf(n);
    EXPECT_EQ(hints.value("desktop-entry").toString(), "zelvora");
    EXPECT_EQ(hints.value("category").toString(), "im.received");
    EXPECT_EQ(hints.value("sound-name").toString(), "message-new-instant");
    // This daemon plays no sound: the client plays its own.
    EXPECT_EQ(sound.plays, 1);

    // Own messages (another device), the open conversation and a muted one stay silent.
    devSend("alice", "bob", QStringLiteral("我自己的"));
    sync->setActiveConversationId(direct);
    devSend("bob", "alice", QStringLiteral("打开着"));
    // The send's answer can come before the frame: keep it open until the frame is in.
    ASSERT_TRUE(waitUntil([&] { return received.contains(QStringLiteral("打开着")); }));
    sync->setActiveConversationId(QString());
    for (const QJsonValue& muted : {QJsonValue(true), QJsonValue(1)}) {
        push({{"type", "conversation_updated"},
              {"data", QJsonObject{{"id", direct}, {"type", 0}, {"muted", muted}}}});
        ASSERT_TRUE(waitUntil([&] {
            const auto row = await(db->conversations().getConversation(direct));
            return row && row->muted.value_or(false);
        }));
        devSend("bob", "alice", QStringLiteral("静音"));
        settle();
        push({{"type", "conversation_updated"},
              {"data", QJsonObject{{"id", direct}, {"type", 0}, {"muted", false}}}});
        ASSERT_TRUE(waitUntil([&] {
            const auto row = await(db->conversations().getConversation(direct));
            return row && !row->muted.value_or(false);
        }));
    }
    // Back in the foreground: nothing whatever arrives.
    notifications->setLifecycleState(Qt::ApplicationActive);
    devSend("bob", "alice", QStringLiteral("前台"));
    settle();
    EXPECT_EQ(daemon.recorded().size(), 1);
}

TEST_F(DesktopNotifications, FramesWithoutWhatTheyNeedNeverNotify) {
    background();
    QJsonObject noData{{"type", "new_message"}};
    push(noData);
    push(newMessage(QString(), {}));
    push(newMessage(direct, {{"conversationId", QJsonValue::Null}}));
    // No sender while no user record is loaded counts as the user's own.
    sync->setCurrentUser(std::nullopt);
    push(newMessage(direct, {{"senderId", QJsonValue::Null}}));
    settle();
    EXPECT_EQ(daemon.recorded().size(), 0);
}

TEST_F(MarkupDaemon, GroupTitlesBodiesAndEscapedMarkup) {
    background();
    devSend("bob", QStringLiteral("周末群"), QStringLiteral("http://x/a.png"), 1, true);
    push(newMessage(group, {{"contentType", 1}, {"senderName", QJsonValue::Null}}));
    push(newMessage(direct, {{"senderName", QStringLiteral("王大伟")},
                             {"content", QStringLiteral("<b>x</b> & y")}}));
    const QJsonArray shown = notifiedAfter(3);
    ASSERT_EQ(shown.size(), 3);
    QStringList bodies;
    for (const QJsonValue& n : shown) {
        bodies << n.toObject().value("body").toString();
        if (n.toObject().value("body").toString().contains(QStringLiteral("[图片]"))) {
            EXPECT_EQ(n.toObject().value("summary").toString(), QStringLiteral("周末群"));
        }
    }
    EXPECT_TRUE(bodies.contains(QStringLiteral("王大伟: [图片]")))
        << bodies.join('|').toStdString();
    EXPECT_TRUE(bodies.contains(QStringLiteral("[图片]")));
    EXPECT_TRUE(bodies.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; y")));
    // The daemon plays the sound itself.
    EXPECT_EQ(sound.plays, 0);
}

TEST_F(DesktopNotifications, IdsWrapAndClicksOpenTheConversation) {
    const StandInChatPages chatPages;
    background();
    QSignalSpy shownSpy(notifications.get(), &DesktopNotificationService::notificationShown);
    notifications->setNextId(100000);
    devSend("bob", "alice", QStringLiteral("第一条"));
    ASSERT_TRUE(waitUntil([&] { return shownSpy.count() == 1; }));
    EXPECT_EQ(shownSpy.at(0).at(0).toInt(), 0);
    EXPECT_EQ(notifications->nextId(), 100001);
    QJsonArray shown = notifiedAfter(1);
    ASSERT_EQ(shown.size(), 1);
    const uint first = shown.at(0).toObject().value("id").toInt();

    // Wide: the detail pane gets the chat page keyed by the conversation.
    DetailPaneStack stack;
    stack.push(new QWidget);
    setActiveDetailPaneStack(&stack);
    daemon.invoke(first);
    ASSERT_TRUE(
        waitUntil([&] { return stack.top() && ui::viewKeyOf(stack.top()) == "chat_" + direct; }));
    EXPECT_EQ(stack.pages().size(), 1);
    EXPECT_EQ(sync->activeConversationId(), direct);
    // The daemon said it closed: the entry goes.
    ASSERT_TRUE(waitUntil([&] { return notifier->trackedCount() == 0; }));

    // Narrow with a pushed page: back to the first page, then the chat is pushed.
    setActiveDetailPaneStack(nullptr);
    sync->setActiveConversationId(QString());
    Navigator* nav = key.navigator();
    QWidget* first_page = nav->pageAt(0);
    nav->push(slideRoute(new QWidget));
    nav->push(slideRoute(new QWidget));
    devSend("bob", QStringLiteral("周末群"), QStringLiteral("群里"), 0, true);
    shown = notifiedAfter(2);
    ASSERT_EQ(shown.size(), 2);
    daemon.invoke(shown.at(1).toObject().value("id").toInt());
    ASSERT_TRUE(waitUntil(
        [&] { return nav->depth() == 2 && ui::viewKeyOf(nav->top()) == "chat_" + group; }));
    EXPECT_EQ(nav->pageAt(0), first_page);
    auto* chat = qobject_cast<StandInChatPage*>(nav->top());
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->args().conversation.value("name").toString(), QStringLiteral("周末群"));
    EXPECT_EQ(chat->args().conversation.value("type").toInt(), 1);
    EXPECT_EQ(sync->activeConversationId(), group);
    // A click on the open conversation changes nothing.
    notifications->onNotificationClicked(group);
    pump(200);
    EXPECT_EQ(nav->depth(), 2);

    // A conversation the store does not know: nothing opens, nothing stays active.
    sync->setActiveConversationId(QString());
    await(notifications->openChatFromNotification(QStringLiteral("nope")));
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_TRUE(sync->activeConversationId().isEmpty());
    // Clicks of other programs' notifications are not ours.
    daemon.invoke(4242);
    pump(200);
    EXPECT_EQ(nav->depth(), 2);
}

TEST_F(DesktopNotifications, OpenedRemoteNotifications) {
    const StandInChatPages chatPages;
    Navigator* nav = key.navigator();
    await(notifications->onPushOpened(QJsonObject{{"type", "friend_request"}}));
    ASSERT_NE(qobject_cast<FriendRequestsPage*>(nav->top()), nullptr);
    {
        const QList<QLabel*> labels = nav->top()->findChildren<QLabel*>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel* l) {
            return l->text() == QStringLiteral("新的朋友");
        }));
    }

    // A conversation the store knows: opened, its unread count reset.
    setUnread(direct, 3);
    await(notifications->onPushOpened(QJsonObject{{"conversationId", direct}}));
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(ui::viewKeyOf(nav->top()), "chat_" + direct);
    EXPECT_EQ(await(db->conversations().getConversation(direct))->unreadCount, 0);

    // An unknown one opens from the payload alone.
    await(notifications->onPushOpened(
        QJsonObject{{"conversationId", "remote-1"}, {"alertTitle", QStringLiteral("某人")}}));
    auto* chat = qobject_cast<StandInChatPage*>(nav->top());
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->args().conversation.value("name").toString(), QStringLiteral("某人"));
    EXPECT_EQ(chat->args().conversation.value("type").toInt(), 0);

    // An incoming call asks the server for the pending call.
    server->clearRecords();
    await(notifications->onPushOpened(QJsonObject{{"type", "incoming_call"}}));
    ASSERT_TRUE(waitUntil([&] {
        for (const RecordedFrame& f : server->frames())
            if (f.incoming && f.frame.value("type") == "check_pending_call") return true;
        return false;
    }));
}

TEST(FreedesktopNotifierAlone, WithoutADaemonNothingIsShown) {
    PrivateBus bus;
    ASSERT_TRUE(bus.start());
    CountingSound sound;
    FreedesktopNotifier notifier(bus.connection("lonely"), &sound);
    EXPECT_FALSE(await(notifier.initialize()));
    EXPECT_FALSE(await(notifier.show({1, "t", "b", "c"})));
    EXPECT_EQ(sound.plays, 0);
    // A daemon that turns up later is used from then on.
    FakeNotifyDaemon daemon;
    ASSERT_TRUE(daemon.start(bus, {"body"}));
    ASSERT_TRUE(waitUntil([&] { return notifier.available(); }, 10000));
    EXPECT_TRUE(await(notifier.show({2, "t", "<b>", "c"})));
    EXPECT_EQ(daemon.recorded().at(0).toObject().value("body").toString(), "<b>");
}

TEST(FreedesktopNotifierAlone, AHungDaemonHoldsNothingUp) {
    PrivateBus bus;
    ASSERT_TRUE(bus.start());
    FakeNotifyDaemon daemon;
    ASSERT_TRUE(daemon.start(bus, {"body"}));
    daemon.freeze();
    FreedesktopNotifier notifier(bus.connection("patient"));
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(await(notifier.initialize()));
    EXPECT_LT(waited.elapsed(), FreedesktopNotifier::kCapabilitiesTimeoutMs + 3000);
}
