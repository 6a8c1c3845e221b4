/*
 * Paints a three-quarter arc that steps 30 degrees every 80 ms, a full turn in 960 ms; the timer
 * runs only between show and hide events.
 */
#pragma once

#include <QColor>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace zelvora::meetings {

// A small turning arc of the meeting screens while something loads or waits.
class MeetingSpinner : public QWidget {
public:
    explicit MeetingSpinner(QColor color, QWidget* parent = nullptr, int size = 18)
        : QWidget(parent), color_(color) {
        setFixedSize(size, size);
        setAccessibleName(QStringLiteral("加载中"));
        timer_.setInterval(80);
        connect(&timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { timer_.start(); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double pen = width() > 24 ? 3 : 2;
        p.setPen(QPen(color_, pen, Qt::SolidLine, Qt::RoundCap));
        // Qt counts sixteenths of a degree counter-clockwise, so the minus turns the arc
        // clockwise: angle_ 30 starts at -480. The inset keeps the stroke inside the widget.
        p.drawArc(QRectF(rect()).adjusted(pen, pen, -pen, -pen), -angle_ * 16, 270 * 16);
    }

private:
    QColor color_;
    QTimer timer_;
    int angle_ = 0;
};

}  // namespace zelvora::meetings
