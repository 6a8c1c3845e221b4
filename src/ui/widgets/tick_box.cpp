#include "ui/widgets/tick_box.h"

#include <QAccessibleActionInterface>
#include <QPainter>
#include <QPainterPath>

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
    if (ticked_ == ticked) return;
    ticked_ = ticked;
    update();
    QAccessible::State changed;
    changed.checked = true;
    notifyStateChanged(this, changed);
}

void TickBox::setDiameter(int diameter) {
    diameter_ = std::max(1, diameter);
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
    if (name == QAccessibleActionInterface::toggleAction() && isEnabled()) click();
}

void TickBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(kRingMargin, kRingMargin, diameter_, diameter_);
    if (ticked_) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppPalette::primaryBlue());
        p.drawEllipse(circle);
        QPainterPath tick;
        const QRectF& r = circle;
        tick.moveTo(r.left() + r.width() * 0.28, r.top() + r.height() * 0.52);
        tick.lineTo(r.left() + r.width() * 0.45, r.top() + r.height() * 0.68);
        tick.lineTo(r.left() + r.width() * 0.73, r.top() + r.height() * 0.36);
        p.setPen(QPen(Qt::white, diameter_ * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else {
        p.setPen(QPen(QColor(0xD0, 0xD4, 0xDA), 1.5));
        p.setBrush(Qt::white);
        p.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
    }
    if (hasFocus()) paintFocusRing(p, QRectF(rect()), width() / 2.0);
}

}  // namespace zelvora::ui
