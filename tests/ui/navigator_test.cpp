#include "ui/navigator.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QPropertyAnimation>
#include <QSignalSpy>

#include "support/async.h"

using namespace zelvora;

namespace {
// Runs the deletions that deleteLater() queued.
void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Waits for the navigator's running transition to finish (its animation's
// finished signal, after which the navigator's own handler has run).
bool waitForTransition(Navigator& nav) {
    QPropertyAnimation* animation = nullptr;
    for (QPropertyAnimation* a : nav.findChildren<QPropertyAnimation*>())
        if (a->state() == QAbstractAnimation::Running) animation = a;
    if (!animation) return false;
    QSignalSpy finished(animation, &QAbstractAnimation::finished);
    return finished.wait(30'000);
}
}  // namespace
using zelvora::test::waitUntil;

TEST(NavigatorTest, RouteResults) {
    Navigator nav;
    nav.resize(400, 300);
    nav.resetTo(new QWidget);
    auto* page = new QWidget;
    std::optional<QVariant> result;
    auto task = nav.pushForResult(slideRoute(page)).then([&](QVariant v) { result = v; });
    EXPECT_EQ(nav.top(), page);
    EXPECT_FALSE(result);
    EXPECT_TRUE(nav.pop(QStringLiteral("picked")));
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->toString(), QStringLiteral("picked"));
    EXPECT_FALSE(nav.pop());  // the first route stays
    EXPECT_EQ(nav.depth(), 1);
}

TEST(NavigatorTest, RemovedRoutesCompleteWithoutResult) {
    std::optional<QVariant> a, b;
    {
        Navigator nav;
        nav.resetTo(new QWidget);
        auto ta = nav.pushForResult(fadeRoute(new QWidget)).then([&](QVariant v) { a = v; });
        nav.resetTo(new QWidget);
        ASSERT_TRUE(waitUntil([&] { return a.has_value(); }));
        EXPECT_FALSE(a->isValid());
        auto tb = nav.pushForResult(slideRoute(new QWidget)).then([&](QVariant v) { b = v; });
        // The navigator goes away with the route still on it.
    }
    ASSERT_TRUE(waitUntil([&] { return b.has_value(); }));
    EXPECT_FALSE(b->isValid());
}

TEST(NavigatorTest, ResetWithAFadeKeepsTheOldPageUnderItUntilTheFadeEnds) {
    Navigator nav;
    nav.resize(400, 300);
    QPointer<QWidget> login = new QWidget;
    nav.resetTo(login);
    nav.push(slideRoute(new QWidget));
    nav.show();
    QPointer<QWidget> covered = nav.pageAt(0);
    QPointer<QWidget> shown = nav.top();
    auto* home = new QWidget;
    nav.resetTo(fadeRoute(home));
    // The stack changes at once; the page that was shown fades out of view.
    EXPECT_EQ(nav.depth(), 1);
    EXPECT_EQ(nav.top(), home);
    ASSERT_NE(home->graphicsEffect(), nullptr);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_FALSE(shown->isEnabled());
    flushDeletes();
    EXPECT_FALSE(covered);  // not shown: gone at once
    ASSERT_TRUE(waitUntil([&] { return !shown; }, 2000));
    EXPECT_EQ(home->graphicsEffect(), nullptr);
    EXPECT_TRUE(home->isVisible());
}

TEST(NavigatorTest, PopUntilAndReplace) {
    Navigator nav;
    auto* first = new QWidget;
    nav.resetTo(first);
    auto* second = new QWidget;
    nav.push(slideRoute(second));
    nav.push(slideRoute(new QWidget));
    QPointer<QWidget> doomed = new QWidget;
    nav.push(slideRoute(doomed));
    nav.popUntil([&](int, QWidget* page) { return page == second; });
    EXPECT_EQ(nav.top(), second);
    flushDeletes();
    EXPECT_TRUE(doomed.isNull());
    auto* replacement = new QWidget;
    nav.replace(slideRoute(replacement));
    EXPECT_EQ(nav.depth(), 2);
    EXPECT_EQ(nav.pageAt(1), replacement);
    nav.popUntil(nullptr);  // default: first route only
    EXPECT_EQ(nav.top(), first);
    EXPECT_EQ(Navigator::of(first), &nav);
}

TEST(NavigatorTest, AnimatedTransitionsKeepTheStackExact) {
    QWidget window;
    auto* nav = new Navigator(&window);
    window.resize(400, 300);
    nav->resize(400, 300);
    window.show();
    auto* first = new QWidget;
    nav->resetTo(first);
    auto* page = new QWidget;
    nav->push(slideRoute(page));
    EXPECT_EQ(nav->top(), page);  // at once, before the slide ends
    // The end of the transition is its animation's finished signal, however
    // long a loaded machine takes to get there.
    ASSERT_TRUE(waitForTransition(*nav));
    EXPECT_EQ(page->pos(), QPoint(0, 0));
    EXPECT_TRUE(first->isHidden());  // covered but alive
    QPointer<QWidget> gone = page;
    nav->pop();
    EXPECT_EQ(nav->top(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(waitUntil([&] { return gone.isNull(); }, 30'000));
    auto* faded = new QWidget;
    nav->push(fadeRoute(faded));
    EXPECT_NE(faded->graphicsEffect(), nullptr);  // fading in
    ASSERT_TRUE(waitForTransition(*nav));
    EXPECT_EQ(faded->graphicsEffect(), nullptr);
}

TEST(NavigatorTest, NavigatorKeyFollowsTheNavigator) {
    NavigatorKey key;
    EXPECT_EQ(key.context(), nullptr);
    {
        Navigator nav;
        auto* page = new QWidget;
        nav.resetTo(page);
        key.setNavigator(&nav);
        EXPECT_EQ(key.context(), page);
    }
    EXPECT_EQ(key.navigator(), nullptr);
}
