// Opening and closing a chat page: the draft, the target message, the
// history clear, and nothing left running after the page is gone.

#include <QLineEdit>

#include "page_fixture.h"

namespace zelvora::test {
namespace {

class LifecycleTest : public PageFixture {
protected:
    std::optional<QString> storedDraft(const QString& id) {
        return await(db->conversations().getDraft(id));
    }
};

TEST_F(LifecycleTest, DraftIsRestoredWithTheCaretAtItsEndAndClosingSavesTheTrimmedInput) {
    storeRow(direct, 0);
    await(db->conversations().saveDraft(direct, QStringLiteral("明天见 👋")));
    connectQuietly();
    openPage(directMap());
    ASSERT_TRUE(waitUntil([&] { return input().toPlainText() == QStringLiteral("明天见 👋"); }));
    EXPECT_EQ(input().textCursor().position(), int(QStringLiteral("明天见 👋").size()));
    EXPECT_FALSE(input().textCursor().hasSelection());
    // Opening with a draft is not typing.
    pump(100);
    EXPECT_TRUE(fromAlice("typing_status").isEmpty());

    // Closing keeps what was typed, trimmed.
    input().setWholeValue(QStringLiteral("  还没写完  "), 3);
    closePage();
    ASSERT_TRUE(waitUntil([&] { return storedDraft(direct) == QStringLiteral("还没写完"); }));

    // Only spaces: the draft is cleared.
    openPage(directMap());
    ASSERT_TRUE(waitUntil([&] { return input().toPlainText() == QStringLiteral("还没写完"); }));
    input().setWholeValue(QStringLiteral("   "), 3);
    closePage();
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<QString> d = storedDraft(direct);
        return !d || d->isEmpty();
    }));
}

TEST_F(LifecycleTest, TheInputTakesTheFocusWhenThePageOpensUnlessThereIsNone) {
    connectQuietly();
    struct Case {
        const char* name;
        QVariantMap conversation;
        bool composer;
    };
    QVariantMap official = directMap();
    official.insert("type", 2);
    const Case cases[] = {{"one-to-one", directMap(), true}, {"official account", official, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openPage(c.conversation);
        pump(20);
        EXPECT_EQ(composer().isVisible(), c.composer);
        if (c.composer) {
            ASSERT_TRUE(waitUntil([&] { return window->focusWidget() == &input(); }));
        } else {
            pump(50);
            EXPECT_NE(window->focusWidget(), &input());
        }
    }
}

TEST_F(LifecycleTest, BackFromAPageAboveTheInputHasTheFocusAgain) {
    connectQuietly();
    Navigator::setAnimationsEnabled(false);
    window = std::make_unique<QWidget>();
    window->resize(420, 720);
    // A field beside the navigator, as the conversation list is.
    auto* column = new QVBoxLayout(window.get());
    auto* beside = new QLineEdit(window.get());
    column->addWidget(beside);
    auto* nav = new Navigator(window.get());
    column->addWidget(nav, 1);
    ui::ChatRouteArgs args;
    args.conversation = QJsonObject::fromVariantMap(directMap());
    page = new chat::ChatPage(*sync, args);
    nav->push(Route{page, RouteTransition::none});
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->focusWidget() == &input(); }));

    // A page above it took the focus, then closed.
    auto* above = new QWidget;
    auto* field = new QLineEdit(above);
    nav->push(Route{above, RouteTransition::none});
    field->setFocus();
    ASSERT_EQ(window->focusWidget(), field);
    nav->pop();
    EXPECT_TRUE(waitUntil([&] { return window->focusWidget() == &input(); }))
        << (window->focusWidget() == beside ? "beside" : "elsewhere");
    // The navigator goes with the window; the page with it.
    page = nullptr;
}

TEST_F(LifecycleTest, SendingClearsTheStoredDraft) {
    storeRow(direct, 0);
    await(db->conversations().saveDraft(direct, QStringLiteral("草稿")));
    connectQuietly();
    openPage(directMap());
    ASSERT_TRUE(waitUntil([&] { return input().toPlainText() == QStringLiteral("草稿"); }));
    page->onSend();
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<QString> d = storedDraft(direct);
        return !d || d->isEmpty();
    }));
}

TEST_F(LifecycleTest, ClearingThisHistoryEmptiesAtOnceAndKeepsClearedMessagesAway) {
    serverMessages(direct, 5, bob);
    storeRow(direct, 0);
    connectQuietly();
    openPage(directMap());
    ASSERT_TRUE(waitUntil([&] { return page->chatState()->messages().size() == 5; }));

    // As the settings page does: the store is cleared, then the page is told.
    store::Conversation cleared;
    cleared.id = direct;
    cleared.clearedBeforeSeqId = 5;
    await(db->conversations().updateConversation(cleared));
    await(db->messages().deleteConversationMessages(direct));
    page->onHistoryCleared(direct);

    messaging::ChatMessageState& state = *page->chatState();
    EXPECT_TRUE(state.messages().isEmpty());
    EXPECT_FALSE(state.isInitialLoading());
    EXPECT_FALSE(state.hasMore());
    EXPECT_EQ(page->listView()->shown(), chat::MessageListView::Shown::empty);
    EXPECT_EQ(page->conversation()->value("lastMessageContent").toString(), QString());
    EXPECT_EQ(page->conversation()->value("unreadCount").toInt(), 0);

    // A history answer that was already on its way brings nothing back.
    server->pushToUser(alice, QJsonObject{{"type", "history_response"},
                                          {"conversationId", direct},
                                          {"data", server->messages(direct)}});
    pump(200);
    EXPECT_TRUE(state.messages().isEmpty());
    EXPECT_GE(state.clearedBeforeSeqId(), 5);

    // New messages still arrive.
    bobClient().send(QJsonObject{{"type", "chat_message"},
                                 {"clientMessageId", "c-after-clear"},
                                 {"conversationId", direct},
                                 {"content", "清空之后"},
                                 {"contentType", 0}});
    ASSERT_TRUE(waitUntil([&] { return state.messages().size() == 1; }));
    EXPECT_EQ(state.messages().first().content, QStringLiteral("清空之后"));
}

