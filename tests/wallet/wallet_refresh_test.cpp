// Pulling the points centre and the bill down, and the bill's paging at the
// end of a scroll, through the real pull-to-refresh list against the
// devserver.

#include <QAbstractScrollArea>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrlQuery>
#include <QWheelEvent>

#include "ui/widgets/pull_to_refresh_list.h"
#include "wallet/points_center_page.h"
#include "wallet/wallet_api.h"
#include "wallet/wallet_bill_page.h"
#include "wallet_fixture.h"

namespace zelvora::test {
namespace {

using wallet::PointsCenterPage;
using wallet::WalletBillPage;
using Header = ui::RefreshController::HeaderState;

// Kept without the /appserver prefix: requestsTo() adds it, while calls made directly on the
// server have to put it in front.
const QString kBalancePath = QStringLiteral("/api/wallet/balance");
const QString kTransactionsPath = QStringLiteral("/api/wallet/transactions");

class WalletRefreshTest : public WalletFixture {
protected:
    void addRecords(int n, int code) {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(server->addTransaction(
                alice,
                QJsonObject{{"type", code}, {"amount", QString(QString::number(i + 1) + ".00")}}));
    }
    // Compares parsed values and not substrings, so that page 1 isn't mistaken for page 10.
    qsizetype pageRequests(const QString& type, int page) const {
        qsizetype n = 0;
        for (const RecordedRequest& r : requestsTo(kTransactionsPath)) {
            const QUrlQuery q(r.query);
            if (q.queryItemValue("type") == type &&
                q.queryItemValue("page") == QString::number(page))
                ++n;
        }
        return n;
    }
    // A press, a move `distance` down and a release, as a mouse drag over
    // whatever lies at `at` in the scroll area's viewport.
    static void dragDown(QAbstractScrollArea* area, QPoint at, int distance) {
        QWidget* viewport = area->viewport();
        // childAt() gives null where no child widget lies, as over rows that a list view paints
        // itself; the viewport then takes the events. Where there is a child, such as a label on a
        // card, it gets the press as it would from a real mouse.
        QWidget* target = viewport->childAt(at);
        if (!target) target = viewport;
        // The events go to the child, so their positions have to be in its coordinates and not the
        // viewport's.
        const QPointF local = target->mapFrom(viewport, QPointF(at));
        const auto send = [&](QEvent::Type type, QPointF pos, Qt::MouseButtons buttons) {
            QMouseEvent e(type, pos, target->mapToGlobal(pos), Qt::LeftButton, buttons,
                          Qt::NoModifier);
            QCoreApplication::sendEvent(target, &e);
        };
        send(QEvent::MouseButtonPress, local, Qt::LeftButton);
        // The drag goes in four moves and not one jump: a distance of 200 gives 50, 100, 150 and
        // 200. Dividing by 4.0 keeps fractions, and the last move ends exactly where the release
        // happens.
        for (int step = 1; step <= 4; ++step)
            send(QEvent::MouseMove, local + QPointF(0, distance * step / 4.0), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, local + QPointF(0, distance), Qt::NoButton);
    }
    // Wheel notches up over the scroll area's viewport.
    static void wheelUp(QAbstractScrollArea* area, int notches) {
        for (int i = 0; i < notches; ++i) {
            const QPointF pos(40, 40);
            // An angle delta of 120 is one notch of a common wheel, and a positive value turns it
            // up. The events carry no scroll phase, so nothing in them marks the end of the
            // gesture.
            QWheelEvent e(pos, area->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(area->viewport(), &e);
        }
    }
    // The test clock cuts the client's receive timeout to a tenth of a
    // second; while a test holds a request unanswered, the client waits as
    // long as it would outside tests.
    struct FullTimeouts {
        explicit FullTimeouts(ManualClock& c) : clock(c) { clock.setDelayDivisor(1); }
        ~FullTimeouts() { clock.setDelayDivisor(100); }
        ManualClock& clock;
    };
    // Well beyond the trigger: a trigger distance of 60, for instance, would give a pull of 140.
    static double fullPull() { return ui::PullToRefreshList::triggerDistance() * 2 + 20; }
};

// --- points centre -----------------------------------------------------------------------------

TEST_F(WalletRefreshTest, PullingTheCentreDownReloadsTheBalanceWithoutLoading) {
    ASSERT_TRUE(server->setWalletBalance(alice, "88.80", "0"));
    PointsCenterPage page(*api, sync, &window);
    page.resize(480, 900);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return !page.loading(); }));
    // False to begin with, so that the same check after the pull shows a real change.
    EXPECT_FALSE(page.hasPaymentPassword());
    ui::PullToRefreshList* pull = page.pullList();
    auto* area = qobject_cast<QAbstractScrollArea*>(pull->content());
    ASSERT_NE(area, nullptr);
    // Positions can't be mapped into the viewport in a useful way until the layout has given it a
    // height.
    ASSERT_TRUE(waitUntil([&] { return area->viewport()->height() > 0; }));
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0) << "the content fits, and still pulls";

    // Balance, frozen amount and password all change on the server while the page is open, and a
    // single reload has to bring in all three.
    ASSERT_TRUE(server->setWalletBalance(alice, "120.00", "5.00"));
    wallet::WalletApi walletApi(*api);
    ASSERT_TRUE(wallet::answerSucceeded(await(walletApi.setPaymentPassword("135790"))));
    // Counted after the page's first load and just before the drag, so that the one extra request
    // below belongs to the pull.
    const qsizetype before = requestsTo(kBalancePath).size();
    // Pressed on the balance card's label, dragged down past the trigger.
    dragDown(area,
             area->viewport()->mapFrom(
                 &page, page.findChild<QLabel*>("balanceAmount")->mapTo(&page, QPoint(4, 4))),
             int(fullPull()));
    // Read straight after the drag, before any wait, so the answer can't have arrived yet and the
    // refresh is still under way.
    EXPECT_FALSE(page.loading()) << "a refresh does not show loading again";
    EXPECT_TRUE(page.findChild<QWidget*>("balancePlaceholder")->isHidden());
    // Completed is a passing state that gives way to idle by itself, so it has to be waited for
    // before idle is.
    ASSERT_TRUE(waitUntil([&] { return pull->controller()->headerState() == Header::completed; }))
        << "header: " << pull->headerText().toStdString();
    EXPECT_EQ(requestsTo(kBalancePath).size(), before + 1);
    EXPECT_EQ(page.findChild<QLabel*>("balanceAmount")->text(), QStringLiteral("120.00"));
    EXPECT_EQ(page.findChild<QLabel*>("frozenPill")->text(),
              QStringLiteral("冻结中: 5.00 积分（审核中）"));
    EXPECT_FALSE(page.findChild<QLabel*>("frozenPill")->isHidden());
    EXPECT_TRUE(page.hasPaymentPassword()) << "the reload takes the new password flag";
    // F5 is pressed only once the header is gone, since a refresh still under way would swallow
    // it.
    ASSERT_TRUE(waitUntil([&] {
        return pull->controller()->headerState() == Header::idle && pull->headerOffset() == 0;
    }));

    // F5 does the same as the pull.
    QTest::keyClick(&page, Qt::Key_F5);
    // The state has changed by the time the key event returns; the request is only seen at the
    // server later, hence the wait below.
    EXPECT_EQ(pull->controller()->headerState(), Header::refreshing);
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kBalancePath).size() == before + 2; }));
}

