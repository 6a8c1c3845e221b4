/*
 * Moves keyboard focus into panes and pages and back out again. Marks and openers are kept as
 * dynamic properties on the widgets themselves, so there is no table to clean up when a widget
 * dies. For a page the order is rememberPageOpener() before it takes the focus, focusReturnFor()
 * while it is still shown, and returnFocus() once it has gone.
 */
#include "ui/pane_focus.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

#include "ui/widgets/input_modality.h"

namespace zelvora::ui {
namespace {

const char* const kPaneFocusTarget = "_zelvora_pane_focus_target";
const char* const kPageOpener = "_zelvora_page_opener";

// A widget with a focus proxy is passed over because setFocus() on it would land on the proxy,
// which may lie elsewhere.
bool takesKeyboardFocus(const QWidget* w) {
    return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
           !w->focusProxy();
}

}  // namespace

void setPaneFocusTarget(QWidget* widget) {
    widget->setProperty(kPaneFocusTarget, true);
}

QWidget* paneFocusTarget(QWidget* pane) {
    if (!pane) return nullptr;
    for (QWidget* w : pane->findChildren<QWidget*>())
        if (w->property(kPaneFocusTarget).toBool()) return w;
    return nullptr;
}

bool focusPane(QWidget* pane, Qt::FocusReason reason) {
    if (!pane || !pane->isVisible()) return false;
    for (QWidget* w : pane->findChildren<QWidget*>()) {
        if (w->property(kPaneFocusTarget).toBool() && takesKeyboardFocus(w)) {
            w->setFocus(reason);
            return true;
        }
    }
    // The focus chain holds every widget of the window once: one round at most.
    QWidget* w = pane->nextInFocusChain();
    // Following the chain gives Tab order, but it also runs through widgets outside the pane,
    // hence the ancestor test.
    for (; w && w != pane; w = w->nextInFocusChain()) {
        if (pane->isAncestorOf(w) && takesKeyboardFocus(w)) {
            w->setFocus(reason);
            return true;
        }
    }
    return false;
}

void focusShownPage(QWidget* page) {
    if (!page || !page->isVisible() || !lastInputWasKeyboard()) return;
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == page || page->isAncestorOf(focus))) return;
    if (focusPane(page, Qt::TabFocusReason)) return;
    // ClickFocus lets the page hold the focus without making it a Tab stop.
    if (page->focusPolicy() == Qt::NoFocus) page->setFocusPolicy(Qt::ClickFocus);
    page->setFocus(Qt::TabFocusReason);
}

void rememberPageOpener(QWidget* page) {
    if (!page) return;
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == page || page->isAncestorOf(focus))) return;
    // The QPointer turns null when the opener is destroyed, so pageOpener() does not return a
    // dangling pointer.
    page->setProperty(kPageOpener, QVariant::fromValue(QPointer<QWidget>(focus)));
}

QWidget* pageOpener(QWidget* page) {
    return page ? page->property(kPageOpener).value<QPointer<QWidget>>().data() : nullptr;
}

QPointer<QWidget> focusReturnFor(QWidget* page) {
    if (!page) return nullptr;
    QWidget* focus = QApplication::focusWidget();
    // No focus at all counts as being in the page, so the opener still gets it back.
    if (focus && focus != page && !page->isAncestorOf(focus)) return nullptr;
    return pageOpener(page);
}

void returnFocus(const QPointer<QWidget>& opener) {
    if (!opener || !opener->isVisible() || !opener->isEnabled() || !opener->window()->isVisible())
        return;
    if (opener->focusPolicy() == Qt::NoFocus && !opener->focusProxy()) return;
    opener->setFocus(lastInputWasKeyboard() ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

}  // namespace zelvora::ui
