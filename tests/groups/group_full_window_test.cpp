// A group chat reached as a full-window route over a wide window (no detail
// pane below it): its 群资料 and every page 群资料 opens come and go as routes
// of the same navigator; inside the home layout they keep to the detail pane.

#include <QHBoxLayout>
#include <QScopeGuard>
#include <QScrollArea>

#include "chat/header/chat_header_bar.h"
#include "chat/page/chat_page.h"
#include "chat/page/chat_page_extensions.h"
#include "chat/settings/chat_settings_install.h"
#include "chat/settings/chat_settings_page.h"
#include "contacts/contact_links.h"
#include "conversations/linked_pages.h"
#include "group_fixture.h"
#include "groups/group_announcements_page.h"
#include "groups/group_invitation_page.h"
#include "groups/group_member_grid.h"
#include "groups/group_member_manage_page.h"
#include "groups/group_page_links.h"
#include "groups/group_pages_install.h"
#include "groups/group_qr_code_page.h"
#include "groups/group_sections.h"
#include "groups/join_requests_page.h"
#include "ui/chat_page_factory.h"
#include "ui/presentation.h"
#include "ui/widgets/glyph_button.h"

namespace zelvora::test {
namespace {

// Drives real chat, settings and group pages with mouse clicks, checking which stack each new page
// lands on and that its back control uncovers the page below. The fixture copies the shared link
// tables, widens the window, installs a chat page factory and the group pages, and puts the tables
// back afterwards. One test reaches the group chat through an invitation and hands over to
// walkGroupPages; another puts it on a detail stack attached to the navigator; the last opens a
// one-to-one chat as a route.
class GroupFullWindowTest : public GroupFixture {
protected:
    void SetUp() override {
        GroupFixture::SetUp();
        // Copied before installGroupPages runs, so that TearDown puts back what stood before the
        // test, whatever the install changes.
        savedChatLinks = chat::chatPageLinks();
        savedGroupLinks = groups::groupPageLinks();
        savedContactLinks = contacts::contactPageLinks();
        window->resize(1200, 800);
        nav->resize(window->size());
        ui::setChatPageFactory([this](const ui::ChatRouteArgs& args) -> QWidget* {
            return new chat::ChatPage(*sync, args);
        });
        // The getter captures the fixture and reads sync at each call, so it is good only while
        // the fixture lives.
        groups::installGroupPages([this]() -> sync::SyncService* { return sync; });
        // The invitation page looks for the group in alice's store; this row is what the first
        // test's wait for alreadyMember() rests on.
        storeGroupRow();
    }
    void TearDown() override {
        // The factory's lambda uses this fixture's sync, so it is emptied before the base TearDown
        // runs.
        ui::setChatPageFactory({});
        chat::chatPageLinks() = savedChatLinks;
        groups::groupPageLinks() = savedGroupLinks;
        contacts::contactPageLinks() = savedContactLinks;
        conversations::setCreateGroupPageFactory({});
        GroupFixture::TearDown();
    }

    // The chat page on top once it has loaded.
    chat::ChatPage* chatOnTop() {
        chat::ChatPage* page = nullptr;
        // Each poll reads the top page afresh, since the chat may not be there yet. EXPECT is used
        // because ASSERT cannot leave a function that returns a value; after a timeout the result
        // may be null or a page still loading, so callers check for null.
        EXPECT_TRUE(waitUntil([&] {
            page = qobject_cast<chat::ChatPage*>(nav->top());
            return page && !page->chatState()->isInitialLoading();
        })) << "no chat page on top";
        return page;
    }
    // Presses the row named `name` of the settings page as a user would.
    static void press(groups::GroupSettingsPage* page, const char* name) {
        auto* row = page->findChild<QWidget*>(QString::fromLatin1(name));
        // ASSERT leaves only this helper, not the test: after a missing row walkGroupPages goes on
        // and stops at its depth check.
        ASSERT_TRUE(row) << name;
        // A row further down the page lies outside the viewport until it is scrolled in.
        page->scrollArea()->ensureWidgetVisible(row);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
    }
    // Presses the back control of `page`, whatever kind of page it is.
    static void back(QWidget* page) {
        QAbstractButton* button = nullptr;
        // Found by accessible name, since the pages share no class with a back accessor.
        // isVisibleTo(page) passes over buttons hidden within the page.
        for (auto* b : page->findChildren<QAbstractButton*>())
            if (b->accessibleName() == QStringLiteral("返回") && b->isVisibleTo(page)) {
                button = b;
                break;
            }
        ASSERT_TRUE(button) << "no back control on " << page->metaObject()->className();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // From the chat page on top: 群资料 opens above it and each of its pages
    // opens above 群资料, and every back control returns one step.
    void walkGroupPages() {
        chat::ChatPage* chat = chatOnTop();
        ASSERT_TRUE(chat);
        // Baseline for the depth checks: with the chat at depth 3, 群资料 makes it 4 and each page
        // opened from there 5, which is chatDepth + 2.
        const int chatDepth = nav->depth();
        QTest::mouseClick(chat->header()->settingsButton(), Qt::LeftButton);
        // Read without a wait, so the route has to be on top as soon as the click returns.
        auto* settings = qobject_cast<groups::GroupSettingsPage*>(nav->top());
        ASSERT_TRUE(settings) << "群资料 did not open as a route";
        // Both the member list and alice's ownership must be in before the rows are pressed, so
        // the page is not still filling while it is clicked.
        ASSERT_TRUE(waitUntil([&] { return settings->state().members().size() > 0; }));
        ASSERT_TRUE(waitUntil([&] { return settings->state().isOwner(); }));
        struct Case {
            const char* row;
            const char* pageClass;
        };
        // Full class names with their namespaces, compared as strings with the meta-object's name;
        // a subclass would not match.
        const Case cases[] = {
            {"announcementRow", "zelvora::groups::GroupAnnouncementsPage"},
            {"qrRow", "zelvora::groups::GroupQrCodePage"},
            {"joinRequestsRow", "zelvora::groups::JoinRequestsPage"},
            {"viewAllRow", "zelvora::groups::GroupMemberManagePage"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.row);
            press(settings, c.row);
            ASSERT_EQ(nav->depth(), chatDepth + 2) << "nothing opened";
            QWidget* opened = nav->top();
            EXPECT_STREQ(opened->metaObject()->className(), c.pageClass);
            back(opened);
            // The next row can be pressed only when 群资料 is on top again; this also brings the
            // depth back to chatDepth + 1 for the next check.
            ASSERT_TRUE(waitUntil([&] { return nav->top() == settings; })) << "back did nothing";
        }
        QTest::mouseClick(settings->backButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return nav->top() == chat; })) << "群资料's back did nothing";
        EXPECT_EQ(nav->depth(), chatDepth);
    }

