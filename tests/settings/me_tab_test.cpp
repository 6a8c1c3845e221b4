// The me tab: its connection lines, the header's values from the
// preferences and the server's user map, and the pages its entries open.
#include "settings/me_tab.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "net/node_service.h"
#include "settings/edit_profile_page.h"
#include "settings/invite_code_page.h"
#include "settings/me_header.h"
#include "settings/my_qr_code_page.h"
#include "settings/settings_page.h"
#include "settings/settings_pages.h"
#include "settings_fixture.h"
#include "ui/widgets/icon_button.h"

using namespace zelvora;
using namespace zelvora::settings;
using namespace zelvora::test;

namespace {

using net::WsStatus;

// Runs connectionStatusLines on plain values, with no tab or server involved. The first line is
// the socket state with the latency, the second the node.
TEST(MeTabStatusLines, ConnectionAndNodeLines) {
    struct Case {
        const char* what;
        WsStatus status;
        // An absent latency differs from zero: nullopt leaves the number out, while 0 is shown as
        // "0ms".
        std::optional<qint64> latency;
        std::optional<QString> nodeId;
        std::optional<QString> nodeName;
        QStringList expected;
    };
    // Ids of four and five characters stay whole, while "node-12345678" is cut to "45678". An id
    // without a node name is put after "node-", and a name without an id stands alone. When the
    // socket is not connected, the latency and node are dropped even if they are given, as in the
    // "connecting" row.
    const Case cases[] = {
        {"4-character id whole",
         WsStatus::connected,
         12,
         "abcd",
         "本地开发节点",
         {"WebSocket: 已连接  12ms", "本地开发节点-abcd"}},
        {"5-character id whole",
         WsStatus::connected,
         7,
         "abcde",
         "本地开发节点",
         {"WebSocket: 已连接  7ms", "本地开发节点-abcde"}},
        {"13-character id: last five",
         WsStatus::connected,
         30,
         "node-12345678",
         "东京",
         {"WebSocket: 已连接  30ms", "东京-45678"}},
        {"no latency yet",
         WsStatus::connected,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"WebSocket: 已连接"}},
        {"no node, no id: one line",
         WsStatus::connected,
         5,
         std::nullopt,
         std::nullopt,
         {"WebSocket: 已连接  5ms"}},
        {"no node, id abc",
         WsStatus::connected,
         5,
         "abc",
         std::nullopt,
         {"WebSocket: 已连接  5ms", "node-abc"}},
        {"node name without id",
         WsStatus::connected,
         0,
         std::nullopt,
         "本地开发节点",
         {"WebSocket: 已连接  0ms", "本地开发节点"}},
        {"connecting", WsStatus::connecting, 5, "abc", "本地开发节点", {"WebSocket: 未连接"}},
        {"disconnected",
         WsStatus::disconnected,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"WebSocket: 未连接"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(connectionStatusLines(c.status, c.latency, c.nodeId, c.nodeName), c.expected)
            << c.what;
}

class MeTabTest : public SettingsFixture {
protected:
    // Puts the tab in a plain host widget and shows it in the wide or the narrow window. The
    // layout makes the host the tab's parent, so the returned pointer is valid only as long as the
    // host lives.
    MeTab* showMeTab(bool wide) {
        auto* tab = new MeTab(sync(), NodeService::instance(), prefs());
        auto* root = new QWidget;
        auto* box = new QHBoxLayout(root);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(tab);
        showWindow(wide, root);
        return tab;
    }
};

TEST_F(MeTabTest, HeaderShowsPreferencesFirstThenTheServersMap) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    // A user map without "username" keeps what the preferences said.
    prefs().remove("username");
    prefs().setValue("userId", alice);
    prefs().setValue("displayName", "Pref Name");
    // With no current user, the preferences are the only source the header has for its first
    // texts.
    sync().setCurrentUser(std::nullopt);
    MeTab* tab = showMeTab(true);
    MeHeader* header = tab->header();
    EXPECT_EQ(header->nameLabel()->text(), "Pref Name");
    EXPECT_EQ(header->idLabel()->text(), "ID: " + alice);

    // Later counts are taken relative to this one, so it does not matter how many rebuilds
    // creating the header took.
    const int before = header->rebuildCount();
    setCurrentUser({{"id", alice}, {"displayName", "Server Name"}, {"avatarUrl", ""}});
    EXPECT_EQ(header->nameLabel()->text(), "Server Name");
    EXPECT_EQ(header->idLabel()->text(), "ID: " + alice);
    EXPECT_EQ(header->rebuildCount(), before + 1);
    // The same map again: nothing to do.
    header->refreshMyHeader();
    EXPECT_EQ(header->rebuildCount(), before + 1);
    // Equal values but another map (the bio changed): taken in, rebuilt once.
    setCurrentUser(
        {{"id", alice}, {"displayName", "Server Name"}, {"avatarUrl", ""}, {"bio", "new"}});
    EXPECT_EQ(header->rebuildCount(), before + 2);
    // The bio appears in neither label checked here, so the kept map is the way to see that the
    // newer one was taken in.
    EXPECT_EQ(header->lastUserMap()->value("bio").toString(), "new");
    // An absent value never clears a field.
    setCurrentUser({{"id", alice}});
    // This map holds only the id, so the name must survive from the map before it.
    EXPECT_EQ(header->nameLabel()->text(), "Server Name");
}

TEST_F(MeTabTest, BeforeAnyUserInfoTheHeaderSaysLoadingAndTheGearDoesNothing) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    // Signing in may have filled these keys. Both they and the current user have to go, or the
    // header would have something to show.
    for (const char* key : {"displayName", "username", "userId", "avatarUrl"}) prefs().remove(key);
    sync().setCurrentUser(std::nullopt);
    MeTab* tab = showMeTab(false);
    EXPECT_EQ(tab->header()->nameLabel()->text(), "加载中...");
    EXPECT_EQ(tab->header()->idLabel()->text(), "ID: 加载中...");
    // The depth is compared before and after the click, so a page pushed by the gear would show up
    // here.
    const int depth = nav->depth();
    QTest::mouseClick(tab->header()->gearButton(), Qt::LeftButton);
    EXPECT_EQ(nav->depth(), depth);

