/*
 * Checks where a page goes when it is opened and closed. The window width gives a layout mode, and
 * the width together with the caller's place in the widget tree decides between a route on the
 * navigator and a page on the detail pane's stack. The first tests take the thresholds, the
 * stack's signals and the responsive builders alone. The fixture then puts a navigator, a home
 * layout and a pane together and calls the open and close functions from inside and outside the
 * home. The last tests follow the keyboard focus into a page and back to its opener.
 */
#include "ui/presentation.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

#include "support/async.h"
#include "ui/navigator.h"

using namespace zelvora;

namespace {
// Runs the deletions that deleteLater() queued.
void flushDeletesInPresentationTest() {
    // The tests do not run an event loop of their own, so queued deletions are delivered by hand.
    // A null receiver means those of every object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
}  // namespace

TEST(LayoutClassTest, Thresholds) {
    struct Case {
        double width;
        ui::LayoutMode mode;
    };
    const Case cases[] = {
        {900, ui::LayoutMode::desktop},         {1400, ui::LayoutMode::desktop},
        {899.9, ui::LayoutMode::tablet},        {600, ui::LayoutMode::tablet},
        {599.9, ui::LayoutMode::mobile},        {0, ui::LayoutMode::mobile},
        {std::nan(""), ui::LayoutMode::mobile},
    };
    // The limits belong to the wider mode: 900 is desktop and 899.9 tablet. NaN fails every
    // comparison and has to end up as mobile.
    for (const auto& c : cases) EXPECT_EQ(layoutModeForWidth(c.width), c.mode) << c.width;
    EXPECT_EQ(deviceClassOf(nullptr), ui::LayoutMode::mobile);
}

TEST(DetailPaneStackTest, NotificationsPerOperation) {
    DetailPaneStack stack;
    QSignalSpy spy(&stack, &DetailPaneStack::changed);
    popDetailPage(&stack);
    EXPECT_EQ(spy.count(), 0);  // empty pop: nobody told
    clearPaneStack(&stack);
    EXPECT_EQ(spy.count(), 1);  // clear always notifies

    // QPointers turn null when their widget is deleted, which lets the test see that the dropped
    // pages are gone.
    QPointer<QWidget> a = new QWidget, b = new QWidget, c = new QWidget;
    pushDetailPage(&stack, a);
    pushDetailPage(&stack, b);
    pushDetailPage(&stack, c);
    spy.clear();
    auto* d = new QWidget;
    // Replacing drops all three pages and leaves only d, yet signals once, not once for each page.
    replaceDetailPage(&stack, d);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(stack.pages(), QList<QWidget*>{d});
    // The dropped pages are deleted through deleteLater(), so they go only once the queue is
    // flushed.
    flushDeletesInPresentationTest();
    EXPECT_TRUE(!a && !b && !c);  // dropped pages go
    popDetailPage(&stack);
    EXPECT_TRUE(stack.isEmpty());
    EXPECT_EQ(spy.count(), 2);
}

TEST(ResponsiveLayoutTest, TabletFallsBackToDesktopBuilder) {
    QWidget window;
    auto* box = new QVBoxLayout(&window);
    int mobile = 0, desktop = 0;
    auto* layout = new ResponsiveLayout(
        [&] {
            ++mobile;
            return new QWidget;
        },
        nullptr,
        [&] {
            ++desktop;
            return new QWidget;
        });
    // The tablet builder is null, so a width of 700, between 600 and 900, has to use the desktop
    // one.
    box->addWidget(layout);
    window.resize(700, 500);
    window.show();
    zelvora::test::pump(10);
    EXPECT_EQ(layout->mode(), ui::LayoutMode::tablet);
    EXPECT_EQ(desktop, 1);
    EXPECT_EQ(mobile, 0);
    window.resize(1000, 500);  // tablet -> desktop: same builder, no rebuild
    zelvora::test::pump(10);
    EXPECT_EQ(layout->mode(), ui::LayoutMode::desktop);
    EXPECT_EQ(desktop, 1);
    // The mobile builder has not been called until now; crossing below 600 calls it for the first
    // time.
    window.resize(500, 500);
    zelvora::test::pump(10);
    EXPECT_EQ(layout->mode(), ui::LayoutMode::mobile);
    EXPECT_EQ(mobile, 1);
}

namespace {
// A window with a root navigator whose first page is a home layout: a list
// pane (the caller inside) and, when wide, a detail pane with its scope.
class PresentationTest : public ::testing::TestWithParam<bool> {
protected:
    // Without a scope the stack still exists but is not attached to the home, so a lookup from
    // list_ finds no pane. That lets narrow tests check that the stack stayed empty.
    void build(int width, bool withScope) {
        // With animations off a push or pop is complete when the call returns, so depth and top
        // can be checked at once.
        Navigator::setAnimationsEnabled(false);
        window_ = new QWidget;
        auto* box = new QVBoxLayout(window_);
        box->setContentsMargins(0, 0, 0, 0);
        nav_ = new Navigator;
        box->addWidget(nav_);
        home_ = new QWidget;
        auto* h = new QVBoxLayout(home_);
        list_ = new QWidget;
        h->addWidget(list_);
        stack_ = new DetailPaneStack(home_);
        if (withScope) {
            DetailPaneScope::attach(home_, stack_);
            h->addWidget(new DetailPaneView(stack_, new QWidget));
        }
        nav_->resetTo(home_);
        window_->resize(width, 700);
        window_->show();
    }
    void TearDown() override {
        // The window owns everything built in it through Qt's parents. A test that deletes it
        // early must set window_ to null, which makes this delete do nothing.
        delete window_;
        // The switch is global, so it is put back for the tests that follow.
        Navigator::setAnimationsEnabled(true);
    }
    // A page pushed over the whole window (outside the home layout).
    QWidget* pushOverlayRoute() {
        auto* route = new QWidget;
        nav_->push(slideRoute(route));
        return route;
    }

