// The chat list inside the signed-in home screen: a group row reads the same
// on the first sign-in and after the next one, the list is reached from the
// keyboard, and the rail's tab says its unread count.
#include <QAccessible>

#include "account/session.h"
#include "app/home_layout.h"
#include "app/home_tab_pages.h"
#include "app/nav_rail.h"
#include "contacts/contact_sync_service.h"
#include "conversations/chat_list.h"
#include "conversations/chat_list_page.h"
#include "conversations/conversation_list_model.h"
#include "conversations/conversation_list_view.h"
#include "conversations/row_facts.h"
#include "home_fixture.h"
#include "support/accessibility_check.h"
#include "support/async.h"
#include "sync/sync_hooks.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

class ChatListHome : public HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        carol = server->addUser("carol", "carol-pass", QStringLiteral("陈思思"));
        server->addFriendship(alice, carol);
        group = server->addGroup(QStringLiteral("周末爬山群"), alice, {bob, carol});
        server->addMessage(group, bob, QStringLiteral("大家周六早上八点集合"));
        server->addMessage(group, carol, QStringLiteral("好的，我带水"));
        app::setTabPageFactory(app::HomeTab::chats, [](const app::HomeContext& c) -> QWidget* {
            return new conversations::ChatListPage(c.session.sync());
        });
        // Friends are synced after each sign-in, as the program does.
        contactSyncBefore = sync::SyncHooks::registered().contactSync;
        contacts::ContactSyncService::registerHook();
    }
    void TearDown() override {
        HomeFixture::TearDown();
        app::setTabPageFactory(app::HomeTab::chats, {});
        sync::SyncHooks::registered().contactSync = contactSyncBefore;
    }

    conversations::ChatListPage* listPage() const {
        app::HomeLayout* wide = shell() ? shell()->wideForm() : nullptr;
        return wide ? qobject_cast<conversations::ChatListPage*>(wide->currentTabPage()) : nullptr;
    }
    // The group row's preview line as it is drawn; "" without the row.
    QString groupLine() const {
        conversations::ChatListPage* page = listPage();
        if (!page) return {};
        const int i = page->chatList().indexOfId(group);
        if (i < 0) return {};
        return conversations::previewPlainText(
            conversations::conversationPreviewLine(page->chatList().chats()[i]));
    }

    QString carol, group;
    std::shared_ptr<sync::ContactSyncHooks> contactSyncBefore;
};

}  // namespace

TEST_F(ChatListHome, AGroupRowNamesItsLastSenderOnTheFirstSignInAndTheNext) {
    // Nothing stored yet, and the sender is a friend the store does not know.
    const QString expected = QStringLiteral("陈思思: 好的，我带水");
    ASSERT_TRUE(signIn("alice", "alice-pass"));
    EXPECT_TRUE(waitUntil([&] { return groupLine() == expected; }, 10'000))
        << "first sign-in: " << groupLine().toStdString();

    // Signed out and in again over the same store.
    await(shell()->logout());
    ASSERT_TRUE(waitUntil([&] { return loginPage() != nullptr; }));
    ASSERT_TRUE(signIn("alice", "alice-pass"));
    EXPECT_TRUE(waitUntil([&] { return groupLine() == expected; }, 10'000))
        << "next sign-in: " << groupLine().toStdString();
}

TEST_F(ChatListHome, OneKeyReachesTheListAndTheRailSaysItsCount) {
    ASSERT_TRUE(signIn("alice", "alice-pass"));
    ASSERT_TRUE(
        waitUntil([&] { return listPage() && listPage()->listModel().conversationCount() >= 2; }));
    app::NavRail* rail = shell()->wideForm()->rail();
    conversations::ConversationListView* list = listPage()->listView();

    // From nothing focused, and from the rail: F6 lands on the list, ringed.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    QTest::keyClick(nav, Qt::Key_F6);
    ASSERT_EQ(QApplication::focusWidget(), list);
    EXPECT_TRUE(list->showsFocusRing());
    EXPECT_TRUE(list->currentIndex().isValid());
    QTest::keyClick(list, Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), rail->item(0));
    EXPECT_TRUE(rail->item(0)->showsFocusRing());
    QTest::keyClick(rail->item(0), Qt::Key_F6);
    EXPECT_EQ(QApplication::focusWidget(), list);
    // Tab still goes through every control on the way.
    const AccessibilityReport report = checkAccessibility(shell());
    QStringList order;
    for (const QPointer<QWidget>& w : report.tabOrder) order << describeWidget(w);
    EXPECT_TRUE(report.tabOrder.contains(QPointer<QWidget>(list)))
        << order.join(", ").toStdString();

    // The chats tab names its unread count; its badge is nothing to a reader.
    ASSERT_TRUE(waitUntil([&] { return state()->chatsCount() == 2; }));
    app::NavRailItem* chats = rail->item(0);
    QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(chats);
    EXPECT_EQ(tab->text(QAccessible::Name), QStringLiteral("聊天，2条未读"));
    for (int i = 0; i < tab->childCount(); ++i) {
        QAccessibleInterface* child = tab->child(i);
        EXPECT_TRUE(child->state().invisible || !child->text(QAccessible::Name).isEmpty())
            << "a nameless child of the tab";
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(rail->item(1))->text(QAccessible::Name),
              QStringLiteral("通讯录"));
}
