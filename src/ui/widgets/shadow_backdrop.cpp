#include "ui/widgets/shadow_backdrop.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>

#include "ui/accessibility.h"

namespace zelvora::ui {

ShadowBackdrop::ShadowBackdrop(QWidget* card, const QList<BoxShadow>& shadows)
    : QWidget(card->parentWidget()), card_(card) {
    setDecorative(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGraphicsEffect(makeShadowEffect(shadows, this));
    stackUnder(card);
    card->installEventFilter(this);
    follow();
}

void ShadowBackdrop::setRadius(double radius) {
    radius_ = radius;
    update();
}

void ShadowBackdrop::setActive(bool active) {
    active_ = active;
    follow();
}

bool ShadowBackdrop::eventFilter(QObject* watched, QEvent* event) {
    if (watched == card_) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
                follow();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ShadowBackdrop::follow() {
    if (!card_) return;
    setGeometry(card_->geometry());
    setVisible(active_ && !card_->isHidden());
    stackUnder(card_);
}

void ShadowBackdrop::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(paletteOf(this).card());
    const double r = radius_ >= 0 ? radius_ : AppRadius::r16();
    p.drawRoundedRect(rect(), r, r);
}

}  // namespace zelvora::ui
