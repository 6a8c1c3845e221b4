// The message list of an open chat as the user sees it: which view shows,
// separators and the divider between the bubbles, read counts and pin
// rights in the bubbles, the jump-to-latest button, rows that stay still
// while pages load and messages arrive, and jumps to a message.
#include <QAccessible>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>

#include "chat/list/message_list_empty_state.h"
#include "chat/list/message_list_skeleton.h"
#include "list_fixture.h"
#include "render/jump_to_latest_button.h"
#include "render/message_bubble.h"
#include "support/stand_ins/chat_page_stand_in.h"
#include "ui/navigator.h"
#include "ui/presentation.h"

using namespace zelvora;
using namespace zelvora::test;
using namespace zelvora::messaging;

namespace {

class ListView : public ListFixture {};

qint64 localMs(int y, int mo, int d, int h) {
    return QDateTime(QDate(y, mo, d), QTime(h, 0)).toMSecsSinceEpoch();
}

}  // namespace

TEST_F(ListView, ShowsTheSkeletonUntilLoadedThenTheListOrTheEmptyState) {
    connectQuietly();
    auto makeState = [&](const QVariantMap& map) {
        states.push_back(std::make_unique<ChatMessageState>(*sync, ChatConversation::create(map)));
        return states.back().get();
    };
    // Nothing stored, nothing on the server: the skeleton, then the empty state.
    ChatMessageState* empty = makeState(directMap());
    showList(empty);
    EXPECT_EQ(view->shown(), chat::MessageListView::Shown::skeleton);
    EXPECT_TRUE(view->skeleton()->isVisible());
    await(empty->initConversation(&scroll));
    ASSERT_TRUE(waitUntil([&] { return !empty->isInitialLoading(); }));
    EXPECT_EQ(view->shown(), chat::MessageListView::Shown::empty);
    EXPECT_TRUE(view->emptyState()->isVisible());
    close(empty);
    window.reset();

    // Stored messages: the list at once.
    storeMessages(direct, 1, 3);
    ChatMessageState* chat = makeState(directMap());
    showList(chat);
    await(chat->initConversation(&scroll));
    EXPECT_EQ(view->shown(), chat::MessageListView::Shown::list);
    EXPECT_EQ(area()->rows().size(), 3);
    // Newest at the bottom.
    EXPECT_EQ(area()->rows().first().messageId, storedId(direct, 3));
    EXPECT_GT(row(storedId(direct, 3))->rect.top(), row(storedId(direct, 1))->rect.top());
    // Too short to scroll, with nothing older on the server: the load-more
    // header goes once the server has said so.
    ASSERT_TRUE(waitUntil([&] { return !chat->hasMore() && !chat->isLoadingMore(); }));
    EXPECT_TRUE(area()->headerRect().isEmpty());
}

TEST_F(ListView, AChatTooShortToScrollAsksForOlderMessagesItself) {
    connectQuietly();
    // The server holds 35 messages, the store only the newest three.
    const QList<QJsonObject> onServer = serverMessages(direct, 35, bob);
    QList<store::Message> newest;
    for (int i = 32; i < 35; ++i) {
        const QJsonObject& m = onServer.at(i);
        store::Message row;
        row.id = m.value("id").toString();
        row.conversationId = direct;
        row.senderId = bob;
        row.content = m.value("content").toString();
        row.seqId = m.value("seqId").toInteger();
        row.createdAt = m.value("createdAt").toInteger();
        newest.append(row);
    }
    await(db->messages().upsertMessages(newest));
    ChatMessageState* chat = open(directMap());
    ASSERT_EQ(chat->messages().size(), 3);
    showList(chat);
    // The page the store lacked comes from the server without a scroll; a
    // full page leaves more to load and the list now reaches past the screen.
    ASSERT_TRUE(waitUntil([&] { return chat->messages().size() == 33 && !chat->isLoadingMore(); }));
    pump(20);
    EXPECT_TRUE(chat->hasMore());
    EXPECT_EQ(area()->offset(), 0);
    EXPECT_EQ(area()->rows().first().messageId, onServer.at(34).value("id").toString());
    EXPECT_EQ(fromAlice("get_history").size(), 1);
}

