// The shared views of the login page: saved-account rows and panel,
// the two arrangements and the agreement links.
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "account/agreement_check_row.h"
#include "account/auth_page_frame.h"
#include "account/login_page.h"
#include "account/register_page.h"
#include "account/saved_account_row.h"
#include "account_fixture.h"
#include "ui/font_scale_settings.h"
#include "ui/toast.h"
#include "ui/toast_view.h"
#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/link_button.h"
#include "ui/widgets/login_text_field.h"
#include "ui/widgets/pill_button.h"
#include "ui/widgets/thin_scroll_bar.h"
#include "ui/widgets/tick_box.h"
#include "ui/widgets/web_view_page.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {
// The username is derived from the id, which is why the tests expect "user_1" or "user_2". Each
// call stamps the login time with the current moment, so of two accounts built in turn the second
// counts as the more recent.
SavedAccount savedAccount(const QString& id, const QString& display) {
    SavedAccount a;
    a.userId = id;
    a.username = "user_" + id;
    a.displayName = display;
    a.lastLoginAt = QDateTime::currentDateTime();
    return a;
}

// sendEvent delivers the event before it returns, so a caller can check the hover state on the
// next line without a real pointer or a pump.
void hover(QWidget* w, bool in) {
    if (in) {
        QEnterEvent e(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QApplication::sendEvent(w, &e);
    } else {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    }
}
}  // namespace

TEST(SavedAccountRowTest, NamesAndHoverRemoveButton) {
    // With no display name the title falls back to the username, and the subtitle, which would
    // only repeat it, stays hidden.
    SavedAccountRow plain(savedAccount("1", ""));
    plain.resize(360, 64);
    plain.show();
    EXPECT_EQ(plain.titleLabel()->text(), "user_1");
    EXPECT_FALSE(plain.subtitleLabel()->isVisible());

    SavedAccountRow row(savedAccount("2", QStringLiteral("小明")));
    row.resize(360, 64);
    row.show();
    EXPECT_EQ(row.titleLabel()->text(), QStringLiteral("小明"));
    EXPECT_EQ(row.subtitleLabel()->text(), "user_2");
    EXPECT_TRUE(row.subtitleLabel()->isVisible());

    // A long name ends in an ellipsis instead of widening the row.
    SavedAccountRow longName(savedAccount("3", QString(80, QChar(0x957F))));
    // The label must still return all 80 characters, so shortening may only affect what is
    // painted, never the stored text.
    EXPECT_LT(longName.minimumSizeHint().width(), 200);
    EXPECT_EQ(longName.titleLabel()->text(), QString(80, QChar(0x957F)));

    QSignalSpy tapped(&row, &SavedAccountRow::tapped);
    QSignalSpy removed(&row, &SavedAccountRow::removeRequested);
    // The remove button exists from the start but is shown only while the row is hovered. Tests
    // that click it therefore call hover first.
    EXPECT_FALSE(row.removeButton()->isVisible());
    hover(&row, true);
    EXPECT_TRUE(row.isHovered());
    EXPECT_TRUE(row.removeButton()->isVisible());
    // The button lies inside the row, so its click must not also count as a tap on the row;
    // otherwise removing an account would pick it as well.
    QTest::mouseClick(row.removeButton(), Qt::LeftButton);
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(tapped.size(), 0);
    // The point (120, 30) is inside the 360 × 64 row and clear of the remove button, so this click
    // counts as a tap and leaves the removal count at 1.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(120, 30));
    EXPECT_EQ(tapped.size(), 1);
    EXPECT_EQ(removed.size(), 1);
    hover(&row, false);
    EXPECT_FALSE(row.removeButton()->isVisible());
}

namespace {
class LoginViewTest : public AccountFixture {
protected:
    // Account "1" is saved before "2", and the panel lists the newest first, so rows()[0] is "2"
    // and rows()[1] is "1". The page loads its accounts asynchronously, hence the wait. The check
    // is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    LoginPage* pageWithSavedAccounts(QSize size) {
        await(accounts->saveAccount(savedAccount("1", "One")));
        await(accounts->saveAccount(savedAccount("2", "")));
        auto* page = new LoginPage(*services);
        show(page, size);
        EXPECT_TRUE(waitUntil([&] { return page->savedAccounts().size() == 2; }));
        return page;
    }
};
}  // namespace

