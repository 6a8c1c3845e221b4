// The pinned bar: its summaries, its collapsed and expanded forms, who gets
// the unpin control, and the pin requests of an open chat against the
// devserver (the bar follows only the server's events).
#include <QLabel>
#include <QSignalSpy>

#include "chat/selection/pin_requests.h"
#include "chat/selection/pinned_messages_area.h"
#include "chat/selection/pinned_messages_bar.h"
#include "chat/selection/pinned_summary.h"
#include "selection_fixture.h"

using namespace zelvora;
using namespace zelvora::chat;
using namespace zelvora::test;

namespace {

// A pinned entry in the shape the bar reads. The sequence number is taken from the id by dropping
// its first character: "m2" gives 2. An id without digits after the first letter would give 0.
QVariantMap item(const QString& id, int type, const QString& content,
                 const QString& sender = QStringLiteral("鲍勃")) {
    return {{"messageId", id},
            {"seqId", id.mid(1).toLongLong()},
            {"senderName", sender},
            {"contentType", type},
            {"content", content}};
}

// Types with a fixed text ignore their content, as the image with "u" and the chat record with its
// JSON show. The others show content, then text when content is missing or null, and an empty
// string when neither is there. An item with no type at all is read like text.
TEST(PinnedSummary, FixedTextsAndRawContent) {
    struct Case {
        QVariantMap item;
        const char* summary;
    };
    const Case cases[] = {
        {{{"contentType", 1}, {"content", "u"}}, "[图片]"},
        {{{"contentType", 2}}, "[语音]"},
        {{{"contentType", 3}}, "[视频]"},
        {{{"contentType", 4}}, "[文件]"},
        {{{"contentType", 5}}, "[通话]"},
        {{{"contentType", 8}}, "[表情]"},
        {{{"contentType", 10}}, "[转账]"},
        {{{"contentType", 11}}, "[红包]"},
        {{{"contentType", 13}}, "[名片]"},
        {{{"contentType", 14}}, "[名片]"},
        {{{"contentType", 15}, {"content", "{\"title\":\"x\"}"}}, "[聊天记录]"},
        {{{"contentType", 16}}, "[会议]"},
        // A wallet notice and markdown show what they hold, as text does.
        {{{"contentType", 12}, {"content", "{\"title\":\"到账\"}"}}, "{\"title\":\"到账\"}"},
        {{{"contentType", 17}, {"content", "# 标题"}}, "# 标题"},
        {{{"content", "你好"}}, "你好"},
        {{{"contentType", 0}, {"text", "从 text 来"}}, "从 text 来"},
        {{{"contentType", 6}, {"content", QVariant()}, {"text", "通知"}}, "通知"},
        {{{"contentType", 9}}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pinnedSummary(c.item), QString::fromUtf8(c.summary)) << c.summary;
    // One pin has a title without a number; the count appears from the plural on. The expanded bar
    // differs, as the three-item test below shows.
    EXPECT_EQ(pinnedTitle(1), QStringLiteral("置顶消息"));
    EXPECT_EQ(pinnedTitle(3), QStringLiteral("3条置顶消息"));
}

// The bar by itself, with no chat or server behind it. The two callbacks only note ids, so a test
// can tell a jump from an unpin, and the items change only when the test calls setItems().
class Bar : public ::testing::Test {
protected:
    void SetUp() override {
        // The bar is given a size and shown so that its rows are laid out and the simulated clicks
        // land on them.
        bar.resize(500, 100);
        bar.setOnTap(
            [this](const QVariantMap& i) { taps.append(i.value("messageId").toString()); });
        bar.setOnUnpin([this](const QString& id) { unpins.append(id); });
        bar.show();
    }
    PinnedMessagesBar bar;
    QStringList taps;
    QStringList unpins;
};

TEST_F(Bar, OneItemReadsPinnedJumpsAndOffersUnpinOnlyWhenAllowed) {
    bar.setItems({item("m1", 0, "周六出发")});
    EXPECT_EQ(bar.titleText(), QStringLiteral("置顶消息"));
    EXPECT_EQ(bar.summaries(), QStringList{QStringLiteral("周六出发")});
    // Unpinning is off until setMayUnpin() turns it on.
    EXPECT_TRUE(bar.unpinButtons().isEmpty());
    EXPECT_EQ(bar.indicator(), nullptr);

    QTest::mouseClick(bar.rows().first(), Qt::LeftButton);
    EXPECT_EQ(taps, QStringList{"m1"});
    EXPECT_FALSE(bar.expanded());

    // The permission arrives after the items, so the bar has to add the control to a row it
    // already shows.
    bar.setMayUnpin(true);
    ASSERT_EQ(bar.unpinButtons().size(), 1);
    QTest::mouseClick(bar.unpinButtons().first(), Qt::LeftButton);
    EXPECT_EQ(unpins, QStringList{"m1"});
    EXPECT_EQ(taps.size(), 1);  // the control is not a tap on the row
}

TEST_F(Bar, ThreeItemsExpandAndATapJumpsAndCollapses) {
    bar.setMayUnpin(true);
    bar.setItems({item("m1", 1, "u"), item("m2", 0, "第二条", "卡罗尔"), item("m3", 15, "{}")});
    EXPECT_EQ(bar.titleText(), QStringLiteral("3条置顶消息"));
    // Collapsed, the bar shows the first item of the list, here m1, under a title that counts all
    // three.
    EXPECT_EQ(bar.summaries(), QStringList{QStringLiteral("[图片]")});
    EXPECT_NE(bar.indicator(), nullptr);
    EXPECT_TRUE(bar.unpinButtons().isEmpty());  // collapsed with several: expand only
    // Kept for comparison: the expanded bar has to ask for more height.
    const int collapsedHeight = bar.sizeHint().height();

    QTest::mouseClick(bar.rows().first(), Qt::LeftButton);
    ASSERT_TRUE(bar.expanded());
    // With several items the first tap only expands; it must not also jump to the message on show.
    EXPECT_TRUE(taps.isEmpty());
    EXPECT_EQ(bar.titleText(), QStringLiteral("3条置顶消息"));
    EXPECT_EQ(bar.summaries(), (QStringList{QStringLiteral("[图片]"), QStringLiteral("第二条"),
                                            QStringLiteral("[聊天记录]")}));
    ASSERT_EQ(bar.rows().size(), 4);  // the header and three items
    EXPECT_EQ(bar.unpinButtons().size(), 3);
    EXPECT_GT(bar.sizeHint().height(), collapsedHeight);

    // An unpin leaves it open; the list shrinks only with the server's event.
    QTest::mouseClick(bar.unpinButtons().at(2), Qt::LeftButton);
    EXPECT_EQ(unpins, QStringList{"m3"});
    EXPECT_TRUE(bar.expanded());
    // Shrinking to one item does not collapse an expanded bar, and its title keeps the count:
    // "1条置顶消息" here, against "置顶消息" for a single collapsed item.
    bar.setItems({item("m2", 0, "第二条")});
    EXPECT_TRUE(bar.expanded());
    EXPECT_EQ(bar.titleText(), QStringLiteral("1条置顶消息"));

    bar.setItems({item("m1", 1, "u"), item("m2", 0, "第二条"), item("m3", 15, "{}")});
    // Row 0 is the header when expanded, so index 2 is the second item, m2. The unpin buttons have
    // no entry for the header, which is why index 2 there meant m3 above.
    QTest::mouseClick(bar.rows().at(2), Qt::LeftButton);
    EXPECT_EQ(taps, QStringList{"m2"});
    EXPECT_FALSE(bar.expanded());

    // The header collapses too.
    bar.setExpanded(true);
    QTest::mouseClick(bar.rows().first(), Qt::LeftButton);
    EXPECT_FALSE(bar.expanded());
    // Still the one tap from m2: the header collapses the bar without a jump.
    EXPECT_EQ(taps.size(), 1);
}

// --- the pinned area of an open chat ----------------------------------------------

class Pins : public SelectionFixture {
protected:
    // A group of bob's with alice and carol, `messages` from bob in it, open
    // for alice with `role` (0 member, 1 admin).
    messaging::ChatMessageState* openGroup(int role, int messages = 3) {
        carol = server->addUser("carol", "secret-pass", QStringLiteral("卡罗尔"));
        group = server->addGroup(QStringLiteral("周末爬山群"), bob, {alice, carol});
        // Role 0 is what a new member already has, so only a higher role is set, and it is set
        // before the chat is opened.
        if (role) {
            EXPECT_TRUE(server->setGroupRole(group, alice, role));
        }
        connectQuietly();
        // The server's own record of each message is kept, because the pin requests need the ids
        // it gave out.
        for (int i = 0; i < messages; ++i)
            history.append(server->addMessage(group, bob, QStringLiteral("第%1条").arg(i + 1)));
        messaging::ChatMessageState* chat = open(groupMap(group));
        // Both the messages and the role arrive after the chat is opened. Returning earlier would
        // let a test pin a message the list does not hold yet, or build the area before alice
        // counts as an admin.
        EXPECT_TRUE(waitUntil([&] { return int(chat->messages().size()) == messages; }));
        EXPECT_TRUE(waitUntil([&] { return chat->isAdmin() == (role > 0); }));
        return chat;
    }
    // Counts from the oldest message: idOf(0) is "第1条". The index has to be below the number of
    // messages given to openGroup().
    QString idOf(int i) const { return history.at(i).value("id").toString(); }

    // These stay empty until openGroup() has run; a test that opens only a direct chat cannot use
    // them or idOf().
    QString carol;
    QString group;
    QList<QJsonObject> history;
};

TEST_F(Pins, APinShowsOnlyWithTheServersEventAndAdminsGetTheUnpinControl) {
    messaging::ChatMessageState* chat = openGroup(1);
    QStringList jumps;
    PinnedMessagesArea area(
        *chat, [&](const QVariantMap& i) { jumps.append(i.value("messageId").toString()); });
    // The height starts at zero and is left to the area, which moves it towards targetHeight() as
    // the bar comes, grows and goes.
    area.resize(500, 0);
    area.show();
    EXPECT_EQ(area.bar(), nullptr);
    EXPECT_EQ(area.targetHeight(), 0);

    // True means only that the request went out. No events are handled before the next line, so a
    // bar there could come only from the client showing the pin on its own.
    ASSERT_TRUE(sendPinMessage(*chat, idOf(0)));
    EXPECT_EQ(area.bar(), nullptr);  // nothing before the server says so
    ASSERT_TRUE(waitUntil([&] { return area.bar() != nullptr; }));
    const QList<QJsonObject> pins = fromAlice("pin_message");
    ASSERT_EQ(pins.size(), 1);
    // The whole frame is compared, so an extra or missing field fails too.
    EXPECT_EQ(pins[0], pinFrame(true, group, idOf(0)));
    EXPECT_EQ(area.bar()->titleText(), QStringLiteral("置顶消息"));
    EXPECT_EQ(area.bar()->summaries(), QStringList{QStringLiteral("第1条")});
    ASSERT_EQ(area.bar()->unpinButtons().size(), 1);
    EXPECT_GT(area.targetHeight(), 0);
    QTest::mouseClick(area.bar()->rows().first(), Qt::LeftButton);
    EXPECT_EQ(jumps, QStringList{idOf(0)});

    // Three: collapsed to the count, expanded on a tap, collapsed by a jump.
    ASSERT_TRUE(sendPinMessage(*chat, idOf(1)));
    // The items arrive in the order they were pinned, which the tap below relies on.
    ASSERT_TRUE(sendPinMessage(*chat, idOf(2)));
    ASSERT_TRUE(waitUntil([&] { return area.bar()->items().size() == 3; }));
    EXPECT_EQ(area.bar()->titleText(), QStringLiteral("3条置顶消息"));
    QTest::mouseClick(area.bar()->rows().first(), Qt::LeftButton);
    ASSERT_TRUE(area.bar()->expanded());
    // The height is still moving after the expansion. A click on a lower row has to wait until
    // that row is inside the area.
    ASSERT_TRUE(waitUntil([&] { return area.height() == area.targetHeight(); }));
    // Index 2 is the second pin, idOf(1), as the header takes index 0.
    QTest::mouseClick(area.bar()->rows().at(2), Qt::LeftButton);
    EXPECT_EQ(jumps.last(), idOf(1));
    EXPECT_FALSE(area.bar()->expanded());

    // Unpinning them all: the bar stays until the server's last event.
    area.bar()->setExpanded(true);
    // The server's frames are held back while the three unpin requests still reach it. That opens
    // a gap in which a bar that dropped its items on sending would be caught.
    server->setStallFrames(true);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(sendUnpinMessage(*chat, idOf(i)));
    ASSERT_TRUE(waitUntil([&] { return fromAlice("unpin_message").size() == 3; }));
    // Time for the bar to change too early, if it were going to.
    pump(50);
    ASSERT_NE(area.bar(), nullptr);
    EXPECT_EQ(area.bar()->items().size(), 3);
    server->setStallFrames(false);
    // The event carries the list of pins that remain, and not just the one removed, so a single
    // event with an empty list clears all three.
    server->pushToUser(
        alice, {{"type", "message_unpinned"},
                {"data", QJsonObject{{"conversationId", group}, {"allPinned", QJsonArray()}}}});
    ASSERT_TRUE(waitUntil([&] { return area.bar() == nullptr; }));
    // A separate wait, because the area closes its height after the bar is gone.
    ASSERT_TRUE(waitUntil([&] { return area.height() == 0; }));

    // A later pin brings a new bar, collapsed.
    ASSERT_TRUE(sendPinMessage(*chat, idOf(2)));
    ASSERT_TRUE(waitUntil([&] { return area.bar() != nullptr; }));
    EXPECT_FALSE(area.bar()->expanded());
    // One row: a single pin has no header above it.
    EXPECT_EQ(area.bar()->rows().size(), 1);
}

TEST_F(Pins, TheAnswersToOwnPinsAreStoredForTheNextOpening) {
    messaging::ChatMessageState* chat = openGroup(1);
    // The group gets a row in the store before anything is pinned, so that the pins have a
    // conversation to be kept with.
    store::Conversation row;
    row.id = group;
    row.type = 1;
    QList<store::Conversation> rows{row};
    await(db->conversations().upsertConversations(rows));

    // The server tells the other members; the pinning session only gets its answer.
    ASSERT_TRUE(sendPinMessage(*chat, idOf(0)));
    ASSERT_TRUE(waitUntil([&] { return chat->pinnedMessages().size() == 1; }));
    // Read from the store and not from the chat, whose own list was just checked: the next opening
    // has only the stored copy to start from.
    QVariantList stored = await(db->conversations().getPinnedMessages(group));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().toMap().value("messageId").toString(), idOf(0));

    // The answer to an unpin has to reach the store too, or the message would be shown as pinned
    // again at the next opening.
    ASSERT_TRUE(sendUnpinMessage(*chat, idOf(0)));
    ASSERT_TRUE(waitUntil([&] { return chat->pinnedMessages().isEmpty(); }));
    stored = await(db->conversations().getPinnedMessages(group));
    EXPECT_TRUE(stored.isEmpty());
}

TEST_F(Pins, AMemberAndAnOfficialAccountGetNoUnpinControl) {
    messaging::ChatMessageState* chat = openGroup(0);
    PinnedMessagesArea area(*chat, {});
    area.resize(500, 0);
    // Bob pins from his own connection, so alice's bar comes from an event and she sends nothing.
    // The bar is for every member; only the control depends on the role.
    bobClient().send({{"type", "pin_message"}, {"conversationId", group}, {"messageId", idOf(0)}});
    ASSERT_TRUE(waitUntil([&] { return area.bar() != nullptr; }));
    EXPECT_FALSE(area.bar()->mayUnpin());
    EXPECT_TRUE(area.bar()->unpinButtons().isEmpty());
    EXPECT_FALSE(canPinMessages(*chat));

    QVariantMap official = directMap();
    // The same chat map as a direct chat, with only the type changed, so the refusal below comes
    // from the type.
    official.insert("type", 2);
    messaging::ChatMessageState* account = open(official);
    EXPECT_FALSE(canPinMessages(*account));
}

TEST_F(Pins, AnUnconfirmedMessageIsNeverPinned) {
    connectQuietly();
    messaging::ChatMessageState* chat = open(directMap());
    // Without its ack the message stays unconfirmed and is known only by the client id it was sent
    // with. The server could not find it by that id.
    server->setWithholdAcks(true, alice);
    sendText(*chat, "cm-pending", "还在路上");
    EXPECT_FALSE(sendPinMessage(*chat, "cm-pending"));
    // Unknown to the list, a server id goes out as it is.
    EXPECT_TRUE(sendPinMessage(*chat, "server-id"));
    // The refused pin was asked for first, so had it been sent it would stand at index 0 in place
    // of "server-id".
    ASSERT_TRUE(waitUntil([&] { return fromAlice("pin_message").size() == 1; }));
    EXPECT_EQ(fromAlice("pin_message")[0].value("messageId").toString(), "server-id");
}

}  // namespace
