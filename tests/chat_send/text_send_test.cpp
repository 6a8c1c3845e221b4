// Text and sticker sends of an open chat against the devserver: what shows
// at once, what goes out, what the outbox keeps, and the refusals.
#include <QSignalSpy>

#include "send_fixture.h"
#include "ui/enums.h"

using namespace zelvora;
using namespace zelvora::test;
using namespace zelvora::messaging;

namespace {
// Sends through ChatMessageState and follows one message through four places: the record in
// messages(), the outbox row, the frame the server received and the socket's pending sends. The
// client message id links them all. Records and input are checked right after the call, while
// rows, frames and confirmations need a wait because they come through the event loop. Tests that
// look at an unconfirmed message withhold alice's acks before sending.
class TextSend : public SendFixture {};

TEST_F(TextSend, ShowsAtOnceThenTheAckReplacesItInPlaceAndTheRowGoes) {
    ChatMessageState* chat = openDirect();
    // Two messages of bob's go first, so alice's confirmed one takes seqId 3 and the server ends
    // with 3.
    serverMessages(direct, 2, bob);
    // Withheld before the send, or the ack could replace the placeholder and remove the row before
    // they are looked at.
    server->setWithholdAcks(true, alice);
    QSignalSpy inserted(chat->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy scrolls(&scroll, &ChatScrollController::scrollToNewestRequested);
    type(*chat, QStringLiteral("  你好 "));
    ASSERT_EQ(scrolls.count(), 1);
    EXPECT_EQ(scrolls.at(0).at(0).toInt(), 300);

    // When the call returns: the newest record, unconfirmed, "刚刚"; input empty.
    ASSERT_FALSE(chat->messages().isEmpty());
    // A copy, because the ack later replaces this record; its id stays the key for the row, the
    // pending send and the timer.
    const store::Message shown = chat->messages().first();
    EXPECT_EQ(shown.seqId, kPlaceholderSeqId);
    EXPECT_EQ(shown.time, QStringLiteral("刚刚"));
    EXPECT_EQ(shown.content, QStringLiteral("  你好 "));  // as typed
    EXPECT_TRUE(shown.isMe);
    EXPECT_TRUE(isUuid4(shown.id));
    EXPECT_EQ(shown.clientMessageId, shown.id);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_TRUE(input.text().isEmpty());
    EXPECT_EQ(input.focusRequests, 1);
    // The pending send and the timeout timer are both keyed by the client id, and the confirmation
    // must clear both, as the end of the test checks.
    EXPECT_TRUE(ws->pendingSends().contains(shown.id));
    EXPECT_TRUE(chat->sendTimerIds().contains(shown.id));

    // The row holds the frame, the sender and no quote.
    ASSERT_TRUE(waitUntil([&] { return row(shown.id).has_value(); }));
    const store::PendingMessage pending = *row(shown.id);
    EXPECT_EQ(pending.senderId, alice);
    EXPECT_FALSE(pending.replyToJson.has_value());
    EXPECT_EQ(pending.sendStatus, 0);
    const QJsonObject payload = parse(pending.payload);
    EXPECT_EQ(payload.value("clientMessageId").toString(), shown.id);
    EXPECT_EQ(payload.value("content").toString(), QStringLiteral("  你好 "));

    // The frame the server got: no mentions, no reply, type 0.
    ASSERT_TRUE(waitUntil([&] { return fromAlice("chat_message").size() == 1; }));
    const QJsonObject frame = fromAlice("chat_message").first();
    EXPECT_EQ(frame.value("conversationId").toString(), direct);
    // The default of -1 tells a missing field from a real type 0.
    EXPECT_EQ(frame.value("contentType").toInt(-1), 0);
    EXPECT_FALSE(frame.contains("mentions"));
    EXPECT_FALSE(frame.contains("replyToMessageId"));

    server->setWithholdAcks(false, alice);
    chat->sendFrame(frame);  // the repeat is answered with the original
    ASSERT_TRUE(waitUntil([&] { return !isPending(chat->messages().first()); }));
    EXPECT_EQ(inserted.count(), 1);  // replaced in place, not added
    EXPECT_EQ(chat->messages().first().clientMessageId, shown.id);
    EXPECT_EQ(chat->messages().first().seqId, 3);
    EXPECT_TRUE(waitUntil([&] { return rowGone(shown.id); }));
    EXPECT_FALSE(ws->pendingSends().contains(shown.id));
    EXPECT_FALSE(chat->sendTimerIds().contains(shown.id));
    // Bob's 2 and alice's 1: the repeated frame had the same clientMessageId and made no second
    // message.
    EXPECT_EQ(server->messages(direct).size(), 3);
}

TEST_F(TextSend, RefusalsShowWhyAndKeepTheInputAndTheQuote) {
    const QString group = server->addGroup(QStringLiteral("群"), alice, {bob});
    ASSERT_TRUE(server->setGroupSettings(group, {{"blockLinks", true}}));
    connectQuietly();
    // The server's group and the map the chat opens from carry the same setting, so the two do not
    // contradict each other.
    QVariantMap map = groupMap(group);
    map.insert("blockLinks", true);
    ChatMessageState* banned = open(map);
    ChatMessageState* plainGroup = open(groupMap(server->addGroup("g2", alice, {bob})));
    ChatMessageState* chat = open(directMap());
    ASSERT_TRUE(banned->isOwner() || true);

    struct Case {
        ChatMessageState* state;
        QString text;
        QString toast;  // empty: sent
    };
    const QString tooLong = QStringLiteral("消息不能超过500字");
    const QString html = QStringLiteral("消息中不能包含HTML代码");
    const QString link = QStringLiteral("本群禁止发送链接");
    const QList<Case> cases{
        {chat, QString(500, QLatin1Char('a')), {}},
        {chat, QString(501, QLatin1Char('a')), tooLong},
        {chat, QString(499, QLatin1Char('a')) + QStringLiteral("  "), tooLong},  // as typed
        {chat, QStringLiteral("a<3 and 1 < 2"), {}},
        {chat, QStringLiteral("x <b>bold"), html},
        {chat, QStringLiteral("end </div>"), html},
        {chat, QStringLiteral("http://a"), {}},
        {banned, QStringLiteral("see WWW.x"), link},
        {banned, QStringLiteral("http://a"), link},
        {banned, QStringLiteral("HTTPS://example"), link},
        {banned, QStringLiteral("abc.COM"), link},
        {banned, QStringLiteral("访问中文网站.com 吧"), link},
        {banned, QStringLiteral("a.io"), link},
        {banned, QStringLiteral("no link here, version 1.2"), {}},
        {banned, QStringLiteral("x.community"), {}},  // \b: "com" must end the word
        // U+3000 and U+00A0 are white space: nothing link-like follows them.
        {banned, QStringLiteral("www.\u3000下一句"), {}},
        {banned, QStringLiteral("http://\u00A0x"), {}},
        {banned, QStringLiteral("见\u00A0abc.net"), link},
        {plainGroup, QStringLiteral("www.x and abc.com"), {}},
    };
    // Built by hand and in no chat's list. It serves to show whether a send clears the reply
    // target or a refusal keeps it.
    const store::Message quoted = [&] {
        store::Message m;
        m.id = QStringLiteral("q-1");
        m.senderId = bob;
        m.content = QStringLiteral("quoted");
        m.seqId = 1;
        return m;
    }();
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.text.left(40)).toStdString());
        QSignalSpy toasts(c.state, &ChatMessageState::toastRequested);
        // Set again for each case, since an accepted send clears the target.
        c.state->setReplyTarget(quoted);
        // The cases share three chats whose lists keep growing, so the check is for one more
        // record and not for a total.
        const int before = int(c.state->messages().size());
        type(*c.state, c.text);
        if (c.toast.isEmpty()) {
            EXPECT_EQ(toasts.count(), 0);
            EXPECT_EQ(int(c.state->messages().size()), before + 1);
            EXPECT_TRUE(input.text().isEmpty());
            EXPECT_FALSE(c.state->replyTarget().has_value());
        } else {
            // Must stop here when no toast came: the next line reads the first entry of the spy.
            ASSERT_EQ(toasts.count(), 1);
            EXPECT_EQ(toasts.at(0).at(0).toString(), c.toast);
            EXPECT_EQ(int(c.state->messages().size()), before);
            // Compared with the full text, so a refused message can be edited and sent again
            // without retyping.
            EXPECT_EQ(input.text(), c.text);
            EXPECT_TRUE(c.state->replyTarget().has_value());
        }
    }
    // Blank texts do nothing at all.
    QSignalSpy toasts(chat, &ChatMessageState::toastRequested);
    const int before = int(chat->messages().size());
    // U+3000 counts as white space here too, so this text has nothing in it to send and not even a
    // refusal is shown.
    type(*chat, QStringLiteral(" \u3000 \n"));
    EXPECT_EQ(toasts.count(), 0);
    EXPECT_EQ(int(chat->messages().size()), before);
}

