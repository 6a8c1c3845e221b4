/*
 * Draws the small draggable window of a minimised meeting and keeps it in step with the meeting
 * state and the room's camera. State signals lead to refresh(), which sizes the window and lays
 * out its children by hand; moves and host resizes go through place(), which ends in refresh()
 * too. Mouse events feed a press tracker that tells a tap from a drag: a tap becomes a button
 * click, a drag changes the stored position and snaps to a side at its end.
 */
#include "meetings/meeting_floating_window.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "calls/call_enums.h"
#include "calls/floating_call_bar.h"
#include "meetings/meeting_state.h"
#include "meetings/meeting_trtc.h"
#include "platform/rtc/rtc_video_view.h"
#include "ui/presentation.h"

namespace zelvora::meetings {

MeetingFloatingWindow::MeetingFloatingWindow(MeetingState& state, MeetingTRTC& room,
                                             QWidget* parent)
    : QAbstractButton(parent), state_(state), room_(room) {
    setObjectName(QStringLiteral("MeetingFloatingWindow"));
    setAccessibleName(QStringLiteral("恢复会议"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    preview_ = new rtc::RtcVideoView(this);
    preview_->setMirrored(true);
    connect(preview_, &rtc::RtcVideoView::viewIdReady, this,
            [this](qint64 id) { room_.setLocalViewId(id); });
    cameraOff_ = new QLabel(QStringLiteral("📹"), this);
    cameraOff_->setAlignment(Qt::AlignCenter);
    cameraOff_->setStyleSheet(
        QStringLiteral("background:#2A2A3E;border-radius:8px;color:#86EFAC;"));
    title_ = new QLabel(this);
    title_->setStyleSheet(QStringLiteral("color:white;font-weight:600;background:transparent;"));
    duration_ = new QLabel(this);
    duration_->setStyleSheet(QStringLiteral("color:#86EFAC;background:transparent;"));
    hangUp_ = new QPushButton(QStringLiteral("✆"), this);
    hangUp_->setAccessibleName(QStringLiteral("挂断"));
    connect(hangUp_, &QPushButton::clicked, this, &MeetingFloatingWindow::hangUpRequested);
    // These children let mouse events through, so a press on them still drags or taps the window.
    // The hang-up button is left out and keeps its own clicks.
    for (QWidget* child : {static_cast<QWidget*>(preview_), static_cast<QWidget*>(cameraOff_),
                           static_cast<QWidget*>(title_), static_cast<QWidget*>(duration_)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&state_, &MeetingState::elapsedSecondsChanged, this, &MeetingFloatingWindow::refresh);
    connect(&state_, &MeetingState::statusChanged, this, &MeetingFloatingWindow::refresh);
    connect(&state_, &MeetingState::currentMeetingChanged, this, &MeetingFloatingWindow::refresh);
    connect(&room_, &MeetingTRTC::cameraOnChanged, this, &MeetingFloatingWindow::refresh);
    if (parent) parent->installEventFilter(this);
    place();
}

bool MeetingFloatingWindow::wide() const {
    // The parent is measured when there is one, because the window's own width follows from this
    // answer.
    return parentWidget() ? isWideLayout(parentWidget()) : isWideLayout(this);
}

QSize MeetingFloatingWindow::windowSize() const {
    return wide() ? QSize(240, 72) : QSize(200, 64);
}

void MeetingFloatingWindow::dragBy(QPoint delta) {
    // The raw sum of the steps is stored and place() doesn't write its result back. After a drag
    // beyond the edge, the pointer must come back as far before the window moves again.
    position_ += delta;
    place();
}

void MeetingFloatingWindow::endDrag() {
    // Without a parent the window counts as its own host, so the width passed on is still
    // meaningful.
    const int hostWidth = parentWidget() ? parentWidget()->width() : windowSize().width();
    position_.setX(
        calls::floatingWindowSnapX(position_.x(), windowSize().width(), hostWidth, kSnapMargin));
    place();
}

void MeetingFloatingWindow::place() {
    const QSize s = windowSize();
    // A fixed size left from an earlier refresh() limits what setGeometry() can apply, so
    // refresh() has to follow and set the size that fits now.
    setGeometry(
        calls::floatingWindowGeometry(position_, s, parentWidget() ? parentWidget()->size() : s));
    refresh();
}

void MeetingFloatingWindow::refresh() {
    const bool hasMeeting = state_.currentMeeting().has_value();
    // Without a meeting the window takes no space and shows nothing.
    setFixedSize(hasMeeting ? windowSize() : QSize(0, 0));
    // The return also guards the access to currentMeeting() further down, which needs a value.
    if (!hasMeeting) return;
    const bool w = wide();
    const QSize s = windowSize();
    const int gap = w ? 12 : 10;
    const int square = w ? 50 : 44;
    const int hang = w ? 40 : 36;
    const int right = w ? 10 : 8;
    const QRect squareRect(gap, (s.height() - square) / 2, square, square);
    preview_->setGeometry(squareRect);
    cameraOff_->setGeometry(squareRect);
    const bool camera = room_.cameraOn();
    preview_->setVisible(camera);
    cameraOff_->setVisible(!camera);
    hangUp_->setGeometry(s.width() - right - hang, (s.height() - hang) / 2, hang, hang);
    hangUp_->setStyleSheet(QStringLiteral("QPushButton{background:#F44336;color:white;"
                                          "border:none;border-radius:%1px;}")
                               .arg(hang / 2));
    // QRect::right() is the last pixel inside, hence the + 1. Wide: the square covers 12 to 61, so
    // the text starts at 62 + 12 = 74 and gets 240 - 10 - 40 - 4 - 74 = 112 pixels. Narrow: it
    // starts at 64 and gets 88.
    const int infoLeft = squareRect.right() + 1 + gap;
    const int infoWidth = qMax(0, s.width() - right - hang - 4 - infoLeft);
    QFont titleFont = title_->font();
    titleFont.setPixelSize(w ? 14 : 13);
    // The font must be set before the title is elided, since the elision measures with the label's
    // current metrics.
    title_->setFont(titleFont);
    title_->setText(title_->fontMetrics().elidedText(state_.currentMeeting()->title, Qt::ElideRight,
                                                     infoWidth));
    QFont timeFont = duration_->font();
    timeFont.setPixelSize(w ? 13 : 12);
    duration_->setFont(timeFont);
    duration_->setText(calls::formatCallDuration(state_.elapsedSeconds()));
    const int titleH = title_->fontMetrics().height();
    const int timeH = duration_->fontMetrics().height();
    // Both lines are centred as one block with 2 pixels between them: heights 20 and 18 in a
    // window of 72 give top 16, and the time starts at 38.
    const int top = (s.height() - titleH - 2 - timeH) / 2;
    title_->setGeometry(infoLeft, top, infoWidth, titleH);
    duration_->setGeometry(infoLeft, top + titleH + 2, infoWidth, timeH);
}

void MeetingFloatingWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill(0x1A, 0x1A, 0x2E);
    fill.setAlphaF(0.94);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 16, 16);
    p.fillPath(path, fill);
}

void MeetingFloatingWindow::mousePressEvent(QMouseEvent* e) {
    // Global coordinates are needed because the window moves under the pointer; local ones would
    // shift with every step.
    if (e->button() == Qt::LeftButton) drag_.press(e->globalPosition().toPoint());
}

void MeetingFloatingWindow::mouseMoveEvent(QMouseEvent* e) {
    if (const std::optional<QPoint> step =
            drag_.move(e->globalPosition().toPoint(), QApplication::startDragDistance()))
        dragBy(*step);
}

void MeetingFloatingWindow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const calls::PressDrag::Release ended = drag_.release();
    if (ended == calls::PressDrag::Release::drag) endDrag();
    // The press never reaches QAbstractButton's own handling, so the click is raised here by hand,
    // and only for a tap.
    if (ended == calls::PressDrag::Release::tap) click();
}

bool MeetingFloatingWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QAbstractButton::eventFilter(watched, event);
}

}  // namespace zelvora::meetings
