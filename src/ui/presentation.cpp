/*
 * Decides where a sub-page appears, in a detail pane or as a Navigator route, from the window's
 * width and the widget the call starts at. DetailPaneStack keeps the pages and emits changed;
 * DetailPaneView answers by swapping the top page into its layout. Callers find the stack by
 * walking up their parents to a property set by DetailPaneScope. Around these changes the focus is
 * recorded and given back, which makes the order of steps in push(), pop() and clear() matter.
 * ResponsiveLayout uses the same width classes to choose between its builders.
 */
#include "ui/presentation.h"

#include <QEvent>
#include <QVBoxLayout>
#include <cmath>

#include "ui/pane_focus.h"

namespace zelvora {

namespace {
const char* kScopeProperty = "_zelvora_detail_pane_stack";
QPointer<DetailPaneStack> g_activeStack;

// The navigator around the context wins; the one behind navigatorKey() is the fallback and may be
// null too, so callers test the result.
Navigator* navigatorFor(QWidget* context) {
    if (auto* n = Navigator::of(context)) return n;
    return navigatorKey().navigator();
}
}  // namespace

ui::LayoutMode layoutModeForWidth(double width) {
    if (std::isnan(width)) return ui::LayoutMode::mobile;
    if (width >= kDesktopMinWidth) return ui::LayoutMode::desktop;
    if (width >= kTabletMinWidth) return ui::LayoutMode::tablet;
    return ui::LayoutMode::mobile;
}

ui::LayoutMode deviceClassOf(const QWidget* context) {
    if (!context) return ui::LayoutMode::mobile;
    // The window's width counts, not the widget's: a pane 400 wide in a window of 1200 is still
    // desktop.
    return layoutModeForWidth(context->window()->width());
}

bool isWideLayout(const QWidget* context) {
    return deviceClassOf(context) != ui::LayoutMode::mobile;
}

DetailPaneStack::DetailPaneStack(QObject* parent) : QObject(parent) {}

DetailPaneStack::~DetailPaneStack() {
    for (auto& p : pages_) {
        // A page may already have been destroyed through its parent widget; its QPointer is then
        // null and is skipped.
        if (p) p->deleteLater();
    }
}

QList<QWidget*> DetailPaneStack::pages() const {
    QList<QWidget*> out;
    for (const auto& p : pages_) {
        if (p) out << p.data();
    }
    return out;
}

// Entries whose page was destroyed elsewhere stay in the list as null pointers, so the search goes
// down to the first live one.
QWidget* DetailPaneStack::top() const {
    for (auto it = pages_.crbegin(); it != pages_.crend(); ++it) {
        if (*it) return it->data();
    }
    return nullptr;
}

void DetailPaneStack::drop(QWidget* page) {
    if (!page) return;
    page->hide();
    page->deleteLater();
}

void DetailPaneStack::push(QWidget* page) {
    if (!page) return;
    // The opener must be recorded before changed() goes out, because the view reacts to it by
    // moving the focus into the new page.
    ui::rememberPageOpener(page);
    pages_.append(page);
    Q_EMIT changed();
}

void DetailPaneStack::replace(QWidget* page) {
    // Working from a copy lets the list hold its new content before any old page is dropped. A
    // page that was already in the stack is kept, and a null page just empties the stack.
    const auto old = pages_;
    pages_.clear();
    if (page) {
        ui::rememberPageOpener(page);
        pages_.append(page);
    }
    for (const auto& p : old) {
        if (p && p != page) drop(p);
    }
    Q_EMIT changed();
}

bool DetailPaneStack::pop() {
    if (pages_.isEmpty()) return false;
    QPointer<QWidget> page = pages_.takeLast();
    // Asked before drop(), since hiding the page takes the focus out of it and the answer would
    // change.
    const QPointer<QWidget> opener = ui::focusReturnFor(page);
    drop(page);
    Q_EMIT changed();
    // Comes after changed(), when the view has shown the page below again. An opener on that page
    // was hidden until then, and returnFocus() ignores hidden widgets.
    ui::returnFocus(opener);
    return true;
}

namespace {
QWidget* topOf(const QList<QPointer<QWidget>>& pages) {
    for (auto it = pages.crbegin(); it != pages.crend(); ++it)
        if (*it) return it->data();
    return nullptr;
}
}  // namespace

void DetailPaneStack::clear() {
    const auto old = pages_;
    pages_.clear();
    // Every page goes: back to the nearest opener outside them all.
    auto inside = [&old](const QWidget* w) {
        for (const auto& p : old)
            if (p && (p == w || p->isAncestorOf(w))) return true;
        return false;
    };
    QPointer<QWidget> opener = ui::focusReturnFor(topOf(old));
    // Each step goes one page down while the opener itself lies in a page that is closing. With A
    // opened from a list and B from a button in A, the search starts at the button, finds it
    // inside A and moves on to A's opener, the list. A null opener ends the loop at once.
    for (auto i = old.size() - 1; opener && inside(opener) && i > 0; --i)
        opener = ui::pageOpener(old.at(i - 1));
    for (const auto& p : old) drop(p);
    Q_EMIT changed();
    ui::returnFocus(opener);
}

void pushDetailPage(DetailPaneStack* stack, QWidget* page) {
    if (stack) stack->push(page);
}
void replaceDetailPage(DetailPaneStack* stack, QWidget* page) {
    if (stack) stack->replace(page);
}
void popDetailPage(DetailPaneStack* stack) {
    if (stack) stack->pop();
}
void clearPaneStack(DetailPaneStack* stack) {
    if (stack) stack->clear();
}

void DetailPaneScope::attach(QWidget* scopeRoot, DetailPaneStack* stack) {
    if (scopeRoot)
        scopeRoot->setProperty(kScopeProperty,
                               QVariant::fromValue(QPointer<DetailPaneStack>(stack)));
}

void DetailPaneScope::detach(QWidget* scopeRoot) {
    // Setting an invalid QVariant removes the dynamic property, so lookups pass this widget by.
    if (scopeRoot) scopeRoot->setProperty(kScopeProperty, QVariant());
}

DetailPaneStack* detailPaneStackOf(const QWidget* context) {
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        const QVariant v = w->property(kScopeProperty);
        if (v.isValid()) {
            // A scope whose stack has been destroyed does not end the search; an outer scope can
            // still answer. The context itself is looked at first.
            if (auto* stack = v.value<QPointer<DetailPaneStack>>().data()) return stack;
        }
    }
    return nullptr;
}

