// The chat list tab as a user drives it: bodies and strips, opening rows
// wide and narrow, the slide actions, deletion, pull-to-refresh, load-more,
// the add menu and the coalesced rebuilds.
#include <QAccessible>
#include <QScrollBar>
#include <QSignalSpy>

#include "conversations/linked_pages.h"
#include "conversations/row_facts.h"
#include "page_fixture.h"
#include "ui/modal_layer.h"
#include "ui/tokens.h"
#include "ui/widgets/popover_menu.h"

using namespace zelvora;
using namespace zelvora::test;
using conversations::ChatListPage;
using conversations::PullToRefreshArea;

namespace {

// Drives the chat list page through mouse clicks, slides, pulls and pushed server frames, then
// checks the page, its model, the store and the frames the devserver recorded. Tests mostly put
// rows in the store first, open the page narrow or wide, and connect only when a server answer
// matters. Local events reach the model through a delayed rebuild, so checks on rows usually wait,
// while checks made straight after a call demand that the effect happened inside it. Narrow tests
// look at the nav stack, wide ones at the detail pane's stack.
class ChatListPageTest : public PageFixture {
protected:
    // The pages the chat list opens belong to other folders: stand-ins named
    // after them show where they open (the app's entry-point test opens the
    // real ones).
    void SetUp() override {
        // The base set-up comes first because the next line already needs the server and both
        // users.
        PageFixture::SetUp();
        // The group exists on the server, not in the local store. A test that stores nothing still
        // gets its row once the list is answered, and storeTwo reuses this id so that local and
        // server rows are the same conversation.
        group = server->addGroup(QStringLiteral("周末爬山群"), alice, {bob});
        conversations::setAddFriendPageFactory([] { return named("AddFriendPage"); });
        conversations::setMessageSearchPageFactory([] { return named("MessageSearchPage"); });
        conversations::setCreateGroupPageFactory([](const QVariantList& friends) {
            QWidget* page = named("CreateGroupPage");
            // The friends handed over are kept as a dynamic property, so a test can count them
            // without knowing the real page's type.
            page->setProperty("friends", friends);
            return page;
        });
    }
    void TearDown() override {
        // The factories are set through free functions and would outlive this test object, so
        // empty ones replace them before the base tears down.
        conversations::setAddFriendPageFactory({});
        conversations::setMessageSearchPageFactory({});
        conversations::setCreateGroupPageFactory({});
        PageFixture::TearDown();
    }
    static QWidget* named(const char* name) {
        auto* page = new QWidget;
        page->setObjectName(QString::fromLatin1(name));
        return page;
    }
    // Every session of alice stops answering once signed in.
    void silenceAfterAuth() {
        // Stalling starts per session, on the authenticated signal: sign-in itself still
        // completes, and only what comes after goes unanswered. Call this before connecting, or
        // the signal has already passed. Stalled frames are still recorded, so requests can be
        // counted.
        QObject::connect(
            server.get(), &DevServer::sessionAuthenticated, server.get(),
            [this](int sessionId, const QString&) { server->setStallFrames(true, sessionId); });
    }
    void storeTwo() {
        // The group's last message is 500 s later than the direct chat's (1'699'999'500'000
        // against 1'699'999'000'000), so the group is the upper row. Between them the two rows
        // carry the marks the tests clear: unread counts, a mute, a mention and an announcement.
        storeConversations(QJsonArray{QJsonObject{{"id", direct},
                                                  {"type", 0},
                                                  {"peerUserId", bob},
                                                  {"peerUserName", "鲍勃"},
                                                  {"muted", true},
                                                  {"unreadCount", 5},
                                                  {"lastMessageContent", "在吗"},
                                                  {"lastMessageTime", qint64(1'699'999'000'000)}},
                                      QJsonObject{{"id", group},
                                                  {"type", 1},
                                                  {"groupName", "周末爬山群"},
                                                  {"unreadCount", 2},
                                                  {"mentionedSeqIds", QJsonArray{4}},
                                                  {"announcement", "周六八点集合"},
                                                  {"lastMessageContent", "@爱丽丝 来吗"},
                                                  {"lastMessageTime", qint64(1'699'999'500'000)}}});
        // The JSON above has no read flag for the announcement, so it is set to unread directly in
        // the table. Opening the group must then turn it to read.
        rawExec(QStringLiteral("UPDATE conversations SET announcement_read = 0"));
    }
    QString group;
};

}  // namespace

