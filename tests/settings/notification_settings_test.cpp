// The notification page only says where notifications are managed: it
// changes no setting and sends nothing, opened or tapped.
#include <QLabel>
#include <QTest>

#include "settings/notification_settings_page.h"
#include "settings/page_title_bar.h"
#include "settings_fixture.h"

using namespace zelvora;
using namespace zelvora::settings;
using namespace zelvora::test;

namespace {

// Opens the notification page, taps its one tile by mouse and keyboard, and compares the server's
// request and frame counts and the stored setting keys with those taken before.
class NotificationSettingsTest : public SettingsFixture {};

TEST_F(NotificationSettingsTest, ShowsOneTileAndChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    // Lets the traffic of signing in settle; otherwise late requests or frames would be counted
    // against the page.
    pump(200);
    const int requestsBefore = int(server->requests().size());
    const int framesBefore = int(server->framesFromUser(alice).size());
    QSettings file(prefs().filePath(), QSettings::IniFormat);
    const QStringList keysBefore = file.allKeys();

    showWindow(false);
    auto* page = new NotificationSettingsPage;
    nav->push(slideRoute(page));
    ASSERT_TRUE(waitUntil([page] { return page->isVisible(); }));
    EXPECT_EQ(page->titleBar()->title(), "通知设置");
    QStringList texts;
    for (QLabel* l : page->column()->findChildren<QLabel*>()) texts.append(l->text());
    EXPECT_EQ(texts, (QStringList{"桌面端通知跟随系统设置", "请在系统设置中管理通知权限"}));
    QWidget* tile = page->findChild<QWidget*>("NotificationTile");
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->accessibleName(), "桌面端通知跟随系统设置");
    QTest::mouseClick(tile, Qt::LeftButton);
    // Space activates a focused Qt button, so the tile is tried by keyboard as well as by mouse.
    QTest::keyClick(tile, Qt::Key_Space);
    pump(200);

    EXPECT_EQ(server->requests().size(), requestsBefore);
    EXPECT_EQ(server->framesFromUser(alice).size(), framesBefore);
    // Brings this QSettings object up to date with the file before its keys are read again.
    file.sync();
    EXPECT_EQ(file.allKeys(), keysBefore);
    // The page still being on top shows that neither the click nor the key navigated anywhere.
    EXPECT_EQ(nav->top(), page) << "a tap opened or closed something";
}

}  // namespace
