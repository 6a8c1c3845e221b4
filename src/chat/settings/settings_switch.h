#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

#include "ui/accessibility.h"

namespace zelvora::chat {

// An on/off switch that shows the value its owner gives it: a click, Space
// or Enter asks for the other value through `toggleRequested`, and the knob
// moves only when the owner sets it. Read as a check box with its state.
class SettingsSwitch : public QAbstractButton, public ui::AccessibleControl {
    Q_OBJECT
public:
    explicit SettingsSwitch(const QString& accessibleName, QWidget* parent = nullptr);

    void setOn(bool on);
    [[nodiscard]] bool isOn() const { return on_; }
    // The track's colour when on.
    void setOnColour(const QColor& colour);
    [[nodiscard]] QColor onColour() const;

    QSize sizeHint() const override;
    QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
    void addAccessibleState(QAccessible::State& state) const override;
    QStringList accessibleActionNames() const override;
    void doAccessibleAction(const QString& name) override;

Q_SIGNALS:
    void toggleRequested(bool on);

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool on_ = false;
    QColor onColour_;
    QVariantAnimation knob_;
};

}  // namespace zelvora::chat
