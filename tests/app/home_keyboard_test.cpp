// The signed-in home screen from the keyboard and for a screen reader: where
// the keyboard starts after a sign-in, the rail's Tab order, and the
// account's letter avatar.
#include <QImage>

#include "account/session.h"
#include "app/home_layout.h"
#include "app/home_tab_pages.h"
#include "app/login_placeholder.h"
#include "app/main_window.h"
#include "app/nav_rail.h"
#include "app/root_view.h"
#include "conversations/chat_list_page.h"
#include "conversations/conversation_list_view.h"
#include "home_fixture.h"
#include "ui/painters/letter_avatar.h"

namespace zelvora::test {
namespace {

// Puts the real chat list page into the chats tab, so that a sign-in has a ConversationListView to
// give the focus to. The page factory is set outside the fixture object and outlives a single
// test, which is why TearDown has to undo it.
class HomeKeyboard : public HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        app::setTabPageFactory(app::HomeTab::chats, [](const app::HomeContext& c) -> QWidget* {
            return new conversations::ChatListPage(c.session.sync());
        });
    }
    // The base goes first: it deletes the window with its pages, and only then is the factory
    // replaced by an empty one.
    void TearDown() override {
        HomeFixture::TearDown();
        app::setTabPageFactory(app::HomeTab::chats, {});
    }
};

TEST_F(HomeKeyboard, AfterSignInTheKeyboardIsInTheConversationList) {
    server->addMessage(aliceBob, bob, QStringLiteral("在吗"));
    // 1200 gives the wide form and 420 the narrow one.
    for (const QSize size : {QSize(1200, 800), QSize(420, 720)}) {
        // signIn applies its size only when it creates the window, so the old window has to go
        // before the second round.
        if (nav) {
            delete nav;
            nav = nullptr;
        }
        ASSERT_TRUE(signIn("alice", "alice-pass", size)) << size.width();
        EXPECT_TRUE(waitUntil([&] {
            auto* list =
                qobject_cast<conversations::ConversationListView*>(QApplication::focusWidget());
            // The ancestor test ties the list to the shell now on top.
            return list && shell()->isAncestorOf(list);
        })) << size.width()
            << " "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "nothing");
        // Signed out for the next size.
        await(shell()->logout());
        // The next round deletes the window, so the logout must have reached the login page first.
        ASSERT_TRUE(waitUntil([&] { return loginPage() != nullptr; }));
    }
}

TEST_F(HomeKeyboard, TheRailIsWalkedDownwardsAndTheAccountShowsItsLetterAvatar) {
    ASSERT_TRUE(signIn("alice", "alice-pass"));
    app::HomeLayout* wide = shell()->wideForm();
    ASSERT_NE(wide, nullptr);
    app::NavRail* rail = wide->findChild<app::NavRail*>();
    ASSERT_NE(rail, nullptr);
    // From the first tab down: the four tabs, the new-instance button, then
    // the account at the foot of the rail.
    QList<QWidget*> walked{rail->item(0)};
    QWidget* w = rail->item(0);
    // Five steps from item 0 make six widgets in all.
    for (int i = 0; i < 5; ++i) {
        do {
            // The focus chain is a ring that also holds hidden widgets and ones Tab passes over.
            // Skipping those gives the order a user meets.
            w = w->nextInFocusChain();
        } while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible());
        walked.append(w);
    }
    EXPECT_EQ(walked, (QList<QWidget*>{rail->item(0), rail->item(1), rail->item(2), rail->item(3),
                                       rail->newInstanceButton(), rail->avatarButton()}));

    // No picture: the letter avatar of the user's name.
    app::AccountAvatarButton* account = rail->avatarButton();
    ASSERT_TRUE(waitUntil([&] { return !account->name().isEmpty(); }));
    EXPECT_EQ(account->name(), QStringLiteral("林小雨"));
    if (!account->showsImage()) {
        const QImage shot = account->grab().toImage();
        // A sixth in from the left at half height lies on the tile's ground, beside the letter.
        // The point is taken in image pixels, so the screen's scale does not matter.
        EXPECT_EQ(shot.pixelColor(shot.width() / 6, shot.height() / 2).rgb(),
                  ui::personAvatarColor(QStringLiteral("林小雨")).rgb());
    }
}

TEST_F(HomeKeyboard, TheWindowOpensWithTheKeyboardInTheUserName) {
    RootView::setLoginPageFactory([this] { return new LoginPage(*services); });
    {
        // Declared before the window, the key outlives it and the RootView inside it.
        NavigatorKey key;
        MainWindow window;
        window.prepare();
        auto* root = new RootView(key, &window);
        window.setContent(root);
        window.showAndFocus();
        // Qt reports a focus widget only for the active window.
        QApplication::setActiveWindow(&window);
        auto* login = qobject_cast<LoginPage*>(key.navigator()->top());
        ASSERT_NE(login, nullptr);
        EXPECT_TRUE(waitUntil([&] {
            return QApplication::focusWidget() == login->usernameField()->lineEdit();
        })) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "nothing");
    }
    RootView::setLoginPageFactory([] { return new LoginPlaceholder; });
}

}  // namespace
}  // namespace zelvora::test
