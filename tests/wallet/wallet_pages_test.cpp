/*
 * Drives the wallet's pages much as a user would: the points centre, the bill with its three tabs,
 * the transaction detail page and the points rules. A typical loading case sets up balances,
 * records or scripted answers on the devserver, builds a page, waits until its loading flag
 * clears, and then reads labels, list rows or the server's request record. Loads are asynchronous,
 * so loaded content can't be checked before that wait. The plain TEST cases need no server: they
 * call the functions that turn a record into text, or build a page that takes no API.
 */
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include "platform/external_url.h"
#include "ui/navigator.h"
#include "wallet/points_center_page.h"
#include "wallet/points_rules_page.h"
#include "wallet/transaction_detail_page.h"
#include "wallet/transaction_kinds.h"
#include "wallet/wallet_api.h"
#include "wallet/wallet_bill_page.h"
#include "wallet_fixture.h"

namespace zelvora::test {
namespace {

using wallet::PointsCenterPage;
using wallet::TransactionDetailPage;
using wallet::WalletBillPage;

// A missing label gives a marker text, so the comparison fails with a readable difference and not
// on a null pointer.
QString labelText(const QWidget& page, const char* name) {
    auto* l = page.findChild<QLabel*>(name);
    return l ? l->text() : QStringLiteral("<none>");
}

// isHidden() is about the label itself, whereas isVisible() would also depend on its parents being
// shown. A missing label counts as not shown.
bool labelShown(const QWidget& page, const char* name) {
    auto* l = page.findChild<QLabel*>(name);
    return l && !l->isHidden();
}

class WalletPagesTest : public WalletFixture {
protected:
    // Scripts a single balance answer, used up by the next balance request; later requests get the
    // server's own balance again. Call it before the page that is meant to receive the answer
    // starts loading.
    void balanceAnswer(const QJsonObject& data) {
        scriptAnswer("/api/wallet/balance",
                     QJsonDocument(QJsonObject{{"success", true}, {"data", data}})
                         .toJson(QJsonDocument::Compact));
    }
    // Amounts run 1.00, 2.00 and so on up to n, so the records of one call can be told apart. The
    // ASSERT inside needs a void function, and a failure leaves only this helper, not the calling
    // test.
    void addRecords(const QString& user, int n, int code) {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(server->addTransaction(
                user,
                QJsonObject{{"type", code}, {"amount", QString(QString::number(i + 1) + ".00")}}));
    }
    // Counts by a substring of the query, which suits the filters all, income and expense because
    // none of them begins another. Page numbers make no difference here.
    qsizetype transactionRequests(const QString& type) const {
        qsizetype n = 0;
        for (const RecordedRequest& r : requestsTo("/api/wallet/transactions"))
            if (r.query.contains("type=" + type)) ++n;
        return n;
    }
    static QStringList rows(const WalletBillPage& page, int tab) {
        QStringList out;
        const wallet::BillModel* m = page.modelOf(tab);
        for (int i = 0; i < m->rowCount(); ++i) out.append(m->index(i).data().toString());
        return out;
    }
};

// --- points centre -----------------------------------------------------------------------------

TEST_F(WalletPagesTest, TheFrozenPillShowsOnlyForAPositiveAmount) {
    // Zero, a negative amount, text that is no number and null all keep the pill hidden. 200.5
    // comes as text and 0.01 as a JSON number, so both forms have to be read as amounts.
    const std::pair<QJsonValue, bool> cases[] = {
        {QJsonValue("0.00"), false}, {QJsonValue("-1"), false},   {QJsonValue("x"), false},
        {QJsonValue(), false},       {QJsonValue("200.5"), true}, {QJsonValue(0.01), true},
    };
    for (const auto& [frozen, shown] : cases) {
        QJsonObject data{{"balance", "1.005"}};
        if (!frozen.isUndefined()) data.insert("frozenBalance", frozen);
        balanceAnswer(data);
        // Built after the answer is scripted, so that this page's first load is the one to receive
        // it.
        PointsCenterPage page(*api, sync, &window);
        page.show();
        ASSERT_TRUE(waitUntil([&] { return !page.loading(); }));
        // The double nearest to 1.005 lies just below it, so printing that with two decimals would
        // give 1.00. The page has to round the decimal value half up to 1.01.
        EXPECT_EQ(labelText(page, "balanceAmount"), QStringLiteral("1.01"));
        EXPECT_EQ(labelShown(page, "frozenPill"), shown)
            << QJsonDocument(data).toJson().toStdString();
    }
}

TEST_F(WalletPagesTest, HidingTheAmountsAndLiveBalanceEvents) {
    ASSERT_TRUE(server->setWalletBalance(alice, "88.80", "200.50"));
    PointsCenterPage page(*api, sync, &window);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return !page.loading(); }));
    EXPECT_EQ(labelText(page, "balanceAmount"), QStringLiteral("88.80"));
    EXPECT_EQ(labelText(page, "assetsAmount"), QStringLiteral("88.80"));
    EXPECT_EQ(labelText(page, "frozenPill"), QStringLiteral("冻结中: 200.50 积分（审核中）"));
    auto* eye = page.findChild<QAbstractButton*>("amountsToggle");
    // The accessible name tells what a click will do, not the present state, so it changes to
    // "show" once the amounts are masked.
    EXPECT_EQ(eye->accessibleName(), QStringLiteral("隐藏金额"));
    eye->click();
    // The pill is masked as a whole, wording included, and not just the number inside it.
    for (const char* name : {"balanceAmount", "assetsAmount", "frozenPill"})
        EXPECT_EQ(labelText(page, name), QStringLiteral("****")) << name;
    EXPECT_EQ(eye->accessibleName(), QStringLiteral("显示金额"));
    // Shown again first, so that the labels below read the figures the events bring.
    eye->click();
    // A balance event changes the balance only.
    sync->dispatch(
        {{"type", "wallet_balance_updated"}, {"data", QJsonObject{{"newBalance", 12.5}}}});
    EXPECT_EQ(labelText(page, "balanceAmount"), QStringLiteral("12.50"));
    EXPECT_EQ(labelText(page, "assetsAmount"), QStringLiteral("12.50"));
    EXPECT_EQ(labelText(page, "frozenPill"), QStringLiteral("冻结中: 200.50 积分（审核中）"));
    // A null newBalance and an event with no data both leave the last balance, 12.50, in place.
    // Text that can't be read as a number is different: it counts as zero, so "abc" below gives
    // 0.00.
    sync->dispatch(
        {{"type", "wallet_balance_updated"}, {"data", QJsonObject{{"newBalance", QJsonValue()}}}});
    sync->dispatch({{"type", "wallet_balance_updated"}});
    EXPECT_EQ(labelText(page, "balanceAmount"), QStringLiteral("12.50"));
    sync->dispatch(
        {{"type", "wallet_balance_updated"}, {"data", QJsonObject{{"newBalance", "abc"}}}});
    EXPECT_EQ(labelText(page, "balanceAmount"), QStringLiteral("0.00"));
}