TEST_F(LoginViewTest, NarrowWindowsHideTheSavedAccountsAndKeepTheInput) {
    LoginPage* page = pageWithSavedAccounts({500, 800});
    EXPECT_FALSE(page->frame()->isWide());
    EXPECT_FALSE(page->savedAccountsPanel()->isVisible());
    // Typing and ticking keep the rows: a rebuilt row fetches its avatar again.
    const QList<SavedAccountRow*> rowsBefore = page->savedAccountsPanel()->rows();
    QTest::keyClicks(page->usernameField()->lineEdit(), "typed");
    QTest::mouseClick(page->agreementRow()->tickBox(), Qt::LeftButton);
    // This compares the row pointers, not their contents, so it fails if the panel rebuilds
    // identical rows.
    EXPECT_EQ(page->savedAccountsPanel()->rows(), rowsBefore);

    nav->resize(1200, 800);
    pump(20);
    EXPECT_TRUE(page->frame()->isWide());
    EXPECT_TRUE(page->savedAccountsPanel()->isVisible());
    // An ASSERT, because the next line indexes the list and must not run on an empty one.
    ASSERT_EQ(page->savedAccountsPanel()->rows().size(), 2);
    EXPECT_EQ(page->savedAccountsPanel()->rows()[0]->account().userId, "2");  // newest first
    EXPECT_EQ(page->usernameField()->text(), "typed");
    EXPECT_TRUE(page->agreed());

    // One pixel below the 600 limit, which checks the edge of the narrow arrangement from above
    // after the wide one has been in use.
    nav->resize(599, 800);
    pump(20);
    EXPECT_FALSE(page->savedAccountsPanel()->isVisible());
}

TEST_F(LoginViewTest, CardBackgroundFollowsTheCardAcrossArrangements) {
    LoginPage* page = pageWithSavedAccounts({1200, 800});
    const QColor cardColour = paletteOf(page).card();
    // A point in the card's empty top margin, as the window shows it.
    auto colourInCard = [&] {
        // The pump lets pending layout and painting finish before the card's position is read, so
        // callers may resize and call this straight away.
        pump(20);
        const QWidget* card = page->frame()->card();
        // The image is in the page's coordinates, so the point, 8 pixels below the card's top edge
        // and halfway across, is mapped from the card to the page first.
        const QPoint at = card->mapTo(page, QPoint(card->width() / 2, 8));
        return page->grab().toImage().pixelColor(at);
    };
    ASSERT_TRUE(page->savedAccountsPanel()->isVisible());
    EXPECT_EQ(colourInCard(), cardColour);

    nav->resize(500, 800);
    // Nothing is pumped between the resize and this check, so the arrangement has to switch during
    // the resize itself.
    EXPECT_FALSE(page->frame()->isWide());
    EXPECT_EQ(colourInCard(), cardColour);

    // Back to wide, and the panel above the card gone: the card moves up.
    nav->resize(1200, 800);
    page->frame()->setPanelWanted(false);
    EXPECT_TRUE(page->frame()->isWide());
    EXPECT_EQ(colourInCard(), cardColour);
}

TEST_F(LoginViewTest, WithoutSavedAccountsTheWelcomeSitsAboveTheCard) {
    auto* page = new LoginPage(*services);
    show(page);
    ASSERT_TRUE(waitUntil([&] { return page->isVisible(); }));
    pump(50);
    EXPECT_FALSE(page->savedAccountsPanel()->isVisible());
    const QWidget* welcome = page->frame()->welcomeLabel();
    const QWidget* card = page->frame()->card();
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: a label at top 100
    // with height 32 has bottom 131, and a card at top 168 gives 168 - 131 - 1 = 36. Both
    // geometries are relative to a parent, so the two widgets must share one for the difference to
    // be a gap.
    EXPECT_EQ(card->geometry().top() - welcome->geometry().bottom() - 1, 36);
}

