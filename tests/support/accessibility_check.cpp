/*
 * Checks a shown widget tree in two passes and gathers the findings in one report. The first pass
 * walks the accessible interfaces and notes controls with no name, with no checkable state, or out
 * of the keyboard's reach. The second sends real Tab presses to the window, records the order in
 * which focus moves, and then lists the focusable widgets it never came to. The second pass clears
 * and moves the keyboard focus, so it depends on the window being able to take it.
 */
#include "support/accessibility_check.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QSet>
#include <QTest>
#include <QWidget>

namespace zelvora::test {
namespace {

// A control whose role falls to the default can still be reported: if it shows a hand cursor, it
// is listed as mouse only.
bool isInteractiveRole(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::Link:
        case QAccessible::EditableText:
        case QAccessible::ComboBox:
        case QAccessible::SpinBox:
        case QAccessible::Slider:
        case QAccessible::ListItem:
        case QAccessible::PageTab:
        case QAccessible::MenuItem:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
        case QAccessible::HotkeyField:
            return true;
        default:
            return false;
    }
}

// A widget that shows the hand over itself answers clicks.
bool answersTheMouse(const QWidget* w) {
    // cursor() also returns a shape inherited from the parent. The attribute is set only on the
    // widget that was given the cursor, so the children of a clickable card are not counted.
    return w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor;
}

bool takesTabFocus(const QWidget* w) {
    // Strong and wheel focus include the Tab bit, click focus does not. A widget with a proxy
    // passes its focus on, so the proxy is the one to look at.
    return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

// Kept from readers on purpose: it, or a widget above it, is exposed as not showing.
bool hiddenFromReaders(QWidget* w, const QWidget* root) {
    // The root itself is tested before the loop stops.
    for (QWidget* at = w; at; at = at->parentWidget()) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(at);
        if (iface && iface->state().invisible) return true;
        if (at == root) break;
    }
    return false;
}

struct Walk {
    AccessibilityReport* report;

    void visit(QAccessibleInterface* iface) {
        if (!iface || !iface->isValid()) return;
        const QAccessible::State state = iface->state();
        auto* w = qobject_cast<QWidget*>(iface->object());
        // Leaves out the whole subtree, not just this node.
        if (state.invisible || (w && !w->isVisible())) return;
        const QAccessible::Role role = iface->role();
        const bool interactive = isInteractiveRole(role);
        // A name of spaces counts as none. Disabled controls are excused here, but not from the
        // checked-state test below.
        if (interactive && !state.disabled && iface->text(QAccessible::Name).trimmed().isEmpty())
            report->unnamed << describeWidget(w);
        // An interface need not belong to a widget, as with the items of a view; `w` is then null
        // and so is the button.
        const auto* button = qobject_cast<const QAbstractButton*>(w);
        const bool looksCheckable = role == QAccessible::CheckBox ||
                                    role == QAccessible::RadioButton ||
                                    (button && button->isCheckable());
        if (looksCheckable && !state.checkable) report->stateless << describeWidget(w);
        if (w && w->isEnabled()) {
            // A widget is reported at most once here. A focus proxy excuses it in the second
            // branch, since takesTabFocus() is false for such a widget although its proxy can be
            // reached.
            if (answersTheMouse(w) && !interactive)
                report->unreachable << describeWidget(w) + QStringLiteral(" (mouse only)");
            else if ((interactive || answersTheMouse(w)) && !takesTabFocus(w) && !w->focusProxy())
                report->unreachable << describeWidget(w) + QStringLiteral(" (takes no Tab focus)");
        }
        for (int i = 0; i < iface->childCount(); ++i) visit(iface->child(i));
    }
};

}  // namespace

QString describeWidget(const QWidget* w) {
    if (!w) return QStringLiteral("(no widget)");
    QString name;
    if (QAccessibleInterface* iface =
            QAccessible::queryAccessibleInterface(const_cast<QWidget*>(w)))
        name = iface->text(QAccessible::Name);
    return QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" \"") + name +
           QLatin1Char('"');
}

QList<QPointer<QWidget>> AccessibilityReport::tabOrderFrom(const QWidget* start) const {
    qsizetype at = -1;
    for (qsizetype i = 0; i < tabOrder.size(); ++i)
        if (tabOrder[i] == start) at = i;
    if (at < 0) return {};
    // Turns the round to begin at `start`: for A B C D and a start of C, this gives C D and then A
    // B. A widget Tab never visited gives an empty list.
    return tabOrder.mid(at) + tabOrder.mid(0, at);
}

QString AccessibilityReport::describe() const {
    QStringList lines;
    for (const QString& s : unnamed) lines << QStringLiteral("unnamed: ") + s;
    for (const QString& s : stateless) lines << QStringLiteral("no checked state: ") + s;
    for (const QString& s : unreachable) lines << QStringLiteral("unreachable: ") + s;
    return lines.join(QLatin1Char('\n'));
}

AccessibilityReport checkAccessibility(QWidget* root) {
    AccessibilityReport report;
    Walk walk{&report};
    walk.visit(QAccessible::queryAccessibleInterface(root));

    // Tab from nothing focused until the first visited widget comes again.
    QWidget* window = root->window();
    // With nothing focused the first Tab goes to the window, so the round does not depend on where
    // focus was before.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    QSet<QWidget*> visited;
    QWidget* first = nullptr;
    // Bounds the round in case focus never returns to the first widget, for instance when one
    // keeps Tab to itself. Ten descendants allow 24 presses.
    const int limit = int(root->findChildren<QWidget*>().size()) * 2 + 4;
    for (int i = 0; i < limit; ++i) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : window, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == first) break;
        if (!first) first = now;
        // Tab also passes through widgets of the window outside `root`; they are stepped over
        // without being recorded, though one of them may be `first`.
        if (root->isAncestorOf(now) && !visited.contains(now)) {
            visited.insert(now);
            report.tabOrder.append(now);
        }
    }
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || !w->isEnabled() || !takesTabFocus(w)) continue;
        if (hiddenFromReaders(w, root)) continue;
        if (!visited.contains(w)) report.unreachable << describeWidget(w);
    }
    return report;
}

}  // namespace zelvora::test