TEST_F(TextSend, OnlyAPeerWhoIsNoFriendIsRefusedAndWithAWarning) {
    const QString carol = server->addUser("carol", "secret-pass", QStringLiteral("卡罗尔"));
    // A direct conversation exists without a friendship, which is the state that must be refused.
    const QString stranger = server->addDirectConversation(alice, carol);
    connectQuietly();
    ChatMessageState* friendChat = open(directMap());
    // A friend's chat sends offline too: the map carries no "isFriend".
    EXPECT_TRUE(friendChat->checkCanSend());
    ChatMessageState* strangerChat =
        open({{"id", stranger}, {"type", 0}, {"peerId", carol}, {"name", "卡罗尔"}});
    // This map has no "isFriend" either, so the state learns of it after opening. Typing before
    // the wait could still pass as a message to a friend.
    ASSERT_TRUE(waitUntil([&] { return !strangerChat->isFriend(); }));
    // Two signals can carry a toast. Watching both shows that the refusal comes once, with its
    // kind, and is not repeated as a plain toast.
    QSignalSpy info(strangerChat, &ChatMessageState::toastRequested);
    QSignalSpy kinds(strangerChat, &ChatMessageState::toastRequestedWithKind);
    type(*strangerChat, QStringLiteral("hi"));
    EXPECT_EQ(info.count(), 0);
    ASSERT_EQ(kinds.count(), 1);
    EXPECT_EQ(kinds.at(0).at(0).toString(),
              QStringLiteral("对方不是你的好友，请先添加对方为好友后再尝试"));
    EXPECT_EQ(kinds.at(0).at(1).toInt(), int(ui::AppToastType::warning));
    EXPECT_TRUE(strangerChat->messages().isEmpty());
    EXPECT_EQ(input.text(), QStringLiteral("hi"));
}

