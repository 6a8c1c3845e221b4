#pragma once

#include <QAccessible>
#include <QStringList>
#include <functional>

class QKeyEvent;
class QWidget;

namespace zelvora::ui {

// What a custom-painted control tells assistive technology beyond what Qt
// knows of a plain widget: its role, its own states and actions. A widget
// that implements it is exposed through one interface of this kit (its
// constructor calls installAccessibleControls()).
class AccessibleControl {
public:
    virtual ~AccessibleControl() = default;
    [[nodiscard]] virtual QAccessible::Role accessibleRole() const = 0;
    // Adds the control's own states (checkable, checked, busy...).
    virtual void addAccessibleState(QAccessible::State& state) const { Q_UNUSED(state); }
    // QAccessibleActionInterface action names the control performs.
    [[nodiscard]] virtual QStringList accessibleActionNames() const { return {}; }
    virtual void doAccessibleAction(const QString& name) { Q_UNUSED(name); }
    // The name read when the widget has no accessible name of its own.
    [[nodiscard]] virtual QString accessibleText() const { return {}; }
};

// Registers the interface factory of the kit's controls and decorations once.
void installAccessibleControls();

// A widget that only decorates (a card's background, a label that repeats a
// name read elsewhere) is kept out of what a screen reader walks and reads.
// Call right after making the widget, before anything changes its text: Qt
// settles on an interface at the first accessibility event. It takes a
// widget of the app's own classes; an instance of a Qt class with an
// interface of its own (a plain QLabel, say) keeps Qt's.
void setDecorative(QWidget* widget);
[[nodiscard]] bool isDecorative(const QWidget* widget);

// Hands `event` to assistive technology. Qt drops events while no reader is
// attached, and always under the offscreen platform; the observer set here
// sees each one all the same, which is how tests hear what a reader is told.
void sendAccessibilityEvent(QAccessibleEvent& event);
using AccessibilityEventObserver = std::function<void(const QAccessibleEvent&)>;
void setAccessibilityEventObserver(AccessibilityEventObserver observer);

// The `changed` states of `widget` (checked, busy...) have new values.
void notifyStateChanged(QWidget* widget, QAccessible::State changed);
// `widget` (an error line) has just appeared with something to read at once.
void announceAlert(QWidget* widget);

// Enter or Return (either keypad or main): what activates a focused control
// besides Space.
[[nodiscard]] bool isEnterKey(const QKeyEvent* event);

}  // namespace zelvora::ui
