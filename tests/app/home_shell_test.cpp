// The home shell against the devserver: badges, forced logout and forced
// update, the version check, logout and account switch.
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QWebSocket>

#include "account/saved_account.h"
#include "app/account_menu.h"
#include "app/home_layout.h"
#include "app/home_tab_bar.h"
#include "app/nav_rail.h"
#include "app/split_pane.h"
#include "app/update_dialog.h"
#include "app/update_info.h"
#include "home_fixture.h"
#include "moments/moments_badge.h"
#include "settings/me_tab.h"
#include "store/database_service.h"
#include "sync/sync_service.h"
#include "ui/alert_dialog.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// Looks at the topmost layer only. Null means that no layer is open or that the top one holds
// something else, such as the account menu.
app::UpdateDialog* shownUpdateDialog() {
    ui::ModalLayer* layer = ui::ModalLayer::top();
    return layer ? qobject_cast<app::UpdateDialog*>(layer->content()) : nullptr;
}

// A click on the barrier, away from the layer's content.
void clickOutside(ui::ModalLayer* layer) {
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
}

class HomeShellTest : public HomeFixture {};

}  // namespace

TEST_F(HomeShellTest, ChatsBadgeCountsUnreadUntilTheRowIsMuted) {
    // Added before the sign-in, so they reach the client with its first sync.
    for (int i = 0; i < 3; ++i) server->addMessage(aliceBob, bob, QStringLiteral("在吗 %1").arg(i));
    ASSERT_TRUE(signIn("alice", "alice-pass"));
    ASSERT_TRUE(waitUntil([&] { return state()->chatsCount() == 3; }));
    app::HomeLayout* wide = shell()->wideForm();
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->rail()->item(0)->badge()->text(), "3");

    // Muting reaches the store through the server's "conversation_updated";
    // the count follows the store's change feed.
    QSignalSpy changes(&session()->db().changeFeed(), &store::ChangeFeed::conversationsChanged);
    // Nothing is written to the local store here. The request goes out on the socket, and the
    // count falls from 3 to 0 although no message was read.
    session()->socket().send(QJsonObject{
        {"type", "set_conversation_mute"}, {"conversationId", aliceBob}, {"muted", true}});
    ASSERT_TRUE(waitUntil([&] { return state()->chatsCount() == 0; }));
    // Another write (a message stored meanwhile) may recount first.
    EXPECT_TRUE(waitUntil([&] { return changes.count() >= 1; }));
    EXPECT_FALSE(wide->rail()->item(0)->badge()->isVisible());
}

TEST_F(HomeShellTest, ContactsBadgeWaitsForTheFirstSyncAndKeepsItsCountOnFailure) {
    // The request waits on the server before the sign-in, so the later count of 1 needs no push.
    server->addFriendRequest(dave, alice, QStringLiteral("你好，我是张伟"));
    // The factory below fills these three while signIn runs. The -1 start values show that it ran:
    // only its own reading can make them 0.
    QSignalSpy* initial = nullptr;
    int requestsAtStart = -1;
    qint64 countAtStart = -1;
    // The shell is built inside the login: look at it before the first sync.
    LoginPage::setHomePageFactory([&](SessionServices& s) -> QWidget* {
        auto* home = new app::HomeShell(s);
        // Read straight after the constructor, before the event loop runs again: a shell that
        // loaded its contacts too early would show up here.
        requestsAtStart = requestsTo("/api/friend/requests");
        countAtStart = home->state()->contactsCount();
        initial = new QSignalSpy(&s.sessions.current()->sync(), &sync::SyncService::initialSync);
        return home;
    });
    ASSERT_TRUE(signIn("alice", "alice-pass"));
    EXPECT_EQ(requestsAtStart, 0);
    EXPECT_EQ(countAtStart, 0);
    ASSERT_TRUE(waitUntil([&] { return state()->contactsCount() == 1; }));
    ASSERT_NE(initial, nullptr);
    EXPECT_GE(initial->count(), 1);
    // The spy has no parent, so the test frees it.
    delete initial;
    EXPECT_EQ(shell()->wideForm()->rail()->item(1)->badge()->text(), "1");

    // A shell built after the first sync does not wait for another one.
    {
        ASSERT_TRUE(app::InitialSyncMark::of(*session())->done());
        // The session's first sync is over, and this shell was not there to see its signal. It has
        // to go by the mark instead, or its count would stay 0.
        app::HomeShell late(*services);
        EXPECT_TRUE(waitUntil([&] { return late.state()->contactsCount() == 1; }));
    }

    // A failing reload leaves the count as it was.
    server->failNextRequests(1, 500, "/appserver/api/friend/requests");
    // Only answers with status 500 are counted, so the successful loads from the sign-in do not
    // disturb the wait.
    const int before = requestsTo("/api/friend/requests", 500);
    session()->sync().notifyContactsChanged();
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/api/friend/requests", 500) > before; }));
    // The server records the request before the client has dealt with the answer; the pause lets
    // the failure arrive before the count is read.
    pump(50);
    EXPECT_EQ(state()->contactsCount(), 1);
}

