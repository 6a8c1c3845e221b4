// Every way a user reaches another folder's page, pressed as a user would on
// the home screen the app's own start-up wiring builds: each entry opens the
// real page, never a stand-in (a link nothing installed fails the test).

#include <QAbstractButton>
#include <QJsonDocument>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>

#include "app/deep_link_handler.h"
#include "app/home_layout.h"
#include "app/nav_rail.h"
#include "chat/header/announcement_banner.h"
#include "chat/header/chat_header_bar.h"
#include "chat/page/chat_page.h"
#include "contacts/add_friend_page.h"
#include "contacts/qr_dispatch.h"
#include "conversations/chat_list_page.h"
#include "home_fixture.h"
#include "moments/discover_page.h"
#include "moments/moments_feed_page.h"
#include "render/message_bubble.h"
#include "settings/me_tab.h"
#include "settings/settings_page.h"
#include "ui/presentation.h"
#include "ui/widgets/glyph_button.h"
#include "ui/widgets/popover_menu.h"

namespace zelvora::test {
namespace {

// Runs a table of presses against one signed-in home screen and checks that each brings up a
// widget of the expected class. The helpers pick a tab on the rail, find a row, tile or bubble
// there, wait for it where it loads late, and press it. Pages are recognised by class name among
// the application's widgets, so the check needs no knowledge of how an entry reaches its page. The
// entries share one server, one session and one navigator, so reset() has to run before each of
// them.
class EntryPoints : public HomeFixture {
protected:
    app::HomeLayout* wide() const { return shell()->wideForm(); }
    // Clicks the rail item before reading the page, so a call also changes what is on screen. The
    // entries use 0 for chats, 1 for contacts, 2 for discover and 3 for me.
    QWidget* tab(int index) const {
        QTest::mouseClick(wide()->rail()->item(index), Qt::LeftButton);
        return wide()->currentTabPage();
    }
    // The pages of `className` now alive and shown.
    static int shownPages(const char* className) {
        int n = 0;
        // Compares the exact class name with its namespace, so a subclass that has its own
        // Q_OBJECT does not count, and a misspelt name gives 0 and ends in a timeout.
        for (QWidget* w : QApplication::allWidgets())
            if (qstrcmp(w->metaObject()->className(), className) == 0 && w->isVisible()) ++n;
        return n;
    }
    // With several visible pages of one class, whichever allWidgets() lists first is returned, and
    // that list has no promised order.
    static QWidget* shownPage(const char* className) {
        for (QWidget* w : QApplication::allWidgets())
            if (qstrcmp(w->metaObject()->className(), className) == 0 && w->isVisible()) return w;
        return nullptr;
    }
    // Back to the bare home screen on the chats tab: no pane page, no route
    // above the shell.
    void reset() {
        while (ui::ModalLayer* layer = ui::ModalLayer::top()) {
            // A closed layer can still be the top one; without this check the loop would then spin
            // on it for ever.
            if (layer->isClosed()) break;
            layer->close();
        }
        if (DetailPaneStack* stack = activeDetailPaneStack()) clearPaneStack(stack);
        // Only the bottom route satisfies the predicate, so everything pushed over it is popped
        // and the shell stays.
        nav->popUntil([](int index, QWidget*) { return index == 0; });
        // Widgets released with deleteLater() are destroyed here. Otherwise they could linger in
        // allWidgets() and be counted or picked by the next entry.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Called for its click alone; the returned page is not needed.
        tab(0);
        pump(20);
    }
    static QWidget* named(QWidget* root, const char* name) {
        // Accepting a null root lets callers pass shownPage() straight in; the null result is then
        // reported by click().
        return root ? root->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
    }
    static void click(QWidget* w) {
        // A fatal assertion returns from this helper only, not from its caller, so the test goes
        // on to its own check after the failure is recorded.
        ASSERT_TRUE(w) << "nothing to press";
        // Buttons are triggered through click(), whatever their geometry. Other widgets get a real
        // mouse event near the left edge at mid height: a 300 px wide row is hit at x = 20, a 24
        // px wide one at x = 12.
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->click();
        else
            QTest::mouseClick(w, Qt::LeftButton, {},
                              QPoint(qMin(20, w->width() / 2), w->height() / 2));
    }
    // Presses row `row` of the chat list's "+" menu.
    void plusMenu(int row) {
        auto* list = qobject_cast<conversations::ChatListPage*>(tab(0));
        ASSERT_TRUE(list);
        QTest::mouseClick(list->addButton(), Qt::LeftButton);
        // The menu is read from the top modal layer with no wait, so it has to be open by the time
        // the click returns.
        auto* menu = qobject_cast<ui::PopoverMenu*>(ui::ModalLayer::top()->content());
        ASSERT_TRUE(menu);
        // The table uses row 0 for creating a group and row 1 for adding a friend; reordering the
        // menu means changing those numbers.
        menu->rows()[row]->click();
    }
    // Taps the chat list row whose text contains `name`.
    void openChat(const QString& name) {
        auto* list = qobject_cast<conversations::ChatListPage*>(tab(0));
        ASSERT_TRUE(list);
        QListView* view = list->listView();
        QModelIndex found;
        // The rows may arrive after the tab is shown, so the model is searched again on each poll.
        // The inner loop does not stop at a match: if two rows contain the name, the lower one is
        // taken.
        ASSERT_TRUE(waitUntil([&] {
            for (int i = 0; i < view->model()->rowCount(); ++i) {
                const QModelIndex index = view->model()->index(i, 0);
                if (index.data(Qt::DisplayRole).toString().contains(name)) found = index;
            }
            return found.isValid();
        })) << "no row for "
            << name.toStdString();
        // visualRect() is in viewport coordinates, so the row must be scrolled into view first or
        // the click point could fall outside the viewport.
        view->scrollTo(found);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(found).center());
        // Waiting here is what lets callers use chatPage() right afterwards without a null check.
        ASSERT_TRUE(waitUntil([&] { return shownPage("zelvora::chat::ChatPage"); }));
    }
    static chat::ChatPage* chatPage() {
        // The cast relies on the exact class name match; the result is null while no chat is
        // shown.
        return static_cast<chat::ChatPage*>(shownPage("zelvora::chat::ChatPage"));
    }
    static QWidget* settingsButton() { return chatPage()->header()->settingsButton(); }
    void groupSettingsRow(const char* row) {
        openChat(QStringLiteral("周末爬山"));
        click(settingsButton());
        ASSERT_TRUE(waitUntil([] { return shownPage("zelvora::groups::GroupSettingsPage"); }));
        QWidget* settings = shownPage("zelvora::groups::GroupSettingsPage");
        // The page being visible says nothing about its rows, so the row is waited for separately,
        // looked up by object name each time.
        ASSERT_TRUE(waitUntil([&] {
            return named(settings, row) && named(settings, row)->isVisible();
        })) << row;
        click(named(settings, row));
    }
    // Presses the avatar or the content of `sender`'s (bob's when empty)
    // bubble of `contentType` in the group chat.
    void pressBubble(int contentType, bool avatar, const QString& sender = {}) {
        openChat(QStringLiteral("周末爬山"));
        const QString from = sender.isEmpty() ? bob : sender;
        render::MessageBubble* bubble = nullptr;
        // Both type and sender must match, since alice and bob each left a text. A message without
        // a numeric contentType reads as -1, not 0, so it can't pass for a text. Going through a
        // variant lets senderId be a string or a number.
        ASSERT_TRUE(waitUntil([&] {
            for (auto* b : chatPage()->findChildren<render::MessageBubble*>())
                if (b->isVisible() &&
                    b->inputs().message.value("contentType").toInt(-1) == contentType &&
                    b->inputs().message.value("senderId").toVariant().toString() == from)
                    bubble = b;
            return bubble != nullptr;
        })) << "no bubble of type "
            << contentType;
        // Both rectangles are used in the bubble's own coordinates, which is what mouseClick() on
        // the bubble expects.
        const QRect target = avatar ? bubble->avatarRect() : bubble->contentRect();
        QTest::mouseClick(bubble, Qt::LeftButton, {}, target.center());
    }
    void meRow(const char* title) {
        auto* me = qobject_cast<settings::MeTab*>(tab(3));
        ASSERT_TRUE(me);
        click(me->menuCard(QString::fromUtf8(title)));
    }
    void settingsRow(const char* title) {
        // A failed assertion inside meRow() leaves only meRow(); the wrapper stops this helper
        // too, instead of waiting for a page that will not come.
        ASSERT_NO_FATAL_FAILURE(meRow("设置"));
        ASSERT_TRUE(waitUntil([] { return shownPage("zelvora::settings::SettingsPage"); }));
        auto* page =
            static_cast<settings::SettingsPage*>(shownPage("zelvora::settings::SettingsPage"));
        click(page->row(QString::fromUtf8(title)));
    }
};

TEST_F(EntryPoints, EachOpensItsRealPage) {
    const QString group = server->addGroup(QStringLiteral("周末爬山"), alice, {bob});
    // Used by both the invitation link and the scanned group code entries.
    const QString code = server->addGroupInviteCode(group, bob);
    // Exactly one transaction is added because the bill row entry waits for a list of exactly one
    // row.
    ASSERT_TRUE(server->addTransaction(alice, QJsonObject{{"type", 0}, {"amount", "9.00"}}));
    // What alice and bob left in the group: texts, his card, a wallet notice, a red packet.
    server->addMessage(group, alice, QStringLiteral("我带水"));
    server->addMessage(group, bob, QStringLiteral("周六见"));
    // The trailing number is the content type pressBubble() later searches for: 13 here, then 12
    // and 11 for the next two messages.
    server->addMessage(
        group, bob,
        QString::fromUtf8(
            QJsonDocument(QJsonObject{{"userId", bob}, {"name", "王大伟"}, {"username", "bob"}})
                .toJson(QJsonDocument::Compact)),
        13);
    server->addMessage(
        group, bob,
        QString::fromUtf8(
            QJsonDocument(QJsonObject{{"notifType", "deposit"}, {"amount", 9}, {"txHash", "h"}})
                .toJson(QJsonDocument::Compact)),
        12);
    server->addMessage(group, bob,
                       QString::fromUtf8(QJsonDocument(QJsonObject{{"redPacketId", "rp-1"},
                                                                   {"greeting", "恭喜发财"}})
                                             .toJson(QJsonDocument::Compact)),
                       11);
    ASSERT_TRUE(signIn("alice", "alice-pass"));
    ASSERT_TRUE(wide());
    navigatorKey().setNavigator(nav);
    // Runs on every way out, a failed ASSERT included, so the shared key does not keep pointing at
    // this test's navigator.
    const auto unset = qScopeGuard([] { navigatorKey().setNavigator(nullptr); });
    DeepLinkHandler links(navigatorKey(), &services->api);

    struct Entry {
        const char* name;
        std::function<void()> press;
        const char* page;
    };
    // The lambdas capture locals such as group, code and links by reference, which holds because
    // they are run only inside this test.
    const Entry entries[] = {
        {"a chat list row", [&] { openChat(QStringLiteral("王大伟")); }, "zelvora::chat::ChatPage"},
        {"chat list + 添加朋友", [&] { plusMenu(1); }, "zelvora::contacts::AddFriendPage"},
        {"chat list search",
         [&] {
             auto* list = qobject_cast<conversations::ChatListPage*>(tab(0));
             ASSERT_TRUE(list);
             QTest::mouseClick(list->searchButton(), Qt::LeftButton);
         },
         "zelvora::chat::MessageSearchPage"},
        {"chat list + 创建群聊", [&] { plusMenu(0); }, "zelvora::groups::CreateGroupPage"},
        {"add friend 我的ID QR",
         [&] {
             plusMenu(1);
             ASSERT_TRUE(waitUntil([] { return shownPage("zelvora::contacts::AddFriendPage"); }));
             click(named(shownPage("zelvora::contacts::AddFriendPage"), "qrCode"));
         },
         "zelvora::settings::MyQrCodePage"},
        {"add friend search result",
         [&] {
             plusMenu(1);
             ASSERT_TRUE(waitUntil([] { return shownPage("zelvora::contacts::AddFriendPage"); }));
             auto* page = static_cast<contacts::AddFriendPage*>(
                 shownPage("zelvora::contacts::AddFriendPage"));
             // setText() alone does not submit; the Return key does, and the single result row is
             // then awaited before it is pressed.
             page->searchField()->setText(QStringLiteral("bob"));
             QTest::keyClick(page->searchField(), Qt::Key_Return);
             ASSERT_TRUE(waitUntil([&] { return page->resultRows().size() == 1; }));
             click(page->resultRows().first());
         },
         "zelvora::contacts::UserProfilePage"},
        {"group chat header settings",
         [&] {
             openChat(QStringLiteral("周末爬山"));
             click(settingsButton());
         },
         "zelvora::groups::GroupSettingsPage"},
        {"群资料 群公告", [&] { groupSettingsRow("announcementRow"); },
         "zelvora::groups::GroupAnnouncementsPage"},
        {"群资料 群聊二维码", [&] { groupSettingsRow("qrRow"); },
         "zelvora::groups::GroupQrCodePage"},
        {"群资料 入群申请", [&] { groupSettingsRow("joinRequestsRow"); },
         "zelvora::groups::JoinRequestsPage"},
        {"群资料 查看全部", [&] { groupSettingsRow("viewAllRow"); },
         "zelvora::groups::GroupMemberManagePage"},
        {"direct chat title to the user's home page",
         [&] {
             openChat(QStringLiteral("王大伟"));
             click(chatPage()->header()->titleArea());
         },
         "zelvora::contacts::UserHomePage"},
        {"direct chat settings",
         [&] {
             openChat(QStringLiteral("王大伟"));
             click(settingsButton());
         },
         "zelvora::chat::ChatSettingsPage"},
        {"a sender's avatar to the user's home page", [&] { pressBubble(0, true); },
         "zelvora::contacts::UserHomePage"},
        {"the user's own avatar to the me page", [&] { pressBubble(0, true, alice); },
         "zelvora::settings::MeTab"},
        {"the group chat's announcement banner",
         [&] {
             openChat(QStringLiteral("周末爬山"));
             // A new announcement shows its banner over the open chat. One
             // that lands while the chat is still opening can be missed (seen
             // on a loaded machine): a later one is then posted.
             bool shown = false;
             // Posts at most three announcements, numbered 1 to 3 so that each text differs, and
             // waits up to 10 seconds for each. The loop ends at the first banner seen.
             for (int i = 0; i < 3 && !shown; ++i) {
                 ASSERT_TRUE(server->setGroupAnnouncement(
                     group, QStringLiteral("周六早上八点集合 %1").arg(i + 1)));
                 shown = waitUntil([] { return chatPage()->banner()->isVisible(); }, 10'000);
             }
             ASSERT_TRUE(shown) << "the announcement banner did not show";
             click(chatPage()->banner());
         },
         "zelvora::groups::GroupAnnouncementsPage"},
        {"a personal card", [&] { pressBubble(13, false); }, "zelvora::contacts::ProfileCard"},
        {"a wallet notice", [&] { pressBubble(12, false); },
         "zelvora::wallet::TransactionDetailPage"},
        {"a red packet card", [&] { pressBubble(11, false); }, "zelvora::wallet::RedPacketDetail"},
        {"an invitation link", [&] { links.handleDeepLink("zelvora://invitegroup?=" + code); },
         "zelvora::groups::GroupInvitationPage"},
        {"a scanned group code",
         [&] {
             // Hands over the text a scan would yield, so no camera is involved. After reset(),
             // nav->top() is the bottom route.
             [[maybe_unused]] auto scan = contacts::handleScannedQr(
                 nav->top(), "zelvora://invitegroup?=" + code, &services->api);
         },
         "zelvora::groups::GroupInvitationPage"},
        {"a scanned user code",
         [&] {
             [[maybe_unused]] auto scan =
                 contacts::handleScannedQr(nav->top(), "zelvora://invite?=" + bob, &services->api);
         },
         "zelvora::contacts::UserProfilePage"},
        {"me 我的二维码", [&] { meRow("我的二维码"); }, "zelvora::settings::MyQrCodePage"},
        {"me 账户与安全", [&] { meRow("账户与安全"); }, "zelvora::settings::SettingsPage"},
        {"me 邀请码", [&] { meRow("邀请码"); }, "zelvora::settings::InviteCodePage"},
        {"me 积分中心", [&] { meRow("积分中心"); }, "zelvora::wallet::PointsCenterPage"},
        {"me 我的朋友圈", [&] { meRow("我的朋友圈"); }, "zelvora::moments::UserMomentsPage"},
        {"me 设置", [&] { meRow("设置"); }, "zelvora::settings::SettingsPage"},
        {"settings 消息通知", [&] { settingsRow("消息通知"); },
         "zelvora::settings::NotificationSettingsPage"},
        {"settings 隐私", [&] { settingsRow("隐私"); }, "zelvora::settings::PrivacySettingsPage"},
        {"settings 字号设置", [&] { settingsRow("字号设置"); }, "zelvora::settings::FontSizePage"},
        {"settings 设备管理", [&] { settingsRow("设备管理"); },
         "zelvora::settings::ActiveSessionsPage"},
        {"settings 节点选择", [&] { settingsRow("节点选择"); },
         "zelvora::settings::NodeSelectionPage"},
        {"settings 意见反馈", [&] { settingsRow("意见反馈"); }, "zelvora::settings::FeedbackPage"},
        {"discover 朋友圈",
         [&] { click(static_cast<moments::DiscoverPage*>(tab(2))->momentsTile()); },
         "zelvora::moments::MomentsFeedPage"},
        {"discover 会议",
         [&] { click(static_cast<moments::DiscoverPage*>(tab(2))->meetingTile()); },
         "zelvora::meetings::MeetingHomePage"},
        {"feed camera",
         [&] {
             click(static_cast<moments::DiscoverPage*>(tab(2))->momentsTile());
             ASSERT_TRUE(waitUntil([] { return shownPage("zelvora::moments::MomentsFeedPage"); }));
             auto* feed = static_cast<moments::MomentsFeedPage*>(
                 shownPage("zelvora::moments::MomentsFeedPage"));
             click(feed->cameraButton());
         },
         "zelvora::moments::PublishMomentPage"},
        {"contacts row to the user's home page",
         [&] {
             QWidget* contacts = tab(1);
             auto* list = contacts->findChild<QListView*>();
             ASSERT_TRUE(list);
             QModelIndex found;
             ASSERT_TRUE(waitUntil([&] {
                 for (int i = 0; i < list->model()->rowCount(); ++i) {
                     const QModelIndex index = list->model()->index(i, 0);
                     if (index.data(Qt::DisplayRole).toString().contains(QStringLiteral("王大伟")))
                         found = index;
                 }
                 return found.isValid();
             }));
             list->scrollTo(found);
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                               list->visualRect(found).center());
         },
         "zelvora::contacts::UserHomePage"},
        {"a bill row",
         [&] {
             meRow("积分中心");
             ASSERT_TRUE(waitUntil([] { return shownPage("zelvora::wallet::PointsCenterPage"); }));
             click(named(shownPage("zelvora::wallet::PointsCenterPage"), "billTile"));
             ASSERT_TRUE(waitUntil([] { return shownPage("zelvora::wallet::WalletBillPage"); }));
             auto* bills = shownPage("zelvora::wallet::WalletBillPage")
                               ->findChild<QListView*>(QStringLiteral("billList_all"));
             ASSERT_TRUE(bills);
             ASSERT_TRUE(waitUntil([&] {
                 // The count is checked first, so index(0, 0) is read only once the row exists;
                 // the text check then waits for the row to have content to show.
                 return bills->model()->rowCount() == 1 &&
                        !bills->model()->index(0, 0).data().toString().isEmpty();
             }));
             QTest::mouseClick(bills->viewport(), Qt::LeftButton, {},
                               bills->visualRect(bills->model()->index(0, 0)).center());
         },
         "zelvora::wallet::TransactionDetailPage"},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        reset();
        // Counted before the whole press, so pages passed on the way must not be of the expected
        // class, or the entry would succeed too early.
        const int before = shownPages(e.page);
        e.press();
        // EXPECT rather than ASSERT, so one entry that fails does not keep the later ones from
        // being tried.
        EXPECT_TRUE(waitUntil([&] { return shownPages(e.page) > before; }, 10000))
            << e.name << " did not open " << e.page;
    }
    // Closes the last entry's pages while links and the navigator key are still in place.
    reset();
}

}  // namespace
}  // namespace zelvora::test