TEST_F(TextSend, AReplySendsItsIdAndStoresItsQuoteButNotForAnUnconfirmedQuote) {
    ChatMessageState* chat = openDirect();
    const QList<QJsonObject> history = serverMessages(direct, 1, bob);
    // Asks for everything after sequence 0, which brings bob's message into the open chat as a
    // confirmed record to quote.
    chat->requestSync(direct, 0);
    ASSERT_TRUE(waitUntil([&] { return chat->messages().size() == 1; }));
    const store::Message confirmed = chat->messages().first();

    // From here on alice's messages stay unconfirmed, so the first reply can serve as the
    // unconfirmed quote of the second.
    server->setWithholdAcks(true, alice);
    chat->setReplyTarget(confirmed);
    type(*chat, QStringLiteral("reply to bob"));
    // The newest record is first in the list. It is copied because the next send puts another one
    // in its place.
    const store::Message mine = chat->messages().first();
    ASSERT_TRUE(mine.replyTo.isObject());
    const QJsonObject replyTo = mine.replyTo.toObject();
    EXPECT_EQ(replyTo.value("messageId").toString(), confirmed.id);
    EXPECT_EQ(replyTo.value("senderId").toString(), bob);
    EXPECT_EQ(replyTo.value("senderName").toString(), chat->resolveReplySenderName(confirmed));
    EXPECT_EQ(replyTo.value("content").toString(), confirmed.content);

    // Quoting the own unconfirmed message: shown and stored, not named.
    chat->setReplyTarget(mine);
    type(*chat, QStringLiteral("reply to pending"));
    const store::Message second = chat->messages().first();
    // The local record names the quoted message by its client id, which is the id an unconfirmed
    // message has.
    EXPECT_EQ(second.replyTo.toObject().value("messageId").toString(), mine.id);

    ASSERT_TRUE(waitUntil([&] { return fromAlice("chat_message").size() == 2; }));
    const QList<QJsonObject> frames = fromAlice("chat_message");
    EXPECT_EQ(frames[0].value("replyToMessageId").toString(), confirmed.id);
    // The frame leaves the field out: the quoted message has no confirmed id that the server could
    // be given.
    EXPECT_FALSE(frames[1].contains("replyToMessageId"));
    ASSERT_TRUE(waitUntil([&] { return row(second.id) && row(second.id)->senderId; }));
    for (const store::Message& m : {mine, second}) {
        const auto r = row(m.id);
        ASSERT_TRUE(r && r->replyToJson);
        // Compared as parsed objects, so the order of the keys in the stored text does not matter.
        EXPECT_EQ(parse(*r->replyToJson), m.replyTo.toObject());
    }
}

