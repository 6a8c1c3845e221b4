// The selection features inside a real chat page: the pinned bar in its
// slot, the page's multi-select driving the bar, and the message menu's
// "转发" and "举报" reaching the forward picker on the root navigator and the
// report sheet.
#include <QLineEdit>

#include "chat/list/message_list_view.h"
#include "chat/page/chat_page.h"
#include "chat/page/chat_page_extensions.h"
#include "chat/selection/chat_selection_install.h"
#include "chat/selection/forward_picker_page.h"
#include "chat/selection/multi_select_bar.h"
#include "chat/selection/pinned_messages_area.h"
#include "chat/selection/pinned_messages_bar.h"
#include "chat/selection/report_dialog.h"
#include "render/message_action_menu.h"
#include "selection_fixture.h"
#include "ui/navigator.h"

using namespace zelvora;
using namespace zelvora::chat;
using namespace zelvora::test;

namespace {

// Runs a real ChatPage as the bottom page of a navigator that is also registered as the root one,
// which is where the menu's forward action opens its picker.
class Wiring : public SelectionFixture {
protected:
    void SetUp() override {
        SelectionFixture::SetUp();
        // The extensions are state shared by the whole process. They are copied before
        // installChatSelection() changes them, so that TearDown can put them back for later tests.
        saved = chatPageExtensions();
        installChatSelection();
        Navigator::setAnimationsEnabled(false);
        nav = new Navigator(window.get());
        nav->resize(window->size());
        nav->show();
        // Code that looks up the root navigator through this key now finds `nav`.
        navigatorKey().setNavigator(nav);
    }
    void TearDown() override {
        // Cleared before the base class tears down, so the global key does not keep pointing at a
        // navigator whose window is going away.
        navigatorKey().setNavigator(nullptr);
        Navigator::setAnimationsEnabled(true);
        chatPageExtensions() = saved;
        SelectionFixture::TearDown();
    }
    // alice's chat with bob, holding `n` texts of bob's, as the root page.
    ChatPage* openPage(int n) {
        connectQuietly();
        for (int i = 0; i < n; ++i)
            history.append(server->addMessage(direct, bob, QStringLiteral("消息%1").arg(i + 1)));
        ui::ChatRouteArgs args;
        // The page takes its conversation as JSON, so the map used by the other tests is
        // converted.
        args.conversation = QJsonObject::fromVariantMap(directMap());
        auto* page = new ChatPage(*sync, args);
        nav->push(Route{page, RouteTransition::none});
        // Returns once the history has loaded, so tests can use idOf() at once. It is an EXPECT
        // because the function returns a value.
        EXPECT_TRUE(waitUntil([&] { return page->chatState()->messages().size() == n; }));
        return page;
    }
    QString idOf(int i) const { return history.at(i).value("id").toString(); }
    // The message in the form the menu and the page's host calls take. The text sits under "text"
    // here, but under "content" in the server's record.
    QJsonObject messageJson(int i) const {
        return QJsonObject{{"id", idOf(i)},
                           {"senderId", bob},
                           {"text", history.at(i).value("content")},
                           {"contentType", 0},
                           {"seqId", history.at(i).value("seqId")}};
    }
    // Opens the menu for message `i` with the page as its host. The bubble's place and size are
    // made up, since the tests call the menu action directly and do not click an entry.
    render::MessageActionMenu* menuFor(ChatPage* page, int i) {
        render::MessageMenuInputs in;
        in.message = messageJson(i);
        in.bubbleOrigin = QPointF(100, 100);
        in.bubbleSize = QSizeF(200, 40);
        in.conversationId = direct;
        in.messageId = idOf(i);
        auto* menu = new render::MessageActionMenu(in, page, window.get(), window.get());
        menu->show();
        return menu;
    }

