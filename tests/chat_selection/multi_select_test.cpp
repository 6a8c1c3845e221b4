// Multi-select: the selection rules, the order of the selected messages, the
// merged forward's content, and the bar's actions on an open chat against
// the devserver (delete, both forwards, report).
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>

#include "chat/selection/merged_forward.h"
#include "chat/selection/multi_select_bar.h"
#include "messaging/message_record.h"
#include "selection_fixture.h"

using namespace zelvora;
using namespace zelvora::chat;
using namespace zelvora::test;

namespace {

// Builds a message whose time rises with `seq`, so order by time and order by sequence agree. An
// empty `senderName` leaves the field unset, which is what sends forwardSenderName() to its
// fallbacks.
store::Message msg(const QString& id, qint64 seq, int type = 0, const QString& content = {},
                   const QString& senderName = {}, bool isMe = false) {
    store::Message m;
    m.id = id;
    m.seqId = seq;
    m.contentType = type;
    m.content = content;
    m.senderId = isMe ? QStringLiteral("me") : QStringLiteral("peer");
    if (!senderName.isEmpty()) m.senderName = senderName;
    m.isMe = isMe;
    m.createdAt = 1'700'000'000'000 + seq;
    return m;
}

// Confirmed messages come first by sequence number, then the pending ones from oldest to newest.
// Pending messages share one placeholder number, so their order can come only from their places in
// the list, read backwards.
TEST(SelectedMessages, BySequencePendingLastMissingSkipped) {
    // Newest first, as the chat keeps them.
    store::Message pendingNew = msg("cm-2", messaging::kPlaceholderSeqId);
    pendingNew.clientMessageId = "cm-2";
    store::Message pendingOld = msg("cm-1", messaging::kPlaceholderSeqId);
    pendingOld.clientMessageId = "cm-1";
    // Confirmed since it was selected under its client id.
    store::Message confirmed = msg("s-9", 9);
    // The selection below still says "cm-0" while the message's id is now "s-9", so the lookup has
    // to match the client id as well.
    confirmed.clientMessageId = "cm-0";
    const QList<store::Message> list{pendingNew, pendingOld, confirmed, msg("s-7", 7),
                                     msg("s-3", 3)};
    // Deliberately shuffled, to show that the order of selection has no effect. "gone" matches
    // nothing and is dropped, "cm-0" finds s-9, and the result is 3, 7, 9, then cm-1 and cm-2.
    const QStringList ids{"cm-2", "s-3", "gone", "cm-1", "cm-0", "s-7"};
    QStringList order;
    for (const store::Message& m : selectedMessages(list, ids)) order.append(m.id);
    EXPECT_EQ(order, (QStringList{"s-3", "s-7", "s-9", "cm-1", "cm-2"}));
}

TEST(MergedForward, TitlesSenderNamesAndItemTexts) {
    struct TitleCase {
        QVariantMap map;
        const char* title;
    };
    // A group takes groupName, then name, then a fixed word; a one-to-one chat takes peerUserName,
    // then name, then a fixed word. The first and fourth cases carry both names to prove which one
    // wins. A map without a type is treated as one-to-one.
    const TitleCase titles[] = {
        {{{"type", 1}, {"groupName", "爬山"}, {"name", "n"}}, "爬山的聊天记录"},
        {{{"type", 1}, {"name", "群名"}}, "群名的聊天记录"},
        {{{"type", 1}}, "群聊的聊天记录"},
        {{{"type", 0}, {"peerUserName", "鲍勃"}, {"name", "n"}}, "鲍勃的聊天记录"},
        {{{"type", 0}, {"name", "备注名"}}, "备注名的聊天记录"},
        {{{"type", 0}}, "聊天记录的聊天记录"},
        {{}, "聊天记录的聊天记录"},
    };
    for (const TitleCase& c : titles)
        EXPECT_EQ(mergedForwardTitle(c.map), QString::fromUtf8(c.title)) << c.title;

    // The name stored on the message wins. Without one, the user's own message reads "我",
    // another's takes the peer name from the conversation, and an empty map leaves the general
    // "对方".
    const QVariantMap peer{{"peerUserName", "鲍勃"}};
    EXPECT_EQ(forwardSenderName(msg("a", 1, 0, "x", "卡罗尔"), peer), "卡罗尔");
    EXPECT_EQ(forwardSenderName(msg("a", 1, 0, "x", {}, true), peer), "我");
    EXPECT_EQ(forwardSenderName(msg("a", 1), peer), "鲍勃");
    EXPECT_EQ(forwardSenderName(msg("a", 1), {}), "对方");

    struct ItemCase {
        int type;
        const char* item;
        const char* summary;
    };
    // Item text and summary line agree for the types with a label of their own. They part for 15,
    // 16 and 6: the item gets a label while the summary shows the raw content.
    const ItemCase items[] = {
        {0, "正文", "正文"},        {1, "[图片]", "[图片]"},    {2, "[语音]", "[语音]"},
        {3, "[视频]", "[视频]"},    {4, "[文件]", "[文件]"},    {8, "[表情]", "[表情]"},
        {15, "[合并转发]", "正文"}, {16, "[未知消息]", "正文"}, {6, "[未知消息]", "正文"},
    };
    for (const ItemCase& c : items) {
        const store::Message m = msg("a", 1, c.type, "正文", "鲍勃");
        EXPECT_EQ(forwardItemText(m), QString::fromUtf8(c.item)) << c.type;
        EXPECT_EQ(forwardSummaryLine(m, {}),
                  QStringLiteral("鲍勃: ") + QString::fromUtf8(c.summary))
            << c.type;
    }
    // Twenty characters are kept whole; an emoji counts as one and is never cut in two.
    const QString emoji = QString(20, QChar(u'字')).left(19) + QStringLiteral("😀");
    // Nineteen characters and an emoji make 20 characters but 21 UTF-16 units. A cut after 20
    // units would split the emoji's surrogate pair, so the limit has to count whole characters.
    EXPECT_EQ(forwardSummaryLine(msg("a", 1, 0, emoji, "x"), {}), "x: " + emoji);
    // One more character makes 21, so the last is dropped and the dots are added after the intact
    // emoji.
    EXPECT_EQ(forwardSummaryLine(msg("a", 1, 0, emoji + "尾", "x"), {}), "x: " + emoji + "...");
}

TEST(MergedForward, FiveMessagesGiveThreeSummaryLinesAndFiveItems) {
    const QString thirty = QStringLiteral("一二三四五六七八九十").repeated(3);
    store::Message noTime = msg("e", 5, 4, "f.pdf", "鲍勃");
    // Without a time the item must carry a JSON null, checked at the end of the item list, rather
    // than a zero that would read as 1970.
    noTime.createdAt.reset();
    // Message d has neither a sender name nor isMe, so its item has to take the peer's name from
    // the map.
    const QList<store::Message> messages{
        msg("a", 1, 0, thirty, "鲍勃"), msg("b", 2, 1, "https://x/p.png", "鲍勃"),
        msg("c", 3, 0, "好的", {}, true), msg("d", 4, 8, "{}"), noTime};
    const QVariantMap map{{"type", 0}, {"peerUserName", "鲍勃"}};
    const QJsonObject content = mergedForwardContent(messages, map);
    EXPECT_EQ(content.value("title").toString(), "鲍勃的聊天记录");
    const QJsonArray summary = content.value("summary").toArray();
    // Only the first three messages are summarised, while all five become items.
    ASSERT_EQ(summary.size(), 3);
    // The summary shortens the 30 characters to 20 and dots; the item below keeps all 30.
    EXPECT_EQ(summary[0].toString(), "鲍勃: " + thirty.left(20) + "...");
    EXPECT_EQ(summary[1].toString(), "鲍勃: [图片]");
    EXPECT_EQ(summary[2].toString(), "我: 好的");
    const QJsonArray items = content.value("messages").toArray();
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0].toObject().value("content").toString(), thirty);
    // An image travels as plain text: the type becomes 0 and the label replaces the address. The
    // whole object is compared, so an extra field would fail too. The time is msg()'s base plus
    // sequence number 2.
    EXPECT_EQ(items[1].toObject(), (QJsonObject{{"senderId", "peer"},
                                                {"senderName", "鲍勃"},
                                                {"contentType", 0},
                                                {"content", "[图片]"},
                                                {"createdAt", qint64(1'700'000'000'002)}}));
    EXPECT_EQ(items[3].toObject().value("senderName").toString(), "鲍勃");
    EXPECT_TRUE(items[4].toObject().value("createdAt").isNull());

    // Voice, call records and unconfirmed messages stay behind.
    store::Message pending = msg("cm", messaging::kPlaceholderSeqId);
    // Four messages, one for each reason: type 2 is voice, type 5 a call record, the last has only
    // the placeholder number, and the plain text "t" is the one left.
    const QList<store::Message> mixed{msg("v", 1, 2), msg("t", 2), msg("c", 3, 5), pending};
    const QList<store::Message> kept = forwardableMessages(mixed);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].id, "t");
}

