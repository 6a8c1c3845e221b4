#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <vector>

namespace zelvora {

class RouteResult;

// How a pushed page enters: the standard horizontal slide, a plain 280 ms
// fade, or the fade between the login and home screens (280 ms in, 200 ms
// out, ease-out-cubic).
enum class RouteTransition { slide, fade, none, fadeSwap, slideUp };

struct Route {
    QWidget* page = nullptr;
    RouteTransition transition = RouteTransition::slide;
};

// A page route that slides in from the right over the previous page.
Route slideRoute(QWidget* page);
// An opaque route that fades the page in over 280 ms (and out on pop).
Route fadeRoute(QWidget* page);
// A route that rises from 15 % of its height below its place and fades in
// (200 ms on (0.215, 0.61, 0.355, 1)); it leaves the same way in 280 ms on
// (0.55, 0.055, 0.675, 0.19).
Route slideUpRoute(QWidget* page);
// An opaque route that fades the page in over 280 ms on the curve
// (0.215, 0.61, 0.355, 1.0) and out over 200 ms: the swap between the login
// page and the home screen.
Route fadeSwapRoute(QWidget* page);

// A stack of full-size pages. The top page is shown; covered pages stay
// alive (hidden). The navigator owns its pages and deletes them when popped.
class Navigator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 280;
    static constexpr int kFadeSwapInMs = 280;
    static constexpr int kFadeSwapOutMs = 200;
    static constexpr int kSlideMs = 300;
    static constexpr int kSlideUpInMs = 200;
    static constexpr int kSlideUpOutMs = 280;

    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    // Pushes a route; the pushed page's result is not awaited.
    void push(Route route);
    // Pushes a route and completes with the value given to pop() (an invalid
    // QVariant when the route was removed without a result).
    QCoro::Task<QVariant> pushForResult(Route route);
    // Replaces the top route (or pushes when empty), without animation.
    void replace(Route route);
    // Drops every route and shows `page` as the only one.
    void resetTo(QWidget* page);
    // The same, entering as `route` says: with a fade, the page fades in
    // over the old top page, which goes once the fade is done (it is off
    // the stack at once, disabled meanwhile).
    void resetTo(Route route);
    // Pushes a route and removes every other one: the stack holds only the
    // new page at once; the old pages stay visible under it until its
    // transition has run, then go.
    void pushAndRemoveAll(Route route);

    bool canPop() const { return routes_.size() > 1; }
    // Pops the top route when it is not the first one; false otherwise.
    bool pop(const QVariant& result = {});
    // Removes the route of `page` wherever it lies in the stack (popping it
    // when it is the top one); false when it is not on the stack.
    bool remove(QWidget* page);
    // Pops until `predicate(index, page)` holds for the top route.
    void popUntil(const std::function<bool(int index, QWidget* page)>& predicate);

    int depth() const { return static_cast<int>(routes_.size()); }
    QWidget* top() const;
    QWidget* pageAt(int index) const;

    // The nearest navigator above `w` (w itself included), or nullptr.
    static Navigator* of(const QWidget* w);

    // Transitions are visual only; the stack changes at once either way.
    static void setAnimationsEnabled(bool enabled);
    static bool animationsEnabled();

Q_SIGNALS:
    void stackChanged();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    struct Entry {
        QPointer<QWidget> page;
        RouteTransition transition;
        QPointer<RouteResult> result;
    };
    void install(QWidget* page);
    void showTop(bool animate, RouteTransition transition, bool forward);
    void finishRoute(Entry& e, const QVariant& result);
    std::vector<Entry> routes_;
};

// The one key of the root navigator: services that open pages or overlays
// from outside any page reach the root navigator through it.
class NavigatorKey {
public:
    Navigator* navigator() const { return navigator_.data(); }
    void setNavigator(Navigator* n) { navigator_ = n; }
    // The root navigator's top page, usable as a context; nullptr when none.
    QWidget* context() const { return navigator_ ? navigator_->top() : nullptr; }

private:
    QPointer<Navigator> navigator_;
};

// The process-wide key, created on first use.
NavigatorKey& navigatorKey();

}  // namespace zelvora
