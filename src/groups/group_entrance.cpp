/*
 * Fades and slides one child inside a slot whose own geometry stays put. setEntrance applies one
 * moment of the entrance and creates the opacity effect on first use; settle ends it and drops the
 * effect. Both finish in place, which resizes also call, so the child follows the slot
 * mid-entrance too.
 */
#include "groups/group_entrance.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>

namespace zelvora::groups {

EntranceSlot::EntranceSlot(QWidget* child, double slideShare, QWidget* parent)
    : QWidget(parent), child_(child), slideShare_(slideShare) {
    child_->setParent(this);
    setSizePolicy(child_->sizePolicy());
    place();
}

// A child of fixed size may have no size hint of its own: its fixed size counts.
QSize EntranceSlot::sizeHint() const {
    return child_->sizeHint().expandedTo(child_->minimumSize());
}

QSize EntranceSlot::minimumSizeHint() const {
    return child_->minimumSizeHint().expandedTo(child_->minimumSize());
}

bool EntranceSlot::event(QEvent* e) {
    // The slot has no layout to react when the child's size hint changes, so it passes the news up
    // itself.
    if (e->type() == QEvent::LayoutRequest) updateGeometry();
    return QWidget::event(e);
}

void EntranceSlot::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    place();
}

void EntranceSlot::place() {
    // With height 100, share 0.2 and slide 0.25 the child sits 15 pixels low; at slide 1 the
    // offset is 0.
    const int offset = qRound(height() * slideShare_ * (1.0 - slide_));
    child_->setGeometry(0, offset, width(), height());
}

void EntranceSlot::setEntrance(double opacity, double slide) {
    settled_ = false;
    opacity_ = opacity;
    slide_ = slide;
    if (!fade_) {
        fade_ = new QGraphicsOpacityEffect(this);
        child_->setGraphicsEffect(fade_);
    }
    fade_->setOpacity(opacity);
    place();
}

void EntranceSlot::settle() {
    settled_ = true;
    opacity_ = 1.0;
    slide_ = 1.0;
    if (fade_) {
        child_->setGraphicsEffect(nullptr);  // deletes the effect
        fade_ = nullptr;
    }
    place();
}

}  // namespace zelvora::groups