    ChatPageExtensions saved;
    Navigator* nav = nullptr;
    QList<QJsonObject> history;
};

TEST_F(Wiring, ThePinnedBarFillsItsSlotAndJumpsInTheList) {
    ChatPage* page = openPage(3);
    auto* area = qobject_cast<PinnedMessagesArea*>(page->pinnedBar());
    ASSERT_NE(area, nullptr);
    // Without pins the area is there but holds no bar; a pin creates it and the last unpin removes
    // it.
    EXPECT_EQ(area->bar(), nullptr);
    page->onPin(idOf(1));
    ASSERT_TRUE(waitUntil([&] { return area->bar() != nullptr; }));
    EXPECT_EQ(area->bar()->summaries(), QStringList{QStringLiteral("消息2")});
    ASSERT_EQ(area->bar()->unpinButtons().size(), 1);  // both sides of a one-to-one chat
    // The area changes height over time, so the click waits until it has reached its target and
    // the row has its full place.
    ASSERT_TRUE(waitUntil([&] { return area->height() == area->targetHeight(); }));
    QTest::mouseClick(area->bar()->rows().first(), Qt::LeftButton);
    // A click on the pinned row highlights that message in the list, which is how the jump is seen
    // here.
    EXPECT_EQ(page->chatState()->highlightedMessageId(), idOf(1));

    // Other changes of the chat leave the bar's rows as they are.
    QPointer<QAbstractButton> row = area->bar()->rows().first();
    // An unrelated message from bob changes the chat's state and would show a bar that rebuilds
    // its rows on every change.
    bobClient().send({{"type", "chat_message"},
                      {"clientMessageId", "bob-new"},
                      {"conversationId", direct},
                      {"content", "新消息"}});
    ASSERT_TRUE(waitUntil([&] { return page->chatState()->messages().size() == 4; }));
    pump(50);
    // `row` is a QPointer and turns null when its button is deleted, so a rebuilt bar fails here
    // even if the new row looks the same.
    EXPECT_EQ(row.data(), area->bar()->rows().first());

    QTest::mouseClick(area->bar()->unpinButtons().first(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return area->bar() == nullptr; }));
    EXPECT_EQ(fromAlice("unpin_message").size(), 1);
}

TEST_F(Wiring, ThePagesMultiSelectDrivesTheBarAndItsActions) {
    ChatPage* page = openPage(3);
    // Starting with an id selects it, so the bar is enabled from the beginning.
    page->startMultiSelect(idOf(0));
    auto* bar = qobject_cast<MultiSelectBar*>(page->multiSelectBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->deleteButton()->isEnabled());
    // Toggling the same id takes it out again. The mode stays on with an empty selection, so the
    // loop below starts counting from zero.
    page->toggleMessageSelection(idOf(0));
    EXPECT_FALSE(bar->deleteButton()->isEnabled());
    EXPECT_TRUE(page->multiSelectMode());

    // A hundred at most.
    for (int i = 0; i < ChatPage::kMaxSelection; ++i)
        page->toggleMessageSelection(QStringLiteral("x%1").arg(i));
    // The loop has filled the selection to the limit with ids that belong to no message. This one
    // is refused with a toast and the size stays the same.
    page->toggleMessageSelection(QStringLiteral("one-too-many"));
    EXPECT_EQ(toastText(), QStringLiteral("最多选择 100 条消息"));
    EXPECT_EQ(page->selectedIds().size(), ChatPage::kMaxSelection);

    page->exitMultiSelect();
    // Message 2 first, then 0: the delete frames must keep this order.
    page->startMultiSelect(idOf(2));
    page->toggleMessageSelection(idOf(0));
    // Fetched again after leaving and restarting multi-select, so the old pointer is not relied
    // on.
    bar = qobject_cast<MultiSelectBar*>(page->multiSelectBar());
    ASSERT_NE(bar, nullptr);
    server->clearRecords();
    QTest::mouseClick(bar->deleteButton(), Qt::LeftButton);
    answerAlert(true);
    ASSERT_TRUE(waitUntil([&] { return !page->multiSelectMode(); }));
    EXPECT_EQ(toastText(), QStringLiteral("已删除 2 条消息"));  // read before it times out
    EXPECT_TRUE(page->selectedIds().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return fromAlice("message_delete").size() == 2; }));
    // The first frame names message 2, so the page hands its selection to the bar in the order of
    // the taps.
    EXPECT_EQ(fromAlice("message_delete")[0].value("messageId").toString(), idOf(2));
    ASSERT_TRUE(waitUntil([&] { return page->chatState()->messages().size() == 1; }));
}

