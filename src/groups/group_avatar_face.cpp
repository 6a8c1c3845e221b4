/*
 * Draws a round avatar at a size fixed on construction. The setters store what they are given and
 * schedule a repaint, and paintEvent reads that state; setSource also requests the picture at the
 * widget's size and pixel ratio. Scale changes only the drawing, centred in the widget, so an
 * entrance or a press moves nothing in the layout around it.
 */
#include "groups/group_avatar_face.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/icons/icon_set.h"
#include "ui/painters/avatar_painter.h"

namespace zelvora::groups {

GroupAvatarFace::GroupAvatarFace(int size, bool group, QWidget* parent)
    : QWidget(parent), size_(size), group_(group) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ui::repaintOnAvatarPictures(this);
}

bool GroupAvatarFace::showsImage() const {
    return ui::avatarShowing(url_, size_, devicePixelRatioF()) == ui::AvatarShowing::image;
}

void GroupAvatarFace::setSource(const QString& name, const QString& url) {
    if (url == url_ && name == name_) return;
    name_ = name;
    url_ = url;
    ui::requestAvatarPicture(url_, size_, devicePixelRatioF());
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
    if (group_)
        ui::paintGroupAvatar(p, box, -1, name_, url_);
    else
        ui::paintPersonAvatar(p, box, -1, name_, url_);
    if (!badge_.isValid()) return;
    const double d = side * 0.34;
    // Half of the 1.5 pen lies outside the ellipse, so the ring ends exactly on the box's edges: a
    // side of 40 gives d = 13.6, an ellipse 12.1 wide and, with the pen, 13.6 again.
    const QRectF dot(box.right() - d + 0.75, box.bottom() - d + 0.75, d - 1.5, d - 1.5);
    p.setPen(QPen(badgeRing_, 1.5));
    p.setBrush(badge_);
    p.drawEllipse(dot);
    const double inset = d * 0.25;
    ui::paintIcon(p, dot.adjusted(inset, inset, -inset, -inset), ui::glyph::person, Qt::white);
}

}  // namespace zelvora::groups
