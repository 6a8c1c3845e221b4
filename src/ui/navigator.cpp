/*
 * Keeps a stack of pages as child widgets and moves between them, with or without an animation.
 * push, pop and pushAndRemoveAll change the stack first and leave hiding or deleting the page that
 * gives way to a callback, which runs when the transition ends, or at once when there is none. A
 * caller awaiting a page holds on to a RouteResult stored in that page's stack entry; popping,
 * replacing or removing the page finishes it, as does destroying the navigator. The animation
 * switch and the navigator key are shared by the whole process.
 */
#include "ui/navigator.h"

#include <QApplication>
#include <QCoroSignal>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QVariantAnimation>

#include "ui/pane_focus.h"

namespace zelvora {

// Completes a pushForResult() when its route leaves the stack.
class RouteResult : public QObject {
    Q_OBJECT
public:
    // Only the first value counts. The flag is set before the signal, so a receiver that leads
    // back here cannot emit it twice.
    void finish(const QVariant& v) {
        if (finished_) return;
        finished_ = true;
        Q_EMIT done(v);
    }
    bool finished() const { return finished_; }
Q_SIGNALS:
    void done(const QVariant& value);

private:
    bool finished_ = false;
};

namespace {
// Read when a transition is about to start, so switching it off does not stop one already running.
bool g_animations = true;

QEasingCurve easeOutCubic() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The segment runs from (0, 0) through two control points to its end, which has to be (1, 1)
    // for a complete easing curve.
    curve.addCubicBezierSegment(QPointF(0.215, 0.61), QPointF(0.355, 1.0), QPointF(1.0, 1.0));
    return curve;
}

// The same curve run backwards (a route leaving retraces its entrance):
// 1 - c(1 - t), the Bézier with its control points mirrored.
QEasingCurve easeOutCubicReversed() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // Each control point is taken from (1, 1) and their order swapped: (0.355, 1.0) becomes
    // (0.645, 0.0) and (0.215, 0.61) becomes (0.785, 0.39).
    curve.addCubicBezierSegment(QPointF(0.645, 0.0), QPointF(0.785, 0.39), QPointF(1.0, 1.0));
    return curve;
}

void fadeTo(QWidget* page, qreal from, qreal to, int ms, QObject* context,
            std::function<void()> done, const QEasingCurve& curve = QEasingCurve::Linear) {
    auto* effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(from);
    // The page takes ownership of the effect and deletes one it had before. Setting nullptr at the
    // end deletes this one too, so the page paints directly again.
    page->setGraphicsEffect(effect);
    auto* anim = new QPropertyAnimation(effect, "opacity", context);
    anim->setDuration(ms);
    anim->setStartValue(from);
    anim->setEndValue(to);
    anim->setEasingCurve(curve);
    // With context as receiver and as the animation's parent, done is not called once the
    // navigator is gone. The page may go earlier, hence the QPointer.
    QObject::connect(anim, &QPropertyAnimation::finished, context,
                     [page = QPointer<QWidget>(page), done = std::move(done)] {
                         if (page) page->setGraphicsEffect(nullptr);
                         if (done) done();
                     });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

QEasingCurve slideUpInCurve() {
    return easeOutCubic();
}

QEasingCurve slideUpOutCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.55, 0.055), QPointF(0.675, 0.19), QPointF(1.0, 1.0));
    return curve;
}

