#include "ui/pane_focus.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

#include "ui/widgets/input_modality.h"

namespace zelvora::ui {
namespace {

const char* const kPaneFocusTarget = "_zelvora_pane_focus_target";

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
    if (page->focusPolicy() == Qt::NoFocus) page->setFocusPolicy(Qt::ClickFocus);
    page->setFocus(Qt::TabFocusReason);
}

}  // namespace zelvora::ui
