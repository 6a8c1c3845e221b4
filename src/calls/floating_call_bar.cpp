/*
 * Draws a minimised call as a small bar inside a host widget and lets the user drag it, restore
 * the page or hang up. Signals from the call service lead to refresh, which sets visibility,
 * places the bar and repaints it. Mouse events go through a press tracker that tells a tap from a
 * drag: drags change the stored position, taps become a click. The stored position stays
 * unclamped, and place derives the real geometry from it whenever the position, the host's size or
 * the call changes.
 */
#include "calls/floating_call_bar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "calls/call_service.h"
#include "calls/call_widgets.h"
#include "ui/painters/avatar_painter.h"
#include "ui/presentation.h"
#include "ui/tokens.h"

namespace zelvora::calls {

// The inner qMax keeps the upper bound from falling below the lower one when the host is smaller
// than the window, which then stands at 0. For a window 240 wide in a host of 800 the largest x is
// 560, so a stored 700 shows at 560.
QRect floatingWindowGeometry(QPoint position, QSize size, QSize host) {
    const int top = 0;  // safe-area insets are none on the desktop
    const int bottom = 0;
    const int x = qBound(0, position.x(), qMax(0, host.width() - size.width()));
    const int y = qBound(top, position.y(), qMax(top, host.height() - size.height() - bottom));
    return {x, y, size.width(), size.height()};
}

// With a width of 240, a host of 800 and a margin of 8, x = 280 puts the centre at 400 and snaps
// to 552, while x = 279 snaps to 8.
int floatingWindowSnapX(int x, int width, int hostWidth, int margin) {
    return x + width / 2 >= hostWidth / 2 ? hostWidth - width - margin : margin;
}

FloatingCallBar::FloatingCallBar(CallService& service, QWidget* parent)
    : QAbstractButton(parent), service_(service) {
    setObjectName(QStringLiteral("FloatingCallBar"));
    setAccessibleName(QStringLiteral("恢复通话"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    hangUp_ = new CallRoundButton(CallRoundButton::Kind::plain, CallGlyph::hangUp,
                                  QStringLiteral("挂断"), this);
    hangUp_->setDiscColour(QColor(0xF4, 0x43, 0x36));
    hangUp_->setSquare(true);
    ui::repaintOnAvatarPictures(this);
    connect(hangUp_, &QAbstractButton::clicked, this, [this] { service_.hangUp(); });
    connect(&service_, &CallService::stateChanged, this, &FloatingCallBar::refresh);
    connect(&service_, &CallService::elapsedSecondsChanged, this, &FloatingCallBar::refresh);
    connect(&service_, &CallService::endTextChanged, this, &FloatingCallBar::refresh);
    // The state is tested here too, because click() can be called without passing through the
    // mouse and key handlers that test it.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (service_.state() != CallState::ended) service_.restorePage();
    });
    // A parent's resize is not delivered to its children, so the bar watches the parent's events
    // to stay inside it.
    if (parent) parent->installEventFilter(this);
    refresh();
}

bool FloatingCallBar::wide() const {
    return isWideLayout(parentWidget() ? parentWidget() : this);
}

QSize FloatingCallBar::barSize() const {
    return wide() ? QSize(240, 72) : QSize(200, 64);
}

// The default branch serves the ended call, with a fixed text when the service gives none; it also
// catches idle, in which the bar is hidden.
QString FloatingCallBar::stateText() const {
    switch (service_.state()) {
        case CallState::outgoing:
            return QStringLiteral("呼叫中...");
        case CallState::incoming:
            return QStringLiteral("来电中...");
        case CallState::accepting:
            return QStringLiteral("接听中...");
        case CallState::connecting:
            return QStringLiteral("连接中...");
        case CallState::active:
            return formatCallDuration(service_.elapsedSeconds());
        default:
            return service_.endText().isEmpty() ? QStringLiteral("通话结束") : service_.endText();
    }
}

QColor FloatingCallBar::stateColour() const {
    return service_.state() == CallState::active ? QColor(0x69, 0xF0, 0xAE) : callWhite(0.6);
}

void FloatingCallBar::setPosition(QPoint position) {
    position_ = position;
    place();
}

void FloatingCallBar::dragBy(QPoint delta) {
    // The sum is not clamped, so the bar stays under the pointer after an overshoot: at a stored x
    // of -30 it shows at 0, and moving back by 20 gives -10, still shown at 0.
    position_ += delta;
    place();
}

void FloatingCallBar::endDrag() {
    const int w = parentWidget() ? parentWidget()->width() : barSize().width();
    const int barW = barSize().width();
    // Just x snaps; y keeps the value the drag left, which place clamps for display.
    position_.setX(floatingWindowSnapX(position_.x(), barW, w, kSnapMargin));
    place();
}

void FloatingCallBar::place() {
    const QSize s = barSize();
    const QWidget* host = parentWidget();
    // Without a parent the host counts as being as large as the bar, which puts it at 0, 0.
    setGeometry(floatingWindowGeometry(position_, s, host ? host->size() : s));
    const bool w = wide();
    const int hang = w ? 40 : 36;
    hangUp_->setDiameter(hang);
    // Right-aligned and centred vertically: in the wide bar of 240 by 72 the button stands at 190,
    // 16, in the narrow one of 200 by 64 at 156, 14.
    hangUp_->setGeometry(s.width() - (w ? 10 : 8) - hang, (s.height() - hang) / 2, hang, hang);
}

void FloatingCallBar::refresh() {
    const CallState state = service_.state();
    hangUp_->setVisible(state != CallState::ended);
    setCursor(state == CallState::ended ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setVisible(state != CallState::idle);
    place();
    update();
}

bool FloatingCallBar::eventFilter(QObject* watched, QEvent* event) {
    // The filter is not removed from a former parent, so the comparison with the present one makes
    // its resizes harmless here.
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QAbstractButton::eventFilter(watched, event);
}

bool FloatingCallBar::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        // Made first and put into the overlay after: its size and place
        // follow that window from then on.
        if (QWidget* host = parentWidget()) host->installEventFilter(this);
        place();
    }
    return QAbstractButton::event(event);
}

