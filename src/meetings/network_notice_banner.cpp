/*
 * Turns the room's network signals into a short notice that ignores the mouse. Level changes pass
 * the crossing and cooldown checks in onLevel, while a lost connection goes straight to
 * showNotice. That method sets the text, runs the animation forward and starts two timers: one
 * plays the animation backward, the other allows the next level notice. paintEvent draws whatever
 * progress_ says, so the animation alone decides what is visible.
 */
#include "meetings/network_notice_banner.h"

#include <QPainter>
#include <QTextLayout>

#include "meetings/meeting_enums.h"
#include "meetings/meeting_trtc.h"
#include "platform/clock.h"
#include "ui/curves.h"

namespace zelvora::meetings {

NetworkNoticeBanner::NetworkNoticeBanner(MeetingTRTC& room, QWidget* parent)
    : QWidget(parent), room_(room) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("网络状态提示"));
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    animation_.setDuration(kNoticeAnimationMs);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toDouble();
        update();
    });
    hideTimer_.setSingleShot(true);
    connect(&hideTimer_, &QTimer::timeout, this, [this] {
        // Turns false as the fade-out begins; progress_ still needs the backward run to reach 0.
        showing_ = false;
        animation_.setDirection(QAbstractAnimation::Backward);
        animation_.start();
    });
    cooldownTimer_.setSingleShot(true);
    connect(&cooldownTimer_, &QTimer::timeout, this, [this] { cooldown_ = false; });
    // Listening ends with the banner (the connection dies with it).
    connect(&room_, &MeetingTRTC::networkLevelChanged, this, &NetworkNoticeBanner::onLevel);
    // A lost room is always told, whatever the level was before it and
    // however recent the last notice.
    connect(&room_, &MeetingTRTC::connectionLostChanged, this, [this](bool lost) {
        if (lost) showNotice(int(NetworkQualityLevel::down));
    });
}

QString NetworkNoticeBanner::noticeText(int level) {
    switch (level) {
        case 6:
            return QStringLiteral("网络已断开，正在尝试重连...");
        case 5:
            return QStringLiteral("网络质量很差，视频可能卡顿");
        case 4:
            return QStringLiteral("网络质量较差，视频可能卡顿");
        default:
            return QStringLiteral("网络质量一般，可能影响通话质量");
    }
}

void NetworkNoticeBanner::onLevel(int level) {
    const int previous = lastLevel_;
    lastLevel_ = level;
    // A notice needs a step from 2 or less up to 3..6. Going 1, 3, 5 announces only the 3, since 5
    // follows a level that is already poor. A crossing during the cooldown is dropped, not
    // postponed: lastLevel_ has moved on, so the level must return to 2 or less first.
    if (level >= 3 && level <= 6 && previous <= 2 && !cooldown_) showNotice(level);
}

void NetworkNoticeBanner::showNotice(int level) {
    message_ = noticeText(level);
    setAccessibleDescription(message_);
    ++notices_;
    showing_ = true;
    update();
    animation_.setDirection(QAbstractAnimation::Forward);
    // A running fade-out just turns round from its current progress; only a stopped animation
    // needs a start.
    if (animation_.state() != QAbstractAnimation::Running) animation_.start();
    hideTimer_.start(Clock::current().delayMs(kNoticeShowMs));
    cooldown_ = true;
    // Both timers restart with each notice. The cooldown counts from the showing, not the hiding:
    // 3000 ms shown leaves 7000 ms before the next crossing can be told.
    cooldownTimer_.start(Clock::current().delayMs(kNoticeCooldownMs));
}

QSize NetworkNoticeBanner::sizeHint() const {
    return {360, 44};
}

void NetworkNoticeBanner::paintEvent(QPaintEvent*) {
    if (progress_ <= 0 || message_.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double slide = ui::cubicBezier(0.215, 0.61, 0.355, 1.0).valueForProgress(progress_);
    const double fade = ui::cubicBezier(0, 0, 0.58, 1.0).valueForProgress(progress_);
    p.setOpacity(fade);
    // Starts one full height above its place and slides down: at height 44 and slide 0.5 it is
    // drawn 22 px higher.
    p.translate(0, -height() * (1.0 - slide));
    const QColor tone =
        isRedLevel(room_.networkLevel()) ? QColor(0xEF, 0x44, 0x44) : QColor(0xF5, 0x9E, 0x0B);
    QColor fill = tone;
    fill.setAlphaF(0.15);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(8, 2, -8, -2), 10, 10);
    // The warning sign: a triangle with a bar.
    const QRectF icon(20, height() / 2.0 - 8, 16, 16);
    p.setPen(QPen(tone, 1.6));
    p.setBrush(Qt::NoBrush);
    QPolygonF triangle;
    triangle << QPointF(icon.center().x(), icon.top()) << icon.bottomRight() << icon.bottomLeft();
    p.drawPolygon(triangle);
    p.drawLine(QPointF(icon.center().x(), icon.top() + 5),
               QPointF(icon.center().x(), icon.top() + 10));
    QFont f = font();
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(tone);
    const QRectF text(icon.right() + 8, 4, width() - icon.right() - 24, height() - 8);
    // Twice the width allows for two wrapped lines before the cut. At 360 px the icon ends at 36,
    // the text is 300 wide and is elided at 600.
    const QString elided =
        QFontMetrics(f).elidedText(message_, Qt::ElideRight, int(text.width() * 2));
    p.drawText(text, Qt::AlignVCenter | Qt::TextWordWrap, elided);
}

}  // namespace zelvora::meetings
