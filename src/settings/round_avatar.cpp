#include "settings/round_avatar.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/accessibility.h"
#include "ui/helpers.h"
#include "ui/icons/icon_set.h"
#include "ui/image_cache.h"
#include "ui/network_image.h"
#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"

namespace zelvora::settings {

RoundAvatar::RoundAvatar(int diameter, Rings rings, QWidget* parent)
    : QAbstractButton(parent),
      diameter_(diameter),
      rings_(rings),
      image_(new ui::NetworkImage(this)) {
    setFixedSize(diameter, diameter);
    setFocusPolicy(Qt::NoFocus);
    connect(image_, &ui::NetworkImage::changed, this, [this] {
        if (image_->failed() && !url_.isEmpty())
            ui::ImageCache::instance().remove(resizedImageUrl(url_));
        update();
    });
}

QSize RoundAvatar::sizeHint() const {
    return {diameter_, diameter_};
}

bool RoundAvatar::failed() const {
    return url_.isEmpty() || image_->failed();
}

bool RoundAvatar::loaded() const {
    return image_->state() == ui::NetworkImage::State::ready;
}

void RoundAvatar::setUrl(const QString& url) {
    if (url == url_ && image_->state() != ui::NetworkImage::State::empty) return;
    url_ = url;
    const QString address = resizedImageUrl(url);
    if (address.isEmpty()) {
        image_->clear();
    } else {
        const int inner = int(diameter_ - 2 * (rings_.outerWidth + rings_.innerWidth));
        image_->setSource(address, QSize(inner, inner), devicePixelRatioF());
    }
    update();
}

void RoundAvatar::keyPressEvent(QKeyEvent* e) {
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
    QPainterPath circle;
    circle.addEllipse(box);
    p.save();
    p.setClipPath(circle);
    p.fillRect(box, paletteOf(this).muted());
    if (loaded()) {
        const QPixmap pix = image_->pixmap();
        p.drawPixmap(box, pix, QRectF(pix.rect()));
    } else if (failed()) {
        const double icon = box.width() * 0.5;
        const QRectF at(box.center().x() - icon / 2, box.center().y() - icon / 2, icon, icon);
        p.drawPixmap(at.toRect(), ui::iconPixmap(ui::glyph::person, icon, rings_.placeholderIcon,
                                                 devicePixelRatioF()));
    }
    p.restore();
    if (hasFocus()) ui::paintFocusRing(p, QRectF(rect()), width() / 2.0);
}

}  // namespace zelvora::settings