// --- the selection rules and the bar's actions on an open chat --------------------------

class MultiSelect : public SelectionFixture {
protected:
    // alice's chat with bob holding `contents` from bob (type 0) as the server has them.
    messaging::ChatMessageState* openWith(const QList<QPair<QString, int>>& contents) {
        // The connection is set up before anything else. The messages are then put on the server
        // before the chat opens, so they reach it as history, and `history` keeps the server's
        // records for idOf().
        connectQuietly();
        for (const auto& [content, type] : contents)
            history.append(server->addMessage(direct, bob, content, type));
        messaging::ChatMessageState* chat = open(directMap());
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function must
        // return the chat. After a timeout the test goes on with an incomplete list.
        EXPECT_TRUE(waitUntil([&] { return chat->messages().size() == contents.size(); }));
        return chat;
    }
    messaging::ChatMessageState* openWithTexts(int n) {
        QList<QPair<QString, int>> contents;
        for (int i = 0; i < n; ++i) contents.append({QStringLiteral("消息%1").arg(i + 1), 0});
        return openWith(contents);
    }
    // Index 0 is the message added first, so the oldest; the chat's own list runs the other way,
    // newest first. `i` must be below the number of messages opened.
    QString idOf(int i) const { return history.at(i).value("id").toString(); }
    QList<QJsonObject> history;
};

