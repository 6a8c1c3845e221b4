#include "ui/widgets/pill_button.h"

#include <QPainter>
#include <QTimer>

#include "ui/tokens.h"

namespace zelvora::ui {

PillButton::PillButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent), spin_(new QTimer(this)) {
    setText(text);
    setFixedHeight(44);
    setCursor(Qt::PointingHandCursor);
    QFont f = TextStyle{16, 500, 1.3, 0}.font();
    setFont(f);
    spin_->setInterval(16);
    connect(spin_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 12) % 360;
        update();
    });
}

QSize PillButton::sizeHint() const {
    return {200, 44};
}

void PillButton::setLoading(bool loading) {
    if (loading_ == loading) return;
    loading_ = loading;
    loading ? spin_->start() : spin_->stop();
    update();
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = AppPalette::primaryBlue();
    if (!isEnabled()) fill.setAlphaF(0.4);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    if (loading_) {
        const QRectF r(width() / 2.0 - 10, height() / 2.0 - 10, 20, 20);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(r, -angle_ * 16, 270 * 16);
        return;
    }
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace zelvora::ui
