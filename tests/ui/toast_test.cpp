#include "ui/toast.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "platform/clock.h"
#include "support/async.h"
#include "ui/overlay_host.h"
#include "ui/toast_view.h"
#include "ui/tokens.h"

using namespace zelvora;
using zelvora::test::pump;
using zelvora::test::waitUntil;

namespace {
// A shown window with its own overlay; the 2 s toast runs 20x faster.
class ToastTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::setCurrent(&clock_);
        window_.resize(1000, 700);
        window_.show();
    }
    void TearDown() override {
        dismissToast();
        Clock::setCurrent(nullptr);
    }
    ToastView* shown() { return qobject_cast<ToastView*>(currentToast()); }

    ManualClock clock_{1'700'000'000'000, 20};  // 2000 ms -> 100 ms
    QWidget window_;
};
}  // namespace

TEST_F(ToastTest, OneAtATimeAndEachStaysItsFullTime) {
    showToast(&window_, QStringLiteral("第一条"));
    QPointer<ToastView> first = shown();
    ASSERT_TRUE(first);
    OverlayHost* host = OverlayHost::of(&window_);
    EXPECT_EQ(first->parentWidget(), host);
    pump(50);
    showToast(&window_, QStringLiteral("第二条"), ui::AppToastType::success);
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    QPointer<ToastView> second = shown();
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    // The first vanishes at once, without waiting for its timer.
    EXPECT_TRUE(!first || first->isHidden());
    EXPECT_EQ(second->message(), QStringLiteral("第二条"));
    // Its timer went with it: only the second toast's timer still runs.
    int running = 0;
    for (QTimer* t : host->findChildren<QTimer*>()) running += t->isActive() ? 1 : 0;
    EXPECT_EQ(running, 1);
    EXPECT_TRUE(waitUntil([&] { return currentToast() == nullptr; }, 20000));
    // 2000 ms at a twentieth, less the few percent a coarse timer may fire early.
    EXPECT_GE(sinceSecond.elapsed(), 90);
    EXPECT_TRUE(waitUntil([&] { return second.isNull(); }, 20000));
}

TEST_F(ToastTest, KindPicksTheGlyphColour) {
    showToast(&window_, QStringLiteral("出错了"), ui::AppToastType::error);
    EXPECT_EQ(shown()->iconColor(), QColor("#EF4444"));
    showToast(&window_, QStringLiteral("提示"));
    EXPECT_EQ(shown()->kind(), ui::AppToastType::info);
    EXPECT_EQ(shown()->iconColor(), QColor(Qt::white));
    showToast(&window_, QStringLiteral("注意"), ui::AppToastType::warning);
    EXPECT_EQ(shown()->iconColor(), QColor("#F59E0B"));
}

TEST_F(ToastTest, LongMessageShowsTwoLinesAndAnEllipsis) {
    const QString line = QStringLiteral("这是一条非常非常长的提示消息，用来检查换行与省略。");
    showToast(&window_, line + line + line + line);
    const QStringList lines = shown()->shownLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    EXPECT_LE(shown()->width(), 330);
    showToast(&window_, QStringLiteral("短"));
    EXPECT_EQ(shown()->shownLines().size(), 1);
}

TEST_F(ToastTest, FlickUpDismissesSlowDragDoesNot) {
    Clock::setCurrent(nullptr);  // real 2 s, so only the flick can end it quickly
    showToast(&window_, QStringLiteral("可上滑关闭"));
    QPointer<ToastView> toast = shown();
    toast->handleDragEnd(-150);  // too slow
    toast->handleDragEnd(300);   // downwards
    pump(400);
    EXPECT_EQ(shown(), toast.data());
    toast->handleDragEnd(-800);
    EXPECT_TRUE(waitUntil([&] { return currentToast() == nullptr; }, 20000));
}

TEST_F(ToastTest, DismissIsHarmlessWithoutToast) {
    dismissToast();
    dismissToast();
    EXPECT_EQ(currentToast(), nullptr);
}

TEST_F(ToastTest, PillSitsBelowThePageHeader) {
    showToast(&window_, QStringLiteral("已保存"));
    ToastView* toast = shown();
    ASSERT_NE(toast, nullptr);
    const QRect r(toast->mapTo(&window_, QPoint(0, 0)), toast->size());
    // A page's 56-unit header with its title and back control stays uncovered.
    EXPECT_GE(r.top(), qRound(scaledHeight(56)));
    EXPECT_LE(r.top(), qRound(scaledHeight(56) + scaledHeight(16)) + 1);
    EXPECT_NEAR(r.center().x(), window_.width() / 2, 1);
}