TEST_F(HomeShellTest, MomentsBadgeIsPolledEvery120Seconds) {
    const qint64 latest = QDateTime::currentMSecsSinceEpoch();
    server->setMomentsBadge(alice, latest, 7);
    // The badge object is shared by the whole process. Clearing it makes sure that the flag
    // checked below was set by this sign-in.
    moments::MomentsBadge::instance().setHasNewMoments(false);
    ASSERT_TRUE(signIn("alice", "alice-pass"));
    ASSERT_TRUE(waitUntil([&] { return state()->discoverCount() == 7; }));
    EXPECT_TRUE(moments::MomentsBadge::instance().hasNewMoments());
    EXPECT_EQ(moments::MomentsBadge::instance().momentsUnreadCount(), 7);
    EXPECT_EQ(moments::MomentsBadge::instance().latestMomentTimestamp(), latest);
    EXPECT_TRUE(state()->momentsTimer().isActive());
    EXPECT_EQ(shell()->wideForm()->rail()->item(2)->badge()->text(), "7");

    // The feed was read elsewhere; the next poll (120 s on the clock seam) sees it.
    server->setMomentsBadge(alice, latest, 0);
    // The poll's delay goes through PollClock, which turns 120 s into 150 ms, so the 10 s limit
    // leaves room for many polls.
    ASSERT_TRUE(waitUntil([&] { return state()->discoverCount() == 0; }, 10000));
    EXPECT_EQ(moments::MomentsBadge::instance().momentsUnreadCount(), 0);
    EXPECT_FALSE(shell()->wideForm()->rail()->item(2)->badge()->isVisible());
}