TEST_F(MultiSelect, TheBarIsEnabledExactlyWhileSomethingIsSelected) {
    messaging::ChatMessageState* chat = openWithTexts(1);
    MultiSelectBar bar(actionsFor(*chat));
    QStringList labels;
    for (QAbstractButton* b : bar.buttons()) labels.append(b->text());
    // The order of the labels is part of the check, so moving a button fails here.
    EXPECT_EQ(labels, (QStringList{"举报", "逐条转发", "批量转发", "删除"}));
    for (QAbstractButton* b : bar.buttons()) EXPECT_FALSE(b->isEnabled());
    select({idOf(0)});
    // The fixture's selection is plain data that the test changes itself; refresh() has the bar
    // read it again.
    bar.refresh();
    for (QAbstractButton* b : bar.buttons()) EXPECT_TRUE(b->isEnabled());
    selectedIds.clear();  // the last one taken out: still selecting, nothing selected
    bar.refresh();
    for (QAbstractButton* b : bar.buttons()) EXPECT_FALSE(b->isEnabled());
}

TEST_F(MultiSelect, DeleteSendsOneFramePerIdInSelectionOrderAndTheServerRemovesThem) {
    messaging::ChatMessageState* chat = openWithTexts(4);
    SelectionActions& a = actionsFor(*chat);
    MultiSelectBar bar(a);
    // Picked out of sequence on purpose: the frames must follow this order, unlike forwarding,
    // which sorts.
    select({idOf(2), idOf(0), idOf(1)});
    bar.refresh();

    // Cancel: nothing.
    QTest::mouseClick(bar.deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->titleLabel()->text(), QStringLiteral("删除消息"));
    EXPECT_EQ(alert()->messageLabel()->text(), QStringLiteral("确定要删除选中的 3 条消息吗？"));
    EXPECT_EQ(alert()->confirmButton()->text(), QStringLiteral("删除"));
    answerAlert(false);
    // The first alert has to be gone before the next click, or the second answer could go to it.
    ASSERT_TRUE(waitUntil([] { return alert() == nullptr; }));
    EXPECT_TRUE(multiSelectMode);
    // Cancelling keeps both the mode and the selection, so the second click works on the same
    // three messages.
    EXPECT_EQ(selectedIds.size(), 3);

    QTest::mouseClick(bar.deleteButton(), Qt::LeftButton);
    answerAlert(true);
    // A toast lasts 2 s: read as soon as the action has ended.
    ASSERT_TRUE(waitUntil([&] { return !multiSelectMode; }));
    EXPECT_EQ(toastText(), QStringLiteral("已删除 3 条消息"));
    // The toast comes when the action ends, while the frames reach the server on their own time,
    // so they are waited for separately.
    ASSERT_TRUE(waitUntil([&] { return fromAlice("message_delete").size() == 3; }));
    QStringList sentIds;
    for (const QJsonObject& f : fromAlice("message_delete")) {
        sentIds.append(f.value("messageId").toString());
        EXPECT_EQ(f.value("forAll"), QJsonValue(false));
    }
    // Compared as a list, so a missing, doubled or reordered frame fails.
    EXPECT_EQ(sentIds, (QStringList{idOf(2), idOf(0), idOf(1)}));
    EXPECT_TRUE(selectedIds.isEmpty());
    // Gone once the server has confirmed each deletion.
    ASSERT_TRUE(waitUntil([&] { return chat->messages().size() == 1; }));
    EXPECT_EQ(chat->messages()[0].id, idOf(3));
}

