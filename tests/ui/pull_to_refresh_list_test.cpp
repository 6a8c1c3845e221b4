// The pull-to-refresh list around a real item view, offscreen.

#include "ui/widgets/pull_to_refresh_list.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "support/async.h"

namespace zelvora::test {
namespace {

using ui::PullToRefreshList;
using ui::RefreshController;
using Header = RefreshController::HeaderState;
using Footer = RefreshController::FooterState;

// Puts a pull-to-refresh list around a real fifty-row view and checks how pulls, wheel, keys and
// scroll position become controller states and request signals. Each test plays both sides: the
// user through the list and its view, and the data source through the controller's answers, such
// as refreshCompleted or loadFailed. Signal spies count the requests that went out, while the
// header and footer texts show what the user would read. Steps build on the state left by the ones
// before, so their order matters.
class PullToRefreshListTest : public ::testing::Test {
protected:
    void SetUp() override {
        view = new QListWidget;
        // The rows have to overflow the 400-pixel list: the footer tests need a scroll range,
        // because setValue to the current value emits nothing.
        for (int i = 0; i < 50; ++i) view->addItem(QStringLiteral("row %1").arg(i));
        list = std::make_unique<PullToRefreshList>(view);
        list->resize(300, 400);
        list->show();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a list that
        // has not been laid out.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    }
    void wheel(int dy) {
        // Only the angle delta is set, as for a notched wheel: 120 is one notch, positive towards
        // the top. With no scroll phase, the event does not say when the gesture ends.
        QWheelEvent e(QPointF(50, 50), list->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, dy),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->viewport(), &e);
    }
    RefreshController& c() { return *list->controller(); }
    QListWidget* view = nullptr;
    std::unique_ptr<PullToRefreshList> list;
};

TEST_F(PullToRefreshListTest, HeaderTextsFollowThePullAndTheAnswer) {
    QSignalSpy refreshes(&c(), &RefreshController::refreshRequested);
    EXPECT_EQ(list->headerText(), QStringLiteral("下拉刷新"));
    list->pull(PullToRefreshList::triggerDistance());  // half of it after resistance
    EXPECT_EQ(c().headerState(), Header::idle);
    list->release();
    EXPECT_EQ(refreshes.count(), 0);

    // With half the pull lost to resistance, 2 * D + 2 counts as D + 1, just past the trigger
    // distance D.
    list->pull(PullToRefreshList::triggerDistance() * 2 + 2);
    EXPECT_EQ(list->headerText(), QStringLiteral("释放刷新"));
    list->release();
    EXPECT_EQ(refreshes.count(), 1);
    EXPECT_EQ(list->headerText(), QStringLiteral("加载中..."));
    // A second pull while refreshing starts nothing.
    list->pull(PullToRefreshList::triggerDistance() * 3);
    list->release();
    EXPECT_EQ(refreshes.count(), 1);

    c().refreshCompleted();
    EXPECT_EQ(list->headerText(), QStringLiteral("刷新完成"));
    // The result text stays up for a while and idle follows by itself, so it is polled for before
    // the next request starts.
    ASSERT_TRUE(waitUntil([&] { return c().headerState() == Header::idle; }, 10'000));

    c().requestRefresh();
    c().refreshFailed();
    EXPECT_EQ(list->headerText(), QStringLiteral("Refresh failed"));
    ASSERT_TRUE(waitUntil([&] { return c().headerState() == Header::idle; }, 10'000));
    // The state and the header's position are awaited separately, since the header may still be
    // sliding shut once the state is idle.
    ASSERT_TRUE(waitUntil([&] { return list->headerOffset() == 0; }, 10'000));
}

TEST_F(PullToRefreshListTest, WheelAtTheTopAndF5Refresh) {
    QSignalSpy refreshes(&c(), &RefreshController::refreshRequested);
    for (int i = 0; i < 4; ++i) wheel(120);
    EXPECT_EQ(c().headerState(), Header::releaseToRefresh);
    // Nothing calls release() here. A wheel has no button to let go, so the list itself decides
    // when the notches have stopped, and the request comes some time later.
    ASSERT_TRUE(waitUntil([&] { return refreshes.count() == 1; }, 10'000))
        << "the wheel gesture's end releases the pull";
    c().refreshCompleted();
    ASSERT_TRUE(waitUntil([&] { return c().headerState() == Header::idle; }, 10'000));

    view->setFocus();
    QTest::keyClick(view, Qt::Key_F5);
    EXPECT_EQ(refreshes.count(), 2);
    EXPECT_EQ(c().headerState(), Header::refreshing);
}

TEST_F(PullToRefreshListTest, FooterStatesAndRetry) {
    QSignalSpy loads(&c(), &RefreshController::loadMoreRequested);
    EXPECT_FALSE(list->footerShown());
    // The scroll bar signals its new value inside setValue, so the load request is already counted
    // on the next line.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    ASSERT_EQ(loads.count(), 1) << "reaching the end loads more";
    EXPECT_EQ(c().footerState(), Footer::loading);
    EXPECT_TRUE(list->footerShown());
    EXPECT_EQ(list->findChild<QWidget*>("refreshFooter")->height(),
              qRound(PullToRefreshList::footerHeight()));

    c().loadFailed();
    EXPECT_EQ(list->footerText(), QStringLiteral("加载失败，点击重试"));
    QWidget* footer = list->findChild<QWidget*>("refreshFooter");
    QTest::mouseClick(footer, Qt::LeftButton);
    EXPECT_EQ(loads.count(), 2) << "a click on the failed footer retries";

    c().loadComplete();
    EXPECT_EQ(c().footerState(), Footer::idle);
    c().loadNoData();
    EXPECT_EQ(list->footerText(), QStringLiteral("没有更多动态了"));
    c().loadComplete();  // only resetNoData ends "no more"
    EXPECT_EQ(c().footerState(), Footer::noMore);
    // Leaves the end and comes back. Setting the maximum while already there would change no
    // value, and the count below would prove nothing.
    view->verticalScrollBar()->setValue(0);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    EXPECT_EQ(loads.count(), 2) << "nothing more is asked once the server has no more";
    c().resetNoData();
    EXPECT_EQ(c().footerState(), Footer::idle);

    // Only the fourth text belongs to the "no more" state checked here; the first three are
    // fillers.
    list->setFooterTexts("a", "b", "c", "没有更多了");
    c().loadNoData();
    EXPECT_EQ(list->footerText(), QStringLiteral("没有更多了"));
}

TEST_F(PullToRefreshListTest, PullingPastTheEndLoadsOnRelease) {
    QSignalSpy loads(&c(), &RefreshController::loadMoreRequested);
    c().loadComplete();
    // Doubled as in the header test, so that half of it still passes the footer height by 1.
    list->pullUp(PullToRefreshList::footerHeight() * 2 + 2);
    EXPECT_EQ(list->footerText(), QStringLiteral("释放加载更多"));
    list->releaseUp();
    EXPECT_EQ(loads.count(), 1);
    EXPECT_EQ(c().footerState(), Footer::loading);
}

TEST_F(PullToRefreshListTest, AnEndedRefreshClosesWithoutAResult) {
    // Ended at once (before the header has settled open) and ended later.
    for (const bool atOnce : {true, false}) {
        c().requestRefresh();
        if (!atOnce) {
            // The second pass waits until the header is open, with one pixel of tolerance for a
            // fractional offset.
            ASSERT_TRUE(waitUntil(
                [&] { return list->headerOffset() >= PullToRefreshList::triggerDistance() - 1; },
                10'000));
        }
        // Unlike refreshCompleted, this shows no result text and is idle within the call; only the
        // slide back takes time.
        c().refreshEnded();
        EXPECT_EQ(c().headerState(), Header::idle);
        EXPECT_EQ(list->headerText(), QStringLiteral("下拉刷新"));
        // In the first pass the header may still be opening. An opening motion that kept running
        // would hold the offset above 0 and time out here.
        ASSERT_TRUE(waitUntil([&] { return list->headerOffset() == 0; }, 10'000))
            << (atOnce ? "ended at once" : "ended after settling");
    }
}

TEST_F(PullToRefreshListTest, RefreshAndLoadMoreCanBeSwitchedOff) {
    QSignalSpy refreshes(&c(), &RefreshController::refreshRequested);
    QSignalSpy loads(&c(), &RefreshController::loadMoreRequested);
    list->setRefreshEnabled(false);
    list->setLoadMoreEnabled(false);
    list->pull(PullToRefreshList::triggerDistance() * 3);
    list->release();
    for (int i = 0; i < 4; ++i) wheel(120);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F5);
    EXPECT_EQ(c().headerState(), Header::idle);
    EXPECT_EQ(list->headerOffset(), 0);

    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    list->pullUp(PullToRefreshList::footerHeight() * 3);
    list->releaseUp();
    for (int i = 0; i < 4; ++i) wheel(-120);
    EXPECT_EQ(c().footerState(), Footer::idle);
    EXPECT_FALSE(list->footerShown());
    // Runs what is already queued, so that a request posted for later would still be counted by
    // the two checks for zero.
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes.count(), 0);
    EXPECT_EQ(loads.count(), 0);

    // Switched on again, both work as before.
    list->setRefreshEnabled(true);
    list->setLoadMoreEnabled(true);
    QTest::keyClick(view, Qt::Key_F5);
    EXPECT_EQ(refreshes.count(), 1);
    // The view was left at its end, so it has to move away first for the end to be reached again.
    view->verticalScrollBar()->setValue(0);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    // The refresh from F5 is still unanswered here, and the load goes out all the same.
    EXPECT_EQ(loads.count(), 1);
    EXPECT_TRUE(list->footerShown());
}

}  // namespace
}  // namespace zelvora::test
