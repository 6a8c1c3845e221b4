// The search inside one conversation against its real store file.
#include <QLineEdit>

#include "chat/search/chat_history_search_page.h"
#include "chat/search/history_hit_delegate.h"
#include "chat/search/search_highlight.h"
#include "chat/search/search_hit_list.h"
#include "messaging/chat_conversation.h"
#include "search_fixture.h"

namespace zelvora::test {
namespace {

using chat::ChatHistorySearchPage;

// Exercises the search page of a single conversation, from typing through the store to the rows
// shown and the chat a clicked row opens. Tests store messages first, put a page from makePage()
// into a navigator or detail pane, then use typeAndWait() to type and hold until the search
// finishes. The page starts idle and ends in results or empty. markedOf() picks out the
// highlighted pieces so that a test can compare them as plain strings.
QStringList markedOf(const QList<chat::TextPiece>& pieces) {
    QStringList out;
    for (const chat::TextPiece& p : pieces)
        if (p.marked) out << p.text;
    return out;
}

class HistorySearchTest : public SearchFixture {
protected:
    // The page is created without a parent; the caller passes it on to navigatorWindow() or
    // paneWindow(). The conversation is handed over directly, so its name does not depend on a
    // stored record.
    ChatHistorySearchPage* makePage(bool inDetailPane = false) {
        return new ChatHistorySearchPage(
            *db, QStringLiteral("c1"),
            messaging::ChatConversation::create(
                {{"id", "c1"}, {"type", 0}, {"name", QStringLiteral("鲍勃")}}),
            inDetailPane);
    }
    // Types `text` and waits for the search it leads to.
    static void typeAndWait(ChatHistorySearchPage* page, const QString& text) {
        // The spy is set up before the first key so that no finish is missed. Keys add to what the
        // field already holds, which is why tests that search twice clear it in between.
        QSignalSpy done(page, &ChatHistorySearchPage::searchFinished);
        QTest::keyClicks(page->field(), text);
        ASSERT_TRUE(waitUntil([&] { return !done.isEmpty(); }));
    }
};

TEST_F(HistorySearchTest, OpensFocusedAndIdle) {
    auto* page = makePage();
    navigatorWindow(400, {new QWidget, page});
    EXPECT_EQ(page->field()->placeholderText(), QStringLiteral("搜索聊天记录"));
    EXPECT_TRUE(waitUntil([&] { return window->focusWidget() == page->field(); }));
    EXPECT_EQ(page->bodyState(), "idle");
    EXPECT_FALSE(page->clearButton()->isVisible());
}

TEST_F(HistorySearchTest, TwoLettersWithinThePauseRunOneSearchForBoth) {
    storeMessage("c1", "an apple");
    storeMessage("c1", "a pear");
    storeMessage("c2", "another apple");  // another conversation
    auto* page = makePage();
    navigatorWindow(400, {new QWidget, page});
    QSignalSpy started(page, &ChatHistorySearchPage::searchStarted);
    typeAndWait(page, "ap");
    // One start for two keys means that "a" was never searched alone; it would have matched "a
    // pear" as well.
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.first().first().toString(), "ap");
    EXPECT_EQ(page->bodyState(), "results");
    ASSERT_EQ(page->results().size(), 1);
    EXPECT_EQ(page->results().first().content, "an apple");
    EXPECT_TRUE(page->clearButton()->isVisible());
}

TEST_F(HistorySearchTest, SpacesOrClearingSearchNothingAndShowTheIdleText) {
    storeMessage("c1", "hello");
    auto* page = makePage();
    navigatorWindow(400, {new QWidget, page});
    typeAndWait(page, "hel");
    ASSERT_EQ(page->bodyState(), "results");

    page->field()->setText("   ");
    // No wait comes before these checks: the blank text has to drop the earlier results within
    // setText() itself.
    EXPECT_FALSE(page->searchPending());
    EXPECT_EQ(page->bodyState(), "idle");
    EXPECT_TRUE(page->results().isEmpty());

    // The field's own clear mark empties it like any edit.
    QTest::keyClicks(page->field(), "he");
    ASSERT_TRUE(page->fieldClearButton()->isVisible());
    QTest::mouseClick(page->fieldClearButton(), Qt::LeftButton);
    EXPECT_FALSE(page->searchPending());
    EXPECT_TRUE(page->field()->text().isEmpty());
    EXPECT_EQ(page->bodyState(), "idle");

    // The clear button right after typing: the typed text is never searched.
    QTest::keyClicks(page->field(), "he");
    // Makes sure that a search is really waiting, so the click below has something to cancel.
    ASSERT_TRUE(page->searchPending());
    QTest::mouseClick(page->clearButton(), Qt::LeftButton);
    EXPECT_FALSE(page->searchPending());
    EXPECT_TRUE(page->field()->text().isEmpty());
    EXPECT_EQ(page->bodyState(), "idle");
    EXPECT_FALSE(page->clearButton()->isVisible());
}

TEST_F(HistorySearchTest, MarksEveryCaseOfTheTrimmedKeywordAndSaysWhenNothingIsFound) {
    storeConversation("c1", 1, QStringLiteral("周末爬山群"));
    store::GroupMember member;
    member.userId = "bob";
    member.displayName = QStringLiteral("鲍勃");
    // Gives the id bob a display name, which the subtitle check further down expects in front of
    // the time.
    await(db->auxiliary().replaceGroupMembers("c1", {member}));
    storeMessage("c1", "Hello there, HELLO again and hello", 0, at(2026, 12, 17, 9, 5));
    auto* page = makePage();
    navigatorWindow(400, {new QWidget, page});
    // The spaces around the keyword are trimmed before matching; otherwise "Hello there" at the
    // start of the message would not be marked.
    typeAndWait(page, "  hello ");
    ASSERT_EQ(page->results().size(), 1);
    const QModelIndex row = page->model()->index(0, 0);
    // The marked pieces keep the letter case of the message, not that of the keyword.
    EXPECT_EQ(markedOf(chat::HistoryHitDelegate::titlePieces(row)),
              QStringList({"Hello", "HELLO", "hello"}));
    // The subtitle is worked out against the fixture's clock, so the expected text does not hinge
    // on the day the test runs.
    EXPECT_EQ(chat::historyHitSubtitle(page->results().first(), clock.nowMs()),
              QStringLiteral("鲍勃  09:05"));

    page->field()->clear();
    typeAndWait(page, "zebra");
    EXPECT_EQ(page->bodyState(), "empty");
}

TEST_F(HistorySearchTest, AFailingStoreFindsNothing) {
    storeMessage("c1", "hello");
    auto* page = makePage();
    navigatorWindow(400, {new QWidget, page});
    // The store breaks only after the page is open, so it is the search that fails. The page still
    // signals that it finished, and shows the same state as for no match.
    breakStore();
    typeAndWait(page, "hello");
    EXPECT_EQ(page->bodyState(), "empty");
}

TEST_F(HistorySearchTest, ListsTheNewest60AndShowsTransfersAsStored) {
    for (int i = 0; i < 65; ++i) storeMessage("c1", QStringLiteral("note %1").arg(i));
    const QString transfer = QStringLiteral(R"({"amount":"100","note":"lunch"})");
    // Found by its raw JSON, which has "note" as a key. Being stored after the 65 notes, it comes
    // first in the list.
    storeMessage("c1", transfer, 10);
    storeMessage("c1", "note as a picture", 1);  // not a searched type
    auto* page = makePage();
    navigatorWindow(400, {new QWidget, page});
    typeAndWait(page, "note");
    ASSERT_EQ(page->results().size(), 60);
    EXPECT_EQ(page->results().first().content, transfer);
    EXPECT_EQ(page->results().first().contentType, 10);
    EXPECT_EQ(page->results().at(1).content, "note 64");
    // The transfer takes one of the 60 places, leaving 59 for notes: 64 down to 6.
    EXPECT_EQ(page->results().last().content, "note 6");
}

TEST_F(HistorySearchTest, AHitReplacesThisPageAndTheSettingsPageWithTheChat) {
    storeMessage("c1", "first");
    storeMessage("c1", "find me");
    // Read straight after the store call, while seq still belongs to "find me", the message the
    // search will hit.
    const qint64 hitSeq = seq;
    auto* root = new QWidget;
    auto* settings = new QWidget;
    auto* page = makePage(false);
    Navigator* nav = navigatorWindow(400, {root, settings, page});
    typeAndWait(page, "find");
    clickRow(page->list(), 0);
    // Three pages become two: the chat takes the place of both the search page and the settings
    // page, and the root stays.
    ASSERT_EQ(nav->depth(), 2);
    EXPECT_EQ(nav->pageAt(0), root);
    const StandInChatPage* chat = chatPage(nav->top());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->args().conversationId(), "c1");
    EXPECT_EQ(chat->args().targetSeqId, hitSeq);
    EXPECT_FALSE(chat->args().inDetailPane);
    EXPECT_EQ(chat->args().conversation.value("name").toString(), QStringLiteral("鲍勃"));
}

