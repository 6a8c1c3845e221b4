/*
 * Draws a 270-degree arc that turns clockwise once every 900 ms; the animation starts on show and
 * stops on hide, and each new value only schedules a repaint, which reads the current angle.
 */
#include "settings/busy_spinner.h"

#include <QPainter>
#include <QVariantAnimation>

namespace zelvora::settings {

BusySpinner::BusySpinner(int size, double stroke, const QColor& colour, QWidget* parent)
    : QWidget(parent), colour_(colour), stroke_(stroke), turn_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("BusySpinner"));
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("正在处理"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    turn_->setStartValue(0.0);
    turn_->setEndValue(360.0);
    turn_->setDuration(900);
    turn_->setLoopCount(-1);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void BusySpinner::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    turn_->start();
}

void BusySpinner::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    turn_->stop();
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour_, stroke_);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Half the pen lies outside the arc's path, so the box shrinks to keep the stroke inside the
    // widget.
    const double inset = stroke_ / 2 + 1;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // drawArc counts counter-clockwise in sixteenths of a degree, so a quarter turn, 90.0, becomes
    // -1440.
    const int start = int(-turn_->currentValue().toDouble() * 16);
    p.drawArc(box, start, 270 * 16);
}

}  // namespace zelvora::settings