// Rises from (or sinks to) 15 % of the page's height below its place, fading
// with the same curved value.
void slideUpTo(QWidget* page, bool in, int ms, QObject* context, std::function<void()> done) {
    const QPoint place(0, 0);
    // A page 800 high starts, or ends, 120 pixels below its place.
    const QPoint low(0, page->height() * 15 / 100);
    auto* effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(in ? 0.0 : 1.0);
    page->setGraphicsEffect(effect);
    page->move(in ? low : place);
    auto* anim = new QVariantAnimation(context);
    anim->setDuration(ms);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setEasingCurve(in ? slideUpInCurve() : slideUpOutCurve());
    QPointer<QWidget> target(page);
    QPointer<QGraphicsOpacityEffect> fx(effect);
    QObject::connect(anim, &QVariantAnimation::valueChanged, context,
                     [target, fx, in, low](const QVariant& v) {
                         // t is how far the page has arrived, whichever way it goes. With low at
                         // 120, t = 0.25 puts it at y = 90 with opacity 0.25; leaving runs t from
                         // 1 down to 0.
                         const double t = in ? v.toDouble() : 1.0 - v.toDouble();
                         if (target) target->move(0, qRound(low.y() * (1.0 - t)));
                         // Guarded apart from the page, since a later transition on the same page
                         // replaces the effect while the page lives on.
                         if (fx) fx->setOpacity(t);
                     });
    QObject::connect(anim, &QVariantAnimation::finished, context, [target, done = std::move(done)] {
        if (target) target->setGraphicsEffect(nullptr);
        if (done) done();
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void slideTo(QWidget* page, QPoint from, QPoint to, int ms, QObject* context,
             std::function<void()> done) {
    page->move(from);
    auto* anim = new QPropertyAnimation(page, "pos", context);
    anim->setDuration(ms);
    anim->setStartValue(from);
    anim->setEndValue(to);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(anim, &QPropertyAnimation::finished, context, [done = std::move(done)] {
        if (done) done();
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}
}  // namespace

Route slideRoute(QWidget* page) {
    return {page, RouteTransition::slide};
}
Route fadeRoute(QWidget* page) {
    return {page, RouteTransition::fade};
}
Route fadeSwapRoute(QWidget* page) {
    return {page, RouteTransition::fadeSwap};
}

Route slideUpRoute(QWidget* page) {
    return {page, RouteTransition::slideUp};
}

void Navigator::setAnimationsEnabled(bool enabled) {
    g_animations = enabled;
}
bool Navigator::animationsEnabled() {
    return g_animations;
}

Navigator::Navigator(QWidget* parent) : QWidget(parent) {}

Navigator::~Navigator() {
    // Awaiting callers learn that their routes are gone.
    for (auto& e : routes_) {
        // The pages are still alive here; QWidget's destructor deletes them afterwards as
        // children.
        if (e.result) e.result->finish(QVariant());
    }
}

QWidget* Navigator::top() const {
    // Can be null on a stack that is not empty, when the page was deleted from elsewhere and its
    // QPointer cleared.
    return routes_.empty() ? nullptr : routes_.back().page.data();
}

QWidget* Navigator::pageAt(int index) const {
    if (index < 0 || index >= depth()) return nullptr;
    return routes_[static_cast<std::size_t>(index)].page.data();
}

Navigator* Navigator::of(const QWidget* w) {
    for (auto* p = const_cast<QWidget*>(w); p; p = p->parentWidget()) {
        if (auto* n = qobject_cast<Navigator*>(p)) return n;
    }
    return nullptr;
}

void Navigator::install(QWidget* page) {
    page->setParent(this);
    page->setGeometry(rect());
    // setParent() hides a widget, so it has to be shown again; raise() then puts it above the page
    // it covers.
    page->show();
    page->raise();
}

void Navigator::finishRoute(Entry& e, const QVariant& result) {
    if (e.result) e.result->finish(result);
    e.result = nullptr;
}

void Navigator::push(Route route) {
    if (!route.page) return;
    ui::rememberPageOpener(route.page);
    // Has to be read before the new entry goes in, as top() is the new page from then on.
    QWidget* previous = top();
    routes_.push_back({route.page, route.transition, nullptr});
    install(route.page);
    const bool animate =
        g_animations && isVisible() && previous && route.transition != RouteTransition::none;
    QPointer<QWidget> prev(previous);
    auto hidePrevious = [this, prev] {
        // Checked when the transition ends: if the new page was popped meanwhile, the previous one
        // is on top again and must stay visible.
        if (prev && prev != top()) prev->hide();
    };
    if (!animate) {
        hidePrevious();
    } else if (route.transition == RouteTransition::fade) {
        fadeTo(route.page, 0.0, 1.0, kFadeMs, this, hidePrevious);
    } else if (route.transition == RouteTransition::fadeSwap) {
        fadeTo(route.page, 0.0, 1.0, kFadeSwapInMs, this, hidePrevious, easeOutCubic());
    } else if (route.transition == RouteTransition::slideUp) {
        // The page below shows through while this one rises.
        slideUpTo(route.page, true, kSlideUpInMs, this, hidePrevious);
    } else {
        // Starts just beyond the right edge, at x = 800 in a navigator 800 wide.
        slideTo(route.page, QPoint(width(), 0), QPoint(0, 0), kSlideMs, this, hidePrevious);
    }
    ui::focusShownPage(route.page);
    Q_EMIT stackChanged();
}

void Navigator::pushAndRemoveAll(Route route) {
    if (!route.page) return;
    QPointer<QWidget> previous = top();
    std::vector<Entry> old;
    // The new stack is in place before any result is finished, because a waiter resumed by
    // finishRoute may call back into the navigator.
    old.swap(routes_);
    routes_.push_back({route.page, route.transition, nullptr});
    install(route.page);
    QList<QPointer<QWidget>> covered;
    for (auto& e : old) {
        finishRoute(e, QVariant());
        // A page that was already on the old stack and is pushed again must not be deleted with
        // the rest.
        if (!e.page || e.page == route.page) continue;
        if (e.page == previous) {
            // Still visible under the transition, but no longer for input.
            e.page->setEnabled(false);
            covered.append(e.page);
        } else {
            // Hidden under the top page already: nothing to keep for the eye.
            e.page->hide();
            e.page->deleteLater();
        }
    }
    auto drop = [covered] {
        for (const auto& p : covered) {
            if (!p) continue;
            p->hide();
            p->deleteLater();
        }
    };
    // Without an old top page there is nothing to move over, so the new page simply appears.
    const bool animate = g_animations && isVisible() && !covered.isEmpty() &&
                         route.transition != RouteTransition::none;
    if (!animate) {
        drop();
    } else if (route.transition == RouteTransition::fade) {
        fadeTo(route.page, 0.0, 1.0, kFadeMs, this, drop);
    } else if (route.transition == RouteTransition::fadeSwap) {
        fadeTo(route.page, 0.0, 1.0, kFadeSwapInMs, this, drop, easeOutCubic());
    } else {
        slideTo(route.page, QPoint(width(), 0), QPoint(0, 0), kSlideMs, this, drop);
    }
    Q_EMIT stackChanged();
}

QCoro::Task<QVariant> Navigator::pushForResult(Route route) {
    if (!route.page) co_return QVariant();
    QPointer<RouteResult> result = new RouteResult;
    push(route);
    // push() has just appended the entry at the back, so the result is tied to the right route.
    routes_.back().result = result;
    QVariant value;
    // Suspends until finishRoute() runs for this entry. A page that leaves by any way but pop()
    // with a value yields an invalid QVariant.
    value = co_await qCoro(result.data(), &RouteResult::done);
    // The coroutine resumes from within the emission of done, so its sender must not be deleted on
    // the spot.
    if (result) result->deleteLater();
    co_return value;
}

void Navigator::replace(Route route) {
    if (!route.page) return;
    if (routes_.empty()) {
        push(Route{route.page, RouteTransition::none});
        return;
    }
    // A copy, because the slot is overwritten next while the old page and its waiter are still
    // needed.
    Entry old = routes_.back();
    routes_.back() = {route.page, route.transition, nullptr};
    install(route.page);
    finishRoute(old, QVariant());
    // The old page needs no hiding: install() has raised the new one above it, and it goes with
    // the next turn of the event loop.
    if (old.page) old.page->deleteLater();
    ui::focusShownPage(route.page);
    Q_EMIT stackChanged();
}

void Navigator::resetTo(QWidget* page) {
    resetTo(Route{page, RouteTransition::none});
}

void Navigator::resetTo(Route route) {
    if (route.page) {
        pushAndRemoveAll(std::move(route));
        return;
    }
    std::vector<Entry> old;
    // A null page empties the stack. As in pushAndRemoveAll, the entries are taken off before
    // their waiters resume.
    old.swap(routes_);
    for (auto& e : old) {
        finishRoute(e, QVariant());
        if (!e.page) continue;
        e.page->hide();
        e.page->deleteLater();
    }
    Q_EMIT stackChanged();
}

bool Navigator::pop(const QVariant& result) {
    if (!canPop()) return false;
    Entry e = routes_.back();
    routes_.pop_back();
    const QPointer<QWidget> opener = ui::focusReturnFor(e.page);
    if (QWidget* now = top()) {
        now->setGeometry(rect());
        now->show();
        // The leaving page stays in front, so its exit plays over the page being revealed.
        if (e.page) e.page->raise();
    }
    finishRoute(e, result);
    QPointer<QWidget> page = e.page;
    auto drop = [page] {
        if (page) page->deleteLater();
    };
    // Tested after finishRoute(), since the resumed waiter may have deleted the page.
    const bool animate = g_animations && isVisible() && page;
    if (!animate) {
        if (page) page->hide();
        drop();
    } else if (e.transition == RouteTransition::fade) {
        fadeTo(page, 1.0, 0.0, kFadeMs, this, drop);
    } else if (e.transition == RouteTransition::fadeSwap) {
        fadeTo(page, 1.0, 0.0, kFadeSwapOutMs, this, drop, easeOutCubicReversed());
    } else if (e.transition == RouteTransition::slideUp) {
        slideUpTo(page, false, kSlideUpOutMs, this, drop);
    } else {
        slideTo(page, page->pos(), QPoint(width(), 0), kSlideMs, this, drop);
    }
    ui::returnFocus(opener);
    Q_EMIT stackChanged();
    return true;
}

bool Navigator::remove(QWidget* page) {
    if (!page) return false;
    if (page == top()) {
        // Removing the top page is an ordinary pop, with its transition and focus return. The only
        // page left on the stack stays, and the answer is false.
        if (canPop()) return pop();
        return false;
    }
    for (auto it = routes_.begin(); it != routes_.end(); ++it) {
        if (it->page != page) continue;
        // Copied out because erase() invalidates the iterator; for the same reason the loop is
        // left right after. The page was covered, so no transition is needed.
        Entry e = *it;
        routes_.erase(it);
        finishRoute(e, QVariant());
        page->hide();
        page->deleteLater();
        Q_EMIT stackChanged();
        return true;
    }
    return false;
}

void Navigator::popUntil(const std::function<bool(int, QWidget*)>& predicate) {
    while (canPop()) {
        const int index = depth() - 1;
        // With four pages and a predicate that holds at index 1, the pages at 3 and 2 are popped.
        // Without a predicate everything above the first page goes. canPop() ends the loop there,
        // so the predicate is never asked about the first page.
        if (predicate ? predicate(index, top()) : index == 0) break;
        pop();
    }
}

void Navigator::keyPressEvent(QKeyEvent* e) {
    // Escape goes back from a pushed page, as it closes the detail pane's
    // top page: it gets here when nothing inside the page took it.
    QWidget* page = top();
    QWidget* focus = QApplication::focusWidget();
    // The focus must lie in the top page, so Escape pressed elsewhere is passed on.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && canPop() && page &&
        focus && (focus == page || page->isAncestorOf(focus))) {
        e->accept();
        // Repeats of a held Escape are taken but pop nothing, so one long press goes back a single
        // page.
        if (!e->isAutoRepeat()) pop();
        return;
    }
    QWidget::keyPressEvent(e);
}

void Navigator::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Covered pages are resized too, so they already fit when a pop reveals them.
    for (auto& r : routes_) {
        if (r.page) r.page->setGeometry(rect());
    }
}

NavigatorKey& navigatorKey() {
    static NavigatorKey key;
    return key;
}

}  // namespace zelvora

#include "navigator.moc"
