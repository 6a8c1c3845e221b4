/*
 * Connects custom-painted widgets to Qt's accessibility layer through one interface factory. The
 * factory gives a decorative widget a blank interface, gives an AccessibleControl one that asks
 * the control for its role, states, name and actions, and leaves other objects to Qt. The
 * decorative mark is a dynamic property on the widget, so it must be set before Qt first asks for
 * an interface. Events pass through sendAccessibilityEvent, which hands them to Qt first and then
 * to the single observer, if one is set.
 */
#include "ui/accessibility.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QWidget>

namespace zelvora::ui {
namespace {

const char* const kDecorative = "_zelvora_decorative";

AccessibilityEventObserver& observer() {
    static AccessibilityEventObserver o;
    return o;
}

class ControlInterface : public QAccessibleWidget {
public:
    ControlInterface(QWidget* widget, AccessibleControl* control)
        : QAccessibleWidget(widget, control->accessibleRole()), control_(control) {}

    QAccessible::Role role() const override { return control_->accessibleRole(); }
    // The control writes on top of Qt's states, so it can also change a flag Qt has just set.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        control_->addAccessibleState(s);
        return s;
    }
    QString text(QAccessible::Text t) const override {
        // A name set on the widget itself wins; the control's text only fills the gap, and if that
        // is empty too Qt's answer stands.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            const QString own = control_->accessibleText();
            if (!own.isEmpty()) return own;
        }
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        return control_->accessibleActionNames() + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        // The control is asked first, so its version runs when Qt's list has the same action name.
        if (control_->accessibleActionNames().contains(name))
            control_->doAccessibleAction(name);
        else
            QAccessibleWidget::doAction(name);
    }

private:
    AccessibleControl* control_;
};

// Nothing for a reader: no name, no children, and not showing.
class DecorationInterface : public QAccessibleWidget {
public:
    explicit DecorationInterface(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Client) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.focusable = false;
        return s;
    }
    QString text(QAccessible::Text) const override { return {}; }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

QAccessibleInterface* kitFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    // Tested before the control cast, so a control that was marked decorative is hidden as well.
    if (isDecorative(widget)) return new DecorationInterface(widget);
    if (auto* control = dynamic_cast<AccessibleControl*>(widget))
        return new ControlInterface(widget, control);
    return nullptr;
}

}  // namespace

void installAccessibleControls() {
    // A static's initialiser runs once, so the factory is registered a single time however many
    // controls call this.
    static const bool installed = [] {
        QAccessible::installFactory(&kitFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void setDecorative(QWidget* widget) {
    installAccessibleControls();
    widget->setProperty(kDecorative, true);
    widget->setFocusPolicy(Qt::NoFocus);
}

bool isDecorative(const QWidget* widget) {
    return widget && widget->property(kDecorative).toBool();
}

void sendAccessibilityEvent(QAccessibleEvent& event) {
    QAccessible::updateAccessibility(&event);
    // Calling an empty std::function throws, hence the test.
    if (observer()) observer()(event);
}

void setAccessibilityEventObserver(AccessibilityEventObserver o) {
    observer() = std::move(o);
}

void notifyStateChanged(QWidget* widget, QAccessible::State changed) {
    // The event lives on the stack, so an observer must copy what it wants to keep after the call.
    QAccessibleStateChangeEvent event(widget, changed);
    sendAccessibilityEvent(event);
}

void announceAlert(QWidget* widget) {
    QAccessibleEvent event(widget, QAccessible::Alert);
    sendAccessibilityEvent(event);
}

bool isEnterKey(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

}  // namespace zelvora::ui
