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

void GroupAvatarFace::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(opacity_);
    const double side = size_ * scale_;
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    if (!image_.isNull()) {
        QPainterPath circle;
        circle.addEllipse(box);
        p.setClipPath(circle);
        p.drawPixmap(box, image_, QRectF(QPointF(0, 0), image_.size()));
        return;
    }
    if (letterFallback_) {
        ui::paintLetterAvatar(p, box, -1, name_, true);
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE5, 0xE7, 0xEB));
    p.drawEllipse(box);
    const double inset = side * 0.25;
    ui::paintIcon(p, box.adjusted(inset, inset, -inset, -inset), ui::glyph::person,
                  QColor(0x9C, 0xA3, 0xAF));
}

}  // namespace zelvora::groups
