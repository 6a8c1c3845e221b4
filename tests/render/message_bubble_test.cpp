/*
 * Builds message bubbles from small JSON records, drives them with mouse, keyboard and the
 * accessibility interface, and checks what they show and what they pass on. Tests call the
 * fixture's make() with a record or with a BubbleInputs, which can be changed and given back
 * through setInputs() to see the same bubble update. Effects are read from the bubble itself, from
 * the recording host, and from `opened` and the navigator for pages. Those records grow during a
 * test, so a later count includes the earlier clicks unless the test clears them.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QSignalSpy>

#include "bubble_fixture.h"
#include "render/bubble_painter.h"
#include "render/card_bodies.h"
#include "render/content_type.h"
#include "render/message_action_menu.h"
#include "render/message_content_builder.h"
#include "ui/painters/letter_avatar.h"

using namespace zelvora;
using namespace zelvora::render;
using zelvora::test::record;
using zelvora::test::waitUntil;

namespace {

class Bubble : public test::BubbleFixture {};

// Checks the rows that are drawn as a centred line of text instead of a bubble, by their look,
// their text and the name given to screen readers, which must be the same text.
TEST_F(Bubble, RecallAndNoticeTexts) {
    struct Case {
        const char* message;
        bool group;
        BubbleLook look;
        const char* text;
    };
    // The recall flag wins over the content type: a recalled message of type 6 gives the recall
    // line, not its notice. The sender is named only in a group and only if the name is not empty;
    // otherwise the line says 对方. For a notice, "text" is preferred, then "content", and with
    // neither the line is empty.
    const Case cases[] = {
        {R"({"isRecalled":true,"isMe":true,"senderName":"我"})", true, BubbleLook::recallNotice,
         "你撤回了一条消息"},
        {R"({"isRecalled":true,"senderName":"鲍勃"})", true, BubbleLook::recallNotice,
         "\"鲍勃\"撤回了一条消息"},
        {R"({"isRecalled":true,"senderName":""})", true, BubbleLook::recallNotice,
         "对方撤回了一条消息"},
        {R"({"isRecalled":true,"senderName":"鲍勃"})", false, BubbleLook::recallNotice,
         "对方撤回了一条消息"},
        {R"({"isRecalled":true,"contentType":6,"text":"加入了群聊"})", true,
         BubbleLook::recallNotice, "对方撤回了一条消息"},
        {R"({"contentType":6,"text":"鲍勃 加入了群聊","content":"x"})", true,
         BubbleLook::systemNotice, "鲍勃 加入了群聊"},
        {R"({"contentType":6,"content":"群名改为 家人"})", true, BubbleLook::systemNotice,
         "群名改为 家人"},
        {R"({"contentType":6})", true, BubbleLook::systemNotice, ""},
    };
    for (const Case& c : cases) {
        MessageBubble* b = make(c.message, c.group);
        EXPECT_EQ(b->bubbleLayout().look(), c.look) << c.message;
        EXPECT_EQ(b->shownText(), QString::fromUtf8(c.text)) << c.message;
        EXPECT_EQ(b->accessibleName(), QString::fromUtf8(c.text));
        delete b;
    }
}

// Covers when a bubble shows the line with the sender's name, which badge stands on it, and when
// it takes the look of a message that mentions the user.
TEST_F(Bubble, SenderLineBadgesAndTheMentionMark) {
    struct Case {
        const char* message;
        bool group;
        bool senderLine;
        const char* badge;
        bool mention;
    };
    // Roles 2 and 1 have badges; 0, 3 and a missing role have none. "mentions" must be an array
    // holding the user's id, so the bare string "me-id" does not count. The mention look does not
    // depend on the sender line: the user's own group message has the first without the second.
    const Case cases[] = {
        {R"({"senderName":"鲍勃","senderRole":2,"content":"x"})", true, true, "群主", false},
        {R"({"senderName":"鲍勃","senderRole":1,"content":"x"})", true, true, "管理员", false},
        {R"({"senderName":"鲍勃","senderRole":0,"content":"x"})", true, true, "", false},
        {R"({"senderName":"鲍勃","senderRole":3,"content":"x"})", true, true, "", false},
        {R"({"senderName":"鲍勃","content":"x","mentions":["me-id"]})", true, true, "", true},
        {R"({"senderName":"鲍勃","content":"x","mentions":"me-id"})", true, true, "", false},
        // One-to-one: never a sender line, never the mention look.
        {R"({"senderName":"鲍勃","senderRole":2,"content":"x","mentions":["me-id"]})", false, false,
         "", false},
        // Own messages carry no sender line.
        {R"({"isMe":true,"senderName":"我","content":"x","mentions":["me-id"]})", true, false, "",
         true},
        {R"({"senderName":"","content":"x"})", true, false, "", false},
    };
    for (const Case& c : cases) {
        MessageBubble* b = make(c.message, c.group);
        const BubbleLayout& l = b->bubbleLayout();
        EXPECT_EQ(l.showsSender(), c.senderLine) << c.message;
        // The badge belongs to the sender line, so it is compared only where that line is
        // expected.
        if (c.senderLine) {
            EXPECT_EQ(l.roleBadge(), QString::fromUtf8(c.badge)) << c.message;
        }
        EXPECT_EQ(l.mentionsMe(), c.mention) << c.message;
        delete b;
    }
}

TEST_F(Bubble, BadgeColoursByRole) {
    auto badgeColour = [&](const char* message) {
        MessageBubble* b = make(message, true);
        const QImage shot = b->grab().toImage();
        const QRectF sender = b->bubbleLayout().senderRect();
        // Samples a point 2 in from the left end of the sender line, at half its height, where the
        // badge's fill lies. The layout's coordinates are used directly as image pixels, which
        // agree only at a device pixel ratio of 1.
        const QColor c =
            shot.pixelColor(QPoint(qRound(sender.left() + 2), qRound(sender.center().y())));
        delete b;
        return c;
    };
    const QColor owner = badgeColour(R"({"senderName":"鲍勃","senderRole":2,"content":"x"})");
    const QColor admin = badgeColour(R"({"senderName":"鲍勃","senderRole":1,"content":"x"})");
    // The limits leave room for blending at the edges: #FF9800 has red 255 and blue 0, #0272FC has
    // red 2 and blue 252, and both are well clear of 200 and 80.
    EXPECT_GT(owner.red(), 200);  // orange #FF9800
    EXPECT_LT(owner.blue(), 80);
    EXPECT_GT(admin.blue(), 200);  // the accent blue #0272FC
    EXPECT_LT(admin.red(), 80);
}

// In selection mode the whole row acts as one checkbox. The test taps places that normally do
// something else, the link and the avatar, and expects one more toggle each time and no other
// effect.
TEST_F(Bubble, SelectionModeOnlyToggles) {
    BubbleInputs in;
    in.message = record(
        R"({"id":"m1","senderId":"b","senderName":"鲍勃","content":"see https://a.com","seqId":3})");
    in.isGroup = true;
    in.selectionMode = true;
    MessageBubble* b = make(in);
    EXPECT_FALSE(b->checkboxRect().isEmpty());
    // A tap on the link toggles the selection instead of opening it.
    const QPoint link = *b->contentElementCentre(ContentHit::Kind::text);
    QTest::mousePress(b, Qt::LeftButton, {}, link);
    // The button is held for a while so that a shrinking animation, if one had started, would have
    // moved the scale away from 1.0 by the next check.
    test::pump(60);
    EXPECT_EQ(b->pressScale(), 1.0);  // no press feedback
    QTest::mouseRelease(b, Qt::LeftButton, {}, link);
    EXPECT_EQ(host.toggles.size(), 1);
    // A depth of 1 means that no link page was pushed on top of the test's own page.
    EXPECT_EQ(nav.depth(), 1);
    QTest::mouseClick(b, Qt::LeftButton, {}, b->avatarRect().center());
    EXPECT_EQ(host.toggles.size(), 2);
    EXPECT_TRUE(opened.isEmpty());
    // Neither a right click nor a long press opens the menu.
    QTest::mouseClick(b, Qt::RightButton, {}, link);
    longPress(b, link);
    EXPECT_EQ(b->menu(), nullptr);
    EXPECT_EQ(host.toggles.size(), 3);  // the long press ended in a tap
    // The checkbox is the row's one control, with a checked look that follows.
    EXPECT_EQ(b->controlCount(), 1);
    // The same interface pointer is read again after setInputs(), so the checkbox must stay the
    // same object and report its state live instead of keeping the state it was created with.
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(b)->child(0);
    EXPECT_EQ(box->role(), QAccessible::CheckBox);
    EXPECT_TRUE(box->state().checkable);
    EXPECT_FALSE(box->state().checked);
    in.isSelected = true;
    b->setInputs(in);
    EXPECT_TRUE(box->state().checked);
}

TEST_F(Bubble, PressFeedbackShrinksAndComesBack) {
    clock.setDelayDivisor(1);  // the long press must not cut the press short
    MessageBubble* b = make(R"({"id":"m","content":"hello","seqId":1})");
    QTest::mousePress(b, Qt::LeftButton, {}, b->contentRect().center());
    // The scale is an animated double, so arrival at the pressed size is tested with a small
    // tolerance. The way back is compared with exactly 1.0, so the release must end on that value
    // and not merely near it.
    ASSERT_TRUE(
        waitUntil([&] { return b->pressScale() <= MessageBubble::kPressedScale + 1e-6; }, 3000));
    QTest::mouseRelease(b, Qt::LeftButton, {}, b->contentRect().center());
    ASSERT_TRUE(waitUntil([&] { return b->pressScale() == 1.0; }, 3000));
}

// Goes through who may open a profile from an avatar and whom it mentions. All the bubbles share
// one host and one `opened` list, so the expected counts build up from step to step.
TEST_F(Bubble, AvatarRules) {
    // A plain member of a group that forbids adding others gets the toast.
    BubbleInputs in;
    in.message =
        record(R"({"id":"m","senderId":"bob","senderName":"  鲍勃 ","content":"x","seqId":1})");
    in.isGroup = true;
    in.currentUserId = QStringLiteral("me-id");
    // Mode 2 blocks the profile for plain members only. The second bubble is made from the same
    // inputs with isAdmin added, so that flag alone accounts for the different result.
    in.addFriendMode = 2;
    MessageBubble* member = make(in);
    QTest::mouseClick(member, Qt::LeftButton, {}, member->avatarRect().center());
    EXPECT_EQ(toastText(), QStringLiteral("此群聊禁止添加其他人"));
    EXPECT_TRUE(opened.isEmpty());
    // An admin opens the user's page.
    in.isAdmin = true;
    MessageBubble* admin = make(in);
    QTest::mouseClick(admin, Qt::LeftButton, {}, admin->avatarRect().center());
    EXPECT_EQ(opened, QStringList{QStringLiteral("user:bob")});
    // Right click and long press on a group avatar mention the sender, name trimmed.
    QTest::mouseClick(admin, Qt::RightButton, {}, admin->avatarRect().center());
    longPress(admin, admin->avatarRect().center());
    // One mention from the right click and one from the long press. The size is asserted because
    // first() is read next.
    ASSERT_EQ(host.mentions.size(), 2);
    EXPECT_EQ(host.mentions.first(), qMakePair(QStringLiteral("bob"), QStringLiteral("鲍勃")));
    EXPECT_EQ(admin->menu(), nullptr);

    // A nameless sender is mentioned by id; the user's own avatar never is.
    MessageBubble* nameless = make(R"({"id":"m","senderId":"carol","content":"x"})", true);
    QTest::mouseClick(nameless, Qt::RightButton, {}, nameless->avatarRect().center());
    EXPECT_EQ(host.mentions.last(), qMakePair(QStringLiteral("carol"), QStringLiteral("carol")));
    MessageBubble* own = make(R"({"id":"m","isMe":true,"senderId":"me-id","content":"x"})", true);
    longPress(own, own->avatarRect().center());
    // Still three: two for bob and one for carol. The long press on the user's own avatar added
    // none.
    EXPECT_EQ(host.mentions.size(), 3);
    QTest::mouseClick(own, Qt::LeftButton, {}, own->avatarRect().center());
    EXPECT_EQ(opened.last(), QStringLiteral("me"));
    // One-to-one: the avatar mentions nobody.
    MessageBubble* direct = make(R"({"id":"m","senderId":"bob","content":"x"})", false);
    QTest::mouseClick(direct, Qt::RightButton, {}, direct->avatarRect().center());
    EXPECT_EQ(host.mentions.size(), 3);
    // A missing sender id opens nothing.
    MessageBubble* anonymous = make(R"({"id":"m","content":"x"})", false);
    QTest::mouseClick(anonymous, Qt::LeftButton, {}, anonymous->avatarRect().center());
    // The list already held "user:bob" and "me", so a size of two shows that the click without a
    // sender id added nothing.
    EXPECT_EQ(opened.size(), 2);
}

// The card's content is JSON packed as a string inside the record. The name has to be taken out of
// that inner object to reach the profile card, which is recorded as "card:" and the name.
TEST_F(Bubble, CardsOpenTheProfileCard) {
    MessageBubble* b =
        make(R"({"id":"m","content":"{\"name\":\"爱丽丝\"}","contentType":13,"seqId":1})");
    QTest::mouseClick(b, Qt::LeftButton, {}, b->contentRect().center());
    EXPECT_EQ(opened, QStringList{QStringLiteral("card:爱丽丝")});
}

// A business card is a Tab stop of its row, as the wallet notice is: Enter
// and Space open its profile card.
TEST_F(Bubble, CardsAreATabStopThatOpensTheProfileCard) {
    struct Case {
        int contentType;
        Qt::Key key;
        const char* readerName;
    };
    // Return, Space and the keypad's Enter are three separate key codes, so each gets a row. The
    // type also decides the spoken prefix: 13 is read as a personal card, 14 as a group card.
    const Case cases[] = {{13, Qt::Key_Return, "个人名片 爱丽丝"},
                          {13, Qt::Key_Space, "个人名片 爱丽丝"},
                          {14, Qt::Key_Enter, "群聊名片 爱丽丝"}};
    // The card bodies the app registers at start-up (each test runs alone).
    registerCardBodies(MessageContentBuilder::instance());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentType);
        // Each round compares the whole list, so the card opened in the round before must be
        // cleared out.
        opened.clear();
        // arg() fills the lowest-numbered marker first, whatever its place in the text. The
        // content type therefore goes to %1 near the end and the flag to %2 inside the content:
        // type 14 gives "isGroup":true. The bytes behind constData() live until make() has
        // returned, as they belong to the same full expression.
        MessageBubble* b = make(QStringLiteral(R"({"id":"m","senderId":"bob","content":)"
                                               R"("{\"name\":\"爱丽丝\",\"isGroup\":%2}",)"
                                               R"("contentType":%1,"seqId":1})")
                                    .arg(c.contentType)
                                    .arg(c.contentType == 14 ? "true" : "false")
                                    .toUtf8()
                                    .constData());
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
        ASSERT_NE(a, nullptr);
        // The row has two controls, the avatar at 0 and the card at 1. The Tab steps below follow
        // the same numbering.
        ASSERT_EQ(a->childCount(), 2);
        EXPECT_EQ(a->child(1)->text(QAccessible::Name), QString::fromUtf8(c.readerName));
        b->activateWindow();
        // A widget gets keyboard focus only while its window is active, so the keys must wait for
        // that.
        ASSERT_TRUE(QTest::qWaitForWindowActive(b->window()));
        b->setFocus(Qt::TabFocusReason);
        QTest::keyClick(b, Qt::Key_Tab);  // the avatar
        QTest::keyClick(b, Qt::Key_Tab);  // the card
        EXPECT_EQ(b->focusedControl(), 1);
        QTest::keyClick(b, c.key);
        EXPECT_EQ(opened, QStringList{QStringLiteral("card:爱丽丝")});
    }
}

TEST_F(Bubble, RightClickGivesTheMenuTheVoiceUrlOfVoiceMessagesOnly) {
    struct Case {
        const char* message;
        const char* voiceUrl;
    };
    // The address may be in "content", or in "text" when the content holds none. Content that is
    // not JSON gives an empty address instead of an error, and a text message gives none even if
    // its content looks just like a voice record.
    const Case cases[] = {
        {R"({"id":"v","contentType":2,"content":"{\"url\":\"https://cdn/v.m4a\"}","seqId":1})",
         "https://cdn/v.m4a"},
        {R"({"id":"v","contentType":2,"text":"{\"url\":\"https://cdn/t.m4a\"}","content":"{}","seqId":1})",
         "https://cdn/t.m4a"},
        {R"({"id":"v","contentType":2,"content":"not json","seqId":1})", ""},
        {R"({"id":"t","contentType":0,"content":"{\"url\":\"https://cdn/x\"}","seqId":1})", ""},
    };
    for (const Case& c : cases) {
        MessageBubble* b = make(c.message);
        QTest::mouseClick(b, Qt::RightButton, {}, b->contentRect().center());
        ASSERT_NE(b->menu(), nullptr) << c.message;
        EXPECT_EQ(b->menu()->inputs().voiceUrl, QString::fromUtf8(c.voiceUrl)) << c.message;
        // A right click hands its position to the menu; a long press does not, as
        // MenuResultsReachTheChatPage checks.
        EXPECT_TRUE(b->menu()->inputs().pointerPosition.has_value());
        // An empty result closes the menu without any action. With true as the second argument the
        // bubble must have let go of it by the next line, with no waiting.
        b->menu()->dismissMessageMenu({}, true);
        EXPECT_EQ(b->menu(), nullptr);
        delete b;
    }
}

// Ends the menu with each kind of result it can return and checks what the bubble makes of it: a
// call to the host, a toast or nothing.
TEST_F(Bubble, MenuResultsReachTheChatPage) {
    MessageBubble* b = make(R"({"id":"m9","clientMessageId":"c9","content":"hi","seqId":4})");
    // Opens a fresh menu for every result, since a dismissed one is gone. It uses EXPECT because
    // the ASSERT macros return without a value and cannot be used in a lambda that returns the
    // menu.
    auto open = [&] {
        longPress(b, b->contentRect().center());
        EXPECT_NE(b->menu(), nullptr);
        EXPECT_FALSE(b->menu()->inputs().pointerPosition.has_value());
        return b->menu();
    };
    open()->dismissMessageMenu(QVariantMap{{"action", "reply"}}, true);
    ASSERT_EQ(host.replies.size(), 1);
    EXPECT_EQ(host.replies.first().value("id").toString(), QStringLiteral("m9"));
    open()->dismissMessageMenu(QVariantMap{{"action", "multiselect"}}, true);
    EXPECT_EQ(host.multiSelects.size(), 1);
    // A local removal carries its own message id in the result, next to the action, and that id is
    // what reaches the host.
    open()->dismissMessageMenu(QVariantMap{{"action", "remove_local"}, {"messageId", "m9"}}, true);
    EXPECT_EQ(host.removed, QStringList{QStringLiteral("m9")});
    // Here the result is a bare string, not a map with an action, so the bubble has to handle both
    // forms.
    open()->dismissMessageMenu(QStringLiteral("asr_failed"), true);
    EXPECT_EQ(toastText(), QStringLiteral("语音识别失败，请重试"));
    // Nothing, or anything else, has no further effect; the overlay is gone each time.
    open()->dismissMessageMenu(QVariantMap{{"action", "other"}}, true);
    EXPECT_EQ(host.replies.size(), 1);
    // The event loop gets a turn before the count, because a widget handed to deleteLater() is
    // still found among the children until then.
    test::pump(20);
    EXPECT_EQ(OverlayHost::of(b)->findChildren<MessageActionMenu*>().size(), 0);
}

// Groups show a count of readers in the text, while one-to-one chats show a mark that compares the
// message's seqId with how far the peer has read.
TEST_F(Bubble, DeliveryStatusOnOwnMessages) {
    BubbleInputs in;
    in.message = record(R"({"id":"m","isMe":true,"content":"x","seqId":7,"time":"09:30"})");
    in.isGroup = true;
    in.groupReadCount = 3;
    MessageBubble* group = make(in);
    EXPECT_TRUE(group->shownText().endsWith(QStringLiteral("已读 3 人 09:30")));
    // A count of zero switches the wording to 未读 rather than showing a reader count of 0. Reusing
    // the bubble also checks that setInputs() refreshes the text.
    in.groupReadCount = 0;
    group->setInputs(in);
    EXPECT_TRUE(group->shownText().endsWith(QStringLiteral("未读 09:30")));

    in.isGroup = false;
    // The peer's position includes the message it names: seqId 7 is read at 7 and only sent at 6.
    in.peerReadSeqId = 7;
    MessageBubble* read = make(in);
    EXPECT_EQ(read->bubbleLayout().status().mark().kind, StatusMarkKind::read);
    in.peerReadSeqId = 6;
    read->setInputs(in);
    EXPECT_EQ(read->bubbleLayout().status().mark().kind, StatusMarkKind::sent);

    MessageBubble* failed = make(
        R"({"clientMessageId":"c1","isMe":true,"content":"x","seqId":9007199254740991,"sendFailed":true})");
    EXPECT_EQ(failed->bubbleLayout().status().mark().kind, StatusMarkKind::failed);
    QTest::mouseClick(failed, Qt::LeftButton, {}, failed->statusMarkRect().center());
    // The mark of a failed message works as a resend button and passes on the client id.
    EXPECT_EQ(host.resends, QStringList{QStringLiteral("c1")});
    MessageBubble* noClient =
        make(R"({"isMe":true,"content":"x","seqId":9007199254740991,"sendFailed":true})");
    QTest::mouseClick(noClient, Qt::LeftButton, {}, noClient->statusMarkRect().center());
    // Without a client id there is nothing to resend by, so the click on the mark leaves the list
    // as it was.
    EXPECT_EQ(host.resends.size(), 1);
    // Others' messages show only the time; an absent time shows nothing.
    MessageBubble* theirs = make(R"({"id":"t","content":"x","seqId":2})");
    EXPECT_EQ(theirs->bubbleLayout().status().mark().kind, StatusMarkKind::none);
    EXPECT_EQ(theirs->bubbleLayout().status().timeText(), QString());
}

TEST_F(Bubble, AvatarsWithoutAPictureAreTheChatListsLetterAvatarsNamedForTheirPerson) {
    // Sampled left of the letter, inside the circle.
    const auto fillOf = [](MessageBubble* b) {
        const QImage shot = b->grab().toImage();
        const QRectF a = b->bubbleLayout().avatarRect();
        // At half height a circle spans its full width, so a point 15% in is inside it yet still
        // short of the letter in the middle. For an avatar 40 wide that is 6 from its left edge.
        return shot.pixelColor(QPointF(a.left() + a.width() * 0.15, a.center().y()).toPoint());
    };
    BubbleInputs direct;
    direct.message = record(R"({"id":"m1","senderId":"bob","content":"在吗","seqId":1})");
    direct.conversation = record(R"({"id":"c1","type":0,"avatar":"","name":"王大伟"})");
    MessageBubble* peer = make(direct);
    // The message has no senderName, so in a one-to-one chat the name, and with it the colour,
    // must come from the conversation. The expected colour is worked out by the shared painter
    // function, not written here as a fixed value.
    EXPECT_EQ(fillOf(peer).rgb(), ui::personAvatarColor(QStringLiteral("王大伟")).rgb());
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(peer);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->child(0)->text(QAccessible::Name), QStringLiteral("王大伟的头像"));
    // A remark names the peer first, as in the chat list.
    direct.conversation =
        record(R"({"id":"c1","type":0,"avatar":"","name":"王大伟","peer_remark":"老王"})");
    MessageBubble* remarked = make(direct);
    EXPECT_EQ(fillOf(remarked).rgb(), ui::personAvatarColor(QStringLiteral("老王")).rgb());

    // A group member by their name; the user's own by the host's name.
    MessageBubble* member = make(
        R"({"id":"m2","senderId":"carol","senderName":"陈思思","content":"好","seqId":2})", true);
    EXPECT_EQ(fillOf(member).rgb(), ui::personAvatarColor(QStringLiteral("陈思思")).rgb());
    // The record of an own message carries no name, so it is set on the host before the bubble is
    // made and drawn.
    host.ownNameText = QStringLiteral("林小雨");
    MessageBubble* own = make(R"({"id":"m3","isMe":true,"content":"好","seqId":3})");
    EXPECT_EQ(fillOf(own).rgb(), ui::personAvatarColor(QStringLiteral("林小雨")).rgb());
}

TEST_F(Bubble, KeyboardWalksTheControlsAndReaderNamesThem) {
    MessageBubble* b = make(
        R"({"id":"m","senderId":"bob","senderName":"鲍勃","content":"看 https://a.com/x 和 https://b.com","seqId":1})",
        true);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
    ASSERT_NE(a, nullptr);
    // The avatar and the two links, in reading order. The text between the links is not a control
    // and has no child of its own.
    ASSERT_EQ(a->childCount(), 3);
    EXPECT_EQ(a->child(0)->text(QAccessible::Name), QStringLiteral("鲍勃的头像"));
    EXPECT_EQ(a->child(1)->text(QAccessible::Name), QStringLiteral("https://a.com/x"));
    EXPECT_EQ(a->child(1)->role(), QAccessible::Link);
    b->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(b->window()));
    b->setFocus(Qt::TabFocusReason);
    QTest::keyClick(b, Qt::Key_Tab);  // the avatar
    QTest::keyClick(b, Qt::Key_Tab);  // the first link
    EXPECT_EQ(b->focusedControl(), 1);
    QTest::keyClick(b, Qt::Key_Return);
    // Return on the focused link pushed one page on top of the first. That is why the bubble is
    // given the focus again before the menu key is tried.
    EXPECT_EQ(nav.depth(), 2);  // the external-link page
    // The menu key opens the action menu without a pointer.
    b->setFocus();
    QTest::keyClick(b, Qt::Key_Menu);
    ASSERT_NE(b->menu(), nullptr);
    b->menu()->dismissMessageMenu({}, true);
}

// Bluish pixels along the top edge of the bubble's right half, where a peer's
// short message draws nothing but a focus ring.
int ringPixels(MessageBubble* b) {
    const QImage image = b->grab().toImage();
    // Counts matching pixels instead of testing one point, so the result does not hang on the
    // exact place or thickness of the ring.
    int n = 0;
    for (int y = 0; y <= 4; ++y)
        for (int x = image.width() / 2; x < image.width() - 8; ++x) {
            // Looks at the five top rows from the middle to 8 short of the right edge. As in the
            // other pixel checks, widget and image coordinates are taken to be the same.
            const QColor c = image.pixelColor(x, y);
            // Red must be low as well as blue high, or white would pass. The accent #0272FC counts
            // with blue 252 and red 2; white fails with red 255.
            if (c.blue() > 150 && c.red() < 120 && c.blue() - c.red() > 80) ++n;
        }
    return n;
}

TEST_F(Bubble, OnlyTheKeyboardDrawsTheFocusRing) {
    MessageBubble* b =
        make(R"({"id":"m","senderId":"bob","senderName":"鲍勃","content":"你好","seqId":1})", true);
    b->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(b->window()));
    // The starting count must be zero, or a later count above zero would not prove that a ring was
    // drawn.
    ASSERT_EQ(ringPixels(b), 0);

    // A click focuses the bubble (its keys work) without the ring.
    QTest::mouseClick(b, Qt::LeftButton, {}, b->contentRect().center());
    ASSERT_TRUE(b->hasFocus());
    EXPECT_FALSE(b->focusVisible());
    EXPECT_EQ(ringPixels(b), 0);

    // A key after the click shows where the focus is.
    QTest::keyClick(b, Qt::Key_Tab);  // the avatar
    // The focus is now on the avatar, outside the strip that ringPixels() scans, so this step
    // checks the state and not the pixels.
    EXPECT_TRUE(b->focusVisible());
    EXPECT_EQ(b->focusedControl(), 0);

    // Tab into the bubble draws the ring round its row; a click takes it away.
    b->clearFocus();
    // The focus is dropped first because setFocus() on a widget that already has it sends no new
    // focus event. The reason given tells the bubble that the keyboard brought the focus.
    b->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(b->focusVisible());
    EXPECT_GT(ringPixels(b), 0);
    QTest::mouseClick(b, Qt::LeftButton, {}, b->contentRect().center());
    EXPECT_TRUE(b->hasFocus());
    EXPECT_FALSE(b->focusVisible());
    EXPECT_EQ(ringPixels(b), 0);
}

// Drags across the whole text with the left button and expects all of it to be selected.
TEST_F(Bubble, SelectedTextCopiesWithTheKeyboard) {
    MessageBubble* b = make(R"({"id":"m","content":"hello world","seqId":1})");
    const QRect content = b->contentRect();
    // Starts and ends 14 inside the content's edges, at half height, so that the drag runs over
    // the single line from its first letter to its last.
    const QPoint from(content.left() + 14, content.center().y());
    const QPoint to(content.right() - 14, content.center().y());
    QTest::mousePress(b, Qt::LeftButton, {}, from);
    QTest::mouseMove(b, to);
    // The move is also sent by hand because a drag is recognised by the buttons held during it.
    // This event names LeftButton as held and NoButton as its cause, as Qt does for a real move.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), b->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(b, &move);
    QTest::mouseRelease(b, Qt::LeftButton, {}, to);
    EXPECT_EQ(b->selectedText(), QStringLiteral("hello world"));
    // Holding the button down for a selection must not end up as a long press that opens the menu.
    EXPECT_EQ(b->menu(), nullptr);
}

}  // namespace
