#pragma once

#include <QAbstractButton>
#include <QBrush>

#include "ui/accessibility.h"

namespace zelvora::ui {

// The face of a round tick in `circle` at `progress` 0 (the ring of `ring`
// over `ground`) to 1 (the accent disc with a white check mark). Between
// them the disc grows from the centre, then the check mark is drawn along
// its stroke, so an animated change of the tick reads like the tick itself.
void paintTickFace(QPainter& p, const QRectF& circle, double progress, const QColor& ring,
                   const QBrush& ground);

// A round tick: white with a light-grey ring, or filled with the accent
// colour and a white check mark. It keeps the state its owner gives it: a
// click (or Space) asks for the other value through `toggleRequested`.
// Read as a check box with its checked state; Enter is left to the form.
class TickBox : public QAbstractButton, public AccessibleControl {
    Q_OBJECT
public:
    // Room around the circle for the focus ring.
    static constexpr int kRingMargin = 3;

    explicit TickBox(QWidget* parent = nullptr);

    void setTicked(bool ticked);
    bool isTicked() const { return ticked_; }
    // The circle's diameter; the widget is larger by the ring's margin.
    void setDiameter(int diameter);
    int diameter() const { return diameter_; }

    QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
    void addAccessibleState(QAccessible::State& state) const override;
    QStringList accessibleActionNames() const override;
    void doAccessibleAction(const QString& name) override;

Q_SIGNALS:
    void toggleRequested(bool ticked);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool ticked_ = false;
    int diameter_ = 20;
};

}  // namespace zelvora::ui