TEST_F(ChatListPageTest, BodiesAndStripsFollowTheModel) {
    ChatListPage& p = openNarrow();
    // Nothing stored and no answer yet: the skeleton, with both strips.
    EXPECT_EQ(p.body(), ChatListPage::Body::skeleton);
    EXPECT_EQ(p.connectionStrip()->text(), "连接已断开");
    EXPECT_FALSE(p.connectionStrip()->spinning());
    EXPECT_EQ(p.syncingStrip()->text(), "收取中...");
    // The wait ends with nothing: the empty state.
    p.chatList().setSyncing(false);
    // No wait here: ending the sync wait has to change the body and empty the strip within the
    // call.
    EXPECT_EQ(p.body(), ChatListPage::Body::empty);
    EXPECT_TRUE(p.syncingStrip()->text().isEmpty());

    ws->connect(aliceToken);
    // Checked before any event is handled, so the strip must change as soon as connecting starts,
    // not when the socket reports back.
    EXPECT_EQ(p.connectionStrip()->text(), "连接中...");
    ASSERT_TRUE(waitUntil([&] { return p.body() == ChatListPage::Body::list; }));
    EXPECT_TRUE(p.connectionStrip()->text().isEmpty());
    // Nothing was stored, so both rows come from the server's answer: the direct chat and the
    // group added in SetUp.
    EXPECT_EQ(model().conversationCount(), 2);
    // Rows read out as their title, preview and marks.
    const QString spoken = model().index(modelRow(group)).data(Qt::AccessibleTextRole).toString();
    EXPECT_TRUE(spoken.startsWith("周末爬山群")) << spoken.toStdString();
}

TEST_F(ChatListPageTest, StoredRowsShowAtOnceAndBurstsRebuildOnce) {
    storeTwo();
    ChatListPage& p = openNarrow();
    EXPECT_EQ(p.body(), ChatListPage::Body::list);
    EXPECT_EQ(p.syncingStrip()->text(), "收取中...");  // not signed in yet

    // The later checks count from this baseline, one rebuild for each step: the burst gives before
    // + 1, the update before + 2 and the message before + 3.
    const int before = p.rebuildCount();
    // A burst: changes arriving one after another, events handled in between
    // but no time waited (a busy machine must not stretch it past the window).
    for (int i = 0; i < 10; ++i) {
        Q_EMIT p.chatList().changed();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitUntil([&] { return p.rebuildCount() > before; }));
    // Waits on after the first rebuild, so that a second one caused by the same burst would show
    // up in the count.
    pump(200);
    EXPECT_EQ(p.rebuildCount(), before + 1);

    // One changed row is one changed row, not a reset.
    QSignalSpy reset(&model(), &QAbstractItemModel::modelReset);
    QSignalSpy changedRows(&model(), &QAbstractItemModel::dataChanged);
    // Only the text changes, not the time, so the group keeps its place: one row changed, none
    // moved and no reset, which would lose the view's state.
    dispatch("conversation_updated", QJsonObject{{"id", group}, {"lastMessageContent", "好"}});
    ASSERT_TRUE(waitUntil([&] { return p.rebuildCount() == before + 2; }));
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(model().lastChanges().changed, 1);
    EXPECT_EQ(model().lastChanges().moved, 0);
    // A message to the lower row moves it up: one move.
    dispatch("new_message", serverMessage(direct, 9, bob, "新的", 1'699'999'900'000));
    ASSERT_TRUE(waitUntil([&] { return p.rebuildCount() == before + 3; }));
    // The message's time, 1'699'999'900'000, is later than the group's 1'699'999'500'000, so the
    // direct chat overtakes it.
    EXPECT_EQ(model().lastChanges().moved, 1);
    EXPECT_EQ(model().rowAt(0)->id, direct);

    // A rebuild pending when the page goes never runs; later events reach nothing.
    p.scheduleRebuild();
    // The fixture's pointer is cleared before the window takes the page down with it, so nothing
    // here can reach the dead page. What follows has no expectation: it passes if neither the
    // pending rebuild nor the new message touches the page.
    page = nullptr;
    window.reset();
    dispatch("new_message", serverMessage(direct, 10, bob, "之后", 1'699'999'950'000));
    pump(200);
}