TEST_F(WalletPagesTest, ThePasswordEntryWaitsForTheFirstAnswerAndTheFlagForAReload) {
    // The stall covers one request and the first page uses it up. That page therefore stays
    // loading throughout the block, while the second page further down loads normally.
    server->stallNextRequests(1, "/appserver/api/wallet/balance");
    {
        // The page is destroyed at the end of the block with its request still open, so it must
        // cope with going away in the middle of a load.
        PointsCenterPage waiting(*api, sync, &window);
        waiting.show();
        // A balance event before the answer is kept behind the placeholder.
        sync->dispatch(
            {{"type", "wallet_balance_updated"}, {"data", QJsonObject{{"newBalance", "5"}}}});
        EXPECT_EQ(waiting.balanceText(), QStringLiteral("5.00"));
        EXPECT_TRUE(waiting.findChild<QLabel*>("balanceAmount")->isHidden());
        // Before the answer the page can't know whether a password is set, so the click may only
        // show a toast; the null check below makes sure no password page was opened.
        waiting.findChild<QAbstractButton*>("paymentPasswordButton")->click();
        EXPECT_EQ(toastText(), QStringLiteral("加载中，请稍候"));
        EXPECT_EQ(window.findChild<wallet::PaymentPasswordPage*>(), nullptr);
    }
    PointsCenterPage page(*api, sync, &window);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return !page.loading(); }));
    EXPECT_FALSE(page.hasPaymentPassword());
    wallet::WalletApi walletApi(*api);
    // Set through an API object of the test's own, so the page is not told. Its flag comes from
    // the balance answer and stays false until the next load.
    ASSERT_TRUE(wallet::answerSucceeded(await(walletApi.setPaymentPassword("135790"))));
    EXPECT_FALSE(page.hasPaymentPassword());  // until the page reloads
    await(page.loadBalance());
    EXPECT_TRUE(page.hasPaymentPassword());
    EXPECT_FALSE(page.loading());
}