TEST_F(ListView, AShortChatLosesItsHeaderAndKeepsItsDivider) {
    connectQuietly();
    // Three stored messages of which two are unread, nothing older anywhere:
    // the header goes and the divider stays, as the list never moved.
    storeMessages(direct, 1, 3);
    markUnread(direct, 2, 1);
    ChatMessageState* shortChat = open(directMap());
    showList(shortChat);
    ASSERT_TRUE(waitUntil([&] { return !shortChat->hasMore() && !shortChat->isLoadingMore(); }));
    pump(20);
    EXPECT_TRUE(area()->headerRect().isEmpty());
    const QList<QJsonObject> asked = fromAlice("get_history");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().value("beforeSeqId").toInteger(), 1);
    EXPECT_EQ(shortChat->unreadDividerSeqId(), std::optional<qint64>(1));
    ASSERT_TRUE(row(storedId(direct, 2)));
    EXPECT_TRUE(row(storedId(direct, 2))->divider);
}

TEST_F(ListView, DaySeparatorsStandAboveTheFirstMessageOfEachDay) {
    clock.setNow(localMs(2026, 12, 17, 12));
    connectQuietly();
    storeAt(direct, 1,
            {localMs(2025, 3, 1, 9) / 1000,  // seconds
             localMs(2026, 6, 5, 9), localMs(2026, 12, 16, 9), localMs(2026, 12, 16, 10),
             localMs(2026, 12, 17, 8), localMs(2026, 12, 17, 9),
             0,  // no time: no separator here, nor above the next one
             localMs(2026, 12, 17, 10)},
            bob);
    ChatMessageState* chat = open(directMap());
    showList(chat, {420, 1400});
    ASSERT_EQ(area()->rows().size(), 8);
    const std::optional<QString> none;
    const QList<std::optional<QString>> expected{QStringLiteral("2025年3月1日"),
                                                 QStringLiteral("6月5日"),
                                                 QStringLiteral("昨天"),
                                                 none,
                                                 QStringLiteral("今天"),
                                                 none,
                                                 none,
                                                 none};
    for (int seq = 1; seq <= 8; ++seq) {
        SCOPED_TRACE(seq);
        const auto* r = row(storedId(direct, seq));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->separator, expected.at(seq - 1));
        EXPECT_EQ(r->bubble->accessibleDescription(), expected.at(seq - 1).value_or(QString()));
        // The separator takes room above its bubble.
        EXPECT_EQ(r->bubbleRect.top() - r->rect.top(),
                  r->separator ? chat::MessageListArea::separatorHeight() : 0);
    }
}

TEST_F(ListView, TheNewMessagesDividerStandsAboveTheFirstUnreadUntilTheNewestEndMoves) {
    connectQuietly();
    storeMessages(direct, 1, 30);
    markUnread(direct, 5, 25);
    ChatMessageState* chat = open(directMap());
    showList(chat);
    QStringList withDivider;
    for (const auto& r : area()->rows())
        if (r.divider) withDivider.append(r.messageId);
    // Above the fifth newest message, once.
    EXPECT_EQ(withDivider, QStringList{storedId(direct, 26)});
    EXPECT_EQ(row(storedId(direct, 26))->bubbleRect.top() - row(storedId(direct, 26))->rect.top(),
              chat::MessageListArea::dividerHeight());

    // The first move near the newest end removes it for good.
    area()->setOffset(60);
    EXPECT_FALSE(chat->unreadDividerSeqId().has_value());
    for (const auto& r : area()->rows()) EXPECT_FALSE(r.divider) << r.messageId.toStdString();
    area()->setOffset(0);
    for (const auto& r : area()->rows()) EXPECT_FALSE(r.divider);
}