    chat::ChatPageLinks savedChatLinks;
    groups::GroupPageLinks savedGroupLinks;
    contacts::ContactPageLinks savedContactLinks;
};

TEST_F(GroupFullWindowTest, FromTheInvitationPageTheGroupPagesOpenAndCloseAsRoutes) {
    const QString code = server->addGroupInviteCode(group, bob);
    nav->push(Route{new QWidget, RouteTransition::none});
    auto* invitation = new groups::GroupInvitationPage(*sync, code);
    nav->push(Route{invitation, RouteTransition::none});
    ASSERT_TRUE(waitUntil([&] { return invitation->alreadyMember(); })) << "never loaded";
    // alice is a member already, so this button opens the chat instead of sending an application.
    QTest::mouseClick(invitation->actionButton(), Qt::LeftButton);
    walkGroupPages();
}

TEST_F(GroupFullWindowTest, InsideTheHomeLayoutTheGroupPagesKeepToTheDetailPane) {
    auto* stack = new DetailPaneStack(window.get());
    DetailPaneScope::attach(nav, stack);
    // Runs when the test body ends, before TearDown, while the navigator and the stack both still
    // exist.
    const auto detach = qScopeGuard([&] { DetailPaneScope::detach(nav); });
    auto* home = new QWidget;
    auto* row = new QHBoxLayout(home);
    row->addWidget(new DetailPaneView(stack, new QWidget), 1);
    nav->push(Route{home, RouteTransition::none});
    ui::ChatRouteArgs args;
    args.conversation = QJsonObject::fromVariantMap(groupChatMap());
    args.inDetailPane = true;
    // Goes through the factory set in SetUp, which hands args to the page unchanged, inDetailPane
    // included.
    auto* chat = qobject_cast<chat::ChatPage*>(ui::createChatPage(args));
    ASSERT_TRUE(chat);
    stack->push(chat);
    ASSERT_TRUE(waitUntil([&] { return !chat->chatState()->isInitialLoading(); }));
    QTest::mouseClick(chat->header()->settingsButton(), Qt::LeftButton);
    auto* settings = qobject_cast<groups::GroupSettingsPage*>(stack->top());
    ASSERT_TRUE(settings);
    ASSERT_TRUE(waitUntil([&] { return settings->state().members().size() > 0; }));
    press(settings, "announcementRow");
    // Chat, 群资料 and announcements make three on the stack, while the navigator keeps its single
    // home route: nothing leaked out of the pane.
    ASSERT_EQ(stack->pages().size(), 3);
    EXPECT_TRUE(qobject_cast<groups::GroupAnnouncementsPage*>(stack->top()));
    EXPECT_EQ(nav->depth(), 1);
    back(stack->top());
    ASSERT_TRUE(waitUntil([&] { return stack->top() == settings; }));
    QTest::mouseClick(settings->backButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return stack->top() == chat; }));
}

// What a profile's 发消息 does over a wide window without the home layout: the
// chat goes on the root navigator, and its settings leave by their back.
TEST_F(GroupFullWindowTest, AProfilesChatOnARouteLeavesItsSettingsByTheBackControl) {
    // The fixture saves the link tables but not these extensions, so this test puts them back
    // itself.
    const chat::ChatPageExtensions savedExtensions = chat::chatPageExtensions();
    const auto restore = qScopeGuard([&] { chat::chatPageExtensions() = savedExtensions; });
    chat::installChatSettings();
    ui::ChatRouteArgs args;
    // A one-to-one chat, hence ChatSettingsPage below and not the group's settings page.
    args.conversation = QJsonObject::fromVariantMap(directMap());
    nav->push(Route{new QWidget, RouteTransition::none});
    ui::openChatFromService(args);
    chat::ChatPage* chat = chatOnTop();
    ASSERT_TRUE(chat);
    QTest::mouseClick(chat->header()->settingsButton(), Qt::LeftButton);
    auto* settings = qobject_cast<chat::ChatSettingsPage*>(nav->top());
    ASSERT_TRUE(settings) << "the chat settings did not open as a route";
    QTest::mouseClick(settings->backButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return nav->top() == chat; }));
}

}  // namespace
}  // namespace zelvora::test
