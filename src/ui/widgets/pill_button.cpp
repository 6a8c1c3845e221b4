/*
 * Paints a pill-shaped button and presses it from mouse, Enter or a screen reader, all through
 * click, so listeners need only the clicked signal. Loading is a separate flag: setLoading runs
 * the spinner timer, and painting then draws an arc in place of the label. The timer only advances
 * the angle and asks for a repaint.
 */
#include "ui/widgets/pill_button.h"

#include <QAccessibleActionInterface>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"

namespace zelvora::ui {

PillButton::PillButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent), spin_(new QTimer(this)) {
    installAccessibleControls();
    setText(text);
    setFixedHeight(44);
    setCursor(Qt::PointingHandCursor);
    QFont f = TextStyle{16, 500, 1.3, 0}.font();
    setFont(f);
    spin_->setInterval(16);
    connect(spin_, &QTimer::timeout, this, [this] {
        // A step of 12 degrees every 16 ms makes a full turn in 30 steps, about 480 ms. The
        // remainder keeps the angle within 0 to 359.
        angle_ = (angle_ + 12) % 360;
        update();
    });
}

QSize PillButton::sizeHint() const {
    return {200, height()};
}

void PillButton::setLoading(bool loading) {
    // Repeated calls with the same value neither restart the timer nor announce a change that did
    // not happen.
    if (loading_ == loading) return;
    loading_ = loading;
    loading ? spin_->start() : spin_->stop();
    update();
    QAccessible::State changed;
    // Busy is marked here as the flag that changed, both when loading starts and when it ends; its
    // present value comes from addAccessibleState.
    changed.busy = true;
    notifyStateChanged(this, changed);
}

void PillButton::addAccessibleState(QAccessible::State& state) const {
    state.busy = loading_;
}

QStringList PillButton::accessibleActionNames() const {
    return {QAccessibleActionInterface::pressAction()};
}

void PillButton::doAccessibleAction(const QString& name) {
    if (name == QAccessibleActionInterface::pressAction() && isEnabled()) click();
}

void PillButton::keyPressEvent(QKeyEvent* e) {
    if (isEnterKey(e)) {
        if (isEnabled()) click();
        // Enter stops here even when the button is disabled and does not go on to the base class.
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = AppPalette::primaryBlue();
    if (!isEnabled()) fill.setAlphaF(0.4);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // Half the height as radius makes the ends half circles: 44 high gives 22, and the ring, inset
    // by 3, uses 19 to stay parallel.
    const double r = height() / 2.0;
    p.drawRoundedRect(rect(), r, r);
    // On the accent fill the ring is white, inset from the edge.
    if (hasFocus()) paintFocusRing(p, QRectF(rect()).adjusted(3, 3, -3, -3), r - 3, Qt::white);
    if (loading_) {
        const QRectF spinner(width() / 2.0 - 10, height() / 2.0 - 10, 20, 20);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the negated angle turns
        // the three-quarter arc clockwise.
        p.drawArc(spinner, -angle_ * 16, 270 * 16);
        return;
    }
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace zelvora::ui