TEST_F(ListView, GroupBubblesCountOtherReadersAndOfferPinOnlyForConfirmedMessages) {
    const QString carol = server->addUser("carol", "secret-pass", QStringLiteral("卡罗尔"));
    const QString dave = server->addUser("dave", "secret-pass", QStringLiteral("戴夫"));
    const QString group = server->addGroup(QStringLiteral("四人群"), alice, {bob, carol, dave});
    connectQuietly();
    const qint64 t = clock.nowMs();
    storeAt(group, 1, {t, t + 1, t + 2}, alice);  // own messages 1 … 3
    await(db->auxiliary().saveGroupReadMap(group, {{alice, 100}, {bob, 3}, {carol, 3}, {dave, 1}}));
    ChatMessageState* chat = open(groupMap(group));
    showList(chat);
    ASSERT_TRUE(waitUntil([&] { return chat->groupReadMap().size() == 4 && chat->isAdmin(); }));

    store::Message pending;
    pending.id = pending.clientMessageId.emplace(QStringLiteral("c-pending"));
    pending.conversationId = group;
    pending.senderId = alice;
    pending.isMe = true;
    pending.content = QStringLiteral("on its way");
    pending.seqId = kPlaceholderSeqId;
    pending.createdAt = t + 3;
    chat->mergeMessages({pending});
    chat->bumpListVersion();

    auto inputs = [&](const QString& id) {
        const auto* r = row(id);
        EXPECT_TRUE(r) << id.toStdString();
        return r ? r->bubble->inputs() : render::BubbleInputs{};
    };
    ASSERT_TRUE(waitUntil([&] { return inputs(storedId(group, 3)).groupReadCount == 2; }));
    EXPECT_EQ(inputs(storedId(group, 1)).groupReadCount, 3);  // whatever alice's own entry says
    EXPECT_EQ(inputs(QStringLiteral("c-pending")).groupReadCount, 0);
    EXPECT_TRUE(inputs(storedId(group, 3)).isGroup);
    // The owner may pin, but not a message the server has not numbered yet.
    EXPECT_TRUE(inputs(storedId(group, 3)).canPin);
    EXPECT_FALSE(inputs(QStringLiteral("c-pending")).canPin);
}

TEST_F(ListView, AScreenReaderMeetsTheBubblesInReadingOrderAndANamedScrollBar) {
    connectQuietly();
    serverMessages(direct, 30, bob);  // "server 0" to "server 29"
    ChatMessageState* chat = open(directMap());
    ASSERT_TRUE(waitUntil([&] { return chat->messages().size() == 30; }));
    showList(chat);
    // The bubbles a reader walks, in the order it walks them, by the seq in
    // their text ("server 12").
    const auto walked = [&] {
        QList<int> seqs;
        QAccessibleInterface* port = QAccessible::queryAccessibleInterface(area()->viewport());
        for (int i = 0; port && i < port->childCount(); ++i) {
            QAccessibleInterface* c = port->child(i);
            if (!c || c->state().invisible) continue;
            if (!qobject_cast<render::MessageBubble*>(c->object())) continue;
            static const QRegularExpression seq(QStringLiteral("server (\\d+)"));
            const QRegularExpressionMatch m = seq.match(c->text(QAccessible::Name));
            if (m.hasMatch()) seqs.append(m.captured(1).toInt());
        }
        return seqs;
    };
    const auto ascending = [](const QList<int>& seqs) {
        return seqs.size() > 1 && std::is_sorted(seqs.begin(), seqs.end());
    };
    EXPECT_TRUE(ascending(walked())) << testing::PrintToString(walked());
    // Older bubbles made above, at the top of the list: still top to bottom.
    area()->setOffset(area()->maxOffset());
    pump(50);
    EXPECT_TRUE(ascending(walked())) << testing::PrintToString(walked());
    EXPECT_EQ(walked().first(), 0);
    // Back at the newest end and a new message below.
    area()->setOffset(0);
    pump(50);
    bobClient().send({{"type", "chat_message"},
                      {"clientMessageId", "bob-30"},
                      {"conversationId", direct},
                      {"content", "server 30"}});
    EXPECT_TRUE(waitUntil([&] { return !walked().isEmpty() && walked().last() == 30; }))
        << testing::PrintToString(walked());
    EXPECT_TRUE(ascending(walked())) << testing::PrintToString(walked());

    // The list's scroll bar says what it scrolls.
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(area()->verticalScrollBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(QAccessible::Name), QStringLiteral("消息列表滚动条"));
}

