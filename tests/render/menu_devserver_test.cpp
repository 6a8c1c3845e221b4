// The action menu against the real socket service, store and devserver: the
// frames it sends arrive and take effect, and local removal really clears
// the outbox row.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWebSocket>

#include "net_ws/ws_fixture.h"
#include "recording_host.h"
#include "render/message_action_menu.h"
#include "render/message_bubble.h"
#include "render_test_support.h"
#include "store/auxiliary_dao.h"
#include "store/message_dao.h"
#include "store/records/wire_reader.h"
#include "ui/navigator.h"

using namespace zelvora;
using namespace zelvora::render;

namespace {

// Runs the menu as alice with both ends real. The recording host still notes what the menu asks of
// it, but its two hooks pass frames to the socket and outbox deletions to the store, so a test can
// check the host, the server and the database against each other.
class MenuOnServer : public test::WsFixture {
protected:
    void SetUp() override {
        WsFixture::SetUp();
        test::await(db->switchUser(alice));
        connectAndSettle();
        // A frame the menu gives the host goes out on the live socket, and the tests then look for
        // it in the server's own record of frames.
        host.frameSink = [this](const QJsonObject& f) { ws->send(f); };
        // The id comes by value because a coroutine keeps its parameters in its frame, and a
        // reference could dangle once co_await suspends. The captured `this` stays in the closure,
        // so pendingDeleter must not be replaced while a deletion is running.
        host.pendingDeleter = [this](QString id) -> QCoro::Task<void> {
            co_await db->auxiliary().deletePendingMessage(id);
        };
        // The setting is static and outlives the fixture, which is why TearDown turns it back on
        // for whatever test runs next.
        Navigator::setAnimationsEnabled(false);
        nav.resize(500, 900);
        page = new QWidget;
        nav.push(Route{page, RouteTransition::none});
        nav.show();
    }
    void TearDown() override {
        Navigator::setAnimationsEnabled(true);
        WsFixture::TearDown();
    }

    // Puts a new bubble on the page, as high as its layout asks for at a width of 500, and opens
    // the menu directly, with no mouse event. Each call overwrites `bubble`, so a menu opened
    // before must be done with first.
    MessageActionMenu* openMenu(const QJsonObject& message) {
        BubbleInputs in;
        in.message = message;
        in.conversation = QJsonObject{{"id", direct}};
        in.currentUserId = alice;
        bubble = new MessageBubble(in, &host, page);
        bubble->setGeometry(0, 0, 500, bubble->heightForWidth(500));
        bubble->show();
        bubble->showMessageMenu();
        return bubble->menu();
    }
    // Looks the label up and clicks the middle of the item with the same index. A failed ASSERT
    // leaves only this helper; the calling test goes on and fails at its next wait.
    void click(MessageActionMenu* menu, const QString& label) {
        const int i = menu->labels().indexOf(label);
        ASSERT_GE(i, 0) << label.toStdString();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->itemRect(i).center().toPoint());
    }
    // alice's own message as the chat page keeps it.
    QJsonObject ownMessage(const QJsonObject& stored) const {
        QJsonObject m = stored;
        m.insert("isMe", true);
        return m;
    }

    test::RecordingHost host;
    Navigator nav;
    QWidget* page = nullptr;
    MessageBubble* bubble = nullptr;
};

// The target is set on the host before the click, so that forwarding has a conversation to go to.
// The message is then checked at both ends: stored in the target and sent back to alice.
TEST_F(MenuOnServer, ForwardYieldsANewMessageInTheTarget) {
    const QString carol = server->addUser("carol", "secret-pass", QStringLiteral("卡罗尔"));
    const QString target = server->addFriendship(alice, carol);
    const QJsonObject stored = server->addMessage(direct, alice, QStringLiteral("转给卡罗尔"));
    host.forwardChoice = QJsonObject{{"id", target}, {"name", QStringLiteral("卡罗尔")}};
    click(openMenu(ownMessage(stored)), QStringLiteral("转发"));
    // Has to be an ASSERT, because the next check takes first() of this list.
    ASSERT_TRUE(waitUntil([&] { return server->messages(target).size() == 1; }));
    EXPECT_EQ(server->messages(target).first().toObject().value("content").toString(),
              QStringLiteral("转给卡罗尔"));
    // It comes back to alice as a "new_message" of the target conversation.
    ASSERT_TRUE(waitUntil([&] {
        for (int s : server->sessionsOf(alice))
            for (const QJsonObject& f : server->framesToSession(s, "new_message"))
                if (f.value("data").toObject().value("conversationId").toString() == target)
                    return true;
        return false;
    }));
}