TEST_F(HistorySearchTest, AHitInTheDetailPaneBecomesThePanesOnlyPage) {
    storeMessage("c1", "find me");
    auto* page = makePage(true);
    DetailPaneStack* pane = paneWindow({new QWidget, page});
    typeAndWait(page, "find");
    clickRow(page->list(), 0);
    // The pane held two pages before the click. Unlike in the navigator, the bottom one goes too.
    ASSERT_EQ(pane->pages().size(), 1);
    const StandInChatPage* chat = chatPage(pane->top());
    ASSERT_TRUE(chat);
    EXPECT_TRUE(chat->args().inDetailPane);
    EXPECT_EQ(chat->args().targetSeqId, seq);
}

TEST_F(HistorySearchTest, KeywordsWithQuotesAndWildcardsAreLiteral) {
    storeMessage("c1", "it's fine");
    storeMessage("c1", "100% sure");
    storeMessage("c1", "snake_case");
    // Holds neither % nor _, yet would turn up for both if they worked as SQL wildcards.
    storeMessage("c1", "snakeXcase 100 percent");
    auto* page = makePage();
    navigatorWindow(400, {new QWidget, page});
    const QList<QPair<QString, QStringList>> cases = {
        {"'", {"it's fine"}},
        {"%", {"100% sure"}},
        {"_", {"snake_case"}},
        {"'; DROP TABLE messages; --", {}},
    };
    for (const auto& [keyword, expected] : cases) {
        page->field()->clear();
        typeAndWait(page, keyword);
        QStringList found;
        for (const MessageSearchHit& hit : page->results()) found << hit.content;
        EXPECT_EQ(found, expected) << keyword.toStdString();
    }
    // All four messages are still there, so the DROP TABLE keyword was treated as text and not
    // run.
    EXPECT_EQ(await(db->messages().countMessages()), 4);
}

TEST_F(HistorySearchTest, AnAnswerAfterThePageClosedTouchesNothing) {
    storeMessage("c1", "hello");
    // QPointer turns null when the page is deleted, which lets the test confirm the deletion
    // without touching freed memory.
    QPointer<ChatHistorySearchPage> page = makePage();
    navigatorWindow(400, {new QWidget, page});
    bool closedWhileRunning = false;
    QObject::connect(
        page, &ChatHistorySearchPage::searchStarted, window.get(),
        [&] {
            // The queued connection runs this from the event loop, after the page's own emit has
            // returned. Deleting the page inside its emit would pull it away from code still
            // running in it.
            delete page.data();
            closedWhileRunning = true;
        },
        Qt::QueuedConnection);
    QTest::keyClicks(page->field(), "he");
    ASSERT_TRUE(waitUntil([&] { return closedWhileRunning; }));
    EXPECT_TRUE(page.isNull());
    // Gives a late answer time to arrive; one that reached the deleted page would show up here as
    // a crash.
    settle();
    pump(20);
}

}  // namespace
}  // namespace zelvora::test