TEST_F(MultiSelect, AnUnconfirmedMessageIsDeletedHereWithoutAFrame) {
    messaging::ChatMessageState* chat = openWithTexts(1);
    // With acks withheld the sent message stays pending under its client id, which is the state
    // under test.
    server->setWithholdAcks(true, alice);
    sendText(*chat, "cm-local", "没发出去");
    ASSERT_TRUE(ws->pendingSends().contains("cm-local"));
    // The pending message lives in two places, the socket's queue and the local store. Both are
    // checked now so that finding them empty later means something.
    ASSERT_EQ(await(db->auxiliary().getPendingMessages()).size(), 1);
    SelectionActions& a = actionsFor(*chat);
    select({"cm-local", idOf(0)});
    server->clearRecords();

    // Started without awaiting: the action waits for the alert, so awaiting it here would never
    // reach the answer on the next line.
    auto task = a.deleteSelected();
    answerAlert(true);
    await(std::move(task));
    // The count covers both messages, although only the confirmed one causes a frame.
    EXPECT_EQ(toastText(), QStringLiteral("已删除 2 条消息"));
    ASSERT_TRUE(waitUntil([&] { return fromAlice("message_delete").size() == 1; }));
    EXPECT_EQ(fromAlice("message_delete")[0].value("messageId").toString(), idOf(0));
    // The queue entry and the send timer must go along with the message, or a deleted message
    // could still be sent again or marked as failed.
    EXPECT_FALSE(ws->pendingSends().contains("cm-local"));
    EXPECT_FALSE(chat->sendTimerIds().contains("cm-local"));
    ASSERT_TRUE(waitUntil([&] { return chat->messages().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return await(db->auxiliary().getPendingMessages()).isEmpty(); }));
}

