/*
 * Paints the call page's controls by hand with QPainter and drives the moving ones with looping
 * animations. One glyph routine serves every size because its geometry is given in fractions of
 * the box width, and the round button hands it a box centred on its disc. A change of look is a
 * field write followed by update(), and paintEvent() reads the fields back, so no picture is held
 * between paints except the halo's scratch layer. The halo and the spinner store the latest
 * animation value the same way; the halo starts in its constructor, the spinner when it is shown.
 */
#include "calls/call_widgets.h"

#include <QAccessibleActionInterface>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "ui/helpers.h"
#include "ui/icons/icon_set.h"
#include "ui/tokens.h"
#include "ui/widgets/avatar_view.h"

namespace zelvora::calls {
namespace {

// Fills the outline with whatever pen and brush the caller has set. Only the width of b counts: on
// a box 100 wide the shape spans 84 across, from -42 to 42 about the centre, and its ends reach 10
// below it.
void callHandset(QPainter& p, const QRectF& b, double turn) {
    p.save();
    // Moving the origin to the centre before rotating makes the handset turn in place; the other
    // order would swing it around the box's corner.
    p.translate(b.center());
    p.rotate(turn);
    const double w = b.width();
    QPainterPath path;
    path.moveTo(-0.42 * w, -0.05 * w);
    path.cubicTo(-0.42 * w, -0.22 * w, 0.42 * w, -0.22 * w, 0.42 * w, -0.05 * w);
    path.lineTo(0.42 * w, 0.06 * w);
    path.lineTo(0.22 * w, 0.1 * w);
    path.lineTo(0.18 * w, -0.02 * w);
    path.cubicTo(0.06 * w, -0.06 * w, -0.06 * w, -0.06 * w, -0.18 * w, -0.02 * w);
    path.lineTo(-0.22 * w, 0.1 * w);
    path.lineTo(-0.42 * w, 0.06 * w);
    path.closeSubpath();
    p.drawPath(path);
    p.restore();
}

}  // namespace

QColor callWhite(double opacity) {
    QColor c(Qt::white);
    c.setAlphaF(float(opacity));
    return c;
}

// Vertical offsets are fractions of the width too, so box should be square or the parts drift from
// its top and bottom edges. Pen, brush and render hint are restored on return.
void paintCallGlyph(QPainter& p, const QRectF& box, CallGlyph glyph, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double w = box.width();
    const QPointF c = box.center();
    // The line is 9% of the width but not thinner than 1.5: a box 22 wide gives 1.98, one 15 wide
    // would give 1.35 and gets 1.5.
    QPen pen(colour, qMax(1.5, w * 0.09), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const auto slash = [&] {
        p.drawLine(QPointF(box.left() + 0.12 * w, box.top() + 0.12 * w),
                   QPointF(box.right() - 0.12 * w, box.bottom() - 0.12 * w));
    };
    switch (glyph) {
        case CallGlyph::minimize:
            p.drawPolyline(QPolygonF{QPointF(c.x() - 0.3 * w, c.y() - 0.12 * w),
                                     QPointF(c.x(), c.y() + 0.18 * w),
                                     QPointF(c.x() + 0.3 * w, c.y() - 0.12 * w)});
            break;
        case CallGlyph::mic:
        case CallGlyph::micOff:
            p.drawRoundedRect(QRectF(c.x() - 0.14 * w, box.top() + 0.08 * w, 0.28 * w, 0.5 * w),
                              0.14 * w, 0.14 * w);
            // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock,
            // so 180 to 360 is the lower half. The arc's lowest point is at 0.3 + 0.44 = 0.74 of
            // the width, just where the stem below it starts.
            p.drawArc(QRectF(c.x() - 0.28 * w, box.top() + 0.3 * w, 0.56 * w, 0.44 * w), 180 * 16,
                      180 * 16);
            p.drawLine(QPointF(c.x(), box.top() + 0.74 * w), QPointF(c.x(), box.top() + 0.9 * w));
            if (glyph == CallGlyph::micOff) slash();
            break;
        case CallGlyph::speaker:
        case CallGlyph::speakerOff: {
            p.setBrush(colour);
            p.drawPolygon(QPolygonF{QPointF(box.left() + 0.12 * w, c.y() - 0.12 * w),
                                    QPointF(box.left() + 0.3 * w, c.y() - 0.12 * w),
                                    QPointF(box.left() + 0.5 * w, c.y() - 0.3 * w),
                                    QPointF(box.left() + 0.5 * w, c.y() + 0.3 * w),
                                    QPointF(box.left() + 0.3 * w, c.y() + 0.12 * w),
                                    QPointF(box.left() + 0.12 * w, c.y() + 0.12 * w)});
            p.setBrush(Qt::NoBrush);
            if (glyph == CallGlyph::speaker) {
                // Both waves run from 60 degrees below the horizontal to 60 above it, so they open
                // away from the cone on their left.
                p.drawArc(QRectF(c.x() - 0.1 * w, c.y() - 0.2 * w, 0.3 * w, 0.4 * w), -60 * 16,
                          120 * 16);
                p.drawArc(QRectF(c.x() - 0.1 * w, c.y() - 0.34 * w, 0.44 * w, 0.68 * w), -60 * 16,
                          120 * 16);
            } else {
                p.drawLine(QPointF(c.x() + 0.1 * w, c.y() - 0.14 * w),
                           QPointF(c.x() + 0.36 * w, c.y() + 0.14 * w));
                p.drawLine(QPointF(c.x() + 0.36 * w, c.y() - 0.14 * w),
                           QPointF(c.x() + 0.1 * w, c.y() + 0.14 * w));
            }
            break;
        }
        case CallGlyph::camera:
        case CallGlyph::cameraOff:
            p.drawRoundedRect(QRectF(box.left() + 0.08 * w, c.y() - 0.22 * w, 0.58 * w, 0.44 * w),
                              0.08 * w, 0.08 * w);
            p.drawPolygon(QPolygonF{QPointF(box.left() + 0.66 * w, c.y() - 0.06 * w),
                                    QPointF(box.right() - 0.08 * w, c.y() - 0.2 * w),
                                    QPointF(box.right() - 0.08 * w, c.y() + 0.2 * w),
                                    QPointF(box.left() + 0.66 * w, c.y() + 0.06 * w)});
            if (glyph == CallGlyph::cameraOff) slash();
            break;
        case CallGlyph::devices:
            p.drawEllipse(c, 0.16 * w, 0.16 * w);
            // Eight rays, 45 degrees apart, run from 0.28 to 0.4 of the width. On a box 20 wide
            // that is 5.6 to 8 from the centre, clear of the ring of radius 3.2.
            for (int i = 0; i < 8; ++i) {
                const double a = qDegreesToRadians(45.0 * i);
                p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * 0.28 * w,
                           c + QPointF(std::cos(a), std::sin(a)) * 0.4 * w);
            }
            break;
        case CallGlyph::flip:
            // The arcs cover 20 to 160 and 200 to 340 degrees, which leaves a gap of 40 degrees on
            // the right and on the left. The arrowhead sits at the upper right end.
            p.drawArc(QRectF(c.x() - 0.32 * w, c.y() - 0.32 * w, 0.64 * w, 0.64 * w), 20 * 16,
                      140 * 16);
            p.drawArc(QRectF(c.x() - 0.32 * w, c.y() - 0.32 * w, 0.64 * w, 0.64 * w), 200 * 16,
                      140 * 16);
            p.drawPolyline(QPolygonF{QPointF(c.x() + 0.2 * w, c.y() - 0.26 * w),
                                     QPointF(c.x() + 0.32 * w, c.y() - 0.1 * w),
                                     QPointF(c.x() + 0.42 * w, c.y() - 0.28 * w)});
            break;
        case CallGlyph::hangUp:
            // The solid shapes are filled without a pen, as a stroke would fatten their outline by
            // half its width.
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            callHandset(p, box, 0);
            break;
        case CallGlyph::phone:
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            // Positive angles turn clockwise on a y-down painter, so this is the hang-up shape
            // turned 135 degrees counterclockwise.
            callHandset(p, box, -135);
            break;
        case CallGlyph::person:
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(QPointF(c.x(), box.top() + 0.32 * w), 0.18 * w, 0.18 * w);
            // The ellipse would reach 1.26 widths down, beyond the box, but only its upper half is
            // drawn: the shoulders end flat at 0.56 + 0.35 = 0.91.
            p.drawChord(QRectF(c.x() - 0.36 * w, box.top() + 0.56 * w, 0.72 * w, 0.7 * w), 0,
                        180 * 16);
            break;
    }
    p.restore();
}

// --- CallRoundButton ------------------------------------------------------------------

CallRoundButton::CallRoundButton(Kind kind, CallGlyph glyph, const QString& label, QWidget* parent)
    : QAbstractButton(parent),
      kind_(kind),
      glyph_(glyph),
      disc_(kind == Kind::big ? QColor(0xEF, 0x44, 0x44) : callWhite(0.12)),
      diameter_(kind == Kind::small ? scaledWidthPx(52)
                : kind == Kind::big ? scaledWidthPx(64)
                                    : scaledWidthPx(36)) {
    ui::installAccessibleControls();
    setText(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Fixed both ways, so a layout gives the button the size from sizeHint(), which already
    // reserves the room for the label.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QAccessible::Role CallRoundButton::accessibleRole() const {
    return toggle_ ? QAccessible::CheckBox : QAccessible::Button;
}

void CallRoundButton::addAccessibleState(QAccessible::State& state) const {
    if (!toggle_) return;
    state.checkable = true;
    state.checked = isChecked();
}

// This list is also the filter in doAccessibleAction(): a name left out here is ignored there.
// Both names of a toggle end in the same click().
QStringList CallRoundButton::accessibleActionNames() const {
    if (toggle_)
        return {QAccessibleActionInterface::toggleAction(),
                QAccessibleActionInterface::pressAction()};
    return {QAccessibleActionInterface::pressAction()};
}

void CallRoundButton::doAccessibleAction(const QString& name) {
    // The same road as a click: the owner turns the room's switch, and the
    // checked state follows the room.
    if (isEnabled() && accessibleActionNames().contains(name)) click();
}

void CallRoundButton::setGlyph(CallGlyph glyph) {
    glyph_ = glyph;
    update();
}

void CallRoundButton::setLit(bool lit) {
    lit_ = lit;
    update();
}

// Qt ignores setChecked() on a button that is not checkable, so turn the toggle on before setting
// its state. Changing checkability also clears the checked state.
void CallRoundButton::setToggle(bool toggle) {
    toggle_ = toggle;
    setCheckable(toggle);
}

void CallRoundButton::setDiscColour(const QColor& colour) {
    disc_ = colour;
    update();
}

// The value is taken as given, without the scaling the constructor applies. It feeds sizeHint(),
// so the layout has to be told as well as the painter.
void CallRoundButton::setDiameter(int diameter) {
    diameter_ = diameter;
    updateGeometry();
    update();
}

void CallRoundButton::setSquare(bool square) {
    square_ = square;
    update();
}

// Gap and font size must stay equal to those in paintEvent(), or the label is cut off or loosely
// placed. With a disc of 52 and a label 80 wide the width is max(68, 88) = 88.
QSize CallRoundButton::sizeHint() const {
    if (kind_ == Kind::plain) return QSize(diameter_, diameter_);
    const int gap = kind_ == Kind::small ? scaledHeightPx(6) : scaledHeightPx(8);
    QFont f = font();
    f.setPixelSize(qMax(9, qRound(scaledFont(kind_ == Kind::small ? 11 : 12))));
    const int textWidth = QFontMetrics(f).horizontalAdvance(text());
    return QSize(qMax(diameter_ + 16, textWidth + 8),
                 diameter_ + gap + QFontMetrics(f).height() + 2);
}

void CallRoundButton::keyPressEvent(QKeyEvent* e) {
    // Holding Enter clicks once: the repeats go to the base class instead of clicking again.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !e->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void CallRoundButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The disc touches the top edge and is centred across; what remains below belongs to the
    // label. A 52 disc in a width of 68 starts at x = 8.
    const QRectF disc((width() - diameter_) / 2.0, 0, diameter_, diameter_);
    QColor fill = disc_;
    QColor glyphColour = Qt::white;
    if (kind_ == Kind::small) {
        // Small buttons take their fill from lit_ alone, so disc_ has no effect on them.
        fill = lit_ ? QColor(Qt::white) : callWhite(0.12);
        glyphColour = lit_ ? QColor(0x1A, 0x1A, 0x2E) : QColor(Qt::white);
    } else if (kind_ == Kind::big) {
        // Painted before the disc, which hides most of it. Shifted 3 down and shrunk by 1 on each
        // side, it shows 2 below the disc, within the gap above the label.
        QColor shadow = disc_;
        shadow.setAlphaF(0.4f);
        p.setPen(Qt::NoPen);
        p.setBrush(shadow);
        p.drawEllipse(disc.translated(0, 3).adjusted(1, 1, -1, -1));
    }
    const bool square = square_ && kind_ == Kind::plain;
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    square ? p.drawRect(disc) : p.drawEllipse(disc);
    if (hasFocus()) {
        // Inside the disc, so that it shows whole on any disc colour.
        p.setPen(QPen(AppPalette::primaryBlue(), 3));
        p.setBrush(Qt::NoBrush);
        // Half of the 3-wide pen lies on each side of the path, so an inset of 1.5 puts the ring's
        // outer edge exactly on the disc's edge.
        const QRectF ring = disc.adjusted(1.5, 1.5, -1.5, -1.5);
        square ? p.drawRect(ring) : p.drawEllipse(ring);
    }
    // A square's glyph is half its side (20 on 40, 18 on 36).
    const double glyphSize = kind_ == Kind::small ? scaledWidth(22)
                             : kind_ == Kind::big ? diameter_ * 0.42
                             : square             ? diameter_ / 2.0
                                                  : scaledWidth(18);
    const QRectF gbox(disc.center().x() - glyphSize / 2, disc.center().y() - glyphSize / 2,
                      glyphSize, glyphSize);
    paintCallGlyph(p, gbox, glyph_, glyphColour);
    // A plain button's label is never drawn; it still serves as the accessible name.
    if (kind_ == Kind::plain) return;
    QFont f = font();
    f.setPixelSize(qMax(9, qRound(scaledFont(kind_ == Kind::small ? 11 : 12))));
    p.setFont(f);
    p.setPen(callWhite(0.6));
    const int gap = kind_ == Kind::small ? scaledHeightPx(6) : scaledHeightPx(8);
    p.drawText(QRectF(0, diameter_ + gap, width(), height() - diameter_ - gap),
               Qt::AlignHCenter | Qt::AlignTop, text());
}

// --- CallAvatar -----------------------------------------------------------------------------

CallAvatar::CallAvatar(const QString& name, const QString& url, int diameter, bool glow,
                       QWidget* parent)
    : QWidget(parent), diameter_(diameter), glow_(glow), margin_(glow ? scaledWidthPx(36) : 0) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    auto* avatar = new ui::PersonAvatar(name, url, diameter, -1, this);
    // Presses pass through the picture to this widget, so the avatar and its margin behave as one
    // surface.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatar->setGeometry(margin_, margin_, diameter, diameter);
}

// The margin counts on both sides: a diameter of 100 with a margin of 36 gives 172. The
// constructor fixes the widget to this size, so both fields must be set before it asks.
QSize CallAvatar::sizeHint() const {
    return QSize(diameter_ + 2 * margin_, diameter_ + 2 * margin_);
}

void CallAvatar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(margin_, margin_, diameter_, diameter_);
    if (glow_) {
        // A soft ring of the primary colour fading outwards.
        const double spread = scaledRadius(4);
        const double blur = scaledRadius(32);
        // Goes from the widest and faintest circle to the narrowest and strongest, and the
        // overlaps add up towards the avatar. Before scaling, i = 8 grows by 4 + 16 = 20 at alpha
        // 0.009 and i = 1 by 6 at 0.074; 20 stays inside the margin of 36. The child avatar is
        // painted later and covers the middle.
        for (int i = 8; i >= 1; --i) {
            const double grow = spread + blur * i / 8.0 / 2.0;
            QColor c = AppPalette::primaryBlue();
            c.setAlphaF(float(0.25 * (1.0 - i / 9.0) / 3.0));
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawEllipse(circle.adjusted(-grow, -grow, grow, grow));
        }
    }
}