// --- bill -------------------------------------------------------------------------------------

TEST_F(WalletPagesTest, TheBillLoadsTabsTogetherAndPagesWhileFull) {
    // The tabs hold 39, 20 and 19 records in all. With 20 to a page, the income tab is exactly
    // full and the expense tab one short, which are the two sides of the paging rule checked
    // below.
    addRecords(alice, 20, 2);  // income
    addRecords(alice, 19, 3);  // expense
    WalletBillPage page(*api, &window);
    page.resize(500, 700);
    page.show();
    // Six skeletons while a tab has nothing.
    EXPECT_EQ(page.modelOf(0)->rowCount(), wallet::BillModel::kSkeletonAlone);
    ASSERT_TRUE(waitUntil(
        [&] { return !page.tab(0).loading && !page.tab(1).loading && !page.tab(2).loading; }));
    EXPECT_EQ(page.tab(0).items.size(), 20);
    EXPECT_TRUE(page.tab(0).hasMore);
    EXPECT_EQ(page.tab(1).items.size(), 20);
    // A full page sets hasMore. The server has no further income records, but with exactly 20 rows
    // received the client can't tell yet.
    EXPECT_TRUE(page.tab(1).hasMore);
    EXPECT_EQ(page.tab(2).items.size(), 19);
    EXPECT_FALSE(page.tab(2).hasMore);
    // A full page asks for one more; a short one does not.
    const qsizetype expense = transactionRequests("expense");
    // The second argument true asks for the page after the last one, not for a fresh start. With
    // hasMore false the call completes without sending anything.
    await(page.loadTransactions(2, true));
    EXPECT_EQ(transactionRequests("expense"), expense);
    const qsizetype income = transactionRequests("income");
    // Kept without awaiting, so that the tab is still loading during the next two checks. The load
    // starts at the call itself: the trailing skeletons are there before anything waits for it.
    auto first = page.loadTransactions(1, true);
    EXPECT_EQ(page.modelOf(1)->rowCount(), 20 + wallet::BillModel::kSkeletonTrailing);
    await(page.loadTransactions(1, true));  // already loading: nothing sent
    await(std::move(first));
    EXPECT_EQ(transactionRequests("income"), income + 1);
    // The extra page comes back empty. The page number still moves to 1, the 20 rows stay, and as
    // 0 is less than a full page hasMore is cleared.
    EXPECT_EQ(page.tab(1).page, 1);
    EXPECT_EQ(page.tab(1).items.size(), 20);
    EXPECT_FALSE(page.tab(1).hasMore);
    EXPECT_EQ(page.modelOf(1)->rowCount(), 20);
    // Scrolling to the end of the first tab asks for its next page.
    const qsizetype all = transactionRequests("all");
    QListView* list = page.listOf(0);
    // The scroll range is zero until the rows are laid out and overflow the viewport; setting the
    // value before that would move nothing and ask for nothing.
    ASSERT_TRUE(waitUntil([&] { return list->verticalScrollBar()->maximum() > 0; }));
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    ASSERT_TRUE(waitUntil([&] { return page.tab(0).page == 1 && !page.tab(0).loading; }));
    // One request brings page 1 with the remaining 19 records, and 20 + 19 makes the 39 rows
    // below.
    EXPECT_EQ(transactionRequests("all"), all + 1);
    EXPECT_EQ(page.tab(0).items.size(), 39);
}

