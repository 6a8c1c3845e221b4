/*
 * Draws the lock control and turns a press into a confirmed lock or unlock request. Mouse, Enter
 * and the accessible press action all arrive at the clicked signal, which starts confirmAndToggle.
 * The controller holds the lock and busy state; its two signals call refresh, which updates name,
 * spinner, size and picture together. The controller may be destroyed before the chip, so it is
 * held in a QPointer and tested at each use.
 */
#include "meetings/meeting_lock_chip.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/alert_dialog.h"
#include "ui/modal_layer.h"
#include "ui/toast.h"

namespace zelvora::meetings {
namespace {

const QColor kLockOrange(0xF5, 0x9E, 0x0B);
const QColor kLockGrey(0xD1, 0xD5, 0xDB);
constexpr int kLockChipHeight = 28;
constexpr int kLockIconSize = 16;

QString lockedText() {
    return QStringLiteral("已锁定");
}

}  // namespace

MeetingLockChip::MeetingLockChip(const QString& meetingId, MeetingLockController& controller,
                                 QWidget* parent)
    : QAbstractButton(parent), meetingId_(meetingId), controller_(&controller) {
    setObjectName(QStringLiteral("MeetingLockChip"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    ui::installAccessibleControls();
    // A step of 30 degrees every 80 ms makes twelve steps, or 960 ms, for a full turn.
    spin_.setInterval(80);
    connect(&spin_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
    connect(&controller, &MeetingLockController::lockedChanged, this, &MeetingLockChip::refresh);
    connect(&controller, &MeetingLockController::busyChanged, this, &MeetingLockChip::refresh);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // busy() covers a running request and confirming_ the open dialog, so a second press can
        // neither stack a dialog nor start another toggle.
        if (!controller_ || controller_->busy() || confirming_) return;
        confirmAndToggle();
    });
    refresh();
}

bool MeetingLockChip::showsSpinner() const {
    return controller_ && controller_->busy();
}

void MeetingLockChip::refresh() {
    const bool locked = controller_ && controller_->isLocked();
    // The name says what a press does.
    setAccessibleName(locked ? QStringLiteral("解锁会议") : QStringLiteral("锁定会议"));
    setAccessibleDescription(showsSpinner() ? QStringLiteral("操作进行中")
                             : locked       ? lockedText()
                                            : QString());
    if (showsSpinner())
        spin_.start();
    else
        spin_.stop();
    // These bits say which states may have changed, not their new values; the values come from
    // addAccessibleState.
    QAccessible::State changed;
    changed.checked = true;
    changed.busy = true;
    ui::notifyStateChanged(this, changed);
    // sizeHint grows by the "已锁定" text when locked, so the layout has to ask for it again or the
    // text would be cut off.
    updateGeometry();
    update();
}

// Unlocked, the chip is 10 + 16 + 10 = 36 wide; locked, it adds a gap of 4 and the text's width.
QSize MeetingLockChip::sizeHint() const {
    int width = 10 + kLockIconSize + 10;
    if (controller_ && controller_->isLocked())
        width += 4 + QFontMetrics(font()).horizontalAdvance(lockedText());
    return {width, kLockChipHeight};
}

void MeetingLockChip::addAccessibleState(QAccessible::State& state) const {
    state.checkable = true;
    state.checked = controller_ && controller_->isLocked();
    state.busy = showsSpinner();
}

QStringList MeetingLockChip::accessibleActionNames() const {
    return {QAccessibleActionInterface::pressAction()};
}

void MeetingLockChip::doAccessibleAction(const QString& name) {
    if (name == QAccessibleActionInterface::pressAction()) click();
}

void MeetingLockChip::keyPressEvent(QKeyEvent* event) {
    if (ui::isEnterKey(event)) {
        // A held Enter key is swallowed here, so its repeats do not press the chip again. Space is
        // left to QAbstractButton.
        if (!event->isAutoRepeat()) click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void MeetingLockChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool locked = controller_ && controller_->isLocked();
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = locked ? kLockOrange : QColor(Qt::white);
    fill.setAlphaF(locked ? 0.2 : 0.08);
    p.setPen(hasFocus() ? QPen(QColor(0x3B, 0x82, 0xF6), 2) : QPen(Qt::NoPen));
    p.setBrush(fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const QRectF icon(10, (height() - kLockIconSize) / 2.0, kLockIconSize, kLockIconSize);
    if (showsSpinner()) {
        p.setPen(QPen(kLockGrey, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, counter-clockwise; the negated angle makes the
        // 270-degree arc turn clockwise as angle_ grows.
        p.drawArc(icon.adjusted(2, 2, -2, -2), -angle_ * 16, 270 * 16);
        return;
    }
    const QColor color = locked ? kLockOrange : kLockGrey;
    // The body, then the shackle: closed over the body, or swung open to the right.
    const QRectF body(icon.left() + 2, icon.top() + 7, icon.width() - 4, icon.height() - 7);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(body, 2, 2);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // At the hinted height of 28 the body spans x 12 to 24 from y 13, and the closed legs stand at
    // x 14.5 and 21.5. Open, both move right by 4 and the left one ends 2 above the body.
    const double shift = locked ? 0 : 4;
    QPainterPath shackle;
    shackle.moveTo(body.left() + 2.5 + shift, body.top() + (locked ? 0 : -2));
    shackle.lineTo(body.left() + 2.5 + shift, icon.top() + 4);
    shackle.arcTo(QRectF(body.left() + 2.5 + shift, icon.top() + 1, body.width() - 5, 6), 180,
                  -180);
    shackle.lineTo(body.right() - 2.5 + shift, body.top());
    p.drawPath(shackle);
    if (locked) {
        p.setPen(kLockOrange);
        p.drawText(QRectF(icon.right() + 4, 0, width() - icon.right() - 4, height()),
                   Qt::AlignLeft | Qt::AlignVCenter, lockedText());
    }
}

QCoro::Task<void> MeetingLockChip::confirmAndToggle() {
    // After an await the chip itself may be gone, and its members with it, so both pointers are
    // kept in the coroutine frame.
    QPointer<MeetingLockChip> self(this);
    QPointer<MeetingLockController> controller = controller_;
    const bool locked = controller->isLocked();
    const QString title = locked ? QStringLiteral("解锁会议") : QStringLiteral("锁定会议");
    const QString message =
        locked ? QStringLiteral("解锁后，新参与者可以加入会议。")
               : QStringLiteral("锁定后，新参与者将无法加入会议。已在会议中的参与者不受影响。");
    const QString cancelText = QStringLiteral("取消");
    const QString confirmText = locked ? QStringLiteral("解锁") : QStringLiteral("锁定");
    confirming_ = true;
    // The task is kept and awaited further down, which lets the focus be moved while the dialog is
    // already up.
    auto shown = ui::showAlert(this, title, message, cancelText, confirmText, !locked);
    // "取消" is where the keyboard starts, whichever the action.
    if (ui::ModalLayer* layer = ui::ModalLayer::top())
        if (auto* alert = qobject_cast<ui::AlertDialog*>(layer->content()))
            alert->cancelButton()->setFocus(Qt::PopupFocusReason);
    const bool confirmed = co_await std::move(shown);
    if (!self) co_return;
    confirming_ = false;
    if (!confirmed || !controller) co_return;
    const QString meetingId = meetingId_;
    const std::optional<QString> error = co_await controller->toggleLock(meetingId);
    // Nothing is said once the room is gone (left, or the chip no longer shown).
    if (!self || !controller || !isVisible()) co_return;
    if (error) {
        showToast(this, *error, ui::AppToastType::error);
        co_return;
    }
    // The controller updates its lock before toggleLock completes, so isLocked() already names the
    // new state here.
    showToast(this,
              controller->isLocked() ? QStringLiteral("会议已锁定") : QStringLiteral("会议已解锁"),
              ui::AppToastType::success);
}

}  // namespace zelvora::meetings
