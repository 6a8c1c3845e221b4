/*
 * Gives painted controls an accessibility tree. Exposing a widget marks it with a property; when
 * Qt asks for its interface, the factory sees the mark and returns an owner interface, which makes
 * a child interface per control on demand and keeps its id. A child holds just the widget and an
 * index, and asks the PaintedControls anew at each query.
 */
#include "render/painted_controls.h"

#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWidget>

namespace zelvora::render {
namespace {

constexpr const char* kExposedProperty = "_zelvora_painted_controls";

// QWidget and PaintedControls are unrelated bases of the same object, so a static_cast between
// them would not compile. The result is null for a null widget or one that does not implement the
// interface.
PaintedControls* controlsOf(QWidget* w) {
    return w ? dynamic_cast<PaintedControls*>(w) : nullptr;
}

class ControlAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ControlAccessible(QWidget* owner, int index) : owner_(owner), index_(index) {}

    // Checked at each query because a screen reader may keep this interface after the controls
    // change: index 2 turns invalid once the count drops to 2.
    bool isValid() const override {
        PaintedControls* c = controlsOf(owner_);
        return c && index_ < c->controlCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return owner_ ? owner_->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(owner_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid()) return {};
        return controlsOf(owner_)->controlName(index_);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = controlsOf(owner_)->controlRect(index_);
        // Qt wants screen coordinates, while controlRect answers in widget coordinates.
        return QRect(owner_->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override {
        return isValid() ? controlsOf(owner_)->controlRole(index_) : QAccessible::NoRole;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        PaintedControls* c = controlsOf(owner_);
        s.focusable = true;
        // A widget may remember its focused control while the keyboard is elsewhere, so both
        // conditions must hold.
        s.focused = owner_->hasFocus() && c->focusedControl() == index_;
        s.disabled = !c->controlEnabled(index_);
        // An unchecked tick returns false inside the optional and is still checkable; only nullopt
        // means the control has no check state.
        if (const std::optional<bool> checked = c->controlChecked(index_)) {
            s.checkable = true;
            s.checked = *checked;
        }
        s.invisible = !owner_->isVisible();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // The control may have vanished or been disabled since the reader listed it; such a press
        // is dropped.
        if (name == pressAction() && isValid() && controlsOf(owner_)->controlEnabled(index_))
            controlsOf(owner_)->activateControl(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Becomes null when the widget is destroyed, which makes isValid() false instead of leaving a
    // dangling pointer.
    QPointer<QWidget> owner_;
    int index_;
};

class OwnerAccessible : public QAccessibleWidget {
public:
    explicit OwnerAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Grouping) {}
    ~OwnerAccessible() override {
        // Registered interfaces belong to Qt's cache, so they are released by id and not with
        // delete.
        for (QAccessible::Id id : std::as_const(ids_)) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override {
        PaintedControls* c = controlsOf(widget());
        return c ? c->controlCount() : 0;
    }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        auto it = ids_.constFind(index);
        // Handing back the same interface keeps its identity stable, which indexOfChild() relies
        // on when it compares pointers.
        if (it != ids_.constEnd()) return QAccessible::accessibleInterface(*it);
        auto* iface = new ControlAccessible(widget(), index);
        ids_.insert(index, QAccessible::registerAccessibleInterface(iface));
        return iface;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (auto it = ids_.constBegin(); it != ids_.constEnd(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child) return it.key();
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        PaintedControls* c = controlsOf(widget());
        if (!c) return nullptr;
        const QPoint local = widget()->mapFromGlobal(QPoint(x, y));
        // Where rectangles overlap, the lowest index wins.
        for (int i = 0; i < c->controlCount(); ++i)
            if (c->controlRect(i).contains(local)) return child(i);
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        PaintedControls* c = controlsOf(widget());
        if (!c || !widget()->hasFocus() || c->focusedControl() < 0) return nullptr;
        return child(c->focusedControl());
    }

private:
    // Index to registered id, filled lazily by child(); mutable because Qt declares child() const.
    mutable QHash<int, QAccessible::Id> ids_;
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    // Qt offers objects of every class to an installed factory; null leaves the object to the
    // other factories and Qt's own interfaces.
    if (w && w->property(kExposedProperty).toBool() && controlsOf(w)) return new OwnerAccessible(w);
    return nullptr;
}

}  // namespace

void exposePaintedControls(QWidget* widget) {
    // The static's initialiser runs once, so the factory is installed a single time however many
    // widgets are exposed.
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    (void)installed;
    widget->setProperty(kExposedProperty, true);
}

void notifyControlFocus(QWidget* widget, int index) {
    if (!QAccessible::isActive() || index < 0) return;
    QAccessibleEvent event(widget, QAccessible::Focus);
    // The event names the widget and a child index; Qt finds the control's interface through the
    // owner's child().
    event.setChild(index);
    QAccessible::updateAccessibility(&event);
}

}  // namespace zelvora::render