DetailPaneStack* activeDetailPaneStack() {
    return g_activeStack.data();
}
void setActiveDetailPaneStack(DetailPaneStack* stack) {
    g_activeStack = stack;
}

DetailPaneView::DetailPaneView(DetailPaneStack* stack, QWidget* placeholder, QWidget* parent)
    : QWidget(parent), stack_(stack), placeholder_(placeholder) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (placeholder_) {
        placeholder_->setParent(this);
        // Hidden here so that sync() alone decides when the placeholder shows.
        placeholder_->hide();
    }
    if (stack_) connect(stack_, &DetailPaneStack::changed, this, &DetailPaneView::sync);
    sync();
}

// Brings the view in line with the stack's top and does nothing when that page is already shown. A
// page that gets covered is only taken out of the layout and hidden, staying a child of this view;
// deleting pages is left to the stack.
void DetailPaneView::sync() {
    QWidget* next = stack_ ? stack_->top() : nullptr;
    if (!next) next = placeholder_.data();
    if (next == shown_) return;
    auto* box = static_cast<QVBoxLayout*>(layout());
    if (shown_) {
        box->removeWidget(shown_);
        shown_->hide();
    }
    shown_ = next;
    if (next) {
        next->setParent(this);
        box->addWidget(next);
        next->show();
        // A page shown for the first time was just opened; one shown again
        // after the page above it closed keeps the focus where it is.
        static const char* const kShownOnce = "_zelvora_pane_shown_once";
        if (next != placeholder_ && !next->property(kShownOnce).toBool()) {
            next->setProperty(kShownOnce, true);
            ui::focusShownPage(next);
        }
    }
}

// Takes over the page on each path. The width decides first: a narrow window uses a navigator even
// if a detail pane is in reach, and a wide one uses only the pane.
void presentAdaptive(QWidget* context, QWidget* page) {
    if (!page) return;
    if (deviceClassOf(context) == ui::LayoutMode::mobile) {
        if (auto* nav = navigatorFor(context)) {
            nav->push(slideRoute(page));
            return;
        }
    } else if (auto* stack = detailPaneStackOf(context)) {
        pushDetailPage(stack, page);
        return;
    }
    page->deleteLater();  // nowhere to show it
}