    // "我的朋友圈" before the user info passes empty texts.
    QStringList passed;
    // The page factories are shared beyond this test. A copy is changed and the saved one is put
    // back, which matters all the more as the lambda refers to a local variable.
    SettingsPages pages = settingsPages();
    const SettingsPages saved = pages;
    pages.userMoments = [&](const QString& id, const QString& name, const QString& avatar) {
        passed = {id, name, avatar};
        return new QWidget;
    };
    setSettingsPages(pages);
    QTest::mouseClick(tab->menuCard("我的朋友圈"), Qt::LeftButton);
    setSettingsPages(saved);
    // The list starts out empty, so three empty strings also prove that the factory was called.
    EXPECT_EQ(passed, QStringList({"", "", ""}));
}

TEST_F(MeTabTest, CreationAsksForTheUserInfoAndShowsVersionAndLiveConnection) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    // Signing in brings a getUserInfo request of its own. It is waited for, and the short pump
    // lets stragglers arrive, so that the count taken next holds only requests made before the tab
    // exists.
    ASSERT_TRUE(waitUntil([&] { return !server->framesFromUser(alice, "getUserInfo").isEmpty(); }));
    pump(50);
    const auto asked = server->framesFromUser(alice, "getUserInfo").size();
    MeTab* tab = showMeTab(true);
    EXPECT_TRUE(waitUntil(
        [&] { return server->framesFromUser(alice, "getUserInfo").size() == asked + 1; }));
    EXPECT_EQ(tab->versionLabel()->text(), "当前版本V" + MeTab::packageVersion());
    // Only the start is compared, because a latency may follow. value(0) gives an empty string for
    // an empty list, so a missing line fails the check instead of stopping the program.
    EXPECT_TRUE(tab->statusLines().value(0).startsWith("WebSocket: 已连接"));
    // The socket goes down: one line.
    server->dropUserSockets(alice);
    ASSERT_TRUE(waitUntil([&] { return tab->statusLines().value(0) == "WebSocket: 未连接"; }));
    // The node line must go together with the connection, as in the table test above.
    EXPECT_EQ(tab->statusLines().size(), 1);
}

