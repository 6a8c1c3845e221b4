#pragma once

#include <QAccessible>
#include <QRect>
#include <QString>
#include <optional>

class QWidget;

namespace zelvora::render {

// A widget whose controls are painted rather than child widgets (a bubble's
// links and avatar, a row of emojis) implements this, so the keyboard can
// walk them and a screen reader sees each one as a child with a name.
class PaintedControls {
public:
    virtual ~PaintedControls() = default;
    [[nodiscard]] virtual int controlCount() const = 0;
    [[nodiscard]] virtual QString controlName(int index) const = 0;
    [[nodiscard]] virtual QAccessible::Role controlRole(int) const { return QAccessible::Button; }
    [[nodiscard]] virtual QRect controlRect(int index) const = 0;  // widget coordinates
    [[nodiscard]] virtual bool controlEnabled(int) const { return true; }
    // Ticks say whether they are checked; nothing for other controls.
    [[nodiscard]] virtual std::optional<bool> controlChecked(int) const { return std::nullopt; }
    [[nodiscard]] virtual int focusedControl() const = 0;
    virtual void activateControl(int index) = 0;
};

// Makes the accessibility layer expose the painted controls of `widget` (which
// must implement PaintedControls) as its children. Call once, in the
// constructor before anything (such as setAccessibleName) asks Qt for the
// widget's interface: Qt keeps the first one it makes.
void exposePaintedControls(QWidget* widget);
// Tells a screen reader that control `index` of `widget` took the focus.
void notifyControlFocus(QWidget* widget, int index);

}  // namespace zelvora::render