TEST_F(WalletRefreshTest, ACentreRefreshWaitsForItsAnswerAndAFailedOneSaysNothing) {
    ASSERT_TRUE(server->setWalletBalance(alice, "88.80", "1.00"));
    PointsCenterPage page(*api, sync, &window);
    page.resize(480, 900);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return !page.loading(); }));
    ui::PullToRefreshList* pull = page.pullList();
    auto* area = qobject_cast<QAbstractScrollArea*>(pull->content());
    const qsizetype before = requestsTo(kBalancePath).size();

    // A failed answer: the header goes without a result and the amounts stay.
    server->failNextRequests(1, 500, QStringLiteral("/appserver") + kBalancePath);
    dragDown(area, QPoint(20, 20), int(fullPull()));
    // The header is idle before a drag as well, so waiting for idle alone would prove little. The
    // request count shows first that the pull was taken up.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kBalancePath).size() == before + 1; }));
    ASSERT_TRUE(waitUntil([&] {
        return pull->controller()->headerState() == Header::idle && pull->headerOffset() == 0;
    })) << "header: "
        << pull->headerText().toStdString();
    EXPECT_EQ(page.balanceText(), QStringLiteral("88.80"));
    EXPECT_EQ(page.frozenText(), QStringLiteral("1.00"));
    // No toast either: the user gets no message about a failed refresh.
    EXPECT_EQ(toastText(), QString());

    // An answer that does not come keeps the header; pulling again asks nothing more.
    FullTimeouts patient(clock);
    // This request stays unanswered during the checks below, so the refresh can't end while the
    // further pulls are tried.
    server->stallNextRequests(1, QStringLiteral("/appserver") + kBalancePath);
    dragDown(area, QPoint(20, 20), int(fullPull()));
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kBalancePath).size() == before + 2; }));
    dragDown(area, QPoint(20, 20), int(fullPull()));
    QTest::keyClick(&page, Qt::Key_F5);
    // Gives a request wrongly started by the second pull or by F5 the chance to go out before the
    // requests are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(pull->controller()->headerState(), Header::refreshing);
    EXPECT_EQ(pull->headerText(), QStringLiteral("加载中..."));
    EXPECT_EQ(requestsTo(kBalancePath).size(), before + 2);
    EXPECT_FALSE(page.loading());
    EXPECT_EQ(page.findChild<QLabel*>("balanceAmount")->text(), QStringLiteral("88.80"));
}