TEST_F(LoginViewTest, RemovingASavedAccountForgetsItsPassword) {
    // The password is stored before the page is built, so that the later nullopt shows a removal
    // and not a password that was never there.
    ASSERT_TRUE(succeeded(await(accounts->savePassword("1", "pw-one"))));
    LoginPage* page = pageWithSavedAccounts({1200, 800});
    SavedAccountRow* row = page->savedAccountsPanel()->rows()[1];
    ASSERT_EQ(row->account().userId, "1");
    hover(row, true);
    QTest::mouseClick(row->removeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->savedAccounts().size() == 1; }));
    EXPECT_EQ(await(accounts->getPassword("1")), std::nullopt);
    EXPECT_EQ(await(accounts->readSavedAccounts()).size(), 1);

    // Picking an account without a password clears and focuses the field.
    QTest::keyClicks(page->passwordField()->lineEdit(), "old");
    // After the removal the only row left is account "2", for which no password was saved.
    QTest::mouseClick(page->savedAccountsPanel()->rows()[0], Qt::LeftButton, {}, QPoint(120, 30));
    ASSERT_TRUE(waitUntil([&] { return page->passwordField()->text().isEmpty(); }));
    EXPECT_EQ(page->usernameField()->text(), "user_2");
    EXPECT_TRUE(page->passwordField()->lineEdit()->hasFocus());
}

TEST_F(LoginViewTest, FailingKeyStoreLeavesThePasswordToTheUserAndSaysRemovalFailed) {
    // The services are rebuilt with memoryKeys before anything is stored, because the test makes
    // that key store fail later on.
    build(dir.filePath("db"), dir.filePath("shared"), SecureKeyStore::system(), memoryKeys);
    ASSERT_TRUE(succeeded(await(accounts->savePassword("1", "pw-one"))));
    LoginPage* page = pageWithSavedAccounts({1200, 800});
    // The failure begins only after the password is saved and the rows are loaded, so both steps
    // below fail on a password that does exist.
    memoryKeys.setFailure(QStringLiteral("locked"));

    // Picking: the password cannot be read, so the field is cleared and focused.
    QTest::keyClicks(page->passwordField()->lineEdit(), "old");
    SavedAccountRow* one = page->savedAccountsPanel()->rows()[1];
    ASSERT_EQ(one->account().userId, "1");
    QTest::mouseClick(one, Qt::LeftButton, {}, QPoint(120, 30));
    ASSERT_TRUE(waitUntil([&] { return page->passwordField()->text().isEmpty(); }));
    EXPECT_EQ(page->usernameField()->text(), "user_1");
    EXPECT_TRUE(page->passwordField()->lineEdit()->hasFocus());

    // Removing: the password cannot be forgotten, and the page says so.
    hover(one, true);
    QTest::mouseClick(one->removeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return currentToast() != nullptr; }));
    // The cast is unchecked and relies on the current toast being a ToastView.
    EXPECT_EQ(static_cast<ToastView*>(currentToast())->message(),
              QStringLiteral("移除账号失败，请重试"));
    dismissToast();
    memoryKeys.setFailure(std::nullopt);
    // With the key store working again the password is still readable, so the failed removal has
    // lost nothing.
    EXPECT_EQ(await(accounts->getPassword("1")), QStringLiteral("pw-one"));
}

TEST_F(LoginViewTest, AgreementLinksOpenTheirPagesWithoutTicking) {
    auto* page = new LoginPage(*services);
    show(page);
    // The expected addresses take their host from the default server setting, so changing that
    // setting does not break the test.
    const QString host = QUrl(NetSettings::defaultServerBaseUrl()).host();
    const struct {
        ui::LinkButton* link;
        QString title;
        QString url;
    } cases[] = {
        {page->agreementRow()->termsLink(), "用户协议", "https://" + host + "/user_agreement.html"},
        {page->agreementRow()->privacyLink(), "隐私政策",
         "https://" + host + "/privacy_policy.html"},
    };
    for (const auto& c : cases) {
        // Emptied for each link, so the comparison below demands exactly one opened address per
        // click.
        opened.clear();
        QTest::mouseClick(c.link, Qt::LeftButton);
        auto* web = qobject_cast<ui::WebViewPage*>(nav->top());
        ASSERT_NE(web, nullptr);
        EXPECT_EQ(web->title(), c.title);
        // The web page has to leave the navigator by itself. The loop depends on this too, since
        // the next link can only be clicked once the login page is on top again.
        ASSERT_TRUE(waitUntil([&] { return nav->top() == page; }));
        EXPECT_EQ(opened, QList<QUrl>{QUrl(c.url)});
        EXPECT_FALSE(page->agreed());
    }
}