TEST_F(WalletPagesTest, RefreshingAfterPagingStartsAgainAtPageZero) {
    addRecords(alice, 80, 0);
    WalletBillPage page(*api, &window);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return !page.tab(0).loading; }));
    // 80 records fill pages 0 to 3. The first load brought page 0, so three more reach page 3 with
    // every record in the list.
    for (int i = 0; i < 3; ++i) await(page.loadTransactions(0, true));
    EXPECT_EQ(page.tab(0).page, 3);
    EXPECT_EQ(page.tab(0).items.size(), 80);
    // A fresh start replaces the rows and doesn't add to them, so 80 become 20. The page number
    // has to go back as well: left at 3, the next scroll would ask for page 4 and skip the pages
    // between.
    await(page.loadTransactions(0, false));
    EXPECT_EQ(page.tab(0).page, 0);
    EXPECT_EQ(page.tab(0).items.size(), 20);
    EXPECT_TRUE(page.tab(0).hasMore);
}

TEST_F(WalletPagesTest, AnEmptyOrFailedTabSaysSo) {
    // One of the three first loads fails and the other two find no records. Which tab meets the
    // failure depends on the order of arrival, so all three tabs are held to the same result.
    server->failNextRequests(1, 500, "/appserver/api/wallet/transactions");
    WalletBillPage page(*api, &window);
    page.show();
    ASSERT_TRUE(waitUntil(
        [&] { return !page.tab(0).loading && !page.tab(1).loading && !page.tab(2).loading; }));
    for (int tab = 0; tab < WalletBillPage::kTabCount; ++tab) {
        EXPECT_TRUE(page.emptyShown(tab)) << tab;
        EXPECT_EQ(page.modelOf(tab)->rowCount(), 0);
    }
}