TEST_F(HomeShellTest, VersionCheckShowsTheOfferedUpdate) {
    struct Case {
        QJsonObject answer;
        bool dialog;
        bool forced;
    };
    // An optional update, an answer that must be ignored, and a forced update. The second has the
    // number 1 where a boolean belongs, so even its valid version string must not lead to a
    // dialog.
    const QList<Case> cases{
        {QJsonObject{{"hasUpdate", true},
                     {"latestVersion", "9.9.9"},
                     {"buildNumber", 42},
                     {"releaseNotes", "新功能"},
                     {"downloadUrl", "https://example.com/z.dmg"}},
         true, false},
        // Another JSON type under a known key voids the whole answer.
        {QJsonObject{{"hasUpdate", 1}, {"latestVersion", "9.9.9"}}, false, false},
        {QJsonObject{{"hasUpdate", true}, {"forceUpdate", true}, {"latestVersion", "9.9.9"}}, true,
         true},
    };
    for (const Case& c : cases) {
        // Set before the sign-in, because the home shell asks for the version as soon as it is up.
        server->setNextVersionCheck(c.answer);
        // The request log runs on over the rounds, so each round waits for one more than it found.
        const int checks = requestsTo("/api/open/version/check");
        ASSERT_TRUE(signIn("alice", "alice-pass"));
        ASSERT_TRUE(waitUntil([&] { return requestsTo("/api/open/version/check") > checks; }));
        if (!c.dialog) {
            // That nothing appears can only be checked after giving a dialog time to appear.
            pump(200);
            EXPECT_EQ(shownUpdateDialog(), nullptr);
        } else {
            ASSERT_TRUE(waitUntil([&] { return shownUpdateDialog() != nullptr; }));
            app::UpdateDialog* dialog = shownUpdateDialog();
            ui::ModalLayer* layer = ui::ModalLayer::top();
            EXPECT_TRUE(dialog->versionLabel()->text().contains("v9.9.9"));
            // The query carried the platform and version + "+" + build.
            const RecordedRequest check = [&] {
                // The log still holds the checks of earlier rounds; the last match is this
                // round's.
                RecordedRequest last;
                for (const RecordedRequest& r : server->requests())
                    if (r.path.endsWith("/api/open/version/check")) last = r;
                return last;
            }();
            EXPECT_TRUE(check.query.contains("platform=macos"));
            // "%2B" is the encoded form of "+"; which of the two arrives depends on how the query
            // was built, and both are accepted.
            EXPECT_TRUE(check.query.contains("version=1.0.0%2B1") ||
                        check.query.contains("version=1.0.0+1"))
                << qPrintable(check.query);
            if (c.forced) {
                EXPECT_EQ(dialog->laterButton(), nullptr);
                ASSERT_NE(dialog->forcedLabel(), nullptr);
                // Neither Escape nor the barrier may close a forced update, and it has no button
                // for later either.
                QTest::keyClick(layer, Qt::Key_Escape);
                clickOutside(layer);
                pump(20);
                EXPECT_EQ(shownUpdateDialog(), dialog);
                layer->close();  // only the program can
            } else {
                EXPECT_EQ(dialog->notesLabel()->text(), "新功能");
                ASSERT_NE(dialog->laterButton(), nullptr);
                QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
                // The fixture records the addresses the app asks to open, so no browser starts.
                ASSERT_EQ(opened.size(), 1);
                EXPECT_EQ(opened.last(), QUrl("https://example.com/z.dmg"));
                EXPECT_EQ(shownUpdateDialog(), dialog);  // "立即更新" keeps it open
                // An optional update, unlike a forced one, does close on a click outside.
                clickOutside(layer);
                ASSERT_TRUE(waitUntil([&] { return shownUpdateDialog() == nullptr; }));
                opened.clear();
            }
        }
        // Ends the session but keeps the window; the next signIn puts a new login page into it.
        await(sessions->end());
        pump(20);
    }
}