// --- CallAvatarHalo -------------------------------------------------------------------------

CallAvatarHalo::Ring CallAvatarHalo::ringAt(int j, double t) {
    // The rings share one cycle, a third apart. For j = 1 and t = 0.5, x is 0.833, giving a
    // diameter of 158.7, a border of 1.25 and an opacity of 0.075. Opacity nears 0 as x nears 1,
    // so the jump back to 112 goes unseen.
    const double x = std::fmod(t + j / 3.0, 1.0);
    return Ring{112 + 56 * x, 2.5 - 1.5 * x, (1 - x) * 0.45};
}

CallAvatarHalo::CallAvatarHalo(QWidget* avatar, QWidget* parent)
    : QWidget(parent), avatar_(avatar) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Before scaling, the widest ring is 168 across, so it fits within 180 with its stroke.
    const int side = scaledWidthPx(180);
    setFixedSize(side, side);
    // The halo becomes the avatar's parent and so deletes it; avatar must not be null.
    avatar_->setParent(this);
    controller_.setDuration(kPeriodMs);
    controller_.setStartValue(0.0);
    controller_.setEndValue(1.0);
    controller_.setLoopCount(-1);
    connect(&controller_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setValue(v.toDouble()); });
    controller_.start();
}

void CallAvatarHalo::setValue(double t) {
    t_ = t;
    update();
}

