/*
 * Paints a small centred grip bar and turns a left-button drag on it into vertical steps: a press
 * notes the pointer's height, each move reports the difference since the previous one, and a
 * release ends the drag.
 */
#include "chat/composer/resize_strip.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/tokens.h"

namespace zelvora::chat {

ResizeStrip::ResizeStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ResizeStrip"));
    setFixedHeight(kHeight);
    setCursor(Qt::SizeVerCursor);
}

void ResizeStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(paletteOf(this).divider());
    p.drawRoundedRect(QRectF(width() / 2.0 - 18, (height() - 3) / 2.0, 36, 3), 1.5, 1.5);
}

void ResizeStrip::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    dragging_ = true;
    lastY_ = e->globalPosition().y();
}

void ResizeStrip::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) return;
    // Global coordinates keep the step right even if the strip itself moves while the drag goes
    // on.
    const double y = e->globalPosition().y();
    const double dy = y - lastY_;
    lastY_ = y;
    if (dy != 0) Q_EMIT dragged(dy);
}

void ResizeStrip::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
}

}  // namespace zelvora::chat