TEST_F(HomeShellTest, ForcedUpdateKeepsTheUserOnTheHomeScreen) {
    struct Case {
        QJsonObject frame;
        QString notes;
        QString url;  // what "立即更新" opens, "" for nothing
    };
    const QList<Case> cases{
        // "force_update|" + "" + "|" + "请更新客户端": no address, an inert button.
        {QJsonObject{{"type", "force_update"}}, QStringLiteral("请更新客户端"), ""},
        {QJsonObject{{"type", "force_update"}, {"data", QJsonObject{{"updateUrl", "https://x/d"}}}},
         QStringLiteral("请更新客户端"), "https://x/d"},
        // Four parts: the third is the text, the fourth is dropped.
        {QJsonObject{{"type", "force_update"},
                     {"message", QStringLiteral("请升级|旧版说明")},
                     {"data", QJsonObject{{"updateUrl", "https://x/d"}}}},
         QStringLiteral("请升级"), "https://x/d"},
        // Only http and https reach the browser.
        {QJsonObject{{"type", "force_update"},
                     {"message", QStringLiteral("更新")},
                     {"data", QJsonObject{{"updateUrl", "file:///etc/passwd"}}}},
         QStringLiteral("更新"), ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(signIn("alice", "alice-pass"));
        // Held weakly, so that the comparison below fails if the shell was destroyed or replaced.
        QPointer<app::HomeShell> home = shell();
        server->pushToUser(alice, c.frame);
        ASSERT_TRUE(waitUntil([&] { return shownUpdateDialog() != nullptr; }));
        app::UpdateDialog* dialog = shownUpdateDialog();
        EXPECT_EQ(dialog->notesLabel()->text(), c.notes);
        EXPECT_EQ(dialog->laterButton(), nullptr);
        QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
        if (c.url.isEmpty()) {
            // Without a usable address the click must do nothing, whether the address is missing
            // or has a scheme other than http and https.
            EXPECT_TRUE(opened.isEmpty());
        } else {
            ASSERT_EQ(opened.size(), 1);
            EXPECT_EQ(opened.first(), QUrl(c.url));
        }
        opened.clear();
        // The end of the session and any move to the login page would happen in this time.
        pump(50);
        // Still the home screen under the dialog; the session is over.
        EXPECT_EQ(shell(), home.data());
        EXPECT_EQ(shownUpdateDialog(), dialog);
        // The shell outlives its session here, so code in it that can run after a forced update
        // has to cope with there being none.
        EXPECT_EQ(session(), nullptr);
        EXPECT_TRUE(toastText().isEmpty());
        // With the session gone there is nothing left to poll for.
        EXPECT_FALSE(home->state()->momentsTimer().isActive());
        int open = 0;
        // Closes the layers from the top down and counts them. One frame must lead to one dialog,
        // so a second one hidden underneath would show as 2.
        while (ui::ModalLayer* layer = ui::ModalLayer::top()) {
            ++open;
            layer->close();
        }
        EXPECT_EQ(open, 1);
        dismissToast();
    }
}

TEST_F(HomeShellTest, ForcedUpdateReasonTextsSplitAtEveryBar) {
    // The parts count by position. An empty second part still takes its place, so
    // "force_update||请更新" has no address but does have a text; the default text stands in only
    // when the third part is missing.
    struct Case {
        QString reason;
        QString url;
        QString text;
    } cases[] = {
        {"force_update|", "", QStringLiteral("请更新客户端")},
        {"force_update|https://x/d", "https://x/d", QStringLiteral("请更新客户端")},
        {"force_update||请更新", "", QStringLiteral("请更新")},
        {"force_update|https://x/d|第三|第四", "https://x/d", QStringLiteral("第三")},
    };
    for (const Case& c : cases) {
        const sync::LogoutReason r = sync::forceUpdateReasonFromText(c.reason);
        EXPECT_EQ(r.kind, sync::LogoutReason::Kind::forceUpdate);
        EXPECT_EQ(r.url, c.url) << qPrintable(c.reason);
        EXPECT_EQ(r.text, c.text) << qPrintable(c.reason);
    }
}

TEST_F(HomeShellTest, SecondLoginOnTheSameDeviceEndsOnTheLoginPage) {
    ASSERT_TRUE(signIn("alice", "alice-pass"));
    QPointer<app::HomeShell> home = shell();
    // Weak pointers, to see at the end that both objects were really destroyed.
    QPointer<Session> first = session();
    QString deviceId;
    // Takes the device id from the auth frame the client sent, so the second login matches what
    // the server knows. If there are several such frames, the last one counts.
    for (const RecordedFrame& f : server->frames())
        if (f.incoming && f.frame.value("type") == "auth")
            deviceId = f.frame.value("deviceId").toString();
    ASSERT_FALSE(deviceId.isEmpty());

    // The same account signs in again from this device.
    QWebSocket other;
    other.open(QUrl(server->wsUrl()));
    ASSERT_TRUE(waitUntil([&] { return other.state() == QAbstractSocket::ConnectedState; }));
    // A bare socket plays the second client: the same user and the same device id, but a newly
    // issued token.
    other.sendTextMessage(
        QString::fromUtf8(QJsonDocument(QJsonObject{{"type", "auth"},
                                                    {"token", server->issueToken(alice, deviceId)},
                                                    {"deviceId", deviceId}})
                              .toJson(QJsonDocument::Compact)));
    ASSERT_TRUE(waitUntil([&] { return loginPage() != nullptr; }));
    EXPECT_EQ(toastText(), QStringLiteral("您的账号在其他设备上登录"));
    // A depth of 1 means that the login page has replaced the shell, with no way back to it.
    EXPECT_EQ(nav->depth(), 1);
    // The shell may be deleted later than the page changes, so this is waited for and the session
    // is checked afterwards.
    ASSERT_TRUE(waitUntil([&] { return home.isNull(); }));
    // Nothing of the shell or the session is left listening.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(Session::liveCount(), 0);
    EXPECT_EQ(ui::ModalLayer::top(), nullptr);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(HomeShellTest, LogoutAsksFirstAndSwitchAccountLogsOutAtOnce) {
    ASSERT_TRUE(signIn("alice", "alice-pass"));
    app::HomeLayout* wide = shell()->wideForm();
    ASSERT_NE(wide, nullptr);

    // "取消" leaves everything as it was; a tap outside does nothing.
    wide->confirmLogout();
    ASSERT_TRUE(waitUntil([] { return ui::ModalLayer::top() != nullptr; }));
    ui::ModalLayer* layer = ui::ModalLayer::top();
    auto* alert = qobject_cast<ui::AlertDialog*>(layer->content());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->titleLabel()->text(), QStringLiteral("退出账号"));
    EXPECT_EQ(alert->messageLabel()->text(), QStringLiteral("确定要退出当前账号吗？"));
    EXPECT_EQ(alert->cancelButton()->text(), QStringLiteral("取消"));
    EXPECT_EQ(alert->confirmButton()->text(), QStringLiteral("退出"));
    // Unlike the account menu, this alert stays open on a click outside; only its buttons decide.
    clickOutside(layer);
    pump(20);
    EXPECT_EQ(ui::ModalLayer::top(), layer);
    QTest::mouseClick(alert->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return ui::ModalLayer::top() == nullptr; }));
    // A logout started by mistake would need a moment to show.
    pump(50);
    EXPECT_NE(shell(), nullptr);
    // The socket is checked as well, since a shell could still be on top after its connection was
    // dropped.
    EXPECT_TRUE(authenticated());

    // "退出" ends the session and shows the login page alone.
    wide->confirmLogout();
    ASSERT_TRUE(waitUntil([] { return ui::ModalLayer::top() != nullptr; }));
    // The second alert is a new object; the pointer from the first must not be used again.
    alert = qobject_cast<ui::AlertDialog*>(ui::ModalLayer::top()->content());
    QTest::mouseClick(alert->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return loginPage() != nullptr; }));
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(session(), nullptr);

    // "切换账号": logout at once; the login page offers the account again.
    ASSERT_TRUE(signIn("alice", "alice-pass"));
    // Each sign-in builds a new shell, so the rail is looked up afresh.
    app::AccountAvatarButton* avatar = shell()->wideForm()->rail()->avatarButton();
    QTest::mouseClick(avatar, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return ui::ModalLayer::top() != nullptr; }));
    auto* menu = qobject_cast<app::AccountMenu*>(ui::ModalLayer::top()->content());
    ASSERT_NE(menu, nullptr);
    // The wait for the login page succeeds without a click on any alert, so this path asks no
    // question.
    QTest::mouseClick(menu->entry("switch"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return loginPage() != nullptr; }));
    EXPECT_EQ(session(), nullptr);
    LoginPage* login = loginPage();
    // The list may be filled only after the page is shown, so it is waited for before its first
    // entry is read.
    ASSERT_TRUE(waitUntil([&] { return !login->savedAccounts().isEmpty(); }));
    EXPECT_EQ(login->savedAccounts().first().username, "alice");
}