TEST_F(MultiSelect, AnUnconfirmedMessageIsNeverForwarded) {
    messaging::ChatMessageState* chat = openWithTexts(1);
    server->setWithholdAcks(true, alice);
    sendText(*chat, "cm-wait", "还没到");
    // The unanswered frame reaches the server on its own time; it must be
    // there before the records are cleared, or it counts as the forward.
    ASSERT_TRUE(waitUntil([&] { return fromAlice("chat_message").size() == 1; }));
    SelectionActions& a = actionsFor(*chat);
    pickerTarget = QStringLiteral("target-conv");
    select({"cm-wait"});
    // With nothing left to forward the action stops before the picker, so pickerCalls stays empty
    // and the user can correct the selection.
    await(a.forwardOneByOne());
    EXPECT_EQ(toastText(), QStringLiteral("未发送成功的消息不支持转发"));
    EXPECT_TRUE(multiSelectMode);
    EXPECT_TRUE(pickerCalls.isEmpty());

    // One pending and one confirmed message: the pending one is dropped without a word and the
    // toast counts 1.
    select({"cm-wait", idOf(0)});
    server->clearRecords();
    await(a.forwardMerged());
    EXPECT_EQ(toastText(), QStringLiteral("已批量转发 1 条消息"));
    ASSERT_TRUE(waitUntil([&] { return fromAlice("chat_message").size() == 1; }));
    // The merged record travels as JSON text inside the frame's content field, so it is parsed a
    // second time.
    const QJsonObject content =
        QJsonDocument::fromJson(fromAlice("chat_message")[0].value("content").toString().toUtf8())
            .object();
    ASSERT_EQ(content.value("messages").toArray().size(), 1);
    EXPECT_EQ(content.value("messages").toArray()[0].toObject().value("content").toString(),
              QStringLiteral("消息1"));
}

TEST_F(MultiSelect, WithoutASocketDeleteAndForwardSayTheNetworkFailedAndChangeNothing) {
    messaging::ChatMessageState* chat = openWithTexts(2);
    SelectionActions& a = actionsFor(*chat);
    pickerTarget = QStringLiteral("somewhere");
    select({idOf(0), idOf(1)});
    ws->disconnect();
    // The actions look at the channel, so the test waits until it is really gone.
    ASSERT_TRUE(waitUntil([&] { return !ws->hasChannel(); }));
    // Cleared after the disconnect, so the final check that no frame arrived covers just the three
    // actions.
    server->clearRecords();

    // The three actions share one signature, so member pointers run them through the same checks.
    for (auto action : {&SelectionActions::deleteSelected, &SelectionActions::forwardOneByOne,
                        &SelectionActions::forwardMerged}) {
        // Without this, the toast of the previous round could satisfy the check.
        clearToasts();
        await((a.*action)());
        EXPECT_EQ(toastText(), SelectionActions::noConnectionText());
        EXPECT_EQ(toastKind(), ui::AppToastType::error);
        // The connection is checked before the question is asked: the user never confirms a
        // deletion that cannot be sent.
        EXPECT_EQ(alert(), nullptr);
        EXPECT_TRUE(multiSelectMode);
        EXPECT_EQ(selectedIds.size(), 2);
    }
    EXPECT_TRUE(pickerCalls.isEmpty());
    // Gives a stray frame time to arrive; an immediate check would pass even if one were on its
    // way.
    pump(50);
    EXPECT_TRUE(server->frames().isEmpty());
    EXPECT_EQ(chat->messages().size(), 2);
}