// --- bill -------------------------------------------------------------------------------------

TEST_F(WalletRefreshTest, PullingABillTabDownLoadsItsFirstPageAfresh) {
    addRecords(80, 0);  // deposits: in "all" and "income"
    WalletBillPage page(*api, &window);
    page.resize(480, 700);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return !page.tab(0).loading && !page.tab(1).loading; }));
    // The awaited result is true when the page was taken into the list; a load whose answer is
    // dropped gives false, as a later case checks.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(await(page.loadTransactions(0, true)));
    ASSERT_EQ(page.tab(0).page, 3);
    ASSERT_EQ(page.tab(0).items.size(), 80);
    QListView* list = page.listOf(0);
    // At the top there is nothing left to scroll upwards, so the wheel notches below turn into a
    // pull.
    list->verticalScrollBar()->setValue(0);
    const qsizetype firstPages = pageRequests("all", 0);
    // Despite its name this counts the transaction requests of every filter. One more after the
    // pull means that the other two tabs sent nothing.
    const qsizetype income = requestsTo(kTransactionsPath).size();

    ui::PullToRefreshList* pull = page.pullOf(0);
    wheelUp(list, 4);
    // The notches have taken the pull past the trigger, but a wheel has no button to let go. The
    // refresh begins only when the gesture is taken to have ended, which is what the next wait is
    // for.
    EXPECT_EQ(pull->controller()->headerState(), Header::releaseToRefresh);
    ASSERT_TRUE(waitUntil([&] { return pageRequests("all", 0) == firstPages + 1; }))
        << "the wheel gesture's end lets the pull go";
    ASSERT_TRUE(waitUntil([&] { return pull->controller()->headerState() == Header::completed; }))
        << "header: " << pull->headerText().toStdString();
    EXPECT_EQ(page.tab(0).page, 0);
    EXPECT_EQ(page.tab(0).items.size(), 20);
    EXPECT_TRUE(page.tab(0).hasMore);
    // The 80 rows are replaced by the 20 fresh ones, and no skeleton row is left once the load is
    // over.
    EXPECT_EQ(page.modelOf(0)->rowCount(), 20);
    EXPECT_EQ(requestsTo(kTransactionsPath).size(), income + 1) << "the other tabs stay";
    EXPECT_EQ(page.tab(1).items.size(), 20);
    ASSERT_TRUE(waitUntil([&] {
        return pull->controller()->headerState() == Header::idle && pull->headerOffset() == 0;
    }));

    // While the fresh page is on its way the rows stay, three skeletons after them.
    FullTimeouts patient(clock);
    server->stallNextRequests(1, QStringLiteral("/appserver") + kTransactionsPath);
    // The key goes to the page, which refreshes its current tab, so the tab under test is made
    // current first.
    page.setCurrentTab(0);
    QTest::keyClick(&page, Qt::Key_F5);
    EXPECT_EQ(pull->controller()->headerState(), Header::refreshing);
    EXPECT_EQ(page.modelOf(0)->rowCount(), 20 + wallet::BillModel::kSkeletonTrailing);
    EXPECT_TRUE(page.tab(0).loading);
}