TEST_F(HomeShellTest, MeTabAsksForTheUserInfoWhenFirstShown) {
    ASSERT_TRUE(signIn("alice", "alice-pass"));
    // The sign-in asks once itself.
    ASSERT_TRUE(waitUntil([&] { return !server->framesFromUser(alice, "getUserInfo").isEmpty(); }));
    // Lets further requests from the sign-in arrive before the starting number is taken.
    pump(50);
    const int before = int(server->framesFromUser(alice, "getUserInfo").size());
    app::HomeLayout* wide = shell()->wideForm();
    QTest::mouseClick(wide->rail()->item(3), Qt::LeftButton);
    auto* me = qobject_cast<settings::MeTab*>(wide->currentTabPage());
    ASSERT_NE(me, nullptr);
    EXPECT_TRUE(me->isVisible());
    EXPECT_EQ(me->versionLabel()->text(), QStringLiteral("当前版本V1.0.0"));
    ASSERT_TRUE(waitUntil(
        [&] { return server->framesFromUser(alice, "getUserInfo").size() == before + 1; }));
    // Only when first shown.
    QTest::mouseClick(wide->rail()->item(0), Qt::LeftButton);
    QTest::mouseClick(wide->rail()->item(3), Qt::LeftButton);
    // The wide form builds the page anew each time its tab is selected. This is another MeTab,
    // shown for the first time, so it asks once more and the total is before + 2. The old pointer
    // is no longer valid.
    me = qobject_cast<settings::MeTab*>(wide->currentTabPage());
    pump(50);
    EXPECT_EQ(server->framesFromUser(alice, "getUserInfo").size(), before + 2);
}