TEST_F(MultiSelect, VoiceAndCallRecordsAloneAreNotForwardedAndTheSelectionStays) {
    // Index 0 is a voice message, 1 a call record, 2 a text.
    messaging::ChatMessageState* chat =
        openWith({{"{\"url\":\"v\"}", 2}, {"{\"duration\":3}", 5}, {"文字", 0}});
    SelectionActions& a = actionsFor(*chat);
    select({idOf(0), idOf(1)});
    for (auto action : {&SelectionActions::forwardOneByOne, &SelectionActions::forwardMerged}) {
        clearToasts();
        await((a.*action)());
        EXPECT_EQ(toastText(), QStringLiteral("语音条和通话记录不支持转发"));
        EXPECT_TRUE(multiSelectMode);
        EXPECT_EQ(selectedIds.size(), 2);
    }
    EXPECT_TRUE(pickerCalls.isEmpty());

    // A mix forwards the rest, and the toast counts only those.
    select({idOf(0), idOf(1), idOf(2)});
    pickerTarget = QStringLiteral("target-conv");
    server->clearRecords();
    await(a.forwardOneByOne());
    EXPECT_EQ(toastText(), QStringLiteral("已逐条转发 1 条消息"));
    EXPECT_EQ(toastKind(), ui::AppToastType::success);
    // The picker opened once in the whole test, for the mixed selection, and was given the id of
    // the open chat.
    EXPECT_EQ(pickerCalls, QStringList{direct});
    EXPECT_FALSE(multiSelectMode);
    ASSERT_TRUE(waitUntil([&] { return fromAlice("message_forward").size() == 1; }));
    // A forward names the message by id and carries no content. Comparing the whole object also
    // rules out extra fields.
    EXPECT_EQ(fromAlice("message_forward")[0], (QJsonObject{{"type", "message_forward"},
                                                            {"messageId", idOf(2)},
                                                            {"toConversationId", "target-conv"}}));
}

TEST_F(MultiSelect, ForwardOneByOneGoesOldestFirstAndABackedOutPickerSendsNothing) {
    messaging::ChatMessageState* chat = openWithTexts(3);
    SelectionActions& a = actionsFor(*chat);
    select({idOf(2), idOf(0)});
    server->clearRecords();
    // pickerTarget is still unset here, so the picker returns no choice. Multi-select ends all the
    // same and no toast appears.
    await(a.forwardOneByOne());  // the picker closes without a choice
    EXPECT_FALSE(multiSelectMode);
    EXPECT_TRUE(selectedIds.isEmpty());
    pump(50);
    EXPECT_TRUE(fromAlice("message_forward").isEmpty());
    EXPECT_EQ(toastText(), QString());

    const QString carol = server->addUser("carol", "secret-pass", QStringLiteral("卡罗尔"));
    // The friendship gives a real conversation on the server, so the last check can count what was
    // delivered there.
    pickerTarget = server->addFriendship(alice, carol);
    // Selected newest first, the exact reverse of the order the frames must have.
    select({idOf(2), idOf(1), idOf(0)});
    await(a.forwardOneByOne());
    EXPECT_EQ(toastText(), QStringLiteral("已逐条转发 3 条消息"));
    ASSERT_TRUE(waitUntil([&] { return fromAlice("message_forward").size() == 3; }));
    QStringList order;
    for (const QJsonObject& f : fromAlice("message_forward"))
        order.append(f.value("messageId").toString());
    EXPECT_EQ(order, (QStringList{idOf(0), idOf(1), idOf(2)}));
    ASSERT_TRUE(waitUntil([&] { return server->messages(pickerTarget).size() == 3; }));
}