TEST_F(ChatListPageTest, LoadMoreRowAsksOnceWhenScrolledTo) {
    QJsonArray rows;
    for (int i = 0; i < 25; ++i)
        rows.append(QJsonObject{{"id", QStringLiteral("c%1").arg(i)},
                                {"type", 0},
                                {"peerUserName", QStringLiteral("用户%1").arg(i)},
                                {"lastMessageTime", qint64(1'699'000'000'000) - i * 1000}});
    storeConversations(rows);
    // With the server silent after sign-in, the 25 stored rows stay the whole list and the
    // load-more request stays open, which is when a repeated request would appear.
    silenceAfterAuth();
    ChatListPage& p = openNarrow();
    connectAndSettle();
    // 25 conversations plus the load-more row, which the model counts as a row of its own.
    EXPECT_EQ(model().rowCount(), 26);
    EXPECT_TRUE(model().hasFooter());
    EXPECT_EQ(listRequests(20), 0);
    view().scrollToBottom();
    ASSERT_TRUE(waitUntil([&] { return p.chatList().isLoadingMore(); }));
    pump(300);
    int more = 0;
    for (const QJsonObject& f : server->framesFromUser(alice, "conversation_list"))
        if (f.contains("beforeTimestamp")) {
            // The cursor is the time of the oldest row, c24: rows are 1 s apart, so it is
            // 1'699'000'000'000 - 24'000 = 1'698'999'976'000.
            ++more;
            EXPECT_EQ(f.value("beforeTimestamp").toInteger(), 1'699'000'000'000 - 24 * 1000);
        }
    EXPECT_EQ(more, 1);

    // No more on the server: no load-more row and no request.
    p.chatList().handleMessageEvent(QJsonObject{
        {"type", "conversation_list_response"}, {"data", QJsonArray()}, {"hasMore", false}});
    // The answer is handed straight to the list because the server is stalled. It is empty, so the
    // 25 rows stay and only the footer goes.
    ASSERT_TRUE(waitUntil([&] { return !model().hasFooter(); }));
    EXPECT_EQ(model().rowCount(), 25);
}

// A chat opened from elsewhere (a profile's 发消息) moves the list's
// selection and current row to it, instead of leaving the last one lit.
TEST_F(ChatListPageTest, SelectionFollowsAChatOpenedElsewhere) {
    storeTwo();
    ChatListPage& p = openWide();
    tapRow(direct);
    ASSERT_EQ(p.selectedConversationId(), direct);
    ui::ChatRouteArgs args;
    args.conversation = QJsonObject{{"id", group}, {"type", 1}, {"name", "周末爬山群"}};
    args.inDetailPane = true;
    // The chat is put in the pane without going through the list, so the list can only learn of it
    // from the pane. The checks below do not wait: the selection has to follow within this call.
    ui::showChatInPane(stack, args);
    ASSERT_EQ(ui::viewKeyOf(stack->top()), ui::chatViewKey(group));
    EXPECT_EQ(p.selectedConversationId(), group);
    EXPECT_TRUE(model()
                    .index(modelRow(group))
                    .data(conversations::ConversationListModel::SelectedRole)
                    .toBool());
    EXPECT_FALSE(model()
                     .index(modelRow(direct))
                     .data(conversations::ConversationListModel::SelectedRole)
                     .toBool());
    // The view's current row is separate from the model's selected role, so it is checked on its
    // own.
    EXPECT_EQ(p.listView()->currentIndex().row(), modelRow(group));
}