TEST_F(HomeShellTest, NarrowFormKeepsEveryTabAliveUnderTheTabBar) {
    // Five new users each send alice one request; a request needs the id that addUser returns.
    for (int i = 0; i < 5; ++i)
        server->addFriendRequest(server->addUser(QStringLiteral("f%1").arg(i), "pw"), alice);
    for (int i = 0; i < 120; ++i) server->addMessage(aliceBob, bob, QStringLiteral("m%1").arg(i));
    // 599 still gives the narrow form, while 800 further down gives the wide one.
    ASSERT_TRUE(signIn("alice", "alice-pass", QSize(599, 800)));
    app::NarrowHome* narrow = shell()->narrowForm();
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(shell()->wideForm(), nullptr);
    // The two counts come from different sources and may arrive in either order, so both are
    // waited for together.
    ASSERT_TRUE(
        waitUntil([&] { return state()->chatsCount() == 120 && state()->contactsCount() == 5; }));
    app::HomeTabBar* bar = narrow->tabBar();
    EXPECT_EQ(bar->item(0)->badgeText(), "99+");
    EXPECT_TRUE(bar->item(1)->showsDot());  // a dot, not the number
    EXPECT_EQ(bar->item(1)->badgeText(), "");
    EXPECT_EQ(bar->item(3)->badgeCount(), 0);
    const QStringList labels{bar->item(0)->label(), bar->item(1)->label(), bar->item(2)->label(),
                             bar->item(3)->label()};
    EXPECT_EQ(labels, (QStringList{"聊天", "通讯录", "发现", "我的"}));
    // 22 above the bottom edge without a safe-area inset, centred.
    EXPECT_EQ(bar->geometry().bottom() + 1, narrow->height() - 22);
    EXPECT_NEAR(bar->geometry().center().x(), narrow->width() / 2.0, 1);

    // All four pages are alive; tapping shows one, the selected one again keeps it.
    ASSERT_EQ(narrow->pages()->count(), 4);
    QPointer<QWidget> discover = narrow->pages()->widget(2);
    // The property marks this one widget object. A page built anew would not have it, so finding
    // it later proves that the page was kept.
    discover->setProperty("typed", "kept");
    QTest::mouseClick(bar->item(2), Qt::LeftButton);
    EXPECT_EQ(state()->narrowSelectedTab(), 2);
    EXPECT_EQ(narrow->pages()->currentWidget(), discover.data());
    EXPECT_TRUE(bar->item(2)->isSelected());
    QTest::mouseClick(bar->item(2), Qt::LeftButton);
    EXPECT_EQ(narrow->pages()->currentWidget(), discover.data());
    EXPECT_EQ(discover->property("typed").toString(), "kept");
    QPointer<QWidget> chats = narrow->pages()->widget(0);
    // The chats page is still there while discover is shown, unlike in the wide form, where a tab
    // change deletes the old page.
    EXPECT_FALSE(chats.isNull());

    // Narrower still: the same form, the bar centred at its width.
    nav->resize(500, 800);
    QCoreApplication::processEvents();
    // The same pointer: resizing within the narrow class must not rebuild the form, which would
    // lose the state of its pages.
    EXPECT_EQ(shell()->narrowForm(), narrow);
    EXPECT_NEAR(bar->geometry().center().x(), 250, 1);
    // ZELVORA_SHOT_DIR=<dir> keeps a picture of it for a look.
    if (const QString shots = qEnvironmentVariable("ZELVORA_SHOT_DIR"); !shots.isEmpty()) {
        // The picture shows the chats tab. Afterwards discover is selected again, because the last
        // check of this test expects tab 2.
        QTest::mouseClick(bar->item(0), Qt::LeftButton);
        nav->grab().save(shots + "/narrow_500x800.png");
        QTest::mouseClick(bar->item(2), Qt::LeftButton);
    }

    // Widened to the tablet class: the wide form, on the chats tab.
    nav->resize(800, 800);
    QCoreApplication::processEvents();
    app::HomeLayout* wide = shell()->wideForm();
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(shell()->narrowForm(), nullptr);
    // The wide form starts on its own first tab and does not take over the 2 from the narrow one.
    EXPECT_EQ(wide->selectedTab(), 0);
    // The counts live in the shell's state and not in the form, so the new rail shows them without
    // another load: 120 as "99+", and 5 as a number where the tab bar had only a dot.
    EXPECT_EQ(wide->rail()->item(0)->badge()->text(), "99+");
    EXPECT_EQ(wide->rail()->item(1)->badge()->text(), "5");
    // (800 - 70) × 0.35 comes out just under 255.5 in doubles and rounds to 255.
    EXPECT_EQ(wide->splitPane()->listWidth(), 255);
    EXPECT_EQ(state()->narrowSelectedTab(), 2);  // the narrow form's own selection
}

