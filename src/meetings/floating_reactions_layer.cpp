/*
 * Draws a meeting's reactions as emojis that rise over the parent widget and fade out. An event
 * from the service becomes an item with random traits and a start time. A timer then asks for
 * repaints, and the painting works out every pose afresh from the clock, so a late frame costs
 * smoothness but not speed. The tick drops items whose time is up and tells the service. The timer
 * runs only while the layer is shown and holds items: adding and showing start it, an empty list
 * and hiding stop it.
 */
#include "meetings/floating_reactions_layer.h"

#include <QEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>
#include <cmath>
#include <numbers>

#include "meetings/meeting_emoji_service.h"
#include "platform/clock.h"
#include "ui/accessibility.h"
#include "ui/curves.h"
#include "ui/tokens.h"

namespace zelvora::meetings {

FloatingPose floatingPoseAt(const FloatingReaction& r, double t, QSizeF area) {
    t = std::clamp(t, 0.0, 1.0);
    const double w = area.width();
    const double h = area.height();
    const double rise = ui::easeOutCubic().valueForProgress(t);
    // The sine makes two full swings in one rise: the angle reaches 4π at t = 1, and the first
    // outermost point comes at t = 0.125.
    const double swing = t * 4 * std::numbers::pi;
    FloatingPose pose;
    // In an area 900 wide and 800 high, the left edge is based between 600 and 900 less the scaled
    // width of 40, while the top goes from 600 to 80. The sway is added to that base, so it can
    // pass either bound.
    pose.topLeft = QPointF(
        2.0 / 3.0 * w + r.xFraction * (w / 3.0 - scaledWidth(40)) + std::sin(swing) * r.sway,
        0.75 * h + (0.1 * h - 0.75 * h) * rise);
    pose.opacity = t <= 0.7 ? 1.0 : 1.0 - ui::easeOut().valueForProgress((t - 0.7) / 0.3);
    pose.fontPx = scaledFont(r.size);
    return pose;
}

FloatingReactionsLayer::FloatingReactionsLayer(MeetingEmojiService& service, QWidget* parent)
    : QWidget(parent), service_(service) {
    setObjectName(QStringLiteral("FloatingReactionsLayer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    ui::setDecorative(this);
    random_ = [] { return QRandomGenerator::global()->generateDouble(); };
    frames_ = new QTimer(this);
    frames_->setInterval(kFrameMs);
    connect(frames_, &QTimer::timeout, this, &FloatingReactionsLayer::tick);
    connect(&service_, &MeetingEmojiService::reactionEvents, this, &FloatingReactionsLayer::add);
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
}

void FloatingReactionsLayer::add(const EmojiReaction& reaction) {
    if (!isVisible()) return;
    FloatingReaction item;
    item.id = reaction.id;
    item.emoji = reaction.emoji;
    // The draws have a fixed order (size, place, sway), so a source given to setRandomSource()
    // yields repeatable items.
    const double r1 = random_();
    const double r2 = random_();
    const double r3 = random_();
    item.size = r1 * 12 + 24;
    item.xFraction = r2;
    item.sway = r3 * 12 + 8;
    item.startMs = Clock::current().nowMs();
    // Items are appended as they arrive, so the first is the oldest and makes room for an
    // eleventh.
    if (items_.size() >= kMaxItems) items_.removeFirst();
    items_.append(item);
    raise();
    if (!frames_->isActive()) frames_->start();
    update();
}

void FloatingReactionsLayer::tick() {
    const qint64 now = Clock::current().nowMs();
    QStringList ended;
    // The ids are gathered first because removing items inside this loop would break its
    // iteration.
    for (const FloatingReaction& item : items_)
        if (now - item.startMs >= kRiseMs && !ended.contains(item.id)) ended.append(item.id);
    for (const QString& id : ended) {
        items_.removeIf([&](const FloatingReaction& item) { return item.id == id; });
        service_.removeReaction(id);
    }
    if (items_.isEmpty()) frames_->stop();
    update();
}

const QPixmap& FloatingReactionsLayer::glyph(const QString& emoji) {
    auto it = glyphs_.find(emoji);
    if (it != glyphs_.end()) return *it;
    // Drawn once per emoji at a size above any it floats at; each frame only
    // places it, scaled down.
    QFont font = TextStyle{14}.font();
    font.setPixelSize(kGlyphPx);
    const QFontMetrics fm(font);
    const qreal dpr = devicePixelRatioF();
    // An empty text has no advance, and a pixmap of zero width cannot be painted on, hence the
    // minimum of 1.
    const QSize size(std::max(1, fm.horizontalAdvance(emoji)), fm.height());
    QPixmap pixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QPointF(0, fm.ascent()), emoji);
    p.end();
    if (glyphs_.size() > 32) glyphs_.clear();
    // The reference points into the cache and holds only until a later call inserts or clears, so
    // it must be used before the next glyph is asked for.
    return *glyphs_.insert(emoji, pixmap);
}

void FloatingReactionsLayer::paintEvent(QPaintEvent*) {
    if (items_.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const qint64 now = Clock::current().nowMs();
    const QSizeF area = size();
    for (const FloatingReaction& item : items_) {
        const double t = double(now - item.startMs) / kRiseMs;
        const FloatingPose pose = floatingPoseAt(item, t, area);
        if (pose.opacity <= 0) continue;
        p.setOpacity(pose.opacity);
        const QPixmap& g = glyph(item.emoji);
        const double scale = pose.fontPx / kGlyphPx;
        // The pixmap's own ratio turns device pixels back into logical ones: 144 at ratio 2 is 72,
        // and a 36 px pose scales that to 36.
        const QSizeF logical = QSizeF(g.size()) / g.devicePixelRatio();
        p.drawPixmap(QRectF(pose.topLeft, logical * scale), g, QRectF(g.rect()));
    }
}

void FloatingReactionsLayer::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Start times are not shifted while hidden, so an item whose 2500 ms passed meanwhile ends at
    // the first tick.
    if (!items_.isEmpty()) frames_->start();
}

void FloatingReactionsLayer::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    frames_->stop();
}

bool FloatingReactionsLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(static_cast<QWidget*>(watched)->rect());
    return QWidget::eventFilter(watched, event);
}

}  // namespace zelvora::meetings