bool CallAvatarHalo::isRunning() const {
    return controller_.state() == QAbstractAnimation::Running;
}

QSize CallAvatarHalo::sizeHint() const {
    return size();
}

void CallAvatarHalo::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // An avatar larger than the halo is shrunk to fit, a smaller one keeps its size. Both it and
    // the rings are centred on the widget, which keeps them concentric.
    const QSize s = avatar_->size().boundedTo(size());
    avatar_->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(),
                         s.height());
}

void CallAvatarHalo::paintEvent(QPaintEvent*) {
    // A translucent antialiased stroke takes Qt's slow path (about a
    // millisecond per ring): each ring is stroked opaque into a scratch layer
    // and laid down with its opacity instead.
    const qreal dpr = devicePixelRatioF();
    const QSize pixels(qCeil(width() * dpr), qCeil(height() * dpr));
    if (layer_.size() != pixels) {
        // A new QImage holds undefined pixels. That does no harm here, since each ring clears its
        // own area before drawing and only that area is copied out.
        layer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // Lets the layer's painter work in the widget's logical coordinates, so the same centre
        // and radius serve both.
        layer_.setDevicePixelRatio(dpr);
    }
    QPainter p(this);
    p.setClipRect(rect());
    const QPointF c = QRectF(rect()).center();
    for (int j = 0; j < 3; ++j) {
        const Ring r = ringAt(j, t_);
        if (r.opacity <= 0) continue;
        const double radius = scaledWidth(r.diameter) / 2;
        // The stroke reaches only half its border beyond the radius; the other half leaves room
        // for antialiased edge pixels.
        const double outer = radius + r.border;
        const QRectF box(c.x() - outer, c.y() - outer, 2 * outer, 2 * outer);
        // Device pixels, rounded outwards to whole ones and cut to the layer, so that clearing and
        // copying cover the same area without partial pixels.
        const QRect dirty =
            QRectF(box.topLeft() * dpr, box.size() * dpr).toAlignedRect() & layer_.rect();
        {
            // This painter lives in its own block so that it has finished with layer_ before the
            // layer is read as an image below.
            QPainter lp(&layer_);
            // Source mode overwrites what is there. Transparent laid over the old pixels would
            // change nothing, and the previous ring would show through.
            lp.setCompositionMode(QPainter::CompositionMode_Source);
            lp.fillRect(QRectF(QPointF(dirty.topLeft()) / dpr, QSizeF(dirty.size()) / dpr),
                        Qt::transparent);
            lp.setCompositionMode(QPainter::CompositionMode_SourceOver);
            lp.setRenderHint(QPainter::Antialiasing);
            lp.setBrush(Qt::NoBrush);
            lp.setPen(QPen(QColor(0x02, 0x72, 0xFC), r.border));
            lp.drawEllipse(c, radius, radius);
        }
        p.setOpacity(r.opacity);
        // The target is in logical units and the source rectangle in image pixels, hence the
        // division by dpr on one side only.
        const QRectF target(QPointF(dirty.topLeft()) / dpr, QSizeF(dirty.size()) / dpr);
        p.drawImage(target, layer_, QRectF(dirty));
    }
}

// --- CallSpinner ------------------------------------------------------------------------------

CallSpinner::CallSpinner(int diameter, QWidget* parent) : QWidget(parent) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TranslucentBackground);
    spin_.setDuration(1000);
    spin_.setStartValue(0.0);
    spin_.setEndValue(360.0);
    spin_.setLoopCount(-1);
    connect(&spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        angle_ = v.toDouble();
        update();
    });
}

void CallSpinner::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Starting and stopping with visibility spares a hidden spinner its timer ticks; each show
    // begins again at angle 0.
    spin_.start();
}

void CallSpinner::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    spin_.stop();
}

void CallSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(callWhite(0.8), 2, Qt::SolidLine, Qt::RoundCap));
    // The start angle is negated because Qt's angles grow counterclockwise and the spinner should
    // turn clockwise: at 90 it starts at -1440 sixteenths. The 270-degree arc leaves a quarter
    // open, and the inset of 1.5 keeps the 2-wide pen inside the widget.
    p.drawArc(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), int(-angle_ * 16), 270 * 16);
}

}  // namespace zelvora::calls
