/*
 * Draws the background and shadows of a card in a sibling widget that sits right below it. The
 * constructor turns the shadow list into per-side margins, reach_, and then watches the card's
 * events; each move, resize, show or hide leads to follow(). The margins tie placement to
 * painting: follow() adds them to the card's geometry, and paintEvent() takes them off again to
 * find the card's rectangle in its own coordinates.
 */
#include "ui/widgets/shadow_backdrop.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/accessibility.h"
#include "ui/painters/box_shadow.h"

namespace zelvora::ui {

ShadowBackdrop::ShadowBackdrop(QWidget* card, const QList<BoxShadow>& shadows)
    : QWidget(card->parentWidget()), card_(card), shadows_(shadows) {
    setDecorative(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // How far each shadow's blurred mask reaches past the card's edges.
    for (const BoxShadow& s : shadows_) {
        // A negative spread counts as 0. For blur 12, spread 0 and offset (0, 4) this is 13, so
        // the sides become left 13, top 9, right 13 and bottom 17.
        const int blur = int(std::ceil(s.blur)) + 1 + int(std::ceil(std::max(0.0, s.spread)));
        reach_.setLeft(std::max(reach_.left(), blur - int(std::floor(s.offset.x()))));
        reach_.setTop(std::max(reach_.top(), blur - int(std::floor(s.offset.y()))));
        reach_.setRight(std::max(reach_.right(), blur + int(std::ceil(s.offset.x()))));
        reach_.setBottom(std::max(reach_.bottom(), blur + int(std::ceil(s.offset.y()))));
    }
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
    setGeometry(card_->geometry().marginsAdded(reach_));
    // isHidden() tells whether the card itself was hidden, so a card whose parent is not on screen
    // yet still counts as shown.
    setVisible(active_ && !card_->isHidden());
    stackUnder(card_);
}

void ShadowBackdrop::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = rect().marginsRemoved(reach_);
    // A negative radius means unset; the token is then read at each paint.
    const double r = radius_ >= 0 ? radius_ : AppRadius::r16();
    for (const BoxShadow& s : shadows_) paintBoxShadow(p, card, r, s);
    p.setPen(Qt::NoPen);
    p.setBrush(paletteOf(this).card());
    p.drawRoundedRect(card, r, r);
}

}  // namespace zelvora::ui
