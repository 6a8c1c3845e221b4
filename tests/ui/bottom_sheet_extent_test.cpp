// A bottom sheet with an extent: it opens at its share of the window, a drag
// resizes it between the two limits, a drag below the smallest height closes
// it, a window resize keeps the share, and the keyboard still works in it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "support/async.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/tokens.h"

using namespace zelvora::ui;
using zelvora::test::pump;
using zelvora::test::waitUntil;

namespace {

// A sheet panel: a handle area (a label takes no presses) over two buttons.
class ExtentPanel : public QWidget {
public:
    ExtentPanel() {
        auto* column = new QVBoxLayout(this);
        column->addWidget(new QLabel(QStringLiteral("标题"), this));
        first = new QPushButton(QStringLiteral("一"), this);
        second = new QPushButton(QStringLiteral("二"), this);
        column->addWidget(first);
        column->addWidget(second);
        column->addStretch(1);
    }
    QSize sizeHint() const override { return {0, 100}; }
    QPushButton* first;
    QPushButton* second;
};

class BottomSheetExtentTest : public ::testing::Test {
protected:
    void SetUp() override {
        Navigator::setAnimationsEnabled(false);
        ScreenScale::instance().setDesignSize({1200, 800});
        ScreenScale::instance().setWindowSize({1200, 800});
        window = new QWidget;
        window->resize(1000, 800);
        window->show();
        QApplication::setActiveWindow(window);
    }
    void TearDown() override {
        delete window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Opens a sheet with `extent`; `finished` turns true once it has closed.
    BottomSheetLayer* open(const SheetExtent& extent, bool& finished) {
        panel = new ExtentPanel;
        auto* layer = new BottomSheetLayer(panel, extent);
        run(layer, finished);
        return layer;
    }
    QCoro::Task<void> run(BottomSheetLayer* layer, bool& finished) {
        co_await showModal(window, layer);
        finished = true;
    }
    // Sends a mouse event to the panel at window height `y` (x 500).
    void mouseAt(QEvent::Type type, int y) {
        const QPointF scene(500, y);
        const QPointF local = panel->mapFrom(window, scene.toPoint());
        QMouseEvent e(type, local, scene, window->mapToGlobal(scene), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(panel, &e);
    }
    // Drags the sheet's handle area (just below its top edge) by `dy` pixels,
    // down positive, in two moves, and lets go.
    void drag(int dy) {
        const int from = panel->y() + 8;
        mouseAt(QEvent::MouseButtonPress, from);
        mouseAt(QEvent::MouseMove, from + dy / 2);
        mouseAt(QEvent::MouseMove, from + dy);
        mouseAt(QEvent::MouseButtonRelease, from + dy);
    }
    QWidget* window = nullptr;
    ExtentPanel* panel = nullptr;
};

TEST_F(BottomSheetExtentTest, DragResizesBetweenTheLimitsAndBelowTheSmallestCloses) {
    struct Case {
        const char* what;
        SheetExtent extent;
        int dy;              // the drag, down positive
        int expectedHeight;  // -1: closed
    };
    // The window is 800 high: 0.55 is 440, 0.35 is 280, 0.85 is 680.
    const Case cases[] = {
        {"transfer: up within the limits", {0.55, 0.35, 0.85}, -80, 520},
        {"transfer: up past the largest", {0.55, 0.35, 0.85}, -400, 680},
        {"transfer: down within the limits", {0.55, 0.35, 0.85}, 120, 320},
        {"transfer: down to the smallest, a little past it", {0.55, 0.35, 0.85}, 200, 280},
        {"transfer: down far past the smallest closes", {0.55, 0.35, 0.85}, 360, -1},
        {"invite: opens at 0.65, up to 0.9", {0.65, 0.4, 0.9}, -300, 720},
        {"invite: down to 0.4", {0.65, 0.4, 0.9}, 200, 320},
        {"limits out of order are put in order", {0.95, 0.6, 0.3}, -100, 480},
    };
    for (const Case& c : cases) {
        bool finished = false;
        BottomSheetLayer* layer = open(c.extent, finished);
        const SheetExtent e = c.extent.normalized();
        ASSERT_TRUE(waitUntil([&] { return panel->height() > 0; })) << c.what;
        // Full width along the bottom edge at its first share.
        EXPECT_EQ(panel->geometry(),
                  QRect(0, 800 - qRound(800 * e.initial), 1000, qRound(800 * e.initial)))
            << c.what;
        drag(c.dy);
        pump(10);
        if (c.expectedHeight < 0) {
            EXPECT_TRUE(waitUntil([&] { return finished; })) << c.what;
            continue;
        }
        EXPECT_FALSE(finished) << c.what;
        EXPECT_EQ(panel->height(), c.expectedHeight) << c.what;
        EXPECT_EQ(panel->geometry().bottom(), 799) << c.what << ": it rests on the bottom edge";
        EXPECT_NEAR(layer->share(), c.expectedHeight / 800.0, 0.002) << c.what;
        layer->close();
        ASSERT_TRUE(waitUntil([&] { return finished; })) << c.what;
    }
}

TEST_F(BottomSheetExtentTest, TheSheetFollowsThePointerBelowTheSmallestHeight) {
    bool finished = false;
    BottomSheetLayer* layer = open({0.5, 0.25, 0.75}, finished);  // 400, 200..600
    ASSERT_TRUE(waitUntil([&] { return panel->height() == 400; }));
    const int from = panel->y() + 8;
    mouseAt(QEvent::MouseButtonPress, from);
    mouseAt(QEvent::MouseMove, from + 240);
    // 200 of the 240 shrink it to its smallest; the rest moves it down.
    EXPECT_EQ(panel->height(), 200);
    EXPECT_DOUBLE_EQ(layer->dragOffset(), 40);
    EXPECT_EQ(panel->y(), 800 - 200 + 40);
    // Back up before letting go: it stays open at the pointer's height.
    mouseAt(QEvent::MouseMove, from + 100);
    mouseAt(QEvent::MouseButtonRelease, from + 100);
    pump(10);
    EXPECT_FALSE(finished);
    EXPECT_DOUBLE_EQ(layer->dragOffset(), 0);
    EXPECT_EQ(panel->height(), 300);
    EXPECT_EQ(panel->geometry().bottom(), 799);
    layer->close();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
}

TEST_F(BottomSheetExtentTest, AResizedWindowKeepsTheShareAndButtonsStillTakeTheirPresses) {
    bool finished = false;
    int clicks = 0;
    BottomSheetLayer* layer = open({0.6, 0.4, 0.8}, finished);
    QObject::connect(panel->first, &QPushButton::clicked, [&] { ++clicks; });
    ASSERT_TRUE(waitUntil([&] { return panel->height() == 480; }));
    window->resize(1000, 600);
    ASSERT_TRUE(waitUntil([&] { return panel->height() == 360; })) << panel->height();
    EXPECT_EQ(panel->geometry().bottom(), 599);
    // A press on a control is the control's, not a drag.
    const QRect before = panel->geometry();
    QTest::mouseClick(panel->first, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(panel->geometry(), before);
    EXPECT_FALSE(finished);
    EXPECT_DOUBLE_EQ(layer->share(), 0.6);
    layer->close();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
}

TEST_F(BottomSheetExtentTest, KeyboardGoesRoundTheSheetAndEscapeClosesIt) {
    bool finished = false;
    BottomSheetLayer* layer = open({0.55, 0.35, 0.85}, finished);
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
    panel->first->setFocus();
    QTest::keyClick(panel->first, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), panel->second);
    QTest::keyClick(panel->second, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), panel->first) << "Tab stays inside the sheet";
    int clicks = 0;
    QObject::connect(panel->first, &QPushButton::clicked, [&] { ++clicks; });
    QTest::keyClick(panel->first, Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
    QTest::keyClick(layer, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
}

TEST(SheetExtentTest, SharesAreKeptInsideTheWindowAndInOrder) {
    struct Case {
        SheetExtent in;
        SheetExtent out;
    };
    const Case cases[] = {
        {{0.55, 0.35, 0.85}, {0.55, 0.35, 0.85}},
        {{0.2, 0.35, 0.85}, {0.35, 0.35, 0.85}},  // initial below the smallest
        {{0.9, 0.35, 0.85}, {0.85, 0.35, 0.85}},  // initial above the largest
        {{2.0, -1.0, 3.0}, {1.0, 0.05, 1.0}},     // outside the window
        {{0.5, 0.6, 0.4}, {0.6, 0.6, 0.6}},       // largest below the smallest
    };
    for (const Case& c : cases) {
        const SheetExtent n = c.in.normalized();
        EXPECT_DOUBLE_EQ(n.initial, c.out.initial);
        EXPECT_DOUBLE_EQ(n.minimum, c.out.minimum);
        EXPECT_DOUBLE_EQ(n.maximum, c.out.maximum);
    }
}

}  // namespace
