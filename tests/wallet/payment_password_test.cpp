/*
 * Drives the payment password page by direct calls, clicks and key presses, against the fixture's
 * server. The sixth digit ends an entry: a first entry leads to its confirmation, and a
 * confirmation is compared on the page before a request is sent. Built with true, the page first
 * has the server verify the old password at step 0, then takes the new one at step 1 and its
 * repeat at step 2. Requests finish asynchronously, so the tests wait for loading() to end before
 * they look at the toast, the title or the recorded requests.
 */
#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryFile>
#include <QTest>
#include <algorithm>
#include <cstdio>

#include "platform/log.h"
#include "ui/tokens.h"
#include "wallet/payment_password_page.h"
#include "wallet/wallet_api.h"
#include "wallet_fixture.h"

namespace zelvora::test {
namespace {

using wallet::PaymentPasswordPage;

// Everything the process writes to stderr while it lives.
class StderrCapture {
public:
    // Points descriptor 2 at a temporary file, so output is caught however it is written. Call
    // stop() once to put stderr back; it closes the saved descriptor.
    StderrCapture() {
        // The file has no descriptor to hand to dup2 until it is open.
        file_.open();
        // Text buffered before the capture still goes to the real stderr.
        std::fflush(stderr);
        saved_ = dup(2);
        dup2(file_.handle(), 2);
    }
    QString stop() {
        // Flushed while descriptor 2 still points at the file, or the last buffered lines would
        // miss the capture.
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        // Duplicated descriptors share one file offset, which the writes have left at the end.
        file_.seek(0);
        return QString::fromUtf8(file_.readAll());
    }

private:
    QTemporaryFile file_;
    int saved_ = -1;
};

class PaymentPasswordTest : public WalletFixture {
protected:
    // Enters the digits through the page's own slot, without focus or key events. Six of them
    // complete an entry.
    void type(PaymentPasswordPage& page, const QString& digits) {
        for (const QChar c : digits) page.enterDigit(QString(c));
    }
    QString boxesName(PaymentPasswordPage& page) {
        return page.findChild<QWidget*>("passwordBoxes")->accessibleName();
    }
    // Asks the server itself with a verification request of its own. That request is recorded and
    // a wrong one counts as a guess, so where it stands in a test matters.
    bool serverAccepts(const QString& password) {
        wallet::WalletApi walletApi(*api);
        return wallet::answerSucceeded(await(walletApi.verifyPaymentPassword(password)));
    }
};

TEST_F(PaymentPasswordTest, SettingAskedTwiceAndMismatchStartsOver) {
    // false is the first setting of a password, without the step for an old one.
    PaymentPasswordPage page(false, *api, &window);
    page.show();
    EXPECT_EQ(page.title(), QStringLiteral("设置支付密码"));
    page.deleteDigit();  // nothing to delete
    EXPECT_EQ(page.enteredCount(), 0);
    // The keyboard's digits and Backspace work like the keypad.
    QTest::keyClicks(&page, "12");
    EXPECT_EQ(page.enteredCount(), 2);
    EXPECT_EQ(boxesName(page), QStringLiteral("已输入 2 位"));
    QTest::keyClick(&page, Qt::Key_Backspace);
    EXPECT_EQ(page.enteredCount(), 1);
    // One digit was left after Backspace, so this 2 and the following 3456 make 123456 and end the
    // first entry.
    page.findChild<QAbstractButton*>("key2")->click();
    type(page, "3456");
    EXPECT_EQ(page.title(), QStringLiteral("确认支付密码"));
    EXPECT_EQ(page.enteredCount(), 0);
    type(page, "654321");
    // No wait is needed: the two entries are compared on the page, within the call for the sixth
    // digit.
    EXPECT_EQ(toastText(), QStringLiteral("两次密码不一致，请重新设置"));
    EXPECT_EQ(page.title(), QStringLiteral("设置支付密码"));
    EXPECT_TRUE(requestsTo("/api/wallet/set-payment-password").isEmpty());
    // The first entry was forgotten: two new equal entries set it.
    type(page, "123456");
    EXPECT_EQ(page.title(), QStringLiteral("确认支付密码"));
    type(page, "123456");
    EXPECT_TRUE(page.loading());
    ASSERT_TRUE(waitUntil([&] { return !page.loading(); }));
    EXPECT_EQ(toastText(), QStringLiteral("支付密码设置成功"));
    const QList<RecordedRequest> sets = requestsTo("/api/wallet/set-payment-password");
    ASSERT_EQ(sets.size(), 1);
    // A first setting sends no oldPassword.
    EXPECT_EQ(bodyOf(sets[0]).keys(), QStringList{"password"});
    EXPECT_TRUE(serverAccepts("123456"));
}

TEST_F(PaymentPasswordTest, ASetRefusedByTheServerStartsOverWithItsMessage) {
    // Only the next request to this path fails. The path is given with its /appserver prefix,
    // which requestsTo() is called without.
    server->failNextRequests(1, 400, "/appserver/api/wallet/set-payment-password",
                             R"({"success":false,"message":"密码过于简单"})");
    PaymentPasswordPage page(false, *api, &window);
    page.show();
    type(page, "111111");
    type(page, "111111");
    ASSERT_TRUE(waitUntil([&] { return !page.loading(); }));
    EXPECT_EQ(toastText(), QStringLiteral("密码过于简单"));
    EXPECT_EQ(page.title(), QStringLiteral("设置支付密码"));
    EXPECT_EQ(page.enteredCount(), 0);
}

TEST_F(PaymentPasswordTest, ChangingVerifiesTheOldOneAndKeepsItThroughFailures) {
    wallet::WalletApi walletApi(*api);
    // Sets the old password directly. This is also the first of the three set requests counted
    // below.
    ASSERT_TRUE(wallet::answerSucceeded(await(walletApi.setPaymentPassword("111111"))));
    // Switched on before the password entries, so that the requests they cause are logged into the
    // capture.
    setDebugLoggingEnabled(true);
    StderrCapture capture;

    PaymentPasswordPage page(true, *api, &window);
    page.show();
    EXPECT_EQ(page.title(), QStringLiteral("输入旧密码"));
    type(page, "999999");
    // Keys do nothing while the request runs, the delete key included.
    ASSERT_TRUE(page.loading());
    page.enterDigit("7");
    page.deleteDigit();
    // Six digits stay in the boxes: the 7 was not added and the delete took nothing away.
    EXPECT_EQ(page.enteredCount(), 6);
    ASSERT_TRUE(waitUntil([&] { return !page.loading(); }));
    EXPECT_EQ(toastText(), QStringLiteral("旧密码错误"));
    EXPECT_EQ(page.title(), QStringLiteral("输入旧密码"));
    EXPECT_EQ(page.step(), 0);
    EXPECT_EQ(page.enteredCount(), 0);

    type(page, "111111");
    // The accepted old password moves the page to step 1, which can only happen once the answer is
    // in.
    ASSERT_TRUE(waitUntil([&] { return page.step() == 1; }));
    EXPECT_EQ(page.title(), QStringLiteral("输入新密码"));
    type(page, "222222");
    EXPECT_EQ(page.title(), QStringLiteral("确认新密码"));
    EXPECT_EQ(page.step(), 2);
    type(page, "333333");
    EXPECT_EQ(toastText(), QStringLiteral("两次密码不一致，请重新设置"));
    EXPECT_EQ(page.title(), QStringLiteral("输入新密码"));
    // A mismatch goes back to the new password, not to the old one, which is already verified.
    EXPECT_EQ(page.step(), 1);

    // An answer without a message: the toast then names the status code instead.
    server->failNextRequests(1, 500, "/appserver/api/wallet/set-payment-password",
                             R"({"success":false})");
    type(page, "222222");
    type(page, "222222");
    ASSERT_TRUE(waitUntil([&] { return !page.loading(); }));
    EXPECT_EQ(toastText(), QStringLiteral("服务器错误 500"));
    EXPECT_EQ(page.step(), 1);
    EXPECT_EQ(page.title(), QStringLiteral("输入新密码"));
    // No new verification: the old password is still known.
    type(page, "222222");
    type(page, "222222");
    ASSERT_TRUE(waitUntil(
        [&] { return !page.loading() && toastText() == QStringLiteral("支付密码修改成功"); }));
    // Stopped before the checks, so that stderr is back in place when they report.
    const QString log = capture.stop();
    setDebugLoggingEnabled(false);

    const QList<RecordedRequest> sets = requestsTo("/api/wallet/set-payment-password");
    // The direct one at the start, the one that failed with 500 and the one that succeeded. The
    // mismatch sent none.
    ASSERT_EQ(sets.size(), 3);
    // The old password was typed only at step 0; the page kept it through the mismatch and the
    // failed request.
    EXPECT_EQ(bodyOf(sets.last()).value("oldPassword").toString(), QStringLiteral("111111"));
    EXPECT_EQ(bodyOf(sets.last()).value("password").toString(), QStringLiteral("222222"));
    // One for 999999 and one for 111111. Counted before serverAccepts(), which would add a third.
    EXPECT_EQ(requestsTo("/api/wallet/verify-payment-password").size(), 2);
    EXPECT_TRUE(serverAccepts("222222"));
    // Proves that the request was logged at all; without it, the search for digits below would
    // pass on an empty log.
    EXPECT_TRUE(log.contains("/api/wallet/set-payment-password")) << log.toStdString();
    for (const char* digits : {"111111", "222222", "333333", "999999"})
        EXPECT_FALSE(log.contains(QLatin1String(digits))) << digits;
}

TEST_F(PaymentPasswordTest, AfterTooManyWrongGuessesThePageShowsTheServersLock) {
    wallet::WalletApi walletApi(*api);
    ASSERT_TRUE(wallet::answerSucceeded(await(walletApi.setPaymentPassword("111111"))));
    // Nine wrong guesses sent past the page, so that its first entry is the tenth.
    for (int i = 0; i < 9; ++i) ASSERT_FALSE(serverAccepts("999999")) << i;

    PaymentPasswordPage page(true, *api, &window);
    page.show();
    const QString locked = QStringLiteral("支付密码错误次数过多，请15分钟后再试");
    // The tenth wrong guess locks, and then the right one is refused with the same words.
    for (const char* digits : {"999999", "111111"}) {
        type(page, QLatin1String(digits));
        ASSERT_TRUE(waitUntil([&] { return !page.loading(); })) << digits;
        EXPECT_EQ(toastText(), locked) << digits;
        EXPECT_EQ(page.step(), 0) << digits;
        EXPECT_EQ(page.title(), QStringLiteral("输入旧密码"));
        // Removes the toast, so the second round cannot pass on the text left by the first.
        dismissToast();
    }
}

TEST_F(PaymentPasswordTest, KeysAndBoxesAreNamedWithoutDigits) {
    PaymentPasswordPage page(false, *api, &window);
    page.show();
    QStringList names;
    for (const char* key : {"key1", "key5", "key0", "keyDelete"})
        names.append(page.findChild<QAbstractButton*>(key)->accessibleName());
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(names, (QStringList{"1", "5", "0", QStringLiteral("删除")}));
    type(page, "987");
    EXPECT_EQ(boxesName(page), QStringLiteral("已输入 3 位"));
    // Searches every descendant, so the entry cannot show up in a name other than that of the
    // boxes either.
    for (QWidget* w : page.findChildren<QWidget*>())
        EXPECT_FALSE(w->accessibleName().contains("987")) << w->objectName().toStdString();
}

// Typed where the focus is, as a keyboard does: the page takes it when it
// opens, and its instruction names each step.
TEST_F(PaymentPasswordTest, TheKeyboardTypesIntoTheBoxesFromTheStart) {
    // Holds the focus beforehand, so the page has to take it; digits that went astray would land
    // in this field.
    auto* elsewhere = new QLineEdit(&window);
    elsewhere->show();
    elsewhere->setFocus();
    ASSERT_EQ(window.focusWidget(), elsewhere);
    // A missing or hidden label gives an empty string, so the comparison fails instead of the test
    // crashing.
    const auto instruction = [](PaymentPasswordPage& page) {
        auto* label = page.findChild<QLabel*>("passwordInstruction");
        return label && label->isVisible() ? label->text() : QString();
    };
    // Looks the focus up at each call, since it moves during the test. The ASSERT leaves only this
    // lambda, not the test.
    const auto typeKeys = [this](const char* keys) {
        QWidget* focus = window.focusWidget();
        ASSERT_TRUE(focus);
        QTest::keyClicks(focus, QLatin1String(keys));
    };

    PaymentPasswordPage page(false, *api, &window);
    page.show();
    EXPECT_EQ(instruction(page), QStringLiteral("设置支付密码"));
    typeKeys("123");
    EXPECT_EQ(page.enteredCount(), 3);
    EXPECT_TRUE(elsewhere->text().isEmpty());
    QTest::keyClick(window.focusWidget(), Qt::Key_Backspace);
    EXPECT_EQ(page.enteredCount(), 2);
    // Focus on a keypad key still types (and letters type nothing).
    page.findChild<QAbstractButton*>("key7")->setFocus();
    // Two digits were left; 3, 4, 5 and 6 make six while the a is ignored, so the boxes are empty
    // again for the confirmation.
    typeKeys("3a456");
    EXPECT_EQ(page.enteredCount(), 0);
    EXPECT_EQ(instruction(page), QStringLiteral("确认支付密码"));
    EXPECT_EQ(page.title(), instruction(page));

    // The first page is still shown, and the new one must take the focus from it.
    PaymentPasswordPage change(true, *api, &window);
    change.show();
    EXPECT_TRUE(change.isAncestorOf(window.focusWidget()));
    EXPECT_EQ(instruction(change), QStringLiteral("输入旧密码"));
    typeKeys("12");
    EXPECT_EQ(change.enteredCount(), 2);
}

}  // namespace
}  // namespace zelvora::test