TEST_F(WalletPagesTest, BillRowsReadByCode) {
    // text is the row's whole display text, and opens tells whether that type leads to a detail
    // page.
    struct Case {
        QJsonObject record;
        const char* text;
        bool opens;
    };
    // Codes 0, 2, 5 and 6 take a plus; 1, 4 and unknown codes take a minus. A status word appears
    // only for type 1: a missing status reads as completed, while an unknown one such as 7 is left
    // out. The amount is kept as written ("9" stays 9) and a missing one becomes 0. Codes outside
    // the known set, 9 and -1, get the catch-all name.
    const Case cases[] = {
        {{{"type", 1}, {"amount", "5.00"}, {"remark", "提到钱包"}},
         "提现，已完成，-5.00，提到钱包",
         true},
        {{{"type", 1}, {"amount", "5.00"}, {"status", 0}, {"remark", "r"}},
         "提现，审核中，-5.00，r",
         true},
        {{{"type", 1}, {"amount", "5.00"}, {"status", 2}, {"remark", "r"}},
         "提现，失败，-5.00，r",
         true},
        {{{"type", 1}, {"amount", "5.00"}, {"status", 7}, {"remark", "r"}}, "提现，-5.00，r", true},
        {{{"type", 0}, {"amount", "9"}, {"remark", "r"}}, "充值，+9，r", true},
        {{{"type", 6}, {"amount", "1.20"}, {"remark", "r"}}, "红包退款，+1.20，r", false},
        {{{"type", 5}, {"amount", "1.20"}, {"remark", "r"}}, "红包领取，+1.20，r", false},
        {{{"type", 4}, {"amount", "1.20"}, {"remark", "r"}}, "红包发出，-1.20，r", false},
        {{{"type", 9}, {"amount", "3"}, {"remark", "r"}}, "其他，-3，r", false},
        {{{"type", -1}, {"amount", "3"}, {"remark", "r"}}, "其他，-3，r", false},
        {{{"type", 2}, {"remark", ""}, {"createdAt", 0}}, "转账收入，+0", false},
    };
    wallet::BillModel model;
    QList<QJsonObject> records;
    for (const Case& c : cases) records.append(c.record);
    // With false as second argument the model holds just the records, with no skeleton rows, so
    // row i matches case i.
    model.setState(records, false);
    ASSERT_EQ(model.rowCount(), int(std::size(cases)));
    for (int i = 0; i < model.rowCount(); ++i) {
        EXPECT_EQ(model.index(i).data().toString(), QString::fromUtf8(cases[i].text)) << i;
        EXPECT_EQ(wallet::transactionKind(wallet::recordType(cases[i].record)).opensDetail,
                  cases[i].opens)
            << i;
    }
    // Both times are built in local time, so the expected texts hold in whatever time zone the
    // test runs. Month and day carry no leading zero, but hours do: 3/1 and 06:13.
    const QDateTime nov(QDate(2024, 11, 15), QTime(6, 13));
    const QDateTime mar(QDate(2025, 3, 1), QTime(17, 0));
    EXPECT_EQ(wallet::billSecondLine({{"remark", ""}, {"createdAt", nov.toMSecsSinceEpoch()}}),
              QStringLiteral("11/15 06:13"));
    EXPECT_EQ(wallet::billSecondLine({{"createdAt", mar.toMSecsSinceEpoch()}}),
              QStringLiteral("3/1 17:00"));
    EXPECT_EQ(wallet::billSecondLine({{"remark", "备注"}, {"createdAt", mar.toMSecsSinceEpoch()}}),
              QStringLiteral("3/1 17:00 · 备注"));
    // A createdAt of 0 is treated as no time at all: no 1970 date is written, and no separator is
    // left in front of a remark.
    EXPECT_EQ(wallet::billSecondLine({{"createdAt", 0}}), QString());
    EXPECT_EQ(wallet::billSecondLine({{"remark", "备注"}, {"createdAt", 0}}),
              QStringLiteral("备注"));
    // A row with a remark still reads its date.
    model.setState({QJsonObject{{"type", 0},
                                {"amount", "9"},
                                {"remark", "备注"},
                                {"createdAt", nov.toMSecsSinceEpoch()}}},
                   false);
    EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("充值，+9，11/15 06:13 · 备注"));
}