TEST_F(ListView, TheJumpButtonShowsPast300AndATapGoesBackToTheNewest) {
    connectQuietly();
    storeMessages(direct, 1, 30);
    ChatMessageState* chat = open(directMap());
    showList(chat);
    auto* button = view->jumpButton();
    QSignalSpy shows(view, &chat::MessageListView::showScrollToBottomChanged);
    ASSERT_GT(area()->maxOffset(), 400);
    // At the newest end nothing is drawn, and a screen reader finds no button.
    const auto exposed = [&] {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
        return a && !a->state().invisible;
    };
    EXPECT_FALSE(exposed());

    area()->setOffset(300);
    EXPECT_FALSE(view->showScrollToBottom());
    EXPECT_EQ(shows.count(), 0);
    area()->setOffset(301);
    EXPECT_TRUE(view->showScrollToBottom());
    EXPECT_TRUE(button->shown());
    area()->setOffset(380);
    ASSERT_EQ(shows.count(), 1);  // written only when it changes
    EXPECT_TRUE(shows.at(0).at(0).toBool());
    EXPECT_EQ(scroll.offsetFromNewest(), 380);  // the state hears every move

    pump(250);  // the button's fade-in
    EXPECT_TRUE(exposed());
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QVariantAnimation* back = area()->animation();
    ASSERT_EQ(back->state(), QAbstractAnimation::Running);
    EXPECT_EQ(back->duration(), chat::MessageListView::kJumpBackMs);
    back->setCurrentTime(back->duration());
    EXPECT_EQ(area()->offset(), 0);
    EXPECT_FALSE(view->showScrollToBottom());
    EXPECT_TRUE(waitUntil([&] { return !exposed(); })) << "faded out, still exposed";
    ASSERT_EQ(shows.count(), 2);
    EXPECT_FALSE(shows.at(1).at(0).toBool());
    EXPECT_EQ(area()->rows().first().messageId, storedId(direct, 30));

    // A send asks for the newest end through the scroll controller.
    area()->setOffset(500);
    scroll.requestScrollToNewest(250);
    ASSERT_EQ(back->state(), QAbstractAnimation::Running);
    EXPECT_EQ(back->duration(), 250);
    back->setCurrentTime(back->duration());
    EXPECT_EQ(area()->offset(), 0);
}

TEST_F(ListView, OlderPagesKeepTheRowsOnScreenStillAndOnlyThoseRowsHaveBubbles) {
    connectQuietly();
    storeMessages(direct, 1, 120);
    ChatMessageState* chat = open(directMap());
    showList(chat);
    for (int loaded = 60; loaded <= 120; loaded += 30) {
        SCOPED_TRACE(loaded);
        area()->setOffset(area()->maxOffset());
        const QMap<QString, int> before = rowTops();
        ASSERT_TRUE(waitUntil([&] { return chat->messages().size() >= loaded; }));
        pump(20);
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const auto* r = row(it.key());
            ASSERT_TRUE(r) << it.key().toStdString();
            EXPECT_EQ(r->bubbleRect.top(), it.value()) << it.key().toStdString();
        }
        // Never a widget per record: the rows on screen and a few spares.
        EXPECT_LE(area()->bubbleCount(), area()->rows().size() + chat::MessageListArea::kSparePool);
    }
    EXPECT_LT(area()->rows().size(), 20);

    // At the far end the load-more header shows until the server says there
    // is nothing older.
    area()->setOffset(area()->maxOffset());
    EXPECT_FALSE(area()->headerRect().isEmpty());
    EXPECT_LT(area()->headerRect().top(), 20);  // below the top padding
    ASSERT_TRUE(waitUntil([&] { return !chat->hasMore() && !chat->isLoadingMore(); }));
    EXPECT_TRUE(area()->headerRect().isEmpty());
    EXPECT_EQ(area()->offset(), area()->maxOffset());
}

TEST_F(ListView, ANewMessageKeepsTheNewestEndInViewOrLeavesTheRowsBeingReadStill) {
    connectQuietly();
    serverMessages(direct, 30, bob);
    ChatMessageState* chat = open(directMap());
    ASSERT_TRUE(waitUntil([&] { return chat->messages().size() == 30; }));
    showList(chat);
    bobClient().send({{"type", "chat_message"},
                      {"clientMessageId", "bob-1"},
                      {"conversationId", direct},
                      {"content", "你好"}});
    ASSERT_TRUE(waitUntil([&] { return chat->messages().size() == 31; }));
    pump(20);
    EXPECT_EQ(area()->offset(), 0);
    const auto& newest = area()->rows().first();
    EXPECT_EQ(newest.messageId, chat->messages().first().id);
    EXPECT_LE(newest.rect.bottom(), area()->viewport()->height());
    EXPECT_GT(newest.bubbleRect.top(), area()->viewport()->height() / 2);

    // Reading further up: the rows stay where they are.
    area()->setOffset(500);
    const QMap<QString, int> before = rowTops();
    bobClient().send({{"type", "chat_message"},
                      {"clientMessageId", "bob-2"},
                      {"conversationId", direct},
                      {"content", "还在吗"}});
    ASSERT_TRUE(waitUntil([&] { return chat->messages().size() == 32; }));
    pump(20);
    EXPECT_GT(area()->offset(), 500);
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (const auto* r = row(it.key())) {
            EXPECT_EQ(r->bubbleRect.top(), it.value());
        }
    }
}

