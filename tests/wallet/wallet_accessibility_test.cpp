/*
 * Opens each wallet screen in a window of its own and runs the shared accessibility check on it. A
 * table pairs a name with a function that builds the screen, and one loop shows it, lets it load
 * and checks the report. A new screen needs only a new row.
 */
#include <QApplication>
#include <QJsonArray>
#include <functional>

#include "support/accessibility_check.h"
#include "wallet/payment_password_page.h"
#include "wallet/points_center_page.h"
#include "wallet/points_rules_page.h"
#include "wallet/red_packet_detail.h"
#include "wallet/transaction_detail_page.h"
#include "wallet/wallet_bill_page.h"
#include "wallet_fixture.h"

namespace zelvora::test {
namespace {

class WalletAccessibilityTest : public WalletFixture {};

// Every wallet screen names its controls and lets Tab reach them.
TEST_F(WalletAccessibilityTest, EveryScreenReadsAndTabsWell) {
    // Balance and transactions are set before any page exists, so the pages that load them have
    // real rows to check.
    ASSERT_TRUE(server->setWalletBalance(alice, "10.00", "1.00"));
    server->addTransactions(alice, 5);
    struct Case {
        const char* name;
        // Builds the page only when its round comes, as a child of the given parent, which then
        // owns it.
        std::function<QWidget*(QWidget* parent)> make;
    };
    const Case cases[] = {
        {"centre", [&](QWidget* p) { return new wallet::PointsCenterPage(*api, sync, p); }},
        {"bill", [&](QWidget* p) { return new wallet::WalletBillPage(*api, p); }},
        {"password", [&](QWidget* p) { return new wallet::PaymentPasswordPage(false, *api, p); }},
        {"rules", [&](QWidget* p) { return new wallet::PointsRulesPage(p); }},
        {"detail",
         [&](QWidget* p) {
             return new wallet::TransactionDetailPage(
                 {{"type", 0}, {"amount", "1"}, {"txHash", "0x1"}, {"address", "T1"}}, p);
         }},
        {"red packet",
         [&](QWidget* p) {
             auto* d = new wallet::RedPacketDetail("rp-a", false, *sync, p);
             // One share left and one claim make the dialog show its open button and details link,
             // so those are checked too.
             sync->dispatch(
                 {{"type", "wallet_red_packet_info"},
                  {"data", QJsonObject{{"redPacketId", "rp-a"},
                                       {"remainingCount", 1},
                                       {"claimedBy", QJsonArray{QJsonObject{{"userName", "鲍勃"},
                                                                            {"amount", "1"}}}}}}});
             return d;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = std::make_unique<QWidget>();
        host->resize(420, 760);
        QWidget* page = c.make(host.get());
        page->resize(420, 760);
        host->show();
        // Qt gives keyboard focus only inside the active window, which the Tab check depends on.
        QApplication::setActiveWindow(host.get());
        pump(300);  // the loads land
        const AccessibilityReport report = checkAccessibility(page);
        EXPECT_TRUE(report.clean()) << report.describe().toStdString();
    }
}

}  // namespace
}  // namespace zelvora::test