TEST_F(WalletRefreshTest, SkeletonsAloneAndTheEmptyViewDoNotPull) {
    addRecords(3, 2);  // income only: "支出" stays empty
    FullTimeouts patient(clock);
    // The first loads of the three tabs go out together and one of them is held. Which tab that is
    // depends on the order of arrival, so it is looked up further down.
    server->stallNextRequests(1, QStringLiteral("/appserver") + kTransactionsPath);
    WalletBillPage page(*api, &window);
    page.resize(480, 700);
    page.show();
    for (int tab = 0; tab < WalletBillPage::kTabCount; ++tab)
        EXPECT_FALSE(page.pullOf(tab)->refreshEnabled()) << "skeletons alone, tab " << tab;
    ASSERT_TRUE(waitUntil([&] {
        int settled = 0;
        for (int tab = 0; tab < WalletBillPage::kTabCount; ++tab)
            settled += page.tab(tab).loading ? 0 : 1;
        return settled == 2;  // one of the three first loads never answers
    }));
    // Looks for the tab that is still loading. If there were none, the search would end at
    // kTabCount, and the assertion stops the test before that value is used as an index.
    int stalled = 0;
    while (stalled < WalletBillPage::kTabCount && !page.tab(stalled).loading) ++stalled;
    ASSERT_LT(stalled, WalletBillPage::kTabCount);
    // Taken once the other two tabs have settled, so from here to the end the number must not
    // change.
    const qsizetype requests = requestsTo(kTransactionsPath).size();
    page.setCurrentTab(stalled);
    wheelUp(page.listOf(stalled), 4);
    QTest::keyClick(&page, Qt::Key_F5);
    EXPECT_EQ(page.pullOf(stalled)->controller()->headerState(), Header::idle);
    EXPECT_EQ(page.pullOf(stalled)->headerOffset(), 0);

    // The expense tab has no records and shows the empty view, unless its own load is the one held
    // back; it would then show skeletons, which were tried just above.
    if (stalled != 2) {
        ASSERT_TRUE(page.emptyShown(2));
        page.setCurrentTab(2);
        QTest::keyClick(&page, Qt::Key_F5);
        EXPECT_EQ(page.pullOf(2)->controller()->headerState(), Header::idle);
    }
    // Lets a request that should not have been started leave before the final count.
    QCoreApplication::processEvents();
    EXPECT_EQ(requestsTo(kTransactionsPath).size(), requests);
}