TEST_F(WalletPagesTest, OneActivationOfABillRowOpensOneDetailPage) {
    // Type 0 is one of the kinds that open a detail page; a red packet row would open nothing
    // here.
    addRecords(alice, 2, 0);  // deposits
    // Animations are off so that the checks don't catch a page change half way.
    Navigator::setAnimationsEnabled(false);
    Navigator nav;
    nav.resize(480, 800);
    auto* page = new WalletBillPage(*api);
    nav.resetTo(page);
    nav.show();
    ASSERT_TRUE(waitUntil([&] { return !page->tab(0).loading && page->tab(0).items.size() == 2; }))
        << "the bill never loaded";
    QListView* list = page->listOf(0);
    // The click position is taken from the row's rectangle, which is empty until the list is
    // visible and laid out.
    ASSERT_TRUE(waitUntil([&] {
        return list->isVisible() && list->visualRect(list->model()->index(0, 0)).height() > 0;
    }));
    const QPoint row = list->visualRect(list->model()->index(0, 0)).center();
    // Counts over the whole stack and not just the top, so a second detail page lying under the
    // first is noticed too.
    const auto detailsOpen = [&] {
        int n = 0;
        for (int i = 0; i < nav.depth(); ++i)
            if (qobject_cast<TransactionDetailPage*>(nav.pageAt(i))) ++n;
        return n;
    };
    // By mouse: a double click, as the window system delivers it (press,
    // release, double click, release), is one activation.
    const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        // A list view receives its mouse input on the viewport, so the events go there. The
        // buttons argument is the state after the event: left still down for a press, none for a
        // release.
        QMouseEvent e(type, QPointF(row), list->viewport()->mapToGlobal(QPointF(row)),
                      Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &e);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    // Qt delivers the second press of a double click as this event in place of a plain press. A
    // page that opened on both the click and the double click would end up with two detail pages.
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(detailsOpen(), 1);
    nav.pop();
    // The bill has to be on top again before the keyboard part; a detail page left over would
    // spoil the second count.
    ASSERT_TRUE(waitUntil([&] { return detailsOpen() == 0 && nav.top() == page; }));
    // By keyboard: Enter on the current row.
    list->setFocus();
    list->setCurrentIndex(list->model()->index(1, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(detailsOpen(), 1);
}

TEST_F(WalletPagesTest, TabsMoveByArrowKeys) {
    WalletBillPage page(*api, &window);
    page.show();
    auto* all = page.findChild<QAbstractButton*>("billTab_all");
    all->setFocus(Qt::TabFocusReason);
    // Focus may need some turns of the event loop to arrive after show(), hence the wait.
    ASSERT_TRUE(waitUntil([&] { return all->hasFocus(); }));
    QTest::keyClick(all, Qt::Key_Right);
    EXPECT_EQ(page.currentTab(), 1);
    // Each key goes to the button of the tab just reached. The tabs all, income and expense are 0,
    // 1 and 2, so two steps right reach 2 and one step left returns to 1.
    QTest::keyClick(page.findChild<QAbstractButton*>("billTab_income"), Qt::Key_Right);
    EXPECT_EQ(page.currentTab(), 2);
    QTest::keyClick(page.findChild<QAbstractButton*>("billTab_expense"), Qt::Key_Left);
    EXPECT_EQ(page.currentTab(), 1);
}

// --- transaction detail
// ---------------------------------------------------------------------------

TEST(TransactionDetail, ExplanationsAndStatusByTypeAndStatus) {
    struct Case {
        QJsonObject record;
        const char* label;
        const char* explanation;
    };
    // Status 0 is pending, 2 is failed, a missing status reads as done, and other values such as 5
    // or -1 are unknown. Type 1 has its own labels for pending and done, while the failed label is
    // shared. A reject reason is added on a new line only if it isn't empty. Label and explanation
    // are chosen separately: type 4 has the general label with withdrawal wording.
    const Case cases[] = {
        {{{"type", 1}, {"status", 2}, {"rejectReason", "地址无效"}},
         "失败",
         "提现申请已被驳回，资金已退回到钱包余额。\n驳回原因: 地址无效"},
        {{{"type", 1}, {"status", 2}, {"rejectReason", ""}},
         "失败",
         "提现申请已被驳回，资金已退回到钱包余额。"},
        {{{"type", 1}, {"status", 2}}, "失败", "提现申请已被驳回，资金已退回到钱包余额。"},
        {{{"type", 0}, {"status", 0}}, "处理中", "链上交易确认中，预计几分钟内到账。请耐心等待。"},
        {{{"type", 1}, {"status", 0}},
         "审核中",
         "提现申请已提交，正在等待管理员审核。请耐心等待。"},
        {{{"type", 0}}, "已到账", "充值已成功到账。"},
        {{{"type", 1}}, "已完成", "提现审核已通过，资产已转出。"},
        {{{"type", 4}, {"status", 1}}, "已到账", "提现已成功，资产已转出。"},
        {{{"type", 4}, {"status", 2}}, "失败", "提现失败，资金已退回到钱包余额。"},
        {{{"type", 0}, {"status", 2}}, "失败", "充值交易失败，资产将原路退回。"},
        {{{"type", 0}, {"status", 5}}, "未知", "交易状态未知。"},
        {{{"type", 1}, {"status", -1}}, "未知", "交易状态未知。"},
    };
    for (const Case& c : cases) {
        // The label function gets only the status, so the caller has to say whether the record is
        // a withdrawal; type 1 alone counts as one.
        const bool withdrawal = wallet::recordType(c.record) == 1;
        EXPECT_EQ(wallet::transactionStatusLook(wallet::recordStatus(c.record), withdrawal).label,
                  QString::fromUtf8(c.label));
        EXPECT_EQ(wallet::transactionExplanation(c.record), QString::fromUtf8(c.explanation));
    }
    EXPECT_FALSE(wallet::transactionStatusLook(5, false).colour.isValid());  // the palette's grey
    // Zero gives a dash, where formatting it as a time would show a date around 1970.
    EXPECT_EQ(wallet::detailTimeText(0), QStringLiteral("—"));
    const QDateTime t(QDate(2024, 3, 7), QTime(9, 5, 2));
    EXPECT_EQ(wallet::detailTimeText(t.toMSecsSinceEpoch()), QStringLiteral("2024-03-07 09:05:02"));
}

TEST_F(WalletPagesTest, TheDetailPageShowsFactsCopiesAndOpensTheExplorer) {
    TransactionDetailPage deposit(
        {{"type", 0}, {"amount", "500.00"}, {"status", 0}, {"address", "TQn9"}, {"createdAt", 0}},
        &window);
    deposit.show();
    EXPECT_EQ(deposit.title(), QStringLiteral("充值详情"));
    EXPECT_EQ(labelText(deposit, "detailAmount"), QStringLiteral("500.00 积分"));
    EXPECT_EQ(labelText(deposit, "detailStatus"), QStringLiteral("处理中"));
    QStringList facts;
    for (QWidget* row : deposit.findChildren<QWidget*>("detailFact"))
        facts.append(row->accessibleName());
    // Lists are compared, so the order of the facts counts as well as their text. The time reads
    // as a dash because createdAt is 0.
    EXPECT_EQ(facts, (QStringList{"交易类型：充值", "发起时间：—", "金额：500.00 积分",
                                  "充值地址：TQn9"}));
    // Four facts need three dividers: one between neighbours and none after the last.
    EXPECT_EQ(deposit.findChildren<QWidget*>("detailDivider").size(), 3);
    // The record has no txHash, so there is nothing to look up and the button is not created at
    // all.
    EXPECT_EQ(deposit.findChild<QWidget*>("detailExplorer"), nullptr);
    auto copies = deposit.findChildren<QAbstractButton*>("detailCopy");
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies[0]->accessibleName(), QStringLiteral("复制充值地址"));
    copies[0]->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("TQn9"));
    EXPECT_EQ(toastText(), QStringLiteral("充值地址 已复制"));

    QList<QUrl> opened;
    // The hook takes the place of the real browser and only notes the address; returning true
    // reports it as opened. It refers to the local list above, so it must not stay installed once
    // that list is gone.
    setExternalUrlOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    wallet::setExplorerTxUrlPrefix(server->origin() + "/explorer/tx/");
    TransactionDetailPage withdrawal({{"type", 1}, {"amount", "7"}, {"txHash", "0xab/c#d"}},
                                     &window);
    withdrawal.show();
    EXPECT_EQ(withdrawal.title(), QStringLiteral("提现详情"));
    EXPECT_EQ(withdrawal.findChildren<QAbstractButton*>("detailCopy").size(), 1);
    auto* explorer = withdrawal.findChild<QAbstractButton*>("detailExplorer");
    ASSERT_NE(explorer, nullptr);
    explorer->click();
    ASSERT_EQ(opened.size(), 1);
    // In a plain join the slash would start a new path segment and the # a fragment. Both have to
    // be escaped, so 0xab/c#d becomes 0xab%2Fc%23d; FullyEncoded keeps those escapes visible in
    // the compared text.
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded),
              server->origin() + "/explorer/tx/0xab%2Fc%23d");
    // Only web addresses are handed to the browser.
    wallet::setExplorerTxUrlPrefix("file:///etc/");
    EXPECT_FALSE(wallet::openInExplorer("passwd"));
    // Still the one address from the click above, so the refused one never reached the opener.
    EXPECT_EQ(opened.size(), 1);
    // The prefix and the opener are held outside this test, so both are reset for the tests that
    // follow.
    wallet::setExplorerTxUrlPrefix({});
    setExternalUrlOpener(nullptr);
}