TEST_F(ListView, AQuoteHighlightsALoadedMessageOpensAStoredOneOrDoesNothing) {
    connectQuietly();
    storeMessages(direct, 1, 60);  // 31 … 60 loaded
    ChatMessageState* chat = open(directMap());
    showList(chat);
    clock.setDelayDivisor(10);  // the 2 s highlight lasts 200 ms here

    // Loaded: highlighted, made the anchor, centred over 400 ms.
    const QString loaded = storedId(direct, 45);
    view->jumpToQuotedMessage(loaded);
    EXPECT_EQ(chat->highlightedMessageId(), loaded);
    EXPECT_EQ(view->anchorRow(), area()->indexOfId(loaded));
    ASSERT_TRUE(
        waitUntil([&] { return area()->animation()->state() == QAbstractAnimation::Running; }));
    EXPECT_EQ(area()->animation()->duration(), chat::MessageListView::kCentreMs);
    area()->animation()->setCurrentTime(chat::MessageListView::kCentreMs);
    const auto* r = row(loaded);
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->rect.center().y(), area()->viewport()->height() / 2, 2);
    // (Unless the shrunk 2 s have already run out on a loaded machine.)
    if (chat->highlightedMessageId()) {
        EXPECT_TRUE(r->bubble->inputs().isHighlighted);
    }
    // 2 s later (shrunk by the test clock) the highlight is gone.
    ASSERT_TRUE(waitUntil([&] { return !chat->highlightedMessageId(); }));
    ASSERT_TRUE(waitUntil([&] { return !row(loaded)->bubble->inputs().isHighlighted; }));

    // Unknown to the store: nothing. Only in the store: a second page at it.
    view->jumpToQuotedMessage(QStringLiteral("never-seen"));
    view->jumpToQuotedMessage(storedId(direct, 5));
    ASSERT_TRUE(waitUntil([&] { return routes.size() == 1; }));
    pump(50);
    ASSERT_EQ(routes.size(), 1);
    EXPECT_EQ(routes[0].targetSeqId, 5);
    EXPECT_EQ(routes[0].conversationId(), direct);
    EXPECT_FALSE(routes[0].inDetailPane);
    EXPECT_FALSE(chat->highlightedMessageId());
    // A page in the detail pane opens the next one there too.
    view->setInDetailPane(true);
    view->jumpToPinnedMessage({{"messageId", storedId(direct, 7)}, {"seqId", 7}});
    ASSERT_EQ(routes.size(), 2);
    EXPECT_EQ(routes[1].targetSeqId, 7);
    EXPECT_TRUE(routes[1].inDetailPane);
}

TEST_F(ListView, OneAnchorRowTheHighlightedOneElseTheTarget) {
    connectQuietly();
    storeMessages(direct, 1, 60);
    ChatMessageState* chat = open(directMap(), 40);
    showList(chat);
    EXPECT_EQ(view->anchorRow(), area()->indexOfSeq(40));
    view->highlightAndScrollTo(storedId(direct, 50));
    EXPECT_EQ(view->anchorRow(), area()->indexOfSeq(50));
    ASSERT_TRUE(waitUntil([&] { return !chat->highlightedMessageId(); }));
    EXPECT_EQ(view->anchorRow(), area()->indexOfSeq(40));
}

TEST_F(ListView, ScrollingToARowFarAboveBuildsItAndCentresIt) {
    connectQuietly();
    storeMessages(direct, 1, 90);
    ChatMessageState* chat = open(directMap());
    showList(chat);
    ASSERT_TRUE(loadUntil(chat, 90));
    area()->setOffset(0);
    const QString target = storedId(direct, 20);  // far above, never built yet
    ASSERT_FALSE(row(target));
    view->scrollToMessage(target);
    ASSERT_TRUE(
        waitUntil([&] { return area()->animation()->state() == QAbstractAnimation::Running; }));
    area()->animation()->setCurrentTime(chat::MessageListView::kCentreMs);
    const auto* r = row(target);
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->rect.center().y(), area()->viewport()->height() / 2, 2);

    // A record that is not loaded moves nothing.
    const double at = area()->offset();
    view->scrollToMessage(QStringLiteral("not-loaded"));
    pump(50);
    EXPECT_EQ(area()->offset(), at);
}

