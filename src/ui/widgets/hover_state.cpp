/*
 * Turns a widget's enter and leave events into one flag and signals its changes.
 */
#include "ui/widgets/hover_state.h"

#include <QEvent>
#include <QWidget>

namespace zelvora::ui {

// Parented to the target, so the filter is deleted with it.
HoverState::HoverState(QWidget* target, Qt::CursorShape cursor) : QObject(target) {
    target->setAttribute(Qt::WA_Hover);
    target->setCursor(cursor);
    target->installEventFilter(this);
}

bool HoverState::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Enter:
        case QEvent::HoverEnter:
            set(true);
            break;
        case QEvent::Leave:
        case QEvent::HoverLeave:
            set(false);
            break;
        default:
            break;
    }
    // Returns false, so the target still gets the event.
    return QObject::eventFilter(watched, event);
}

void HoverState::set(bool hovered) {
    // One crossing can deliver both Enter and HoverEnter; the second stops here, so `changed`
    // fires once.
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    Q_EMIT changed(hovered);
}

QEasingCurve easeOutCubicCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.215, 0.61), QPointF(0.355, 1.0), QPointF(1.0, 1.0));
    return curve;
}

}  // namespace zelvora::ui
