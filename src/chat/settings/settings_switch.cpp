/*
 * An on/off switch whose value belongs to its owner. Mouse, keyboard and accessibility actions all
 * end in a click, which only emits toggleRequested; the owner answers with setOn, and that changes
 * on_, starts the knob animation and reports the change to accessibility. Painting takes the knob
 * position from the running animation, or from on_ when it is at rest.
 */
#include "chat/settings/settings_switch.h"

#include <QAccessibleActionInterface>
#include <QKeyEvent>
#include <QPainter>

#include "ui/curves.h"
#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"

namespace zelvora::chat {
namespace {
constexpr int kWidth = 51;
constexpr int kHeight = 31;
constexpr int kMargin = 3;  // room for the focus ring
constexpr int kKnobMs = 180;
const QColor kOnColour(0x34, 0xC7, 0x59);
const QColor kOffColour(0xE9, 0xE9, 0xEA);
}  // namespace

SettingsSwitch::SettingsSwitch(const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent) {
    ui::installAccessibleControls();
    setAccessibleName(accessibleName);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    knob_.setDuration(kKnobMs);
    knob_.setEasingCurve(ui::easeOut());
    knob_.setStartValue(0.0);
    knob_.setEndValue(0.0);
    connect(&knob_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // on_ is left alone here, so two clicks before the owner reacts ask for the same value twice.
    connect(this, &QAbstractButton::clicked, this, [this] { Q_EMIT toggleRequested(!on_); });
}

QSize SettingsSwitch::sizeHint() const {
    return {kWidth + 2 * kMargin, kHeight + 2 * kMargin};
}

// Setting the current value again does nothing: no animation and no accessibility notice.
void SettingsSwitch::setOn(bool on) {
    if (on_ == on) return;
    on_ = on;
    // Read before stop(), while the state still says Running. A switch turned off with the knob at
    // 0.6 on its way to 1 thus goes back from 0.6 and does not jump to 1 first.
    const double from = knob_.state() == QAbstractAnimation::Running
                            ? knob_.currentValue().toDouble()
                            : (on ? 0.0 : 1.0);
    knob_.stop();
    knob_.setStartValue(from);
    knob_.setEndValue(on ? 1.0 : 0.0);
    knob_.start();
    update();
    QAccessible::State changed;
    // Marks which state changed, not its new value, so it is true when turning off as well;
    // addAccessibleState supplies the value.
    changed.checked = true;
    ui::notifyStateChanged(this, changed);
}

void SettingsSwitch::addAccessibleState(QAccessible::State& state) const {
    state.checkable = true;
    state.checked = on_;
}

QStringList SettingsSwitch::accessibleActionNames() const {
    return {QAccessibleActionInterface::toggleAction()};
}

void SettingsSwitch::doAccessibleAction(const QString& name) {
    // Going through click() makes this emit toggleRequested just as the mouse does.
    if (name == QAccessibleActionInterface::toggleAction() && isEnabled()) click();
}

void SettingsSwitch::keyPressEvent(QKeyEvent* e) {
    // Enter clicks at once and is not passed on; other keys, Space among them, keep the base
    // button's handling.
    if (ui::isEnterKey(e)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void SettingsSwitch::setOnColour(const QColor& colour) {
    onColour_ = colour;
    update();
}

QColor SettingsSwitch::onColour() const {
    // An unset or invalid colour falls back to the default, so setOnColour(QColor()) restores it.
    return onColour_.isValid() ? onColour_ : kOnColour;
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // t runs from 0 (off) to 1 (on) and drives both the track colour and the knob position.
    const double t = knob_.state() == QAbstractAnimation::Running ? knob_.currentValue().toDouble()
                                                                  : (on_ ? 1.0 : 0.0);
    const QRectF track(kMargin, kMargin, kWidth, kHeight);
    const QColor onColour = this->onColour();
    QColor fill;
    fill.setRgbF(kOffColour.redF() + (onColour.redF() - kOffColour.redF()) * t,
                 kOffColour.greenF() + (onColour.greenF() - kOffColour.greenF()) * t,
                 kOffColour.blueF() + (onColour.blueF() - kOffColour.blueF()) * t);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, kHeight / 2.0, kHeight / 2.0);
    const double d = kHeight - 4;
    // The knob is 27 wide and keeps 2 pixels from either end of the track: x = 3 + 2 + (51 - 4 -
    // 27) * t, so it moves from 5 to 25.
    const double x = track.left() + 2 + (kWidth - 4 - d) * t;
    // The shadow is drawn first and 0.6 lower, so the white knob covers all but its bottom edge.
    p.setBrush(QColor(0, 0, 0, 30));
    p.drawEllipse(QRectF(x, track.top() + 2.6, d, d));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    if (hasFocus()) ui::paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), height() / 2.0);
}

}  // namespace zelvora::chat