TEST_F(MeTabTest, EachEntryOpensItsPage) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    setCurrentUser({{"id", alice}, {"displayName", "爱丽丝"}, {"username", "alice"}});
    SettingsPages pages = settingsPages();
    const SettingsPages saved = pages;
    pages.pointsCenter = [] {
        auto* w = new QWidget;
        w->setObjectName("PointsCenterPage");
        return w;
    };
    pages.userMoments = [](const QString& id, const QString&, const QString&) {
        auto* w = new QWidget;
        // The id is made part of the name, so the check also shows that the entry passed the
        // signed-in user's id.
        w->setObjectName("UserMomentsPage:" + id);
        return w;
    };
    setSettingsPages(pages);
    struct Entry {
        const char* title;
        QString page;
    };
    const Entry entries[] = {{"我的二维码", "MyQrCodePage"},
                             {"账户与安全", "SettingsPage"},
                             {"邀请码", "InviteCodePage"},
                             {"积分中心", "PointsCenterPage"},
                             {"我的朋友圈", "UserMomentsPage:" + alice},
                             {"设置", "SettingsPage"}};
    // The same entries run in both layouts: wide shows the page in the detail pane, narrow pushes
    // it on the navigator.
    for (bool wide : {true, false}) {
        // Each round starts with a new window. On a null pointer delete does nothing, and clearing
        // the stack keeps the narrow round from reading the wide round's pane.
        delete window;
        window = nullptr;
        stack = nullptr;
        MeTab* tab = showMeTab(wide);
        for (const Entry& e : entries) {
            QTest::mouseClick(tab->menuCard(QString::fromUtf8(e.title)), Qt::LeftButton);
            if (wide) {
                // The pane's only page, whatever it showed before.
                ASSERT_EQ(stack->pages().size(), 1) << e.title;
                EXPECT_EQ(stack->top()->objectName(), e.page) << e.title;
                // In the wide layout the navigator must stay at its root, since the page belongs
                // in the pane beside the tab.
                EXPECT_EQ(nav->depth(), 1);
            } else {
                ASSERT_EQ(nav->depth(), 2) << e.title;
                EXPECT_EQ(nav->top()->objectName(), e.page) << e.title;
                // Back to the tab, so that the next entry again starts at depth 1 and is expected
                // at 2.
                nav->pop();
            }
        }
        if (wide) {
            auto* qr = qobject_cast<MyQrCodePage*>(stack->top());
            EXPECT_EQ(qr, nullptr);  // the last entry was the settings page
            // Two entries share the name "SettingsPage", so the type is checked as well, and the
            // page must have been built in its desktop form.
            auto* settingsPage = qobject_cast<SettingsPage*>(stack->top());
            ASSERT_NE(settingsPage, nullptr);
            EXPECT_TRUE(settingsPage->isDesktop());
        }
    }
    setSettingsPages(saved);
}

TEST_F(MeTabTest, GearOpensTheEditorWithTheLastMapAsARisingRoute) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    setCurrentUser({{"id", alice}, {"displayName", "爱丽丝"}, {"username", "alice"}});
    MeTab* tab = showMeTab(true);
    QTest::mouseClick(tab->header()->gearButton(), Qt::LeftButton);
    // The editor is looked for on the navigator and not in the detail pane, although the window is
    // wide.
    auto* editor = qobject_cast<EditProfilePage*>(nav->top());
    ASSERT_NE(editor, nullptr);
    // The nickname comes from the user map set above, which shows that the header handed its map
    // on to the editor.
    EXPECT_EQ(editor->nicknameField()->text(), "爱丽丝");
    EXPECT_EQ(tab->header()->gearButton()->accessibleName(), "编辑资料");
}

}  // namespace
