/*
 * Draws a round avatar by painting filled discs from the outside in, each smaller than the last,
 * with the picture or letter on top. Setting an address requests the picture at the size left
 * inside the rings, and the shared loader's signals then trigger the repaint. Whether it loaded or
 * failed is not stored but asked afresh for the current address, size and pixel ratio.
 */
#include "settings/round_avatar.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/accessibility.h"
#include "ui/helpers.h"
#include "ui/image_cache.h"
#include "ui/network_image_loader.h"
#include "ui/painters/avatar_painter.h"
#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"

namespace zelvora::settings {

RoundAvatar::RoundAvatar(int diameter, Rings rings, QWidget* parent)
    : QAbstractButton(parent), diameter_(diameter), rings_(rings) {
    setFixedSize(diameter, diameter);
    // Out of the tab order until an owner sets another policy; the focus ring and the Enter key
    // matter only after that.
    setFocusPolicy(Qt::NoFocus);
    ui::NetworkImageLoader& loader = ui::NetworkImageLoader::instance();
    // Repaints for whichever picture arrives, without comparing addresses. `this` as context ends
    // the connection with the avatar.
    connect(&loader, &ui::NetworkImageLoader::pictureReady, this, [this] { update(); });
    // The address is compared in its resized form, so another avatar's failure does not remove
    // this one's file.
    connect(&loader, &ui::NetworkImageLoader::pictureFailed, this, [this](const QString& url) {
        // A bad file is not kept: the next showing downloads it again.
        if (url == resizedImageUrl(url_)) ui::ImageCache::instance().remove(url);
        update();
    });
}

// Has to subtract exactly what paintEvent() takes off the box, or the picture is requested at a
// different size than it is drawn. A diameter of 64 with glow, an outer ring of 2 and an inner one
// of 3 leaves 64 - 4 - 4 - 6 = 50.
double RoundAvatar::innerSide() const {
    double side = diameter_;
    if (rings_.glow) side -= 4;
    if (rings_.outer.isValid() && rings_.outerWidth > 0) side -= 2 * rings_.outerWidth;
    if (rings_.inner.isValid() && rings_.innerWidth > 0) side -= 2 * rings_.innerWidth;
    return side;
}

QSize RoundAvatar::sizeHint() const {
    return {diameter_, diameter_};
}

// Also true when the address is no avatar picture at all, so nothing need have been downloaded.
bool RoundAvatar::failed() const {
    return !ui::isAvatarPicture(url_) ||
           ui::avatarShowing(url_, innerSide(), devicePixelRatioF()) == ui::AvatarShowing::letter;
}

bool RoundAvatar::loaded() const {
    return ui::avatarShowing(url_, innerSide(), devicePixelRatioF()) == ui::AvatarShowing::image;
}

void RoundAvatar::setUrl(const QString& url) {
    if (url == url_) return;
    url_ = url;
    ui::requestAvatarPicture(url_, innerSide(), devicePixelRatioF());
    update();
}

void RoundAvatar::setName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    update();
}

void RoundAvatar::keyPressEvent(QKeyEvent* e) {
    // Handled here and not passed on, so one Enter press gives one click.
    if (ui::isEnterKey(e)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void RoundAvatar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QRectF box = QRectF(rect());
    if (rings_.glow) {
        QColor glow = AppPalette::primaryBlue();
        glow.setAlphaF(0.18);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(box);
        // 2 pixels on each side, the 4 that innerSide() subtracts.
        box.adjust(2, 2, -2, -2);
    }
    if (rings_.outer.isValid() && rings_.outerWidth > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(rings_.outer);
        p.drawEllipse(box);
        box.adjust(rings_.outerWidth, rings_.outerWidth, -rings_.outerWidth, -rings_.outerWidth);
    }
    if (rings_.inner.isValid() && rings_.innerWidth > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(rings_.inner);
        p.drawEllipse(box);
        box.adjust(rings_.innerWidth, rings_.innerWidth, -rings_.innerWidth, -rings_.innerWidth);
    }
    ui::paintPersonAvatar(p, box, -1, name_, url_);
    if (hasFocus()) ui::paintFocusRing(p, QRectF(rect()), width() / 2.0);
}

}  // namespace zelvora::settings