    QWidget* window_ = nullptr;
    Navigator* nav_ = nullptr;
    QWidget* home_ = nullptr;
    QWidget* list_ = nullptr;
    DetailPaneStack* stack_ = nullptr;
};
}  // namespace

TEST_F(PresentationTest, NarrowWindowPushesAndPopsRoutes) {
    build(500, false);
    auto* page = new QWidget;
    presentAdaptive(list_, page);
    EXPECT_EQ(nav_->depth(), 2);
    EXPECT_EQ(nav_->top(), page);
    auto* other = new QWidget;
    openPage(page, other);  // no scope on the narrow home: a route
    EXPECT_EQ(nav_->depth(), 3);
    closePage(other);
    EXPECT_EQ(nav_->depth(), 2);
    popToRoot(page);
    EXPECT_EQ(nav_->depth(), 1);
    closePage(home_);  // the first route is never popped
    EXPECT_EQ(nav_->depth(), 1);
    EXPECT_TRUE(stack_->isEmpty());
}

TEST_F(PresentationTest, NarrowWindowPresentAdaptivePushesEvenWithScope) {
    build(500, true);
    auto* page = new QWidget;
    // The width decides first: at 500 the page becomes a route even though a pane is attached.
    presentAdaptive(list_, page);
    EXPECT_EQ(nav_->top(), page);
    EXPECT_TRUE(stack_->isEmpty());
}

TEST_F(PresentationTest, WideWindowInsideHomeUsesTheDetailPane) {
    build(1000, true);
    auto* a = new QWidget;
    openPage(list_, a);
    EXPECT_EQ(stack_->pages(), QList<QWidget*>{a});
    auto* sub = new QWidget;
    presentAdaptive(a, sub);  // a is inside the pane now
    EXPECT_EQ(stack_->pages(), (QList<QWidget*>{a, sub}));
    EXPECT_EQ(nav_->depth(), 1);
    EXPECT_TRUE(sub->isVisible());
    closePage(sub);
    EXPECT_EQ(stack_->pages(), QList<QWidget*>{a});
    // Puts a second page on the stack, so that opening b from the list has to drop two pages, not
    // just the top one.
    presentAdaptive(a, new QWidget);
    auto* b = new QWidget;
    openPage(list_, b);  // replaces even with a sub-page pushed
    EXPECT_EQ(stack_->pages(), QList<QWidget*>{b});
    closePage(b);
    closePage(list_);  // empty stack: no-op
    EXPECT_TRUE(stack_->isEmpty());
    EXPECT_EQ(detailPaneStackOf(list_), stack_);
}

TEST_F(PresentationTest, WideWindowOutsideHome) {
    build(1000, true);
    QWidget* route = pushOverlayRoute();
    // The route lies beside the home in the navigator, not inside it, so looking up from it finds
    // no scope.
    EXPECT_EQ(detailPaneStackOf(route), nullptr);
    QPointer<QWidget> ignored = new QWidget;
    presentAdaptive(route, ignored);  // opens nothing
    EXPECT_EQ(nav_->depth(), 2);
    EXPECT_TRUE(stack_->isEmpty());
    auto* page = new QWidget;
    openPage(route, page);  // no pane: a route
    EXPECT_EQ(nav_->top(), page);
    closePage(page);  // wide and no pane: nothing
    // Home, the overlay route and page are still there. Leaving to the root then drops two routes
    // in one call.
    EXPECT_EQ(nav_->depth(), 3);
    leaveToRoot(page);  // no pane: back to the first route
    EXPECT_EQ(nav_->depth(), 1);
}

TEST_F(PresentationTest, ActiveStackSlot) {
    build(1000, true);
    EXPECT_EQ(activeDetailPaneStack(), nullptr);
    setActiveDetailPaneStack(stack_);
    EXPECT_EQ(activeDetailPaneStack(), stack_);
    delete window_;  // the home layout goes away with its stack
    window_ = nullptr;
    // The slot must empty itself when its stack is destroyed; otherwise it would hand out a
    // dangling pointer.
    EXPECT_EQ(activeDetailPaneStack(), nullptr);
}

// A page opened from the keyboard takes the focus (its first control, else
// itself) wherever the page stacks show it; one opened by a click leaves the
// focus where the click put it (on a wide window the opener stays shown).
TEST_F(PresentationTest, APageOpenedFromTheKeyboardTakesTheFocus) {
    struct Case {
        const char* name;
        int width;
        bool scope;
        bool keyboard;
        bool withControls;
    };
    const Case cases[] = {
        {"narrow route, keyboard", 500, false, true, true},
        {"wide detail pane, keyboard", 1000, true, true, true},
        {"wide detail pane, keyboard, no control", 1000, true, true, false},
        {"wide detail pane, click", 1000, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.width, c.scope);
        auto* opener = new QPushButton(QStringLiteral("open"), list_);
        opener->show();
        window_->activateWindow();
        // Focus is only reported for the active window, so the focus checks mean nothing before
        // activation has happened.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
        auto* page = new QWidget;
        auto* box = new QVBoxLayout(page);
        QLineEdit* first = nullptr;
        if (c.withControls) {
            // The label comes before the field to show that the focus goes to the first widget
            // that can take it, not simply to the first child.
            box->addWidget(new QLabel(QStringLiteral("title"), page));
            first = new QLineEdit(page);
            box->addWidget(first);
            box->addWidget(new QPushButton(QStringLiteral("next"), page));
        }
        // The page is captured by value because the local pointer changes with every case. The
        // click opens it directly, so it is already visible when the key or mouse call returns.
        QObject::connect(opener, &QPushButton::clicked, list_,
                         [this, page] { presentAdaptive(list_, page); });
        opener->setFocus(Qt::OtherFocusReason);
        if (c.keyboard)
            QTest::keyClick(opener, Qt::Key_Space);
        else
            QTest::mouseClick(opener, Qt::LeftButton);
        ASSERT_TRUE(page->isVisible()) << "the page did not open";
        QWidget* focus = QApplication::focusWidget();
        if (!c.keyboard)
            EXPECT_EQ(focus, opener);
        else if (first)
            EXPECT_EQ(focus, first);
        else
            EXPECT_EQ(focus, page);
        // build() makes a new window for each case, so the old one goes here. Clearing the pointer
        // keeps TearDown from deleting the last one twice.
        delete window_;
        window_ = nullptr;
    }
}

// Closing a page gives the focus back to the control that opened it, from
// either page stack, when the page is popped or the pane is cleared.
TEST(PageFocusReturnTest, TheOpenerHasTheFocusAgain) {
    for (const char* how : {"pane pop", "pane clear", "route pop"}) {
        SCOPED_TRACE(how);
        QWidget window;
        window.resize(1000, 600);
        auto* row = new QHBoxLayout(&window);
        auto* list = new QWidget;
        auto* opener = new QPushButton(QStringLiteral("open"), list);
        // A second button that could take the focus: returning to just any control in the list
        // would not be enough.
        auto* other = new QPushButton(QStringLiteral("other"), list);
        other->move(0, 40);
        row->addWidget(list);
        DetailPaneStack stack;
        auto* nav = new Navigator;
        const bool route = QByteArray(how) == "route pop";
        if (route) {
            nav->resetTo(new QWidget);
            row->addWidget(nav, 1);
        } else {
            row->addWidget(new DetailPaneView(&stack, new QWidget), 1);
        }
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        opener->setFocus(Qt::TabFocusReason);
        auto* page = new QWidget;
        auto* field = new QLineEdit(page);
        if (route)
            nav->push(Route{page, RouteTransition::none});
        else
            stack.push(page);
        field->setFocus(Qt::TabFocusReason);
        // The focus must really have left the opener, or the check after closing would pass
        // without anything being given back.
        ASSERT_TRUE(field->hasFocus());
        if (QByteArray(how) == "pane pop")
            stack.pop();
        else if (QByteArray(how) == "pane clear")
            stack.clear();
        else
            nav->pop();
        EXPECT_EQ(QApplication::focusWidget(), opener);
    }
}