TEST_F(WalletRefreshTest, AFreshLoadWinsOverAPageStillOnItsWay) {
    addRecords(80, 0);
    WalletBillPage page(*api, &window);
    page.resize(480, 700);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return !page.tab(0).loading; }));
    // The next page is held back by the server while the tab is refreshed;
    // the client waits for it as long as it would outside tests.
    FullTimeouts patient(clock);
    // The delay has to be set before page 1 is asked for, and lifted only after the server has
    // recorded that request. Page 1 is then held for two seconds while the fresh page 0 is
    // answered at once and overtakes it.
    server->setRequestDelay(2000, QStringLiteral("/appserver") + kTransactionsPath);
    auto more = page.loadTransactions(0, true);
    ASSERT_TRUE(waitUntil([&] { return pageRequests("all", 1) == 1; }));
    server->setRequestDelay(0);
    // A fresh load is not turned away by one still under way, as a second request for the next
    // page would be; it goes out and takes over the tab.
    ASSERT_TRUE(await(page.loadTransactions(0, false)));
    EXPECT_EQ(page.tab(0).items.size(), 20);
    // Waiting for the older load also makes sure that its end has been handled before the last
    // checks.
    EXPECT_FALSE(await(std::move(more))) << "the older page is dropped";
    for (const RecordedRequest& r : requestsTo(kTransactionsPath))
        if (QUrlQuery(r.query).queryItemValue("page") == QStringLiteral("1")) {
            // Rules out the other reason for a false result, a request that failed or timed out.
            EXPECT_EQ(r.status, 200) << "the older page did come";
        }
    // Had the late answer been taken in, the tab would be at page 1 with 40 rows.
    EXPECT_EQ(page.tab(0).page, 0);
    EXPECT_EQ(page.tab(0).items.size(), 20);
    EXPECT_FALSE(page.tab(0).loading);
    EXPECT_EQ(page.modelOf(0)->rowCount(), 20);
}

TEST_F(WalletRefreshTest, TheNextPageLoadsWhenAScrollEndsNearTheEnd) {
    // Three full pages, so that each of the two scroll ends tried below still finds a page to
    // load.
    addRecords(60, 0);
    WalletBillPage page(*api, &window);
    page.resize(480, 700);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return !page.tab(0).loading; }));
    QScrollBar* bar = page.listOf(0)->verticalScrollBar();
    // With a range of more than twice the distance, the positions just outside the limit and
    // exactly on it both exist and lie well away from the top.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 2 * WalletBillPage::kLoadMoreDistance; }));
    const int distance = WalletBillPage::kLoadMoreDistance;

    // Scroll ends farther than the distance from the end ask nothing; at it, the next page.
    bar->setValue(bar->maximum() - distance - 1);
    // The loading flag is read without a wait, here and after the next move, because the page
    // decides within the scroll bar's own signal.
    EXPECT_FALSE(page.tab(0).loading);
    bar->setValue(bar->maximum() - distance);
    EXPECT_TRUE(page.tab(0).loading);
    // A scroll end while the page is on its way asks no second time.
    bar->setValue(bar->maximum());
    ASSERT_TRUE(waitUntil([&] { return !page.tab(0).loading; }));
    EXPECT_EQ(pageRequests("all", 1), 1);
    // The extra scroll end is dropped and not kept for later: had it been queued, page 2 would
    // have been asked for once page 1 arrived.
    EXPECT_EQ(pageRequests("all", 2), 0);
    EXPECT_EQ(page.tab(0).items.size(), 40);

    // A dragged scroll bar asks when it is let go.
    bar->setSliderDown(true);
    bar->setValue(bar->maximum());
    EXPECT_FALSE(page.tab(0).loading) << "still dragging";
    bar->setSliderDown(false);
    EXPECT_TRUE(page.tab(0).loading);
    ASSERT_TRUE(waitUntil([&] { return !page.tab(0).loading; }));
    EXPECT_EQ(pageRequests("all", 2), 1);
    // The third page completes the 60 records: 20 from the first load and 20 from each of the two
    // scroll ends.
    EXPECT_EQ(page.tab(0).items.size(), 60);
}

}  // namespace
}  // namespace zelvora::test