TEST_F(MultiSelect, MergedForwardSendsOneChatRecordMessageToTheTarget) {
    const QString thirty = QStringLiteral("一二三四五六七八九十").repeated(3);
    messaging::ChatMessageState* chat = openWith({{thirty, 0},
                                                  {"https://x/p.png", 1},
                                                  {"{\"url\":\"v\"}", 2},
                                                  {"第四", 0},
                                                  {"第五", 0},
                                                  {"第六", 0}});
    const QString carol = server->addUser("carol", "secret-pass", QStringLiteral("卡罗尔"));
    pickerTarget = server->addFriendship(alice, carol);
    SelectionActions& a = actionsFor(*chat);
    // Shuffled and including the voice message at index 2. What remains, in sequence, is 0, 1, 3,
    // 4, 5, so item 4 is "第六".
    select({idOf(5), idOf(1), idOf(0), idOf(2), idOf(3), idOf(4)});
    server->clearRecords();
    await(a.forwardMerged());
    EXPECT_EQ(toastText(), QStringLiteral("已批量转发 5 条消息"));
    ASSERT_TRUE(waitUntil([&] { return fromAlice("chat_message").size() == 1; }));
    const QJsonObject frame = fromAlice("chat_message")[0];
    EXPECT_EQ(frame.value("conversationId").toString(), pickerTarget);
    // Type 15 is the one forwardItemText() labels as a merged forward.
    EXPECT_EQ(frame.value("contentType").toInt(), 15);
    EXPECT_FALSE(frame.value("clientMessageId").toString().isEmpty());
    // The optional fields must be absent altogether, not present with empty values.
    EXPECT_FALSE(frame.contains("replyToMessageId"));
    EXPECT_FALSE(frame.contains("mentions"));
    const QJsonObject content =
        QJsonDocument::fromJson(frame.value("content").toString().toUtf8()).object();
    EXPECT_EQ(content.value("title").toString(), QStringLiteral("鲍勃的聊天记录"));
    const QJsonArray summary = content.value("summary").toArray();
    ASSERT_EQ(summary.size(), 3);
    EXPECT_EQ(summary[0].toString(), "鲍勃: " + thirty.left(20) + "...");
    const QJsonArray items = content.value("messages").toArray();
    ASSERT_EQ(items.size(), 5);  // the voice message stays behind
    EXPECT_EQ(items[0].toObject().value("content").toString(), thirty);
    EXPECT_EQ(items[1].toObject().value("content").toString(), "[图片]");
    EXPECT_EQ(items[1].toObject().value("contentType").toInt(), 0);
    EXPECT_EQ(items[4].toObject().value("content").toString(), "第六");
    // No echo in the open chat; the target has it.
    ASSERT_TRUE(waitUntil([&] { return server->messages(pickerTarget).size() == 1; }));
    // Still the six original messages: the record goes to the target chat alone.
    EXPECT_EQ(chat->messages().size(), 6);
}

TEST_F(MultiSelect, ReportTakesTheFirstSenderNotTheUserAndNothingWhenTheMessagesAreGone) {
    messaging::ChatMessageState* chat = openWithTexts(2);
    SelectionActions& a = actionsFor(*chat);
    // The withheld ack keeps the user's message under "cm-own", so the selections below can name
    // it.
    server->setWithholdAcks(true, alice);
    sendText(*chat, "cm-own", "我的");

    // The user's own message has the first place in the selection, yet the report must name bob.
    select({"cm-own", idOf(1), idOf(0)});
    await(a.reportSelected());
    EXPECT_FALSE(multiSelectMode);
    // ASSERT, because the next line indexes the list and would read past its end if no report had
    // opened.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0], (QPair<QString, QString>{bob, "USER"}));

    // Only the user's own: the user's own id.
    select({"cm-own"});
    // With no other sender to choose, the action falls back to alice's own id instead of opening
    // nothing.
    await(a.reportSelected());
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[1], (QPair<QString, QString>{alice, "USER"}));

    // None of the selection is still in the list: multi-select ends, nothing opens.
    select({"deleted-1", "deleted-2"});
    await(a.reportSelected());
    EXPECT_FALSE(multiSelectMode);
    EXPECT_TRUE(selectedIds.isEmpty());
    // Still two from the earlier steps, so the third call opened no report.
    EXPECT_EQ(reports.size(), 2);
}

}  // namespace