TEST_F(ListView, MultiSelectDrawsCheckCirclesAndTicksTheSelectedRows) {
    connectQuietly();
    storeMessages(direct, 1, 5);
    ChatMessageState* chat = open(directMap());
    showList(chat);
    QSet<QString> selected{storedId(direct, 4)};
    view->setMultiSelect(true, &selected);
    for (const auto& r : area()->rows()) {
        EXPECT_TRUE(r.bubble->inputs().selectionMode);
        EXPECT_EQ(r.bubble->inputs().isSelected, r.messageId == storedId(direct, 4));
    }
    selected.insert(storedId(direct, 2));
    view->setMultiSelect(true, &selected);
    EXPECT_TRUE(row(storedId(direct, 2))->bubble->inputs().isSelected);
    view->setMultiSelect(false, nullptr);
    for (const auto& r : area()->rows()) {
        EXPECT_FALSE(r.bubble->inputs().selectionMode);
        EXPECT_FALSE(r.bubble->inputs().isSelected);
    }
}

TEST_F(ListView, AStoredQuoteOpensItsChatPageOnTheNavigatorOrInTheDetailPane) {
    const StandInChatPages chatPages;
    connectQuietly();
    storeMessages(direct, 1, 60);
    ChatMessageState* chat = open(directMap());
    Navigator::setAnimationsEnabled(false);
    Navigator nav;
    nav.resize(420, 640);
    auto* page = new QWidget;
    auto* list = new chat::MessageListView(*chat, host, page);
    list->setGeometry(0, 0, 420, 640);
    nav.push(Route{page, RouteTransition::none});
    nav.show();

    list->jumpToQuotedMessage(storedId(direct, 5));
    ASSERT_TRUE(waitUntil([&] { return nav.depth() == 2; }));
    auto* second = qobject_cast<StandInChatPage*>(nav.top());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->args().targetSeqId, 5);
    EXPECT_EQ(second->args().conversationId(), direct);
    EXPECT_FALSE(second->args().inDetailPane);
    EXPECT_EQ(nav.pageAt(0), page);  // this page stays beneath

    // In the detail pane: pushed onto the pane, over this page.
    DetailPaneStack pane;
    QWidget paneRoot;
    DetailPaneScope::attach(&paneRoot, &pane);
    auto* panePage = new QWidget(&paneRoot);
    pane.push(panePage);
    auto* paneList = new chat::MessageListView(*chat, host, panePage);
    paneList->setInDetailPane(true);
    paneList->jumpToQuotedMessage(storedId(direct, 6));
    ASSERT_TRUE(waitUntil([&] { return pane.pages().size() == 2; }));
    auto* third = qobject_cast<StandInChatPage*>(pane.top());
    ASSERT_TRUE(third);
    EXPECT_EQ(third->args().targetSeqId, 6);
    EXPECT_TRUE(third->args().inDetailPane);
    EXPECT_EQ(pane.pages().first(), panePage);
    DetailPaneScope::detach(&paneRoot);
    pane.clear();
    Navigator::setAnimationsEnabled(true);
}

TEST_F(ListView, NothingDelayedRunsAfterThePageClosed) {
    connectQuietly();
    storeMessages(direct, 1, 60);
    ChatMessageState* chat = open(directMap());
    showList(chat);
    // A long write ahead of a lookup keeps it in flight (the store answers in
    // order).
    int round = 0;
    auto keepStoreBusy = [&] {
        QList<store::Message> filler;
        for (int i = 0; i < 3000; ++i) {
            store::Message m;
            m.id = QStringLiteral("other-%1-%2").arg(round).arg(i);
            m.conversationId = QStringLiteral("other");
            m.senderId = bob;
            m.content = QStringLiteral("filler");
            m.seqId = round * 3000 + i + 1;
            m.createdAt = 1'600'000'000'000;
            filler.append(m);
        }
        ++round;
        return db->messages().upsertMessages(filler);
    };

    // The list goes while a stored quote is being looked up and a highlight
    // and scroll retries are pending.
    auto busy = keepStoreBusy();
    view->highlightAndScrollTo(storedId(direct, 50));
    view->jumpToQuotedMessage(storedId(direct, 5));
    window.reset();
    await(std::move(busy));
    await(db->messages().getMessageSeqId(direct, storedId(direct, 5)));
    pump(50);
    EXPECT_TRUE(routes.isEmpty());

    // The state disposed under a list that is still there: nothing opens.
    ChatMessageState* again = open(directMap());
    showList(again);
    auto busyAgain = keepStoreBusy();
    view->jumpToQuotedMessage(storedId(direct, 6));
    close(again);
    await(std::move(busyAgain));
    await(db->messages().getMessageSeqId(direct, storedId(direct, 6)));
    pump(50);
    EXPECT_TRUE(routes.isEmpty());
}