TEST(TransactionDetail, ANoticeOpensAsDoneWhateverItSays) {
    // The payload says status 0, yet the record gets status 1 and so reads as completed. The
    // amount comes from the third argument, as the payload has none, and the payload's time
    // becomes createdAt.
    const QJsonObject record = wallet::noticeTransactionRecord(
        R"({"notifType":"withdraw","status":0,"txHash":"0x1","address":"T1","time":1700000000000})",
        1, "12");
    EXPECT_EQ(record.value("type").toInt(), 1);
    EXPECT_EQ(record.value("status").toInt(), 1);
    EXPECT_EQ(record.value("amount").toString(), QStringLiteral("12"));
    EXPECT_EQ(record.value("createdAt").toInteger(), 1700000000000);
    EXPECT_EQ(wallet::transactionStatusLook(wallet::recordStatus(record), true).label,
              QStringLiteral("已完成"));
    EXPECT_EQ(wallet::transactionExplanation(record),
              QStringLiteral("提现审核已通过，资产已转出。"));
    // Text that isn't JSON still yields a full record: an empty amount becomes "0", the time is 0,
    // and txHash is left out entirely and not stored empty.
    const QJsonObject bare = wallet::noticeTransactionRecord("oops", 0, "");
    EXPECT_EQ(bare.value("type").toInt(), 0);
    EXPECT_EQ(bare.value("amount").toString(), QStringLiteral("0"));
    EXPECT_EQ(bare.value("createdAt").toInteger(), 0);
    EXPECT_FALSE(bare.contains("txHash"));
}

