// The search over every stored message against the real store file.
#include <QLineEdit>

#include "chat/search/message_search_install.h"
#include "chat/search/message_search_page.h"
#include "chat/search/search_highlight.h"
#include "chat/search/search_hit_list.h"
#include "chat/search/search_result_tile.h"
#include "conversations/linked_pages.h"
#include "search_fixture.h"

namespace zelvora::test {
namespace {

using chat::MessageSearchPage;

// Exercises the search across all conversations, from the typed keyword to the result tiles and
// the chat that a hit opens. Each answer signal carries the query and a flag that is true only
// when the answer was put on screen, so tests can tell shown answers from outdated or failed ones.
// openNarrow() places the page in a navigator, where a hit is pushed on top; in a detail pane the
// hit replaces the page. Both openers wait for the stored message count before handing the page
// over, since the idle text depends on it.
QStringList markedOfInMessageSearchTest(const QList<chat::TextPiece>& pieces) {
    QStringList out;
    for (const chat::TextPiece& p : pieces)
        if (p.marked) out << p.text;
    return out;
}

class MessageSearchTest : public SearchFixture {
protected:
    // A page on a narrow navigator (or in a wide detail pane), its count loaded.
    MessageSearchPage* openNarrow() {
        auto* page = new MessageSearchPage(*db);
        // Listens before the page enters a window, so a count that loads during opening is not
        // missed.
        QSignalSpy counted(page, &MessageSearchPage::indexedCountLoaded);
        navigatorWindow(400, {new QWidget, page});
        EXPECT_TRUE(waitUntil([&] { return !counted.isEmpty(); }));
        return page;
    }
    MessageSearchPage* openWide() {
        auto* page = new MessageSearchPage(*db);
        QSignalSpy counted(page, &MessageSearchPage::indexedCountLoaded);
        paneWindow({new QWidget, page});
        EXPECT_TRUE(waitUntil([&] { return !counted.isEmpty(); }));
        return page;
    }
    // Types `text` and waits until an answer is shown.
    static void typeAndWait(MessageSearchPage* page, const QString& text) {
        QSignalSpy answered(page, &MessageSearchPage::searchAnswered);
        QTest::keyClicks(page->field(), text);
        ASSERT_TRUE(waitUntil([&] {
            // An answer flagged false was dropped or failed, so the wait goes on until one is
            // flagged true. A test that expects a failure therefore needs a spy of its own, or
            // this would time out.
            for (const auto& args : answered)
                if (args.at(1).toBool()) return true;
            return false;
        }));
    }
    static QStringList contents(const MessageSearchPage* page) {
        QStringList out;
        for (const MessageSearchHit& hit : page->results()) out << hit.content;
        return out;
    }
};

TEST_F(MessageSearchTest, IdleViewSaysHowManyMessagesAreStored) {
    {
        MessageSearchPage* page = openNarrow();
        EXPECT_EQ(page->bodyState(), "idle");
        // With nothing stored, the second line asks the user to open a chat first and gives no
        // count of zero.
        EXPECT_EQ(page->bodyTexts(),
                  QStringList({"搜索聊天记录", QStringLiteral("请先打开聊天窗口加载消息")}));
        EXPECT_EQ(page->field()->placeholderText(), QStringLiteral("搜索所有消息记录"));
        EXPECT_TRUE(waitUntil([&] { return window->focusWidget() == page->field(); }));
    }
    storeMessage("c1", "one");
    storeMessage("c1", "two");
    storeMessage("c2", "three");
    // Three stored messages less the one marked deleted leave the 2 named in the text below.
    await(db->messages().markMessageDeleted("m-3"));
    // A fresh page is opened so that its count is taken after the messages were stored.
    MessageSearchPage* page = openNarrow();
    EXPECT_EQ(page->bodyTexts().value(1), QStringLiteral("已索引 2 条消息，输入关键词搜索"));
}

TEST_F(MessageSearchTest, TheSpinnerShowsAtOnceAndTwoLettersRunOneSearch) {
    storeConversation("c1", 0, QStringLiteral("Bob"));
    storeMessage("c1", "an apple");
    storeMessage("c1", "a pear");
    MessageSearchPage* page = openNarrow();
    QSignalSpy started(page, &MessageSearchPage::searchStarted);
    QTest::keyClick(page->field(), 'a');
    // Checked right after the key with no wait between, so the spinner must come from the typing
    // itself and not from the start of the search.
    EXPECT_EQ(page->bodyState(), "searching");
    EXPECT_TRUE(page->clearButton()->isVisible());
    // Adds to the "a" already typed, making the query "ap". Had the pause run out between the
    // keys, there would be two starts.
    typeAndWait(page, "p");
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.first().first().toString(), "ap");
    EXPECT_EQ(contents(page), QStringList({"an apple"}));
    // The count line is the only body text once results are shown.
    EXPECT_EQ(page->bodyTexts(), QStringList({QStringLiteral("共找到 1 条结果")}));
}

TEST_F(MessageSearchTest, SpacesShowTheIdleViewWithoutAClearControl) {
    storeMessage("c1", "hello");
    MessageSearchPage* page = openNarrow();
    typeAndWait(page, "hel");
    ASSERT_EQ(page->bodyState(), "results");
    page->field()->setText("   ");
    EXPECT_EQ(page->bodyState(), "idle");
    EXPECT_FALSE(page->searchPending());
    EXPECT_FALSE(page->searching());
    // The clear control follows the trimmed text: three spaces count as empty although the field
    // is not.
    EXPECT_FALSE(page->clearButton()->isVisible());

    // The x lands after the three spaces, so there is something to search for again; the click
    // drops it before the pause is over.
    QTest::keyClicks(page->field(), "x");
    QTest::mouseClick(page->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(page->field()->text().isEmpty());
    EXPECT_FALSE(page->searchPending());
    EXPECT_EQ(page->bodyState(), "idle");
}

TEST_F(MessageSearchTest, AnAnswerForAnOlderQueryIsDropped) {
    storeMessage("c1", "a cat");
    storeMessage("c1", "a bag");
    MessageSearchPage* page = openNarrow();
    // The second letter arrives while the one-letter search is running.
    QObject::connect(page, &MessageSearchPage::searchStarted, page, [page](const QString& q) {
        // Typed inside the started signal, so "a" is out of date before its answer can come. The
        // test for "a" keeps the second start, for "ag", from typing yet another letter.
        if (q == "a") QTest::keyClick(page->field(), 'g');
    });
    QSignalSpy answered(page, &MessageSearchPage::searchAnswered);
    QTest::keyClick(page->field(), 'a');
    ASSERT_TRUE(waitUntil([&] { return answered.size() == 2; }));
    // The older query is still answered, but flagged as not shown. Both messages contain "a" and
    // only "a bag" contains "ag", so the contents below reveal which answer reached the screen.
    EXPECT_EQ(answered.at(0), QVariantList({"a", false}));
    EXPECT_EQ(answered.at(1), QVariantList({"ag", true}));
    EXPECT_EQ(contents(page), QStringList({"a bag"}));
    EXPECT_EQ(page->model()->query(), "ag");
}

TEST_F(MessageSearchTest, AFailedSearchEndsTheSpinnerAndKeepsTheEarlierResults) {
    storeMessage("c1", "hello");
    MessageSearchPage* page = openNarrow();
    typeAndWait(page, "hel");
    breakStore();
    // typeAndWait() would not do here: it waits for a shown answer, and a failed search reports
    // false.
    QSignalSpy answered(page, &MessageSearchPage::searchAnswered);
    QTest::keyClick(page->field(), 'l');
    ASSERT_TRUE(waitUntil([&] { return !answered.isEmpty(); }));
    EXPECT_EQ(answered.first(), QVariantList({"hell", false}));
    EXPECT_FALSE(page->searching());
    // The results of "hel" stay up although the field now says "hell". The search inside one
    // conversation behaves differently and goes to empty when the store fails.
    EXPECT_EQ(page->bodyState(), "results");
    EXPECT_EQ(contents(page), QStringList({"hello"}));
}

TEST_F(MessageSearchTest, MoreThan60HitsShow60TilesNewestFirst) {
    for (int i = 0; i < 75; ++i)
        storeMessage(QStringLiteral("c%1").arg(i % 3), QStringLiteral("ping %1").arg(i));
    MessageSearchPage* page = openNarrow();
    typeAndWait(page, "ping");
    EXPECT_EQ(page->model()->rowCount(), 60);
    // The line counts the rows shown, not the 75 messages that match.
    EXPECT_EQ(page->bodyTexts(), QStringList({QStringLiteral("共找到 60 条结果")}));
    EXPECT_EQ(contents(page).first(), "ping 74");
    // The limit of 60 spans all three conversations together: 74 down to 15.
    EXPECT_EQ(contents(page).last(), "ping 15");
}

TEST_F(MessageSearchTest, TilesNameTheConversationOrAnUnknownUser) {
    storeConversation("g1", 1, QStringLiteral("周末爬山群"));
    store::GroupMember member;
    member.userId = "bob";
    member.displayName = QStringLiteral("鲍勃");
    // Supplies the display name expected on the sender line of the group hit.
    await(db->auxiliary().replaceGroupMembers("g1", {member}));
    storeConversation("d1", 0, QStringLiteral("carol"));
    storeMessage("g1", "meet at nine");
    storeMessage("d1", "meet you there");
    storeMessage("gone", "meet nobody");  // conversation not stored
    MessageSearchPage* page = openNarrow();
    typeAndWait(page, "meet");
    ASSERT_EQ(page->results().size(), 3);
    // Hits come newest first, so the rows run opposite to the storing order: "gone" at 0, "d1" at
    // 1 and "g1" at 2.
    const MessageSearchHit& unknown = page->results().at(0);
    EXPECT_EQ(chat::searchHitName(unknown), QStringLiteral("未知用户"));
    // With no stored conversation the letter is a question mark, not the first character of the
    // fallback name.
    EXPECT_EQ(chat::searchHitAvatarLetter(unknown), "?");
    EXPECT_FALSE(page->tile()->showsPicture(0));
    EXPECT_TRUE(page->model()
                    ->index(0, 0)
                    .data(Qt::AccessibleTextRole)
                    .toString()
                    .startsWith(QStringLiteral("未知用户")));
    const MessageSearchHit& direct = page->results().at(1);
    // The avatar letter is the first letter of "carol" in upper case.
    EXPECT_EQ(chat::searchHitAvatarLetter(direct), "C");
    // A direct chat already names the other person in its title, so the sender line is filled only
    // for groups.
    EXPECT_TRUE(chat::searchHitSenderLine(direct).isEmpty());
    const MessageSearchHit& group = page->results().at(2);
    EXPECT_EQ(chat::searchHitName(group), QStringLiteral("周末爬山群"));
    EXPECT_EQ(chat::searchHitSenderLine(group), QStringLiteral("鲍勃"));
}

TEST_F(MessageSearchTest, PreviewsAreMarkedWithTheirOwnLettersAndTransfersByTheirJsonAreNot) {
    storeMessage("c1", "Meeting moved; see the meeting notes");
    storeMessage(
        "c1", QStringLiteral(R"({"amount":"100","senderName":"meeting","receiverName":""})"), 10);
    storeMessage("c1", QStringLiteral(R"({"amount":"5"})"), 10);
    MessageSearchPage* page = openNarrow();
    typeAndWait(page, "amount");
    // Both transfers match through the key "amount" in their stored JSON.
    ASSERT_EQ(page->results().size(), 2);
    for (int row = 0; row < 2; ++row) {
        const QList<chat::TextPiece> preview =
            chat::SearchResultTile::previewPieces(page->model()->index(row, 0));
        // The preview shows a label in place of the JSON, so the matched word is not in the
        // visible text and nothing may be marked.
        EXPECT_TRUE(markedOfInMessageSearchTest(preview).isEmpty());
        EXPECT_TRUE(chat::joinedText(preview).startsWith(QStringLiteral("[转账]")));
    }

    page->field()->clear();
    typeAndWait(page, "meeting");
    // One hit is the plain message, the other the transfer whose senderName is "meeting". The
    // transfer was stored later and takes row 0, which is why the marks are read from row 1.
    ASSERT_EQ(page->results().size(), 2);
    EXPECT_EQ(markedOfInMessageSearchTest(
                  chat::SearchResultTile::previewPieces(page->model()->index(1, 0))),
              QStringList({"Meeting", "meeting"}));
}

TEST_F(MessageSearchTest, KeywordsWithQuotesAndWildcardsAreLiteral) {
    storeMessage("c1", "it's fine");
    storeMessage("c2", "a;b");
    storeMessage("c1", "100% sure");
    storeMessage("c3", "snake_case");
    // The near miss for several cases: it would match % and _ as wildcards, and has "a b" where
    // another message has "a;b".
    storeMessage("c1", "snakeXcase 100 percent a b");
    MessageSearchPage* page = openNarrow();
    const QList<QPair<QString, QStringList>> cases = {
        {"'", {"it's fine"}},  {";", {"a;b"}},      {"%", {"100% sure"}},
        {"_", {"snake_case"}}, {"' OR '1'='1", {}}, {"x'); DELETE FROM messages; --", {}},
    };
    // The field is cleared each round because typing only appends; without it the second keyword
    // would be "';".
    for (const auto& [keyword, expected] : cases) {
        page->field()->clear();
        typeAndWait(page, keyword);
        EXPECT_EQ(contents(page), expected) << keyword.toStdString();
    }
    // The count is unchanged, so the DELETE keyword was only searched for.
    EXPECT_EQ(await(db->messages().countMessages()), 5);
}

TEST_F(MessageSearchTest, OnWideLayoutsAHitReplacesTheSearchPageInThePane) {
    storeConversation("d1", 0, QStringLiteral("carol"), QStringLiteral("http://127.0.0.1:1/a.png"));
    storeMessage("d1", "see you");
    // Taken right after storing, to compare with the position that the opened chat is told to jump
    // to.
    const qint64 hitSeq = seq;
    auto* below = new QWidget;
    auto* page = new MessageSearchPage(*db);
    DetailPaneStack* pane = paneWindow({below, page});
    // In the pane the results column is capped at a fixed width; the narrow layout test expects a
    // larger limit.
    EXPECT_EQ(page->resultsColumn()->maximumWidth(), MessageSearchPage::kWideColumn);
    EXPECT_TRUE(page->list()->hoverEnabled());
    typeAndWait(page, "see");
    // Taken before the click, since the raw pointer may not be used once the page has been
    // replaced.
    QPointer<MessageSearchPage> alive(page);
    clickRow(page->list(), 0);
    // Still two pages: the chat has taken the place of the search page, and the one beneath is
    // untouched.
    ASSERT_EQ(pane->pages().size(), 2);
    EXPECT_EQ(pane->pages().first(), below);
    const StandInChatPage* chat = chatPage(pane->top());
    ASSERT_TRUE(chat);
    const QJsonObject args = chat->args().conversation;
    EXPECT_EQ(args.value("id").toString(), "d1");
    // The id is passed under two keys, and both must hold the same value.
    EXPECT_EQ(args.value("conversationId").toString(), "d1");
    EXPECT_EQ(args.value("name").toString(), "carol");
    EXPECT_EQ(args.value("avatar").toString(), "http://127.0.0.1:1/a.png");
    EXPECT_EQ(args.value("type").toInt(), 0);
    // For this direct chat the conversation name doubles as the peer's user name.
    EXPECT_EQ(args.value("peerUserName").toString(), "carol");
    EXPECT_EQ(chat->args().targetSeqId, hitSeq);
    // False even though the chat opens inside the pane, in contrast to a hit from the search
    // within one conversation.
    EXPECT_FALSE(chat->args().inDetailPane);
    // Objects released with deleteLater() go only when their deferred delete event is handled.
    // Sending those events by hand makes the deletion happen now, so the next check needs no wait.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    // Back from the chat shows what was beneath the search page.
    pane->pop();
    EXPECT_EQ(pane->top(), below);
}

TEST_F(MessageSearchTest, OnNarrowLayoutsAHitIsPushedOverTheSearchPage) {
    storeMessage("gone", "see you");
    MessageSearchPage* page = openNarrow();
    EXPECT_FALSE(page->list()->hoverEnabled());
    EXPECT_GT(page->resultsColumn()->maximumWidth(), MessageSearchPage::kWideColumn);
    typeAndWait(page, "see");
    clickRow(page->list(), 0);
    Navigator* nav = Navigator::of(page);
    ASSERT_TRUE(nav);
    // The blank first page, the search page and the chat: nothing is replaced, so going back
    // returns to the results.
    ASSERT_EQ(nav->depth(), 3);
    EXPECT_EQ(nav->pageAt(1), page);
    const StandInChatPage* chat = chatPage(nav->top());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->args().conversation.value("name").toString(), QStringLiteral("未知用户"));
    // The key has to be present and hold null: for an absent key value() gives undefined, and
    // isNull() is false for that.
    EXPECT_TRUE(chat->args().conversation.value("peerUserName").isNull());
    EXPECT_EQ(chat->args().conversation.value("avatar").toString(), "");

    // From the keyboard: Enter on the current row opens it too.
    nav->pop();
    page->list()->setFocus();
    // Return acts on the current row, so one is set explicitly before the key is sent.
    page->list()->setCurrentIndex(page->model()->index(0, 0));
    QTest::keyClick(page->list(), Qt::Key_Return);
    // The pop left two pages, so a depth of three shows that Return opened the chat again.
    EXPECT_EQ(nav->depth(), 3);
    EXPECT_TRUE(chatPage(nav->top()));
}

TEST_F(MessageSearchTest, AnAnswerAfterThePageClosedTouchesNothing) {
    storeMessage("c1", "hello");
    QPointer<MessageSearchPage> page = openNarrow();
    bool closed = false;
    QObject::connect(
        page, &MessageSearchPage::searchStarted, window.get(),
        [&] {
            // Runs queued, once the started signal has been fully delivered, so the page is not
            // destroyed in the middle of its own emit.
            delete page.data();
            closed = true;
        },
        Qt::QueuedConnection);
    QTest::keyClicks(page->field(), "he");
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    // Lets the outstanding search finish with its page already gone; an answer delivered to it
    // would crash here.
    settle();
    pump(20);
    EXPECT_TRUE(page.isNull());
}

TEST_F(MessageSearchTest, TheChatListOpensThisPageOnceInstalled) {
    // The function captures this test object, so it must not stay installed after the test ends;
    // the second install and the reset at the end see to that.
    chat::installMessageSearch([this] { return db.get(); });
    std::unique_ptr<QWidget> page(conversations::createMessageSearchPage());
    EXPECT_TRUE(qobject_cast<MessageSearchPage*>(page.get()));
    chat::installMessageSearch([] { return static_cast<DatabaseService*>(nullptr); });
    // Signed out there is no store to search: nothing opens.
    std::unique_ptr<QWidget> signedOut(conversations::createMessageSearchPage());
    EXPECT_FALSE(signedOut);
    // The factory outlives this test, so it is emptied for whatever runs next.
    conversations::setMessageSearchPageFactory({});
}

}  // namespace
}  // namespace zelvora::test