TEST_F(Wiring, TheMenusForwardOpensThePickerAndSendsOneFrameWithoutAToast) {
    ChatPage* page = openPage(2);
    const QString carol = server->addUser("carol", "secret-pass", QStringLiteral("卡罗尔"));
    const QString toCarol = server->addFriendship(alice, carol);
    store::Conversation row;
    // The picker lists conversations from the local store, so carol's is written there under the
    // id the server gave it.
    row.id = toCarol;
    row.type = 0;
    row.peerUserName = QStringLiteral("卡罗尔");
    row.lastMessageTime = 1;
    await(db->conversations().upsertConversations({row}));
    server->clearRecords();

    render::MessageActionMenu* menu = menuFor(page, 0);
    menu->onMessageMenuAction(QStringLiteral("转发"));
    // Depth 2 means the picker lies on top of the chat page in the root navigator.
    ASSERT_TRUE(waitUntil([&] { return nav->depth() == 2; }));
    auto* picker = qobject_cast<ForwardPickerPage*>(nav->top());
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !picker->loading(); }));
    // The chat being forwarded from must not be offered as a target.
    for (const store::Conversation& c : picker->allTargets()) EXPECT_NE(c.id, direct);
    picker->toggleRow(toCarol);
    QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return fromAlice("message_forward").size() == 1; }));
    EXPECT_EQ(fromAlice("message_forward")[0], (QJsonObject{{"type", "message_forward"},
                                                            {"messageId", idOf(0)},
                                                            {"toConversationId", toCarol}}));
    EXPECT_EQ(nav->depth(), 1);
    // Unlike the bar's forward, the menu's forward shows no toast after sending.
    EXPECT_EQ(toastText(), QString());

    // Back out of the picker: nothing goes.
    menu = menuFor(page, 1);
    menu->onMessageMenuAction(QStringLiteral("转发"));
    ASSERT_TRUE(waitUntil([&] { return nav->depth() == 2; }));
    // Leaves the picker without a choice, as a user going back would.
    qobject_cast<ForwardPickerPage*>(nav->top())->goBack();
    ASSERT_TRUE(waitUntil([&] { return nav->depth() == 1; }));
    pump(50);
    // Still the one frame from the first round; the pause before gives a second one time to show
    // up.
    EXPECT_EQ(fromAlice("message_forward").size(), 1);
}

TEST_F(Wiring, TheMenusReportAndMultiSelectReachThePage) {
    ChatPage* page = openPage(2);
    render::MessageActionMenu* menu = menuFor(page, 1);
    menu->onMessageMenuAction(QStringLiteral("举报"));
    // The sheet is the content of a modal layer, so both are checked: a layer with other content
    // does not count.
    ASSERT_TRUE(waitUntil([] {
        ui::ModalLayer* layer = ui::ModalLayer::top();
        return layer && qobject_cast<ReportDialog*>(layer->content());
    }));
    auto* sheet = qobject_cast<ReportDialog*>(ui::ModalLayer::top()->content());
    // The menu's report is aimed at the message's sender, not at the message itself.
    EXPECT_EQ(sheet->targetId(), bob);
    EXPECT_EQ(sheet->targetType(), QStringLiteral("USER"));
    ui::ModalLayer::top()->close();
    // The first sheet must be gone, or the later wait for a report sheet would be met by this one.
    ASSERT_TRUE(waitUntil([] { return ui::ModalLayer::top() == nullptr; }));

    // "多选" ends in the bubble's call of its host.
    page->onEnterMultiSelect(messageJson(0));
    // ASSERT, because the bar and its report button are used next and need multi-select to be on.
    ASSERT_TRUE(page->multiSelectMode());
    EXPECT_EQ(page->selectionOrder(), QStringList{idOf(0)});
    EXPECT_NE(qobject_cast<MultiSelectBar*>(page->multiSelectBar()), nullptr);

    // The bar's report: the sender of the chosen message, and multi-select ends.
    auto* bar = qobject_cast<MultiSelectBar*>(page->multiSelectBar());
    QTest::mouseClick(bar->reportButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] {
        ui::ModalLayer* layer = ui::ModalLayer::top();
        return layer && qobject_cast<ReportDialog*>(layer->content());
    }));
    // Multi-select has already ended while the sheet is still open, without waiting for the report
    // to be sent.
    EXPECT_FALSE(page->multiSelectMode());
    EXPECT_EQ(qobject_cast<ReportDialog*>(ui::ModalLayer::top()->content())->targetId(), bob);
    // Closes the sheet so that no modal layer is left over for the next test.
    ui::ModalLayer::top()->close();
}

}  // namespace
