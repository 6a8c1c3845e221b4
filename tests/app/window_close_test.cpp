// What the window's close button does: the close-choice dialog, the
// remembered choice in the per-process preferences, the tray and its menu.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "app/close_choice_dialog.h"
#include "app/fake_system_tray.h"
#include "app/main_window.h"
#include "app/root_view.h"
#include "app/window_event_handler.h"
#include "platform/preferences.h"
#include "support/async.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// Runs the real window, root view and close handler over a fake tray and a preference file in a
// temporary directory. Quitting only raises `exits`, so a test can go on after it and check the
// window.
class WindowClose : public ::testing::Test {
protected:
    void SetUp() override {
        Navigator::setAnimationsEnabled(false);
        // A failure here leaves SetUp at once, yet gtest still calls TearDown; `window` is null by
        // then, so its delete does nothing.
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath("prefs.ini"), "t_");
        window = new MainWindow;
        window->resize(1200, 800);
        root = new RootView(key, window);
        window->setContent(root);
        handler = new WindowEventHandler(*window, key, prefs.get(), &tray, window);
        handler->setExitAction([this] { ++exits; });
        window->show();
    }
    void TearDown() override {
        // The window was passed as parent to root and handler, so they go with it, while the tray,
        // preferences and key they were given are still alive as fixture members.
        delete window;
        Navigator::setAnimationsEnabled(true);
    }

    // Presses the window's close button and waits for the dialog.
    CloseChoiceDialog* closeAndAsk() {
        // The dialog need not be there when close() returns, so the event loop runs until the
        // handler reports one. After 5 s without it the result is null, which is why callers
        // assert on it before use.
        window->close();
        waitUntil([&] { return handler->openDialog() != nullptr; }, 5000);
        return handler->openDialog();
    }
    bool dialogGone() {
        return waitUntil([&] { return handler->openDialog() == nullptr; }, 5000);
    }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    FakeSystemTray tray;
    NavigatorKey key;
    MainWindow* window = nullptr;
    RootView* root = nullptr;
    WindowEventHandler* handler = nullptr;
    int exits = 0;
};

}  // namespace

TEST_F(WindowClose, ExitUntickedQuitsAndStoresNothing) {
    CloseChoiceDialog* d = closeAndAsk();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->windowTitle(), QStringLiteral("关闭窗口"));
    EXPECT_EQ(d->exitButton()->text(), QStringLiteral("退出"));
    EXPECT_EQ(d->minimizeButton()->text(), QStringLiteral("最小化到托盘"));
    EXPECT_EQ(d->rememberBox()->text(), QStringLiteral("记住我的选择"));
    EXPECT_FALSE(d->rememberBox()->isChecked());
    // A second close while it asks adds nothing.
    window->close();
    // Gives a second dialog time to turn up; the same pointer and a single overlay entry then show
    // that none did.
    test::pump(50);
    EXPECT_EQ(handler->openDialog(), d);
    EXPECT_EQ(root->overlay()->entryCount(), 1);

    QTest::mouseClick(d->exitButton(), Qt::LeftButton);
    ASSERT_TRUE(dialogGone());
    EXPECT_EQ(exits, 1);
    // Both keys must be absent, not merely false: an unticked box writes nothing at all.
    EXPECT_FALSE(prefs->contains("window_close_remember"));
    EXPECT_FALSE(prefs->contains("window_close_behavior"));
    EXPECT_FALSE(tray.shown);
}

TEST_F(WindowClose, RememberedMinimiseHidesToTheTrayWithoutAskingAgain) {
    CloseChoiceDialog* d = closeAndAsk();
    ASSERT_NE(d, nullptr);
    d->rememberBox()->click();
    ASSERT_TRUE(d->rememberBox()->isChecked());
    QTest::mouseClick(d->minimizeButton(), Qt::LeftButton);
    ASSERT_TRUE(dialogGone());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(prefs->getBool("window_close_remember"), true);
    EXPECT_EQ(prefs->getString("window_close_behavior"), QStringLiteral("minimize"));
    ASSERT_TRUE(tray.shown);
    EXPECT_EQ(tray.shownTooltip, "Zelvora");
    EXPECT_EQ(tray.shownIcon, WindowEventHandler::trayIconPath());
    EXPECT_TRUE(tray.shownIcon.endsWith("/tray_icon.png"));
    // The tray gets a file path, so the file must really exist and begin with the PNG signature
    // bytes.
    QFile icon(tray.shownIcon);
    ASSERT_TRUE(icon.open(QIODevice::ReadOnly));
    EXPECT_TRUE(icon.readAll().startsWith("\x89PNG"));
    ASSERT_EQ(tray.menu.size(), 3);
    EXPECT_EQ(tray.menu[0].key, "show_window");
    EXPECT_EQ(tray.menu[0].label, QStringLiteral("显示窗口"));
    EXPECT_TRUE(tray.menu[1].separator);
    EXPECT_EQ(tray.menu[2].key, "exit_app");
    EXPECT_EQ(tray.menu[2].label, QStringLiteral("退出"));

    // The tray brings it back; the next close hides again without a dialog.
    tray.press();
    EXPECT_TRUE(window->isVisible());
    window->close();
    test::pump(50);
    EXPECT_EQ(handler->openDialog(), nullptr);
    EXPECT_FALSE(window->isVisible());
    tray.choose("show_window");
    EXPECT_TRUE(window->isVisible());
    // The window has been hidden twice by now, yet the tray was set up a single time: the second
    // hide reused it.
    EXPECT_EQ(tray.attempts, 1);  // set up once
    // A menu key the handler doesn't know must not fall through to quitting.
    tray.choose("something_else");
    EXPECT_EQ(exits, 0);
    tray.choose("exit_app");
    EXPECT_EQ(exits, 1);
}

