/*
 * Makes a button of the layout its owner installs: the layout gives the size, the base class the
 * clicking, and painting adds a press tint and a focus ring beneath the children.
 */
#include "chat/selection/tap_row.h"

#include <QKeyEvent>
#include <QLayout>
#include <QPainter>

#include "ui/widgets/focus_ring.h"

namespace zelvora::chat {

TapRow::TapRow(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize TapRow::sizeHint() const {
    return layout() ? layout()->sizeHint() : QSize(0, 0);
}

QSize TapRow::minimumSizeHint() const {
    return layout() ? layout()->minimumSize() : QSize(0, 0);
}

void TapRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) p.fillRect(rect(), QColor(0, 0, 0, 10));
    if (hasFocus()) ui::paintFocusRing(p, QRectF(rect()).adjusted(2, 2, -2, -2), 6);
}

void TapRow::keyPressEvent(QKeyEvent* e) {
    // animateClick holds the row down briefly before the click, so Enter shows the same tint as a
    // tap.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

}  // namespace zelvora::chat