TEST_F(LifecycleTest, ClearingAnotherConversationLeavesThePageAlone) {
    serverMessages(direct, 3, bob);
    connectQuietly();
    openPage(directMap());
    ASSERT_TRUE(waitUntil([&] { return page->chatState()->messages().size() == 3; }));
    page->onHistoryCleared(QStringLiteral("some-other-conversation"));
    page->onHistoryCleared(QString());
    EXPECT_EQ(page->chatState()->messages().size(), 3);
    EXPECT_FALSE(page->conversation()->contains("lastMessageContent"));
}

TEST_F(LifecycleTest, ALoadedTargetIsHighlightedForAWhile) {
    serverMessages(direct, 40, bob);
    connectQuietly();
    // Opened at seq 12: the state loads around it and the page highlights it
    // (for 2 s, shrunk by the test clock to a blink: every highlight is kept).
    ui::ChatRouteArgs args;
    args.conversation = QJsonObject::fromVariantMap(directMap());
    args.targetSeqId = 12;
    window = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(window.get());
    page = new chat::ChatPage(*sync, args, window.get());
    column->addWidget(page);
    messaging::ChatMessageState& state = *page->chatState();
    QStringList highlighted;
    QObject::connect(&state, &messaging::ChatMessageState::changed, page, [&] {
        if (state.highlightedMessageId() && !highlighted.contains(*state.highlightedMessageId()))
            highlighted.append(*state.highlightedMessageId());
    });
    QSignalSpy settled(page, &chat::ChatPage::targetSettled);
    window->show();
    ASSERT_TRUE(settled.wait(30000));
    EXPECT_TRUE(settled.first().first().toBool());
    ASSERT_EQ(highlighted.size(), 1);
    const auto it = std::find_if(state.messages().cbegin(), state.messages().cend(),
                                 [&](const store::Message& m) { return m.id == highlighted[0]; });
    ASSERT_NE(it, state.messages().cend());
    EXPECT_EQ(it->seqId, 12);
    // The highlight goes after its time.
    EXPECT_TRUE(waitUntil([&] { return !state.highlightedMessageId().has_value(); }));
}

TEST_F(LifecycleTest, ATargetThatNeverArrivesEndsTheWaitSilently) {
    serverMessages(direct, 3, bob);
    // The wait is as long as the heartbeat's period; the test clock shrinks
    // both here.
    clock.heartbeatMs = 300;
    connectQuietly();
    // The server has no message 999: the page can only wait for it.
    ui::ChatRouteArgs args;
    args.conversation = QJsonObject::fromVariantMap(directMap());
    args.targetSeqId = 999;
    window = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(window.get());
    page = new chat::ChatPage(*sync, args, window.get());
    column->addWidget(page);
    QSignalSpy settled(page, &chat::ChatPage::targetSettled);
    window->show();
    ASSERT_TRUE(settled.wait(30000));
    EXPECT_FALSE(settled.first().first().toBool());
    EXPECT_FALSE(page->chatState()->highlightedMessageId().has_value());
    EXPECT_EQ(toastText(), QString());
}

TEST_F(LifecycleTest, ClosingWhileOpeningLeavesNoActiveConversationNorTimer) {
    connectQuietly();
    server->setStallFrames(true);
    ui::ChatRouteArgs args;
    args.conversation = QJsonObject::fromVariantMap(directMap());
    args.targetSeqId = 7;
    page = new chat::ChatPage(*sync, args);
    QPointer<messaging::ChatMessageState> state(page->chatState());
    closePage();
    pump(300);  // longer than every shrunk delay of the opening
    EXPECT_TRUE(sync->activeConversationId().isEmpty());
    EXPECT_TRUE(!state || state->subscriptionCount() == 0);
}

TEST_F(LifecycleTest, APageOutlivingItsSessionClosesQuietly) {
    serverMessages(direct, 3, bob);
    connectQuietly();
    openPage(directMap());
    input().setWholeValue(QStringLiteral("没说完"), 3);
    // Logout ends the session's sync layer and socket before the page goes.
    dropSocket();
    page->onSend();
    page->startChatCall(0);
    closePage();
    pump(100);
    SUCCEED();
}

}  // namespace
}  // namespace zelvora::test