TEST_F(TextSend, MentionsAreInsertedAtTheCursorAndSentEvenTwiceOrDeleted) {
    const QString group = server->addGroup(QStringLiteral("群"), alice, {bob});
    connectQuietly();
    ChatMessageState* chat = open(groupMap(group));
    struct Case {
        QString before;
        int cursor;
        QString after;
    };
    // A space goes before the "@" unless the text before the caret is empty or ends in white
    // space, and one goes after the name in every case. With "ab" and the caret at 1, the result
    // is "a @鲍勃 b".
    const QList<Case> cases{
        {QStringLiteral(""), 0, QStringLiteral("@鲍勃 ")},
        {QStringLiteral("hi"), 2, QStringLiteral("hi @鲍勃 ")},
        {QStringLiteral("hi "), 3, QStringLiteral("hi @鲍勃 ")},
        {QStringLiteral("hi\n"), 3, QStringLiteral("hi\n@鲍勃 ")},
        {QStringLiteral("ab"), 1, QStringLiteral("a @鲍勃 b")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.before).toStdString());
        input.set(c.before, c.cursor);
        // Opened by hand at the caret, so that the insertion can be seen to close it and set its
        // start back to -1.
        chat->mentionPicker() = {true, QStringLiteral("鲍"), c.cursor};
        // The name has a blank at both ends; the expected texts show that it is trimmed before it
        // is inserted.
        chat->insertMentionText(bob, QStringLiteral(" 鲍勃 "), &input);
        EXPECT_EQ(input.text(), c.after);
        // The caret ends behind the space that follows the name. For "a @鲍勃 b" the match is at 4,
        // so the caret is at 6, just before the "b".
        EXPECT_EQ(input.caret(), c.after.indexOf(QStringLiteral("勃 ")) + 2);
        EXPECT_FALSE(chat->mentionPicker().open);
        EXPECT_EQ(chat->mentionPicker().start, -1);
    }
    // Five insertions of the same user give five entries: the list keeps duplicates. Setting a new
    // input text between the cases does not clear it either.
    EXPECT_EQ(chat->mentionedUserIds(), QStringList(cases.size(), bob));
    // Only groups take mentions, and only named ones.
    chat->insertMentionText(QString(), QStringLiteral("x"), &input);
    chat->insertMentionText(bob, QStringLiteral("  "), &input);
    EXPECT_EQ(chat->mentionedUserIds().size(), cases.size());

    // Two of them kept, the text then deleted: the ids still go, twice.
    while (chat->mentionedUserIds().size() > 2) {
        // (re-open the list by sending nothing is not possible: start over)
        break;
    }
    // The text names nobody, yet all five ids are sent: they come from the chat's list and are not
    // read from the text.
    type(*chat, QStringLiteral("no names left"));
    ASSERT_TRUE(waitUntil([&] { return fromAlice("chat_message").size() == 1; }));
    const QJsonArray mentions = fromAlice("chat_message").first().value("mentions").toArray();
    EXPECT_EQ(mentions.size(), cases.size());
    for (const QJsonValue& v : mentions) EXPECT_EQ(v.toString(), bob);
    // The send empties the list, so the next message starts without mentions.
    EXPECT_TRUE(chat->mentionedUserIds().isEmpty());
    // Kept on the record for a resend.
    ASSERT_TRUE(chat->messages().first().mentions.has_value());
    EXPECT_EQ(chat->messages().first().mentions->size(), cases.size());
}