TEST_F(ChatListPageTest, OpeningWideSelectsTheRowAndKeepsOnePageInThePane) {
    storeTwo();
    ChatListPage& p = openWide();
    tapRow(group);
    ASSERT_EQ(stack->pages().size(), 1);
    // Kept to compare by pointer later: tapping the open row again must leave this very widget in
    // place, not build an equal one.
    QWidget* shown = stack->top();
    EXPECT_EQ(ui::viewKeyOf(shown), ui::chatViewKey(group));
    EXPECT_EQ(p.selectedConversationId(), group);
    EXPECT_TRUE(model()
                    .index(modelRow(group))
                    .data(conversations::ConversationListModel::SelectedRole)
                    .toBool());
    EXPECT_EQ(sync->activeConversationId(), group);
    auto* chat = qobject_cast<StandInChatPage*>(shown);
    ASSERT_TRUE(chat);
    // The stored field is groupName, while the chat page receives the title as "name".
    EXPECT_EQ(chat->args().conversation.value("name").toString(), "周末爬山群");
    EXPECT_TRUE(chat->args().inDetailPane);

    // Read marks cleared in memory and store.
    settle();
    // Read only after settle(), which lets the writes be issued and waits for the store to run
    // them.
    const auto s = stored(group);
    EXPECT_EQ(s->unreadCount, 0);
    // The mentions are held as JSON text, so cleared means "[]" and not an empty string.
    EXPECT_EQ(s->mentionedSeqIds, QStringLiteral("[]"));
    EXPECT_EQ(s->announcementRead, true);

    tapRow(group);
    EXPECT_EQ(stack->pages().size(), 1);
    EXPECT_EQ(stack->top(), shown);

    // Opening another conversation ends the first one being read.
    tapRow(direct);
    EXPECT_EQ(sync->activeConversationId(), direct);
    EXPECT_EQ(ui::viewKeyOf(stack->top()), ui::chatViewKey(direct));
    // A page over the chat keeps it being read; the pane emptied ends it.
    pushDetailPage(stack, new QWidget);
    EXPECT_EQ(sync->activeConversationId(), direct);
    clearPaneStack(stack);
    EXPECT_TRUE(sync->activeConversationId().isEmpty());

    // That conversation deleted by a group event: its page closes and nothing is selected.
    tapRow(group);
    // The member who left is alice herself, which is why the conversation goes away for her. Page,
    // selection and active conversation are all checked without a wait.
    dispatch("group_member_left", QJsonObject{{"conversationId", group}, {"userId", alice}});
    EXPECT_TRUE(stack->isEmpty());
    EXPECT_TRUE(p.selectedConversationId().isEmpty());
    EXPECT_TRUE(sync->activeConversationId().isEmpty());
}

TEST_F(ChatListPageTest, BackFromANarrowChatClearsTheMarksAndRereadsTheList) {
    storeTwo();
    ChatListPage& p = openNarrow();
    tapRow(group);
    ASSERT_EQ(nav->depth(), 2);
    EXPECT_EQ(ui::viewKeyOf(nav->top()), ui::chatViewKey(group));
    EXPECT_FALSE(qobject_cast<StandInChatPage*>(nav->top())->args().inDetailPane);
    // Meanwhile: a mention arrives (read on screen) and the store changes behind the list.
    QJsonObject m = serverMessage(group, 8, bob, "@爱丽丝", 1'699'999'800'000);
    m.insert("mentions", QJsonArray{alice});
    // The group is the active conversation while this mention arrives, so it must leave neither an
    // unread count nor a mention behind after going back.
    dispatch("new_message", m);
    // Raw SQL raises no change event, so the new name can appear only if going back makes the list
    // read the store again.
    rawExec(QStringLiteral("UPDATE conversations SET peer_user_name = '鲍勃改名' WHERE id = '") +
            direct + "'");
    nav->pop();
    ASSERT_TRUE(waitUntil([&] {
        const auto* r = model().rowAt(modelRow(direct));
        return r && r->peerUserName == QStringLiteral("鲍勃改名");
    }));
    const auto* g = model().rowAt(modelRow(group));
    EXPECT_EQ(g->unreadCount, 0);
    EXPECT_FALSE(conversations::hasUnreadMentions(*g));
    EXPECT_FALSE(conversations::hasNewAnnouncement(*g));
    EXPECT_TRUE(sync->activeConversationId().isEmpty());
    EXPECT_EQ(p.chatList().chats().size(), 2);
}

