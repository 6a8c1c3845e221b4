/*
 * Fades and scales a round button in or out with one animation that runs from 0 to 1. A call to
 * setShown takes the present look as the start and sets the new target; each tick then works out
 * opacity and scale, which painting and hit testing read. Input is cut off as soon as hiding
 * begins, but the widget itself is hidden only when the animation has finished.
 */
#include "render/jump_to_latest_button.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "render/render_metrics.h"
#include "ui/curves.h"
#include "ui/tokens.h"

namespace zelvora::render {

namespace {
double diameter() {
    return scaledWidth(40);
}
double shadowRoom() {
    return 10;  // the card shadow's blur and offset around the circle
}
}  // namespace

JumpToLatestButton::JumpToLatestButton(bool visible, std::function<void()> onPressed,
                                       QWidget* parent)
    : QAbstractButton(parent), visible_(visible), onPressed_(std::move(onPressed)) {
    setAccessibleName(QStringLiteral("回到最新消息"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    // The button starts at rest in its final look, without an opening animation.
    opacity_ = toOpacity_ = visible ? 1.0 : 0.0;
    scale_ = toScale_ = opacity_;
    setFocusPolicy(visible ? Qt::StrongFocus : Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents, !visible);
    anim_.setDuration(kAnimationMs);
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        opacity_ = std::lerp(fromOpacity_, toOpacity_, t);
        scale_ = std::lerp(fromScale_, toScale_, ui::easeOutCubic().valueForProgress(t));
        update();
    });
    // Faded out, the button is hidden for real: a screen reader meets no
    // control that nothing draws.
    connect(&anim_, &QVariantAnimation::finished, this, [this] {
        // Runs that end with the button shown arrive here too, hence the test. The stop() in
        // setShown does not emit finished, so a hide turned round midway never hides the widget.
        if (!visible_) hide();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (visible_ && onPressed_) onPressed_();
    });
    setFixedSize(sizeHint());
    if (!visible) hide();
}

QSize JumpToLatestButton::sizeHint() const {
    // Room for the shadow is added on both sides: a diameter of 40 gives 40 + 2 * 10 = 60.
    const int side = qCeil(diameter() + 2 * shadowRoom());
    return QSize(side, side);
}

void JumpToLatestButton::setShown(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    // Starting from the present look avoids a jump when the direction changes midway: turned round
    // at opacity 0.6, it fades from 0.6 to 0, again over the full duration.
    fromOpacity_ = opacity_;
    fromScale_ = scale_;
    toOpacity_ = toScale_ = visible ? 1.0 : 0.0;
    // A hidden (or hiding) button takes neither presses nor focus.
    setAttribute(Qt::WA_TransparentForMouseEvents, !visible);
    setFocusPolicy(visible ? Qt::StrongFocus : Qt::NoFocus);
    if (!visible && hasFocus()) clearFocus();
    // Lets go of a press in progress, which would otherwise keep the fading button drawn as
    // pressed.
    if (!visible) setDown(false);
    if (visible) show();
    anim_.stop();
    anim_.start();
}

bool JumpToLatestButton::hitButton(const QPoint& pos) const {
    if (!visible_ || scale_ <= 0) return false;
    const QPointF c(width() / 2.0, height() / 2.0);
    // The pressable circle shrinks with the drawn one, and the shadow around it does not react. At
    // scale 0.5 a diameter of 40 takes presses up to 10 from the centre.
    const double r = diameter() / 2 * scale_;
    const QPointF d = QPointF(pos) - c;
    return d.x() * d.x() + d.y() * d.y() <= r * r;
}

void JumpToLatestButton::keyPressEvent(QKeyEvent* e) {
    if (visible_ && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void JumpToLatestButton::paintEvent(QPaintEvent*) {
    if (opacity_ <= 0 || scale_ <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity_ * (isDown() ? 0.4 : 1.0));
    const QPointF c(width() / 2.0, height() / 2.0);
    p.translate(c);
    p.scale(scale_, scale_);
    const double r = diameter() / 2;
    const AppPalette palette = paletteOf(this);
    // The card shadow (black 6 %, blur 12, 4 down), as a few soft rings.
    p.setPen(Qt::NoPen);
    // The rings overlap, so the shadow is darkest near the circle; each has an alpha of
    // qRound(2.55) = 3. The widest reaches 6 + 4 = 10 below the edge, exactly the room kept by
    // shadowRoom.
    for (int i = 6; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, qRound(255 * 0.06 / 6)));
        p.drawEllipse(QPointF(0, 4), r + i, r + i);
    }
    p.setBrush(palette.isDark() ? QColor(0x16, 0x1B, 0x22) : palette.surface());
    p.setPen(QPen(palette.divider(), 1));
    // Half the pen's width comes off the radius, so the border stays inside the circle.
    p.drawEllipse(QPointF(0, 0), r - 0.5, r - 0.5);
    // A chevron pointing down to the newest message.
    const double g = scaledWidth(18) / 2;
    QPainterPath chevron;
    chevron.moveTo(-g * 0.6, -g * 0.25);
    chevron.lineTo(0, g * 0.35);
    chevron.lineTo(g * 0.6, -g * 0.25);
    p.setPen(QPen(accentBlue(), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(chevron);
    if (hasFocus()) {
        p.setPen(QPen(accentBlue(), 1.5));
        p.drawEllipse(QPointF(0, 0), r + 2, r + 2);
    }
}

}  // namespace zelvora::render
