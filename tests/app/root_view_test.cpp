/*
 * Exercises the view that switches between login and home, and the main window around it. The
 * fixture puts a RootView in a shown MainWindow with route animations off, so that changes to the
 * navigator can be checked at once. Tests then drive it directly: swapping pages, feeding it a red
 * packet frame, changing the font scale, closing the window. Animations, the login page factory
 * and the font scale are process-wide, so whatever a test changes there has to be put back.
 */
#include "app/root_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>

#include "app/login_placeholder.h"
#include "app/main_window.h"
#include "support/async.h"
#include "ui/font_scale_settings.h"
#include "ui/navigator.h"
#include "ui/toast.h"
#include "ui/toast_view.h"

using namespace zelvora;

namespace {
class RootViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        Navigator::setAnimationsEnabled(false);
        window_.resize(1200, 800);
        root_ = new RootView(key_, &window_);
        window_.setContent(root_);
        window_.show();
    }
    void TearDown() override {
        dismissToast();
        // A factory set by a test may capture that test's locals by reference, so it must not stay
        // installed after the test ends.
        RootView::setLoginPageFactory([] { return new LoginPlaceholder; });
        Navigator::setAnimationsEnabled(true);
    }
    QString toastText() {
        auto* t = qobject_cast<ToastView*>(currentToast());
        // No toast reads as an empty string, which is what the table below expects for a frame
        // that should be ignored.
        return t ? t->message() : QString();
    }

    // Declared before window_, so it is destroyed after the window and the RootView inside it,
    // which was given a pointer-like key to this object's navigator.
    NavigatorKey key_;
    MainWindow window_;
    RootView* root_ = nullptr;
};
}  // namespace

TEST_F(RootViewTest, StartsOnTheChineseLoginPlaceholder) {
    EXPECT_TRUE(root_->isLoginShown());
    EXPECT_EQ(key_.navigator(), root_->navigator());
    auto* page = qobject_cast<LoginPlaceholder*>(root_->navigator()->top());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->findChild<QLabel*>("title")->text(), QStringLiteral("登录 Zelvora"));
    EXPECT_TRUE(page->isVisible());
}

TEST_F(RootViewTest, LoginHomeSwitchAndFactoryHook) {
    // The fixture has already built its login page by now, so the count covers just the pages made
    // by showLogin.
    int made = 0;
    RootView::setLoginPageFactory([&] {
        ++made;
        auto* w = new QWidget;
        w->setObjectName("customLogin");
        return w;
    });
    auto* home = new QWidget;
    // Puts a second page on the stack, so the depth of 1 after showHome proves that the old pages
    // were replaced and not merely covered.
    root_->navigator()->push(slideRoute(new QWidget));
    root_->showHome(home);
    EXPECT_EQ(root_->navigator()->depth(), 1);
    EXPECT_EQ(root_->navigator()->top(), home);
    EXPECT_FALSE(root_->isLoginShown());
    root_->showLogin();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(root_->navigator()->depth(), 1);
    EXPECT_EQ(root_->navigator()->top()->objectName(), "customLogin");
    EXPECT_TRUE(root_->isLoginShown());
}

// An amount of 0 is still shown, a string "12" is accepted like a number, and a missing amount
// drops the brackets altogether. A missing name becomes 有人, also when the frame has no data at
// all.
TEST_F(RootViewTest, RedPacketClaimToast) {
    struct Case {
        QJsonObject frame;
        QString toast;
    };
    const QString type = "wallet_red_packet_claim_notification";
    const Case cases[] = {
        {{{"type", type}, {"data", QJsonObject{{"claimerName", "小明"}, {"amount", 8.5}}}},
         QStringLiteral("小明 领取了你的红包(8.5 积分)")},
        {{{"type", type}, {"data", QJsonObject{{"claimerName", "小红"}, {"amount", 0}}}},
         QStringLiteral("小红 领取了你的红包(0 积分)")},
        {{{"type", type}, {"data", QJsonObject{{"amount", "12"}}}},
         QStringLiteral("有人 领取了你的红包(12 积分)")},
        {{{"type", type}, {"data", QJsonObject{{"claimerName", "阿强"}}}},
         QStringLiteral("阿强 领取了你的红包")},
        {{{"type", type}}, QStringLiteral("有人 领取了你的红包")},
        {{{"type", "wallet_balance_changed"}, {"data", QJsonObject{{"claimerName", "x"}}}},
         QString()},
    };
    for (const auto& c : cases) {
        // Clears the previous row's toast; otherwise it could pass for this row's, above all in
        // the last row, where none may appear.
        dismissToast();
        root_->onRedPacketClaimed(c.frame);
        EXPECT_EQ(toastText(), c.toast);
    }
}

TEST_F(RootViewTest, FontScaleRescalesEveryText) {
    auto& scale = FontScaleSettings::instance();
    const int before = QApplication::font().pixelSize();
    auto* title = root_->navigator()->top()->findChild<QLabel*>("title");
    auto* plain = new QLabel("plain", root_->navigator()->top());
    const int titleBefore = title->font().pixelSize();
    scale.setValue(1.4);
    zelvora::test::pump(0);  // font changes reach widgets through the event loop
    // The base size is 15 pixels, so 1.4 gives 21.
    EXPECT_EQ(QApplication::font().pixelSize(), qRound(15 * 1.4));
    EXPECT_EQ(plain->font().pixelSize(), qRound(15 * 1.4));
    EXPECT_EQ(title->font().pixelSize(), qRound(titleBefore * 1.4));
    // Set while the scale is 1.4, this shows that sizes are worked out from the unscaled ones: the
    // title must reach 2 times its first size, not 1.4 × 2 = 2.8 times.
    scale.setValue(2.0);
    EXPECT_EQ(title->font().pixelSize(), titleBefore * 2);
    // Checks that sizes return without rounding drift, and also resets the shared setting for
    // later tests.
    scale.setValue(1.0);
    EXPECT_EQ(QApplication::font().pixelSize(), before);
    EXPECT_EQ(title->font().pixelSize(), titleBefore);
}

TEST(MainWindowTest, ShapeAndInterceptedClose) {
    MainWindow window;
    window.prepare();
    window.showAndFocus();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Zelvora"));
    // 1200 × 800 and at least 800 × 600, both within the screen's free area
    // (the test screen is smaller than the usual first size).
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // A widget's size leaves out its frame, so the frame's share is taken off the free area before
    // the bounds are computed. With 1024 × 768 free and no frame, the first size becomes 1024 ×
    // 768 and the minimum stays 800 × 600.
    const QSize frame = window.frameGeometry().size() - window.size();
    const QSize first = QSize(1200, 800).boundedTo(area.size() - frame);
    const QSize least = QSize(800, 600).boundedTo(area.size() - frame);
    EXPECT_EQ(window.size(), first);
    EXPECT_EQ(window.minimumSize(), least);
    // The whole window, its frame included, is on the screen.
    EXPECT_TRUE(area.contains(window.frameGeometry()));
    // Centring halves whole pixels, so a difference of 2, both axes added together, is allowed.
    EXPECT_LE((window.frameGeometry().center() - area.center()).manhattanLength(), 2);
    // Asks for less than the minimum, which the window must refuse.
    window.resize(500, 400);
    EXPECT_GE(window.width(), least.width());
    EXPECT_GE(window.height(), least.height());

    QSignalSpy spy(&window, &MainWindow::closeRequested);
    EXPECT_FALSE(window.close());  // the handler decides, not the button
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(window.isVisible());
}
