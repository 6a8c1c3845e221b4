// Every contact page read as a screen reader would and walked with Tab.

#include "contact_pages_fixture.h"
#include "contacts/add_friend_page.h"
#include "contacts/channels_page.h"
#include "contacts/contacts_tab.h"
#include "contacts/friend_requests_page.h"
#include "contacts/friend_settings_page.h"
#include "contacts/saved_groups_page.h"
#include "contacts/share_card_page.h"
#include "store/records/wire_reader.h"
#include "support/accessibility_check.h"

namespace zelvora::test {
namespace {

using ContactAccessibilityTest = ContactPagesFixture;

// Stores a friend request to alice and three conversations, so the lists have something to show,
// then puts each page in turn into a narrow window and runs one shared check over it. The pages
// come from a table of factories: a page is built only when its turn comes, after the window
// before it is gone. A new page joins the check by adding a row.
TEST_F(ContactAccessibilityTest, EveryPageIsNamedAndReachable) {
    server->addFriendRequest(server->addUser("dave", "secret-pass", QStringLiteral("张伟")), alice,
                             "hi");
    await(db->conversations().upsertConversations(store::conversationsFromWire(QJsonArray{
        QJsonObject{{"id", "ch"}, {"type", 2}, {"peerUserName", "频道号"}, {"unreadCount", 3}},
        QJsonObject{{"id", "g"}, {"type", 1}, {"groupName", "群"}, {"savedToContacts", true}},
        QJsonObject{{"id", direct}, {"type", 0}, {"peerUserName", "鲍勃"}}})));
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
    };
    const QList<Case> cases{
        {"contacts tab", [&] { return new contacts::ContactsTab(*sync); }},
        {"requests", [&] { return new contacts::FriendRequestsPage(sync, false); }},
        {"add friend", [&] { return new contacts::AddFriendPage(sync); }},
        {"channels", [&] { return new contacts::ChannelsPage(sync); }},
        {"groups", [&] { return new contacts::SavedGroupsPage(sync); }},
        {"share card",
         [&] {
             return new contacts::ShareCardPage({bob, "鲍勃", "", "bob", false}, sync);
         }},
        {"friend settings",
         [&] {
             return new contacts::FriendSettingsPage({bob, "鲍勃", "", "bob"}, sync);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* page = hostNarrow(c.make());
        // Qt gives keyboard focus only to widgets of the active window, so without this the Tab
        // walk could find no focused widget.
        QApplication::setActiveWindow(window.get());
        pump(300);  // the loads land
        const AccessibilityReport report = checkAccessibility(page);
        EXPECT_TRUE(report.clean()) << report.describe().toStdString();
        // The page goes with its window, so the report has to be read before this. The short pump
        // lets leftover deferred work run before the next page.
        window.reset();
        pump(30);
    }
}

}  // namespace
}  // namespace zelvora::test