namespace {
// The sign-in pages in a window of a given size, as a user first sees them.
class SignInLayoutTest : public AccountFixture {
protected:
    // The screen and font scales are shared by the whole process. Setting them back here keeps a
    // test that changed them from altering the sizes seen by later tests, and it happens while the
    // fixture's widgets still exist.
    void TearDown() override {
        ScreenScale::instance().setDesignSize({1200, 800});
        ScreenScale::instance().setWindowSize({1200, 800});
        FontScaleSettings::instance().setValue(1.0);
        pump(0);
        AccountFixture::TearDown();
    }
    // What the root view does as the window takes a size.
    void resizeWindow(QSize size) {
        nav->resize(size);
        ScreenScale::instance().setWindowSize(size);
        pump(20);
    }
    // Visibility alone is not enough, as a bar can be shown with nothing to scroll; a maximum
    // above 0 means the content is taller than the viewport.
    static bool showsAScrollBar(AuthPageFrame* frame) {
        const QScrollBar* bar = frame->scrollArea()->verticalScrollBar();
        return bar->isVisible() && bar->maximum() > 0;
    }
    // Inside the page, in its coordinates.
    static QRect boxOf(const QWidget* w, const QWidget* page) {
        return {w->mapTo(page, QPoint(0, 0)), w->size()};
    }
};
}  // namespace

TEST_F(SignInLayoutTest, BothPagesFitTheDefaultWindowWithTheCardCentred) {
    auto* login = new LoginPage(*services);
    show(login, {1200, 800});
    auto* reg = new RegisterPage(*services);
    const struct {
        QWidget* page;
        AuthPageFrame* frame;
        QWidget* button;
    } pages[] = {{login, login->frame(), login->loginButton()},
                 {reg, reg->frame(), reg->registerButton()}};
    for (const auto& p : pages) {
        // The register page is pushed only on the second pass, so the login page is measured while
        // it is the one on show.
        if (p.page == reg) nav->push(slideRoute(reg));
        pump(50);
        SCOPED_TRACE(p.page->objectName().toStdString());
        EXPECT_TRUE(p.frame->isWide());
        EXPECT_FALSE(showsAScrollBar(p.frame));
        const QRect window = p.page->rect();
        EXPECT_TRUE(window.contains(boxOf(p.button, p.page)));
        // Centred across; the column (welcome text to card) centred down.
        const QRect card = boxOf(p.frame->card(), p.page);
        // QRect::center() rounds to whole pixels, so a centred card can be off by one.
        EXPECT_LE(std::abs(card.center().x() - window.center().x()), 1);
        const QRect welcome = boxOf(p.frame->welcomeLabel(), p.page);
        const int above = welcome.top();
        // Both bottoms are inclusive, so no correction is needed: in a window 800 high the last
        // row is 799, and a card ending at row 749 leaves 50 below, to match a welcome text
        // starting at 50.
        const int below = window.bottom() - card.bottom();
        EXPECT_LE(std::abs(above - below), 2) << above << " above, " << below << " below";
    }
    // The login page needs none of its gaps shrunk; the register page shrinks
    // them only as far as it must.
    EXPECT_DOUBLE_EQ(login->frame()->metrics().fit, 1.0);
    EXPECT_LT(reg->frame()->metrics().fit, 1.0);
    EXPECT_GE(reg->frame()->metrics().fit, AuthPageFrame::kMinFit);
}