TEST_F(WindowClose, ClosingTheDialogWithoutAChoiceMinimises) {
    // Its close button, with the box ticked: "minimize" is stored.
    CloseChoiceDialog* d = closeAndAsk();
    ASSERT_NE(d, nullptr);
    d->rememberBox()->setChecked(true);
    QTest::mouseClick(d->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(dialogGone());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(prefs->getString("window_close_behavior"), QStringLiteral("minimize"));
    EXPECT_EQ(exits, 0);

    // A click outside it, box unticked: minimised, nothing stored.
    prefs->remove("window_close_remember");
    prefs->remove("window_close_behavior");
    window->show();
    d = closeAndAsk();
    ASSERT_NE(d, nullptr);
    // The dialog sits inside the barrier that covers the window, so a click near the barrier's top
    // left corner lands outside the dialog.
    auto* barrier = qobject_cast<DialogBarrier*>(d->parentWidget());
    ASSERT_NE(barrier, nullptr);
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(dialogGone());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(prefs->contains("window_close_behavior"));
    EXPECT_EQ(root->overlay()->entryCount(), 0);
}

// A remembered choice acts without a dialog. An unknown value such as "other" hides the window
// just as "minimize" does, so a damaged setting can't quit the client. After "exit" the window is
// still visible because the exit action here only counts.
TEST_F(WindowClose, StoredChoices) {
    struct Case {
        QVariant behaviour;
        int exits;
        bool visible;
    };
    const Case cases[] = {{"exit", 1, true}, {"minimize", 0, false}, {"other", 0, false}};
    for (const Case& c : cases) {
        exits = 0;
        // An earlier case may have hidden the window, so each one starts with it shown and the
        // counter at zero.
        window->show();
        prefs->setValue("window_close_remember", true);
        prefs->setValue("window_close_behavior", c.behaviour);
        window->close();
        test::pump(20);
        EXPECT_EQ(handler->openDialog(), nullptr);
        EXPECT_EQ(exits, c.exits) << c.behaviour.toString().toStdString();
        EXPECT_EQ(window->isVisible(), c.visible) << c.behaviour.toString().toStdString();
    }
    // Remembered without a behaviour still asks.
    prefs->remove("window_close_behavior");
    window->show();
    EXPECT_NE(closeAndAsk(), nullptr);
}

TEST_F(WindowClose, WithoutATrayTheWindowIsMinimisedNotLost) {
    tray.available = false;
    prefs->setValue("window_close_remember", true);
    prefs->setValue("window_close_behavior", "minimize");
    window->close();
    test::pump(20);
    EXPECT_TRUE(window->isVisible());
    // Qt counts a minimised window as visible, so both checks are needed to tell minimised from
    // hidden.
    EXPECT_TRUE(window->isMinimized());
    EXPECT_FALSE(handler->isTraySetUp());
    // Tried again next time; a tray that appears is then used.
    tray.available = true;
    window->showNormal();
    window->close();
    test::pump(20);
    EXPECT_TRUE(handler->isTraySetUp());
    EXPECT_FALSE(window->isVisible());
    // A failed set-up isn't kept as final: the first close made attempt 1 and failed, the second
    // made attempt 2 and succeeded.
    EXPECT_EQ(tray.attempts, 2);
}

TEST_F(WindowClose, QuitRequestsAndNoNavigatorAskNothing) {
    // The desktop logging out: the window closes, no dialog.
    handler->onApplicationQuitRequested();
    EXPECT_TRUE(window->close());
    EXPECT_EQ(handler->openDialog(), nullptr);

    // Before the root navigator exists: hidden to the tray without asking.
    NavigatorKey empty;
    MainWindow bare;
    // Declared after `bare` and `empty`, so it is destroyed before the two objects it refers to.
    // No choice is stored in this test, so the missing navigator alone accounts for the silent
    // hide.
    WindowEventHandler early(bare, empty, prefs.get(), &tray);
    bare.show();
    bare.close();
    test::pump(20);
    EXPECT_EQ(early.openDialog(), nullptr);
    EXPECT_FALSE(bare.isVisible());
}
