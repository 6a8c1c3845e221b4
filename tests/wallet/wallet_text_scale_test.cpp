// The wallet pages at the smallest and largest text steps: labels keep their
// whole text, bill cards keep a margin beside the scroll bar, and the points
// centre's password control stays a comfortable pointer target.

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QScrollBar>

#include "ui/font_scale_settings.h"
#include "ui/tokens.h"
#include "wallet/points_center_page.h"
#include "wallet/transaction_detail_page.h"
#include "wallet/wallet_bill_page.h"
#include "wallet_fixture.h"

namespace zelvora::test {
namespace {

class WalletTextScaleTest : public WalletFixture {
protected:
    void TearDown() override {
        FontScaleSettings::instance().setValue(1.0);
        WalletFixture::TearDown();
    }
    static void useScale(double scale) { FontScaleSettings::instance().setValue(scale); }
};

// 标准 and 超大.
const double kScales[] = {1.0, 1.5};

TEST_F(WalletTextScaleTest, DetailFactNamesAreNeverClipped) {
    for (const double scale : kScales) {
        SCOPED_TRACE(scale);
        useScale(scale);
        wallet::TransactionDetailPage page(
            {{"type", 1}, {"amount", "120"}, {"txHash", "0x1a2b3c4d5e6f"}, {"address", "TXYZ"}},
            &window);
        // The pane beside the list in an 800 × 600 window.
        page.resize(480, 560);
        page.show();
        pump(50);
        const QList<QLabel*> names = page.findChildren<QLabel*>("detailFactLabel");
        ASSERT_EQ(names.size(), 5);
        int left = -1;
        for (QLabel* name : names) {
            SCOPED_TRACE(name->text().toStdString());
            const QFontMetrics fm = name->fontMetrics();
            EXPECT_GE(name->width(), fm.horizontalAdvance(name->text()));
            EXPECT_GE(name->height(), fm.height());
            // One column: every value starts at the same place.
            const int right = name->mapTo(&page, QPoint(name->width(), 0)).x();
            if (left < 0) left = right;
            EXPECT_EQ(right, left);
        }
    }
}

TEST_F(WalletTextScaleTest, BillCardsKeepAMarginBesideTheScrollBar) {
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(server->addTransaction(alice, QJsonObject{{"type", 2}, {"amount", "1.00"}}));
    for (const double scale : kScales) {
        SCOPED_TRACE(scale);
        useScale(scale);
        wallet::WalletBillPage page(*api, &window);
        page.resize(480, 560);
        page.show();
        ASSERT_TRUE(waitUntil([&] { return !page.tab(0).loading && !page.tab(0).items.isEmpty(); }))
            << "the bill never loaded";
        QListView* list = page.listOf(0);
        ASSERT_TRUE(waitUntil([&] { return list->verticalScrollBar()->isVisible(); }))
            << "twenty rows should scroll";
        pump(50);
        const QRect row = list->visualRect(list->model()->index(0, 0));
        const QImage shot = list->viewport()->grab().toImage();
        const double ratio = shot.devicePixelRatio();
        auto at = [&](int x, int y) { return shot.pixelColor(int(x * ratio), int(y * ratio)); };
        const QColor card = at(row.left() + 24, row.top() + 3);
        // The card ends before the viewport does: the scroll bar never touches it.
        EXPECT_NE(at(list->viewport()->width() - 2, row.center().y()), card);
    }
}

TEST_F(WalletTextScaleTest, ThePasswordControlIsAPointerTargetWithAVisibleLock) {
    for (const double scale : kScales) {
        SCOPED_TRACE(scale);
        useScale(scale);
        wallet::PointsCenterPage page(*api, sync, &window);
        page.resize(480, 560);
        page.show();
        pump(50);
        auto* lock = page.findChild<QAbstractButton*>("paymentPasswordButton");
        ASSERT_NE(lock, nullptr);
        EXPECT_GE(lock->width(), 32);
        EXPECT_GE(lock->height(), 32);
        // The drawn glyph, not only the target, is of a readable size.
        const QImage shot = lock->grab().toImage();
        const double ratio = shot.devicePixelRatio();
        int minX = shot.width(), maxX = -1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y).alpha() > 128) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                }
        ASSERT_GE(maxX, 0) << "nothing drawn";
        EXPECT_GE((maxX - minX + 1) / ratio, 16);
    }
}

}  // namespace
}  // namespace zelvora::test