TEST_F(ListView, AFocusedBubbleStaysItsOwnRowWhileScrolledAway) {
    connectQuietly();
    storeMessages(direct, 1, 30);
    ChatMessageState* chat = open(directMap());
    showList(chat);
    window->activateWindow();
    const QString newest = storedId(direct, 30);
    render::MessageBubble* focused = row(newest)->bubble;
    focused->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return focused->hasFocus(); }));

    area()->setOffset(area()->maxOffset());
    ASSERT_FALSE(row(newest));
    EXPECT_TRUE(focused->hasFocus());
    EXPECT_EQ(focused->inputs().message.value("id").toString(), newest);
    for (const auto& r : area()->rows()) EXPECT_NE(r.bubble, focused);

    area()->setOffset(0);
    ASSERT_TRUE(row(newest));
    EXPECT_EQ(row(newest)->bubble, focused);
}

TEST_F(ListView, AnOwnMessageKeepsItsBubbleFromSendingToConfirmedAndOnlyThenMayBePinned) {
    connectQuietly();
    serverMessages(direct, 5, bob);
    ChatMessageState* chat = open(directMap());
    ASSERT_TRUE(waitUntil([&] { return chat->messages().size() == 5; }));
    showList(chat);
    sendText(*chat, QStringLiteral("c-own-1"), QStringLiteral("刚发的"));
    ASSERT_TRUE(row(QStringLiteral("c-own-1")));
    render::MessageBubble* bubble = row(QStringLiteral("c-own-1"))->bubble;
    EXPECT_FALSE(bubble->inputs().canPin);  // no server id to pin by yet
    EXPECT_EQ(area()->offset(), 0);

    ASSERT_TRUE(waitUntil([&] { return !isPending(chat->messages().first()); }));
    pump(20);
    const QString serverId = chat->messages().first().id;
    ASSERT_NE(serverId, QStringLiteral("c-own-1"));
    ASSERT_TRUE(row(serverId));
    EXPECT_EQ(row(serverId)->bubble, bubble);
    EXPECT_TRUE(bubble->inputs().canPin);
    EXPECT_EQ(area()->rows().first().messageId, serverId);
}

TEST_F(ListView, AClickOnTheJumpButtonReachesItAfterNewRowsWereMade) {
    connectQuietly();
    storeMessages(direct, 1, 30);
    ChatMessageState* chat = open(directMap());
    showList(chat);
    auto* button = view->jumpButton();
    // Far from the newest end: the rows shown there are made after the button.
    area()->setOffset(area()->maxOffset());
    ASSERT_TRUE(view->showScrollToBottom());
    pump(250);  // the button's fade-in
    QWidget* hit = area()->viewport()->childAt(button->geometry().center());
    ASSERT_TRUE(hit == button || button->isAncestorOf(hit))
        << (hit ? hit->metaObject()->className() : "nothing");
}

TEST_F(ListView, GroupBubblesNameTheirSendersOnceTheMembersArrive) {
    const QString group = server->addGroup(QStringLiteral("群"), alice, {bob});
    connectQuietly();
    const qint64 t = clock.nowMs();
    storeAt(group, 1, {t, t + 1}, bob);  // no member list stored yet
    ChatMessageState* chat = open(groupMap(group));
    showList(chat);
    const auto name = [&](qint64 seq) {
        const auto* r = row(storedId(group, seq));
        return r ? r->bubble->inputs().message.value("senderName").toString() : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return chat->members().size() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return name(1) == QStringLiteral("鲍勃"); }, 5'000))
        << name(1).toStdString();
    EXPECT_EQ(name(2), QStringLiteral("鲍勃"));
}