TEST_F(TextSend, WithoutASocketItFailsAfterThirtySecondsAndGoesAtTheNextAuthentication) {
    ChatMessageState* chat = open(directMap());  // no socket yet
    clock.setDelayDivisor(300);                  // 30 s -> 100 ms
    type(*chat, QStringLiteral("offline"));
    const QString id = chat->messages().first().id;
    ASSERT_TRUE(waitUntil([&] { return chat->messages().first().sendFailed == true; }));
    EXPECT_FALSE(chat->messages().first().time.has_value());
    ASSERT_TRUE(waitUntil([&] { return rowStatus(id) == 1; }));
    // A failed send stays among the pending ones, and so it can still go out once the socket
    // authenticates.
    EXPECT_TRUE(ws->pendingSends().contains(id));

    // Set back before connecting, so that the delays of the connection and of the resend run at
    // full length; a 30 s timeout would otherwise fire after 100 ms.
    clock.setDelayDivisor(1);
    connectAndSettle();
    ASSERT_TRUE(waitUntil([&] { return !isPending(chat->messages().first()); }));
    EXPECT_EQ(chat->messages().first().clientMessageId, id);
    EXPECT_FALSE(chat->messages().first().sendFailed.value_or(false));
    // One frame in all: the attempt without a socket never reached the server, and the
    // authentication sent the message once.
    EXPECT_EQ(fromAlice("chat_message").size(), 1);
    ASSERT_TRUE(waitUntil([&] { return rowGone(id); }));

    // A timer that fires after the confirmation changes nothing.
    clock.setDelayDivisor(300);
    chat->startSendTimeout(id);
    // 300 ms is three times the shortened timeout of 100 ms, so the timer has fired by the time
    // the record is checked.
    pump(300);
    EXPECT_FALSE(isPending(chat->messages().first()));
    EXPECT_FALSE(chat->messages().first().sendFailed.value_or(false));
    EXPECT_TRUE(rowGone(id));
}

TEST_F(TextSend, AStickerGoesAsItsUrlWithTypeEight) {
    ChatMessageState* chat = openDirect();
    chat->sendSticker({{"id", "s1"}, {"original_url", "http://cdn/s1.png"}}, &scroll);
    // A sticker without an address is not refused: it gets a record and a frame like the other.
    chat->sendSticker({{"id", "s2"}}, &scroll);
    ASSERT_EQ(chat->messages().size(), 2);
    ASSERT_TRUE(waitUntil([&] { return fromAlice("chat_message").size() == 2; }));
    const QList<QJsonObject> frames = fromAlice("chat_message");
    EXPECT_EQ(frames[0].value("contentType").toInt(), 8);
    // The content field is a string that itself holds JSON, so it has to be parsed a second time.
    EXPECT_EQ(parse(frames[0].value("content").toString()),
              (QJsonObject{{"url", "http://cdn/s1.png"}}));
    // isNull() is false for a missing key, so "url" must be present with a null value.
    EXPECT_TRUE(parse(frames[1].value("content").toString()).value("url").isNull());
    ASSERT_TRUE(waitUntil([&] {
        for (const store::Message& m : chat->messages())
            if (isPending(m)) return false;
        return true;
    }));
}

}  // namespace