void FloatingCallBar::paintEvent(QPaintEvent*) {
    if (service_.state() == CallState::idle) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool w = wide();
    const QRectF box(rect());
    p.setPen(Qt::NoPen);
    // The full rectangle is painted faintly first; the body, inset by 1, leaves it visible as a
    // thin rim.
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawRect(box);
    p.setBrush(QColor(0x1A, 0x1A, 0x2E, 240));
    p.drawRect(box.adjusted(1, 1, -1, -1));
    if (hasFocus()) {
        p.setPen(QPen(AppPalette::primaryBlueLight(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(box.adjusted(1, 1, -1, -1));
    }
    double x = w ? 8 : 6;
    const double avatar = w ? 50 : 44;
    const QRectF circle(x, (height() - avatar) / 2, avatar, avatar);
    const QString picture = service_.peerAvatar();
    const ui::AvatarShowing showing = ui::avatarShowing(picture, avatar, devicePixelRatioF());
    if (showing == ui::AvatarShowing::image) {
        ui::paintPersonAvatar(p, circle, -1, service_.peerName(), picture);
    } else {
        // The person glyph while the picture loads, when it failed and without one.
        if (showing == ui::AvatarShowing::loading)
            ui::requestAvatarPicture(picture, avatar, devicePixelRatioF());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2A, 0x2A, 0x3E));
        p.drawEllipse(circle);
        paintCallGlyph(p, QRectF(circle.center().x() - 12, circle.center().y() - 12, 24, 24),
                       CallGlyph::person, callWhite(0.7));
    }
    // Where the text starts: 8 + 50 + 12 = 70 in the wide bar, 6 + 44 + 10 = 60 in the narrow one.
    x += avatar + (w ? 12 : 10);
    // The text ends 8 before the hang-up button, at 182 in the wide bar. Once the call has ended
    // the button is hidden and the text may run on to 230.
    const double right = service_.state() == CallState::ended ? width() - (w ? 10 : 8)
                                                              : hangUp_->geometry().left() - 8;
    QFont name = font();
    name.setPixelSize(w ? 14 : 13);
    name.setWeight(QFont::DemiBold);
    QFont small = font();
    small.setPixelSize(w ? 13 : 12);
    const double nameH = QFontMetricsF(name).height();
    const double lineH = QFontMetricsF(small).height();
    // Centres the two lines as one block, with a gap of 2 between them.
    const double top = (height() - nameH - 2 - lineH) / 2;
    p.setFont(name);
    p.setPen(Qt::white);
    p.drawText(QRectF(x, top, right - x, nameH), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(name).elidedText(service_.peerName(), Qt::ElideRight, right - x));
    // The glyph is 12 high and centred on the second line; the state text starts 16 to its right,
    // leaving a gap of 4.
    const QRectF typeBox(x, top + nameH + 2 + (lineH - 12) / 2, 12, 12);
    paintCallGlyph(p, typeBox, service_.callType() == 1 ? CallGlyph::camera : CallGlyph::phone,
                   callWhite(0.6));
    p.setFont(small);
    p.setPen(stateColour());
    p.drawText(QRectF(x + 16, top + nameH + 2, right - x - 16, lineH),
               Qt::AlignLeft | Qt::AlignVCenter, stateText());
}

void FloatingCallBar::mousePressEvent(QMouseEvent* e) {
    // Global coordinates are needed because the bar moves under the pointer, which would shift
    // local ones during the drag. The base class is not called, so it does not emit a click of its
    // own on release.
    if (e->button() == Qt::LeftButton) drag_.press(e->globalPosition().toPoint());
}

void FloatingCallBar::mouseMoveEvent(QMouseEvent* e) {
    // Below 4 pixels nothing moves. The first step then covers the whole way from the press: a
    // pointer now 3 right and 2 down has gone 5, and the bar moves by (3, 2).
    if (const std::optional<QPoint> step = drag_.move(e->globalPosition().toPoint(), 4))
        dragBy(*step);
}

void FloatingCallBar::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const PressDrag::Release ended = drag_.release();
    if (ended == PressDrag::Release::drag) endDrag();
    // A release without a press before it yields none and does nothing.
    if (ended == PressDrag::Release::tap && service_.state() != CallState::ended) click();
}

void FloatingCallBar::keyPressEvent(QKeyEvent* e) {
    // Clicks on the key press, once per press, since auto-repeats fail this test. After the call
    // has ended the key is still consumed, without a click.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) &&
        !e->isAutoRepeat()) {
        if (service_.state() != CallState::ended) click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

}  // namespace zelvora::calls
