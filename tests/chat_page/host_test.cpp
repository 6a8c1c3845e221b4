// What the bubbles ask of the page: pin frames (never for an unconfirmed
// message), local removal, replies, mentions and the selection.

#include "page_fixture.h"

namespace zelvora::test {
namespace {

// Calls the page through the BubbleHost interface, the way message bubbles do, and checks the
// effects in three places: frames the server recorded from alice, the chat's message state, and
// the page's selection. Messages cross that interface as JSON objects or bare ids. Frames are sent
// asynchronously, so the pin test waits for them, while state and selection are read right after
// the call.
class HostTest : public PageFixture {
protected:
    render::BubbleHost& host() { return *page; }
    static QJsonObject json(const store::Message& m) {
        QJsonObject o{{"id", m.id}, {"seqId", m.seqId}, {"senderId", m.senderId}};
        // A message without a client id gets no such key, which keeps "absent" apart from "empty".
        if (m.clientMessageId) o.insert("clientMessageId", *m.clientMessageId);
        return o;
    }
};

TEST_F(HostTest, PinFramesGoOnlyForConfirmedMessages) {
    serverMessages(direct, 2, bob);
    connectQuietly();
    openPage(directMap());
    // Has to come before the send: without an ack the message stays unconfirmed for the rest of
    // the test.
    server->setWithholdAcks(true, alice);
    sendText(*page->chatState(), QStringLiteral("c-pending"), QStringLiteral("还在路上"));
    server->clearRecords();

    // The pending message is not at this end of the list; last() is one of bob's two stored ones.
    const store::Message confirmed = page->chatState()->messages().last();
    host().onPin(confirmed.id);
    host().onUnpin(confirmed.id);
    // The unconfirmed message has only its client id: the server would not know it.
    host().onPin(QStringLiteral("c-pending"));
    host().onUnpin(QStringLiteral("c-pending"));
    // The confirmed unpin is sent after the confirmed pin, so its arrival means both are there.
    // The short pump then gives a wrongly sent frame for the pending message time to arrive and
    // spoil the count.
    ASSERT_TRUE(waitUntil([&] { return fromAlice("unpin_message").size() == 1; }));
    pump(50);
    const QList<QJsonObject> pins = fromAlice("pin_message");
    ASSERT_EQ(pins.size(), 1);
    EXPECT_EQ(pins.first().value("messageId").toString(), confirmed.id);
    EXPECT_EQ(pins.first().value("conversationId").toString(), direct);
    EXPECT_EQ(fromAlice("unpin_message").first().value("messageId").toString(), confirmed.id);
}

TEST_F(HostTest, RemovalReplyAndSelection) {
    serverMessages(direct, 3, bob);
    connectQuietly();
    openPage(directMap());
    messaging::ChatMessageState& state = *page->chatState();
    ASSERT_EQ(state.messages().size(), 3);

    host().onReply(json(state.messages().at(1)));
    ASSERT_TRUE(state.replyTarget().has_value());
    EXPECT_EQ(state.replyTarget()->id, state.messages().at(1).id);

    // A copy of the id, because the message it came from leaves the list during the call.
    const QString removed = state.messages().first().id;
    // The spies start after the reply, so signals raised by that step do not count towards the
    // removal.
    QSignalSpy versions(&state, &messaging::ChatMessageState::listVersionChanged);
    QSignalSpy changes(&state, &messaging::ChatMessageState::changed);
    host().onRemoveLocal(removed);
    EXPECT_EQ(state.messages().size(), 2);
    EXPECT_GE(versions.count(), 1);
    // What reads the state besides the list (header, bottom area) hears of it.
    EXPECT_GE(changes.count(), 1);

    // Entering the mode selects the message it was entered from. Two messages are left, so first
    // and last differ and the toggle brings the selection to two.
    host().onEnterMultiSelect(json(state.messages().first()));
    EXPECT_TRUE(page->multiSelectMode());
    host().onToggleSelect(json(state.messages().last()));
    EXPECT_EQ(page->selectedIds().size(), 2);
}

TEST_F(HostTest, TheSelectionStopsAtAHundredWithAToast) {
    connectQuietly();
    openPage(directMap());
    // Starting selects m-0 and the loop adds m-1 to m-99, which fills the hundred exactly.
    page->startMultiSelect(QStringLiteral("m-0"));
    for (int i = 1; i < chat::ChatPage::kMaxSelection; ++i)
        page->toggleMessageSelection(QStringLiteral("m-%1").arg(i));
    ASSERT_EQ(page->selectedIds().size(), 100);
    // A refused toggle has to leave the version as it was, since nothing in the selection changed.
    const int version = page->selectionVersion();
    page->toggleMessageSelection(QStringLiteral("m-100"));
    EXPECT_EQ(page->selectedIds().size(), 100);
    EXPECT_EQ(page->selectionVersion(), version);
    EXPECT_EQ(toastText(), QStringLiteral("最多选择 100 条消息"));
    // Emptying the selection keeps multi-select on.
    for (int i = 0; i < 100; ++i) page->toggleMessageSelection(QStringLiteral("m-%1").arg(i));
    EXPECT_TRUE(page->multiSelectMode());
    // m-0 to m-99 are now toggled off. Had the refused m-100 slipped in, one id would remain and
    // the title would show a count.
    EXPECT_EQ(page->header()->titleText(), QStringLiteral("请选择消息"));
}

TEST_F(HostTest, AvatarMentionsOnlyWhereTheComposerShows) {
    const QString group = server->addGroup(QStringLiteral("周末爬山群"), bob, {alice});
    connectQuietly();
    openPage(groupMap(group));
    // Caret 3 is the end of the text, two characters and a space, so the mention follows the
    // space.
    input().setWholeValue(QStringLiteral("你好 "), 3);
    host().insertMention(bob, QStringLiteral("鲍勃"));
    EXPECT_TRUE(input().toPlainText().contains(QStringLiteral("@鲍勃 ")));
    EXPECT_EQ(page->chatState()->mentionedUserIds(), QStringList{bob});

    openPage(directMap());
    // The same call in a direct chat writes nothing, and the input stays empty.
    host().insertMention(bob, QStringLiteral("鲍勃"));
    EXPECT_TRUE(input().toPlainText().isEmpty());
}

}  // namespace
}  // namespace zelvora::test
