#pragma once

// A cheap accessibility check any widget test can run: it walks a widget
// tree through QAccessible, as a screen reader would, and presses Tab
// through its window, as a keyboard user would.

#include <QList>
#include <QPointer>
#include <QStringList>

class QWidget;

namespace zelvora::test {

struct AccessibilityReport {
    // Interactive controls a reader would announce without a name.
    QStringList unnamed;
    // Ticks and switches exposed without a checkable, checked state.
    QStringList stateless;
    // Controls the keyboard cannot reach: focusable ones Tab never visits,
    // and ones that answer the mouse (a hand cursor) but take no focus.
    QStringList unreachable;
    // The widgets Tab visits, in order, from the first one.
    QList<QPointer<QWidget>> tabOrder;
    // The same round of Tab presses, read from `start` (Tab wraps around).
    [[nodiscard]] QList<QPointer<QWidget>> tabOrderFrom(const QWidget* start) const;

    [[nodiscard]] bool clean() const {
        return unnamed.isEmpty() && stateless.isEmpty() && unreachable.isEmpty();
    }
    // The findings, one per line, for a failure message.
    [[nodiscard]] QString describe() const;
};

// `root` must be shown, in the active window. Moves the keyboard focus.
AccessibilityReport checkAccessibility(QWidget* root);

// "QLineEdit \"用户名\"": class and accessible name, for messages.
QString describeWidget(const QWidget* widget);

}  // namespace zelvora::test