// Delegates when presentAdaptive() has a suitable place, so a wide window without a pane is the
// one case left for a route.
void presentOrPush(QWidget* context, QWidget* page) {
    if (!page) return;
    if (deviceClassOf(context) == ui::LayoutMode::mobile || detailPaneStackOf(context)) {
        presentAdaptive(context, page);
        return;
    }
    pushSlidePage(context, page);
}

void pushSlidePage(QWidget* context, QWidget* page) {
    if (!page) return;
    // Uses only the navigator around the context, without the fallback of navigatorFor().
    if (Navigator* nav = Navigator::of(context)) {
        nav->push(slideRoute(page));
        return;
    }
    // Deleted at once, not later, so the caller must not touch the page after this call.
    delete page;
}

void openPage(QWidget* context, QWidget* page) {
    if (!page) return;
    // The width is not asked here: a reachable pane is used at any window size.
    if (auto* stack = detailPaneStackOf(context)) {
        replaceDetailPage(stack, page);
        return;
    }
    if (auto* nav = navigatorFor(context)) {
        nav->push(slideRoute(page));
        return;
    }
    page->deleteLater();
}

void closePage(QWidget* context) {
    if (deviceClassOf(context) == ui::LayoutMode::mobile) {
        // canPop() keeps a close request from popping when the navigator has nothing to go back
        // to.
        if (auto* nav = navigatorFor(context); nav && nav->canPop()) nav->pop();
        return;
    }
    if (auto* stack = detailPaneStackOf(context)) popDetailPage(stack);
}

void closeOwnPage(QWidget* page) {
    // The search starts at the page itself, and comparing it with the top keeps a covered page
    // from closing the one above it.
    if (DetailPaneStack* stack = detailPaneStackOf(page); stack && stack->top() == page) {
        popDetailPage(stack);
        return;
    }
    if (Navigator* nav = Navigator::of(page); nav && nav->top() == page) nav->pop();
}

void popToRoot(QWidget* context, const std::function<bool(int, QWidget*)>& predicate) {
    if (auto* nav = navigatorFor(context)) nav->popUntil(predicate);
}

void leaveToRoot(QWidget* context) {
    if (auto* stack = detailPaneStackOf(context)) {
        clearPaneStack(stack);
    } else {
        popToRoot(context);
    }
}

ResponsiveLayout::ResponsiveLayout(Builder mobile, Builder tablet, Builder desktop, QWidget* parent)
    : QWidget(parent),
      mobile_(std::move(mobile)),
      tablet_(std::move(tablet)),
      desktop_(std::move(desktop)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A first build happens at construction, when the widget may not be in its final window yet;
    // showEvent() checks again.
    rebuild();
}

void ResponsiveLayout::rebuild() {
    mode_ = deviceClassOf(this);
    // The desktop builder also serves tablet widths when no tablet builder was given. At 700 the
    // index is then 2, and growing to 1000 leaves it at 2, so the view and its state are kept.
    int index = 2;
    if (mode_ == ui::LayoutMode::mobile)
        index = 0;
    else if (mode_ == ui::LayoutMode::tablet && tablet_)
        index = 1;
    // If the built view was destroyed from outside, current_ is null and the same builder runs
    // again.
    if (index == builderIndex_ && current_) return;
    builderIndex_ = index;
    if (current_) {
        layout()->removeWidget(current_);
        current_->hide();
        // Deferred because the resize may have started in code of the old view that is still
        // running.
        current_->deleteLater();
    }
    const Builder& b = index == 0 ? mobile_ : index == 1 ? tablet_ : desktop_;
    current_ = b ? b() : nullptr;
    if (current_) {
        current_->setParent(this);
        layout()->addWidget(current_);
        current_->show();
    }
}

void ResponsiveLayout::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    rebuild();
}

void ResponsiveLayout::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The window can change width while this widget keeps its size, so its resizes are watched as
    // well. Installing the same filter again on a later show does not double it.
    if (window() != this) window()->installEventFilter(this);
    rebuild();
}

bool ResponsiveLayout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::Resize) rebuild();
    return QWidget::eventFilter(watched, event);
}

}  // namespace zelvora