TEST(UpdateInfoTest, SevenKeysOfTheirOwnTypesOrNothing) {
    using app::UpdateInfo;
    // Text that is not valid JSON would turn into an empty object here and look like an answer
    // with all keys absent, so the literals below have to be well formed.
    const auto parse = [](const char* json) {
        return UpdateInfo::fromJson(QJsonDocument::fromJson(json).object());
    };
    const std::optional<UpdateInfo> full = parse(
        R"({"hasUpdate":true,"forceUpdate":false,"latestVersion":"2.0.0","buildNumber":7,)"
        R"("downloadUrl":"https://d/z.dmg","releaseNotes":"修复","currentVersion":"1.0.0+1"})");
    // An assertion and not an expectation, because the lines below dereference the result.
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->hasUpdate);
    EXPECT_FALSE(full->forceUpdate);
    EXPECT_EQ(full->latestVersion, "2.0.0");
    EXPECT_EQ(full->buildNumber, 7);
    EXPECT_EQ(full->downloadUrl, "https://d/z.dmg");
    EXPECT_EQ(full->releaseNotes, QStringLiteral("修复"));
    // Absent and null keys take their defaults; unknown keys are ignored.
    const std::optional<UpdateInfo> bare = parse(R"({"latestVersion":null,"extra":[1]})");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->hasUpdate);
    // A null leaves the version without a value, which is not the same as an empty string.
    EXPECT_FALSE(bare->latestVersion);
    // Each answer has one key of the wrong type and nothing else, so a rejection can only come
    // from that key. 7.5 is a JSON number but no whole one, and a build number has to be whole.
    for (const char* wrong :
         {R"({"hasUpdate":1})", R"({"forceUpdate":"true"})", R"({"latestVersion":2})",
          R"({"buildNumber":"7"})", R"({"buildNumber":7.5})", R"({"downloadUrl":{}})",
          R"({"releaseNotes":[]})", R"({"currentVersion":100})"})
        EXPECT_FALSE(parse(wrong)) << wrong;
}