// --- rules
// ----------------------------------------------------------------------------------------

TEST(PointsRules, SectionsInTheirOrderWithDividersBetweenRows) {
    QWidget window;
    // The page is never shown, so its content has to be complete once the constructor returns.
    wallet::PointsRulesPage page(&window);
    QStringList titles;
    for (QLabel* l : page.findChildren<QLabel*>("rulesSectionTitle")) titles.append(l->text());
    EXPECT_EQ(titles, (QStringList{"获取积分", "积分用途", "积分规则"}));
    // Counted inside each section's own widget, because both sections use the same object names
    // and a search from the page would mix them. A section of n rows has n - 1 dividers: 5 and 4
    // here, 3 and 2 for the uses.
    EXPECT_EQ(
        page.findChild<QWidget*>("rulesEarning")->findChildren<QWidget*>("rulesFeatureRow").size(),
        5);
    EXPECT_EQ(
        page.findChild<QWidget*>("rulesEarning")->findChildren<QWidget*>("rulesDivider").size(), 4);
    EXPECT_EQ(
        page.findChild<QWidget*>("rulesUses")->findChildren<QWidget*>("rulesFeatureRow").size(), 3);
    EXPECT_EQ(page.findChild<QWidget*>("rulesUses")->findChildren<QWidget*>("rulesDivider").size(),
              2);
    QStringList numbers;
    for (QLabel* l : page.findChildren<QLabel*>("rulesNumber")) numbers.append(l->text());
    EXPECT_EQ(numbers, (QStringList{"1", "2", "3", "4", "5"}));
    // Title and description are read from the item lists, not from labels, so this part checks the
    // data the functions return.
    EXPECT_EQ(wallet::pointsEarningItems().first().title, QStringLiteral("每日签到"));
    EXPECT_EQ(wallet::pointsUseItems().last().title, QStringLiteral("兑换特权"));
    EXPECT_TRUE(
        wallet::pointsUseItems().last().description.contains(QStringLiteral("（即将开放）")));
    EXPECT_EQ(wallet::pointsRules().first(),
              QStringLiteral("积分为虚拟资产，不可兑换现金，不可退还。"));
    EXPECT_EQ(labelText(page, "rulesHeaderTitle"), QStringLiteral("积分体系"));
    EXPECT_EQ(labelText(page, "rulesHeaderSubtitle"),
              QStringLiteral("参与互动赚积分，解锁更多精彩功能"));
    EXPECT_EQ(page.title(), QStringLiteral("积分说明"));
}

}  // namespace
}  // namespace zelvora::test