// A chat page that saves its composer's text as it goes, as the real one does.
class DraftLeavingChat : public QWidget {
public:
    DraftLeavingChat(DatabaseService* db, QString id, QString draft)
        : db_(db), id_(std::move(id)), draft_(std::move(draft)) {}
    ~DraftLeavingChat() override {
        // The id, text and database pointer are passed as parameters, which the coroutine copies
        // into its own frame. Captures or members would be gone by the time a suspended write
        // resumes, since the page is being destroyed. Dropping the QCoro task does not cancel the
        // write.
        [[maybe_unused]] auto write = [](QPointer<DatabaseService> db, QString id,
                                         QString text) -> QCoro::Task<void> {
            if (db) co_await db->conversations().saveDraft(id, text);
        }(db_, id_, draft_);
    }

private:
    // Turns null when the database service is destroyed, so a page that outlives it skips the
    // write.
    QPointer<DatabaseService> db_;
    QString id_, draft_;
};

TEST_F(ChatListPageTest, BackFromANarrowChatShowsTheDraftItLeft) {
    storeTwo();
    ui::setChatPageFactory([this](const ui::ChatRouteArgs& args) -> QWidget* {
        const QString id = args.conversation.value("id").toString();
        auto* chat = new DraftLeavingChat(db, id, QStringLiteral("还没写完"));
        ui::setViewKey(chat, ui::chatViewKey(id));
        return chat;
    });
    openNarrow();
    tapRow(direct);
    ASSERT_EQ(nav->depth(), 2);
    // The draft is written by the page's destructor, which runs some time after pop() returns. A
    // list read made at the pop itself can therefore be too early, and the row must also pick up
    // the later write.
    nav->pop();
    // In a running event loop, where the popped page is deleted.
    QDeadlineTimer deadline(30'000);
    const auto showsDraft = [&] {
        const auto* r = model().rowAt(modelRow(direct));
        return r && r->draft == QStringLiteral("还没写完");
    };
    while (!showsDraft() && !deadline.hasExpired()) pump(20);
    // The loop also ends at its 30 s deadline, so the condition is tested once more to tell
    // success from running out of time.
    ASSERT_TRUE(showsDraft());
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(ChatListPageTest, SlideActionsMutePinAndStayShutForOfficialAccounts) {
    storeTwo();
    storeConversations(QJsonArray{QJsonObject{{"id", "official"},
                                              {"type", 2},
                                              {"peerUserName", "官方"},
                                              {"lastMessageTime", qint64(1'600'000'000'000)}}});
    ChatListPage& p = openNarrow();
    connectAndSettle();
    ASSERT_TRUE(waitUntil([&] { return p.chatList().responseSeen() && p.rebuildCount() > 1; }));
    pump(150);
    // The server's list says bob's row is not muted: mute it, then unmute it by sliding.
    p.chatList().toggleConversationMute(direct);
    pump(150);
    ASSERT_TRUE(conversations::isMuted(*model().rowAt(modelRow(direct))));
    slideRow(direct, 300);
    ASSERT_TRUE(waitUntil([&] { return view().revealedId() == direct; }));
    pump(300);
    const QRect r = rowRect(direct);
    // The revealed strip holds three equal slots, counted from the right: delete, mute, pin. With
    // a reveal of 240, a slot is 80, and 1.5 slots puts the click 120 from the right edge, the
    // middle of mute.
    const double slot = view().maxReveal() / 3;
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {},
                      QPoint(int(r.right() - slot * 1.5), r.center().y()));
    ASSERT_TRUE(waitUntil(
        [&] { return server->framesFromUser(alice, "set_conversation_mute").size() == 2; }));
    EXPECT_EQ(server->framesFromUser(alice, "set_conversation_mute").last().value("muted"),
              QJsonValue(false));
    ASSERT_TRUE(waitUntil([&] { return view().revealedId().isEmpty(); }));

    // Pinning the last row moves it to the top.
    const QString last = model().rowAt(model().conversationCount() - 1)->id;
    // Its time, 1'600'000'000'000, is far older than the others, so the official account sits at
    // the bottom.
    ASSERT_EQ(last, "official");
    slideRow(last, 300);
    pump(300);
    EXPECT_TRUE(view().revealedId().isEmpty());  // official accounts do not slide
    slideRow(direct, 300);
    pump(300);
    // 2.5 slots from the right edge is the middle of the third slot, pin.
    QTest::mouseClick(
        view().viewport(), Qt::LeftButton, {},
        QPoint(int(rowRect(direct).right() - slot * 2.5), rowRect(direct).center().y()));
    ASSERT_TRUE(waitUntil([&] { return model().rowAt(0)->id == direct; }));
    EXPECT_TRUE(conversations::isPinned(*model().rowAt(0)));

    // Scrolling closes an open row.
    slideRow(group, 300);
    ASSERT_TRUE(waitUntil([&] { return view().revealedId() == group; }));
    // Three rows may not fill the view, and a scroll bar without range would clamp the value back
    // to 0. Widening the range makes the next line a real scroll.
    view().verticalScrollBar()->setMaximum(100);
    view().verticalScrollBar()->setValue(10);
    ASSERT_TRUE(waitUntil([&] { return view().revealedId().isEmpty(); }));
}

TEST_F(ChatListPageTest, DeletingAsksFirstAndSaysHowItWent) {
    storeTwo();
    ChatListPage& p = openNarrow();
    const auto deleteBySliding = [&](const QString& id) {
        slideRow(id, 300);
        pump(300);
        const QRect r = rowRect(id);
        // 10 pixels in from the right edge falls in the first slot, delete.
        QTest::mouseClick(view().viewport(), Qt::LeftButton, {},
                          QPoint(r.right() - 10, r.center().y()));
    };
    deleteBySliding(group);
    ASSERT_TRUE(waitUntil([] { return activeDialog() != nullptr; }, 5000));
    EXPECT_EQ(activeDialog()->findChild<QLabel*>("title")->text(), "删除对话");
    EXPECT_EQ(activeDialog()->findChild<QLabel*>("message")->text(),
              "删除后将清空与\"周末爬山群\"的聊天记录。");
    ASSERT_TRUE(answerDialog("cancel"));
    pump(100);
    EXPECT_GE(modelRow(group), 0);
    EXPECT_TRUE(stored(group));

    deleteBySliding(group);
    ASSERT_TRUE(answerDialog("confirm"));
    ASSERT_TRUE(waitUntil([&] { return toastText() == "已删除对话"; }));
    EXPECT_FALSE(stored(group));
    // The toast can come before the delayed rebuild, so the row is given time to leave the model.
    pump(150);
    EXPECT_LT(modelRow(group), 0);

    // Installed only now, because the group's deletion above had to succeed. From here a delete on
    // the table aborts, so the direct chat must stay in both list and view.
    refuseConversationDeletes();
    deleteBySliding(direct);
    ASSERT_TRUE(answerDialog("confirm"));
    ASSERT_TRUE(waitUntil([&] { return toastText() == "删除失败，请重试"; }));
    pump(150);
    EXPECT_GE(modelRow(direct), 0);
    EXPECT_EQ(p.chatList().chats().size(), 1);
}

TEST_F(ChatListPageTest, PullToRefreshEndsByTheAnswerOrTheGuard) {
    storeTwo();
    ChatListPage& p = openNarrow();
    PullToRefreshArea* pull = p.pullArea();
    EXPECT_EQ(pull->headerText(), "下拉刷新");
    // Four trigger distances are enough to arm the refresh; a single one, used at the end of this
    // test, is not.
    pull->pull(PullToRefreshArea::triggerDistance() * 4);
    EXPECT_EQ(pull->headerText(), "释放刷新");
    // Without a socket it reconnects instead of asking.
    pull->release();
    EXPECT_EQ(pull->headerText(), "加载中...");
    EXPECT_NE(ws->status(), WsStatus::disconnected);
    ASSERT_TRUE(waitUntil([&] { return pull->headerText() == "刷新完成"; }));
    // The refresh ended through the reconnect alone, without a first-page request of 20.
    EXPECT_EQ(listRequests(20), 0);
    ASSERT_TRUE(waitUntil([&] { return pull->state() == PullToRefreshArea::State::idle; }));

    // A silent server: the guard ends it.
    ASSERT_TRUE(waitUntil([&] { return ws->authenticated(); }));
    server->setStallFrames(true);
    pull->pull(PullToRefreshArea::triggerDistance() * 4);
    pull->release();
    ASSERT_TRUE(waitUntil([&] { return listRequests(20) == 1; }));
    EXPECT_EQ(pull->headerText(), "加载中...");
    // No answer can come, so only the guard gets here: 15 s, shrunk tenfold by the fixture's clock
    // to 1.5 s.
    ASSERT_TRUE(waitUntil([&] { return pull->headerText() == "刷新完成"; }));

    // Pulling back before the trigger refreshes nothing.
    ASSERT_TRUE(waitUntil([&] { return pull->state() == PullToRefreshArea::State::idle; }));
    pull->pull(PullToRefreshArea::triggerDistance());
    pull->release();
    EXPECT_EQ(pull->state(), PullToRefreshArea::State::idle);
    pump(100);
    // Still the one request from the silent-server refresh above.
    EXPECT_EQ(listRequests(20), 1);
}

TEST_F(ChatListPageTest, TheAddMenuClosesBeforeItsEntryActs) {
    storeTwo();
    // A stored friend lets the create-group entry open from local data.
    await(db->auxiliary().saveFriends(QVariantList{
        QVariantMap{{"userId", bob}, {"displayName", "鲍勃"}, {"conversationId", direct}}}));
    ChatListPage& p = openNarrow();
    QTest::mouseClick(p.addButton(), Qt::LeftButton);
    ui::ModalLayer* layer = ui::ModalLayer::top();
    ASSERT_TRUE(layer);
    auto* menu = qobject_cast<ui::PopoverMenu*>(layer->content());
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->rows().size(), 2);
    EXPECT_EQ(menu->rows()[0]->item().label, "创建群聊");
    EXPECT_EQ(menu->rows()[1]->item().label, "添加朋友");
    // Closing may delete the layer, so it is watched through a QPointer, and either gone or closed
    // counts as shut.
    QPointer<ui::ModalLayer> guard(layer);
    menu->rows()[1]->click();
    EXPECT_TRUE(!guard || guard->isClosed());
    ASSERT_EQ(nav->depth(), 2);
    EXPECT_EQ(nav->top()->objectName(), "AddFriendPage");
    nav->pop();

    // "创建群聊" with stored friends opens at once; a true result reloads from the server.
    connectAndSettle();
    QTest::mouseClick(p.addButton(), Qt::LeftButton);
    menu = qobject_cast<ui::PopoverMenu*>(ui::ModalLayer::top()->content());
    ASSERT_TRUE(menu);
    menu->rows()[0]->click();
    ASSERT_TRUE(waitUntil([&] { return nav->depth() == 2; }));
    QWidget* create = nav->top();
    ASSERT_EQ(create->objectName(), "CreateGroupPage");
    EXPECT_EQ(create->property("friends").toList().size(), 1);
    // Counted relative to now, so requests sent earlier in the test do not matter.
    const int before = listRequests(20);
    // The value passed to pop() is the page's result. True means a group was made, so the list
    // must ask the server exactly once more.
    nav->pop(true);
    ASSERT_TRUE(waitUntil([&] { return listRequests(20) == before + 1; }));

    // A tap outside closes the menu and runs nothing.
    QTest::mouseClick(p.addButton(), Qt::LeftButton);
    guard = ui::ModalLayer::top();
    ASSERT_TRUE(guard);
    // The bottom left corner of the layer, away from the menu.
    QTest::mouseClick(guard, Qt::LeftButton, {}, QPoint(5, guard->height() - 5));
    EXPECT_TRUE(!guard || guard->isClosed());
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(ChatListPageTest, SearchOpensInThePaneWhenWide) {
    ChatListPage& p = openWide();
    QTest::mouseClick(p.searchButton(), Qt::LeftButton);
    ASSERT_EQ(stack->pages().size(), 1);
    EXPECT_EQ(stack->top()->objectName(), "MessageSearchPage");
    EXPECT_EQ(p.searchButton()->accessibleName(), "搜索");
    EXPECT_EQ(p.addButton()->accessibleName(), "添加");
}
