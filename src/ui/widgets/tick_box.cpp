/*
 * Shows a round tick whose state belongs to its owner. The button is not made checkable: a click
 * only emits toggleRequested with the opposite value, and the face changes when the owner answers
 * with setTicked(). paintTickFace() is a free function that takes any progress, while the widget
 * itself passes only 0 or 1.
 */
#include "ui/widgets/tick_box.h"

#include <QAccessibleActionInterface>
#include <QEasingCurve>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"

namespace zelvora::ui {

TickBox::TickBox(QWidget* parent) : QAbstractButton(parent) {
    installAccessibleControls();
    setCursor(Qt::PointingHandCursor);
    // Keyboard focus only: a click keeps the keyboard in the field being
    // typed in, so Enter there still submits.
    setFocusPolicy(Qt::TabFocus);
    setDiameter(diameter_);
    connect(this, &QAbstractButton::clicked, this, [this] { Q_EMIT toggleRequested(!ticked_); });
}

void TickBox::setTicked(bool ticked) {
    // Setting the same value again neither repaints nor notifies accessibility.
    if (ticked_ == ticked) return;
    ticked_ = ticked;
    update();
    QAccessible::State changed;
    // This marks which state bit changed, not its new value, so it is true also when the tick is
    // cleared.
    changed.checked = true;
    notifyStateChanged(this, changed);
}

void TickBox::setDiameter(int diameter) {
    diameter_ = std::max(1, diameter);
    // The default diameter of 20 gives a 26 px square.
    setFixedSize(diameter_ + 2 * kRingMargin, diameter_ + 2 * kRingMargin);
}

void TickBox::addAccessibleState(QAccessible::State& state) const {
    state.checkable = true;
    state.checked = ticked_;
}

QStringList TickBox::accessibleActionNames() const {
    return {QAccessibleActionInterface::toggleAction()};
}

void TickBox::doAccessibleAction(const QString& name) {
    // Going through click() makes the accessible action emit the same toggleRequested as a pointer
    // click.
    if (name == QAccessibleActionInterface::toggleAction() && isEnabled()) click();
}

void paintTickFace(QPainter& p, const QRectF& circle, double progress, const QColor& ring,
                   const QBrush& ground) {
    const double t = std::clamp(progress, 0.0, 1.0);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (t < 1.0) {
        p.setPen(QPen(ring, 1.5));
        p.setBrush(ground);
        // The inset is half the pen's width, so the ring's stroke stays inside the circle.
        p.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
    }
    if (t > 0.0) {
        // The disc takes the first 60 % of the way, the check mark the last 60 %.
        static const QEasingCurve grow(QEasingCurve::OutCubic);
        // At t = 0.3 the disc is halfway through its share; the curve gives 0.875, so a circle 20
        // wide has a disc of radius 8.75.
        const double radius = circle.width() / 2.0 * grow.valueForProgress(std::min(1.0, t / 0.6));
        p.setPen(Qt::NoPen);
        p.setBrush(AppPalette::primaryBlue());
        p.drawEllipse(circle.center(), radius, radius);
        // Nothing is drawn up to t = 0.4; at t = 0.7 half of the stroke is.
        const double drawn = std::clamp((t - 0.4) / 0.6, 0.0, 1.0);
        if (drawn > 0.0) {
            const QRectF& r = circle;
            const QPointF a(r.left() + r.width() * 0.28, r.top() + r.height() * 0.52);
            const QPointF b(r.left() + r.width() * 0.45, r.top() + r.height() * 0.68);
            const QPointF c(r.left() + r.width() * 0.73, r.top() + r.height() * 0.36);
            const double first = QLineF(a, b).length();
            // The length is shared over both strokes so the pen moves evenly round the corner. In
            // a circle 20 wide they measure about 4.67 and 8.50; at half way, 6.59, the short
            // stroke is complete and the long one has 1.92.
            const double along = drawn * (first + QLineF(b, c).length());
            QPainterPath tick(a);
            if (along <= first) {
                tick.lineTo(a + (b - a) * (along / first));
            } else {
                tick.lineTo(b);
                tick.lineTo(b + (c - b) * ((along - first) / QLineF(b, c).length()));
            }
            p.setPen(
                QPen(Qt::white, circle.width() * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
        }
    }
    p.restore();
}

void TickBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(kRingMargin, kRingMargin, diameter_, diameter_);
    paintTickFace(p, circle, ticked_ ? 1.0 : 0.0, QColor(0xD0, 0xD4, 0xDA), Qt::white);
    if (hasFocus()) paintFocusRing(p, QRectF(rect()), width() / 2.0);
}

}  // namespace zelvora::ui