namespace zelvora::test {
namespace {

// The keypad: three columns of the app's rounded keys with an empty cell
// left of "0"; digits pressed on it fill the boxes one by one.
TEST_F(PaymentPasswordTest, TheKeypadIsRoundedKeysWhoseDigitsFillTheBoxes) {
    PaymentPasswordPage page(false, *api, &window);
    page.resize(420, 760);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return page.findChild<QWidget*>("key0")->isVisible(); }));
    QStringList names;
    // The order fixes the indexes used below: keys[0] to keys[8] are 1 to 9, keys[9] is 0 and
    // keys[10] is delete.
    for (const char* digit : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"})
        names.append(QStringLiteral("key") + QLatin1String(digit));
    names.append(QStringLiteral("keyDelete"));
    QList<QAbstractButton*> keys;
    for (const QString& name : names) {
        auto* key = page.findChild<QAbstractButton*>(name);
        ASSERT_TRUE(key) << name.toStdString();
        keys.append(key);
    }
    // Rows of three; "0" in the middle column of the last row.
    EXPECT_EQ(keys[0]->y(), keys[2]->y());
    EXPECT_LT(keys[0]->x(), keys[1]->x());
    EXPECT_EQ(keys[9]->x(), keys[1]->x());
    EXPECT_EQ(keys[10]->x(), keys[2]->x());
    EXPECT_GT(keys[9]->y(), keys[6]->y());
    for (QAbstractButton* key : keys) {
        SCOPED_TRACE(key->objectName().toStdString());
        EXPECT_GE(key->height(), 44) << "a key too small to hit";
        const QImage shot = key->grab().toImage();
        // The key's outline runs along its top edge but not through its corner.
        const QColor corner = shot.pixelColor(0, 0);
        // With rounded corners the pixel at (0, 0) lies outside the outline, while the middle of
        // the top row lies on it. A square key would show the same colour at both.
        const QColor edge = shot.pixelColor(shot.width() / 2, 0);
        EXPECT_NE(corner, edge) << "a square key";
    }

    auto* boxes = page.findChild<QWidget*>("passwordBoxes");
    const auto lit = [boxes] {
        // The accent border of a filled box, sampled on each box's left edge.
        const QImage shot = boxes->grab().toImage();
        const double dpr = shot.devicePixelRatio();
        int n = 0;
        const double gap = scaledWidth(8);
        // Repeats the boxes' layout: six squares with five gaps, limited by height or width and
        // centred. At 340 × 60 with a gap of 8, the side is min(58, 300/6) = 50 and left is 0.
        const double side = std::min<double>(boxes->height() - 2, (boxes->width() - 5 * gap) / 6);
        const double left = (boxes->width() - (6 * side + 5 * gap)) / 2;
        for (int i = 0; i < PaymentPasswordPage::kLength; ++i) {
            // 1.5 units in from a box's left edge, at mid height, falls on its border. The image
            // is indexed in device pixels, hence the ratio.
            const QColor c = shot.pixelColor(int((left + i * (side + gap) + 1.5) * dpr),
                                             int(boxes->height() / 2.0 * dpr));
            // Strong blue with little red, as in #0272FC with red 2 and blue 252; a grey border
            // fails on one of the two.
            if (c.blue() > 200 && c.red() < 60) ++n;
        }
        return n;
    };
    EXPECT_EQ(lit(), 0);
    // Presses 4, 0 and 9. Each must light one more box, and the delete key must put one out.
    QTest::mouseClick(keys[3], Qt::LeftButton);
    QTest::mouseClick(keys[9], Qt::LeftButton);
    QTest::mouseClick(keys[8], Qt::LeftButton);
    EXPECT_EQ(page.enteredCount(), 3);
    EXPECT_EQ(lit(), 3);
    QTest::mouseClick(keys[10], Qt::LeftButton);
    EXPECT_EQ(page.enteredCount(), 2);
    EXPECT_EQ(lit(), 2);
}

}  // namespace
}  // namespace zelvora::test
