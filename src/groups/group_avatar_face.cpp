#include "groups/group_avatar_face.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/helpers.h"
#include "ui/icons/icon_set.h"
#include "ui/network_image_loader.h"
#include "ui/painters/letter_avatar.h"

namespace zelvora::groups {

GroupAvatarFace::GroupAvatarFace(int size, bool letterFallback, QWidget* parent)
    : QWidget(parent), size_(size), letterFallback_(letterFallback) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GroupAvatarFace::setSource(const QString& name, const QString& url) {
    const bool urlChanged = url != url_;
    if (!urlChanged && name == name_) return;
    name_ = name;
    if (urlChanged) {
        url_ = url;
        image_ = QPixmap();
        const QString resized = resizedImageUrl(url, 100);
        if (resized.startsWith(QLatin1String("http"))) {
            const QString asked = url;
            ui::NetworkImageLoader::instance().load(resized, QSize(size_, size_),
                                                    devicePixelRatioF(), this,
                                                    [this, asked](const QPixmap& pm) {
                                                        if (asked != url_) return;
                                                        image_ = pm;
                                                        update();
                                                    });
        }
    }
    update();
}

void GroupAvatarFace::setScale(double scale) {
    scale_ = scale;
    update();
}

void GroupAvatarFace::setFaceOpacity(double opacity) {
    opacity_ = opacity;
    update();
}

void GroupAvatarFace::setBadge(const QColor& fill, const QColor& ring) {
    badge_ = fill;
    badgeRing_ = ring;
    update();
}

void GroupAvatarFace::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(opacity_);
    const double side = size_ * scale_;
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    if (!image_.isNull()) {
        p.save();
        QPainterPath circle;
        circle.addEllipse(box);
        p.setClipPath(circle);
        p.drawPixmap(box, image_, QRectF(QPointF(0, 0), image_.size()));
        p.restore();
    } else if (letterFallback_) {
        ui::paintLetterAvatar(p, box, -1, name_, true);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE5, 0xE7, 0xEB));
        p.drawEllipse(box);
        const double inset = side * 0.25;
        ui::paintIcon(p, box.adjusted(inset, inset, -inset, -inset), ui::glyph::person,
                      QColor(0x9C, 0xA3, 0xAF));
    }
    if (!badge_.isValid()) return;
    const double d = side * 0.34;
    const QRectF dot(box.right() - d + 0.75, box.bottom() - d + 0.75, d - 1.5, d - 1.5);
    p.setPen(QPen(badgeRing_, 1.5));
    p.setBrush(badge_);
    p.drawEllipse(dot);
    const double inset = d * 0.25;
    ui::paintIcon(p, dot.adjusted(inset, inset, -inset, -inset), ui::glyph::person, Qt::white);
}

}  // namespace zelvora::groups