TEST_F(MenuOnServer, RecallAndDeleteFramesReachTheServer) {
    // bob is online on a socket of his own.
    QWebSocket bobSocket;
    bobSocket.open(QUrl(server->wsUrl()));
    ASSERT_TRUE(waitUntil([&] { return bobSocket.state() == QAbstractSocket::ConnectedState; }));
    bobSocket.sendTextMessage(
        QString::fromUtf8(QJsonDocument(QJsonObject{{"type", "auth"},
                                                    {"token", server->issueToken(bob, "dev-b")},
                                                    {"deviceId", "dev-b"}})
                              .toJson(QJsonDocument::Compact)));
    // A session for bob must exist before the recall is sent, or there would be no socket on which
    // to see it reach him.
    ASSERT_TRUE(waitUntil([&] { return !server->sessionsOf(bob).isEmpty(); }));

    const QJsonObject stored = server->addMessage(direct, alice, QStringLiteral("说错了"));
    const QString id = stored.value("id").toString();
    // Alice's store needs the row beforehand: the last check of the recall reads isRecalled from
    // it.
    test::await(db->messages().upsertMessages({store::messageFromWire(stored)}));
    click(openMenu(ownMessage(stored)), QStringLiteral("撤回"));
    ASSERT_TRUE(
        waitUntil([&] { return !server->framesFromUser(alice, "message_recall").isEmpty(); }));
    EXPECT_EQ(server->framesFromUser(alice, "message_recall").first().value("messageId").toString(),
              id);
    // The recall reaches both users, and alice's store marks the message.
    const auto recalledTo = [&](const QString& user) {
        for (int s : server->sessionsOf(user))
            for (const QJsonObject& f : server->framesToSession(s, "message_recalled"))
                if (f.value("data").toObject().value("messageId").toString() == id) return true;
        return false;
    };
    EXPECT_TRUE(waitUntil([&] { return recalledTo(alice) && recalledTo(bob); }));
    EXPECT_TRUE(waitUntil([&] {
        const QList<store::Message> page = test::await(db->messages().loadMessagesPage(direct, 10));
        return !page.isEmpty() && page.first().id == id && page.first().isRecalled;
    }));

    // The first menu must have closed before openMenu points `bubble` at a new one, since this
    // wait reads the menu through that pointer.
    ASSERT_TRUE(waitUntil([&] { return bubble->menu() == nullptr; }, 5000));
    click(openMenu(ownMessage(stored)), QStringLiteral("删除"));
    ASSERT_TRUE(waitUntil([&] { return test::openAlert() != nullptr; }, 5000));
    test::openAlert()->confirmButton()->click();
    ASSERT_TRUE(
        waitUntil([&] { return !server->framesFromUser(alice, "message_delete").isEmpty(); }));
    const QJsonObject del = server->framesFromUser(alice, "message_delete").first();
    EXPECT_EQ(del.value("messageId").toString(), id);
    // Compared as a JSON value on purpose. A missing forAll is undefined and not equal to false,
    // whereas toBool() would give false for both and hide the missing key.
    EXPECT_EQ(del.value("forAll"), QJsonValue(false));
}

TEST_F(MenuOnServer, AFailedMessageIsRemovedWithItsOutboxRow) {
    test::await(db->auxiliary().savePendingMessage(
        QStringLiteral("c-fail"), direct, QStringLiteral("没发出去"), 0, QStringLiteral("{}")));
    // sendFailed is what makes the deletion local. With this seqId and no sendFailed, the item
    // would be disabled. The record has no "id", so the client id has to serve for both the list
    // and the outbox.
    const QJsonObject failed{{"clientMessageId", "c-fail"},           {"isMe", true},
                             {"content", QStringLiteral("没发出去")}, {"contentType", 0},
                             {"seqId", 9007199254740991.0},           {"sendFailed", true}};
    click(openMenu(failed), QStringLiteral("删除"));
    ASSERT_TRUE(waitUntil([&] { return test::openAlert() != nullptr; }, 5000));
    EXPECT_EQ(test::openAlert()->messageLabel()->text(),
              QStringLiteral("该消息发送失败，将从列表中移除。"));
    test::openAlert()->confirmButton()->click();
    // Only the removal is waited for. The checks after it run at once, so they also require the
    // outbox row to be gone by the time the host is told to drop the message.
    ASSERT_TRUE(waitUntil([&] { return !host.removed.isEmpty(); }));
    EXPECT_EQ(host.removed, QStringList{QStringLiteral("c-fail")});
    EXPECT_EQ(host.pendingDeletes, QStringList{QStringLiteral("c-fail")});
    EXPECT_TRUE(test::await(db->auxiliary().getPendingMessages()).isEmpty());
    // Nothing about it went to the server.
    EXPECT_TRUE(server->framesFromUser(alice, "message_delete").isEmpty());
}

}  // namespace