TEST_F(SignInLayoutTest, ASmallWindowScrollsWithTheThinScrollBar) {
    auto* reg = new RegisterPage(*services);
    show(reg, {1200, 800});
    resizeWindow({800, 600});
    QScrollBar* bar = reg->frame()->scrollArea()->verticalScrollBar();
    EXPECT_NE(qobject_cast<ui::ThinScrollBar*>(bar), nullptr);
    EXPECT_TRUE(showsAScrollBar(reg->frame()));
    EXPECT_LE(bar->width(), ui::ThinScrollBar::kThickness);
    // The gaps shrink down to kMinFit first; what still does not fit then is left to scrolling.
    EXPECT_DOUBLE_EQ(reg->frame()->metrics().fit, AuthPageFrame::kMinFit);
    // Back at the default size nothing scrolls.
    resizeWindow({1200, 800});
    EXPECT_FALSE(showsAScrollBar(reg->frame()));
}

TEST_F(SignInLayoutTest, ArrangementFollowsTheWindowNotThePage) {
    // A page narrower than 600 in a wide window keeps the wide arrangement.
    nav = new Navigator;
    auto* host = new QWidget;
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    auto* login = new LoginPage(*services);
    auto* side = new QWidget;
    // The side widget takes 700 of the 1200 pixels, which leaves the login page at most 500.
    side->setFixedWidth(700);
    row->addWidget(side);
    row->addWidget(login);
    nav->resize(1200, 800);
    nav->resetTo(host);
    nav->show();
    pump(20);
    EXPECT_LT(login->width(), 600);
    EXPECT_TRUE(login->frame()->isWide());
}

TEST_F(SignInLayoutTest, TheCardCastsTheTokensShadow) {
    auto* login = new LoginPage(*services);
    show(login, {1200, 800});
    pump(50);
    const QImage image = login->grab().toImage();
    const QRect card = boxOf(login->frame()->card(), login);
    const QColor background = paletteOf(login).background();
    EXPECT_EQ(image.pixelColor(10, 10), background);
    // Counts outwards from the card's left edge at half its height, where the corners have no
    // influence. One channel is enough because the shadow is black.
    const auto darkerBy = [&](int dx) {
        return background.red() - image.pixelColor(card.left() - dx, card.center().y()).red();
    };
    // Black at 3 % blurred by 5 (a deviation of 3.4): about half of 3 % at
    // the edge, still there a few pixels out, gone by three deviations.
    EXPECT_GE(darkerBy(1), 3);
    EXPECT_GE(darkerBy(4), 1);
    EXPECT_EQ(darkerBy(14), 0);
}

TEST_F(SignInLayoutTest, ANewFontScaleDerivesEverySizeAgain) {
    auto* login = new LoginPage(*services);
    show(login, {1200, 800});
    pump(20);
    ui::LoginTextField* field = login->usernameField();
    ASSERT_EQ(field->height(), 52);

    // Smaller window: the factor follows it (0.85), and the page with it.
    resizeWindow({1020, 800});
    // Sizes are rounded to the nearest pixel: 52 × 0.85 = 44.2 gives 44, and 15 × 0.85 = 12.75
    // gives 13.
    EXPECT_EQ(field->height(), 44);                        // 52 × 0.85
    EXPECT_EQ(field->lineEdit()->font().pixelSize(), 13);  // 15 × 0.85
    EXPECT_EQ(login->agreementRow()->tickBox()->diameter(), 17);

    // A new font scale: the root view takes the window as the new design size
    // and every size is derived again, spacing tokens included.
    FontScaleSettings::instance().setValue(1.2);
    // Design size and window are now equal, so the factor returns from 0.85 to 1. The field is 52
    // high again because the font scale of 1.2 enlarges only the text.
    ScreenScale::instance().setDesignSize({1020, 800});
    pump(20);
    EXPECT_EQ(field->height(), 52);
    EXPECT_EQ(field->lineEdit()->font().pixelSize(), 18);  // 15 × 1 × 1.2
    EXPECT_EQ(login->agreementRow()->tickBox()->diameter(), 20);
    EXPECT_DOUBLE_EQ(AppSpacing::s16(), 16);
    EXPECT_EQ(login->passwordField()->layout()->contentsMargins().right(), 16);
    EXPECT_EQ(login->frame()->welcomeLabel()->font().pixelSize(), 29);  // 24 × 1.2
}
