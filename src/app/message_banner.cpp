/*
 * Shows a message as a card that slides and fades in over its parent, reports a tap through onTap_
 * and, after a fast upward flick, plays the entrance backwards before calling onDismiss_. One
 * animation drives both directions through progress_, and leaving_ tells them apart. The card is
 * rendered into cache_, which paintEvent only moves and fades, so a change to the card's look has
 * to clear cache_ before update(). cardHeight, cardRect and relayout share their margins and must
 * stay in step.
 */
#include "app/message_banner.h"

#include <QApplication>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/helpers.h"
#include "ui/icons/icon_set.h"
#include "ui/network_image_loader.h"
#include "ui/painters/avatar_painter.h"
#include "ui/tokens.h"

namespace zelvora {

namespace {
const QColor kAccent(0x02, 0x72, 0xFC);
const QColor kTitle(0x1F, 0x1F, 0x1F);

// The curve starts at (0, 0) and ends at (1, 1); the callers choose just the two control points
// between them. Each caller keeps its curve in a static, so it is built once and not per frame.
QEasingCurve cubicBezier(QPointF c1, QPointF c2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}
double easeOutCubic(double t) {
    static const QEasingCurve curve = cubicBezier({0.215, 0.61}, {0.355, 1.0});
    return curve.valueForProgress(t);
}
double easeOut(double t) {
    static const QEasingCurve curve = cubicBezier({0, 0}, {0.58, 1});
    return curve.valueForProgress(t);
}

QFont bannerFont(double size, int weight) {
    QFont f;
    f.setFamilies(appFontFamilies());
    // QFont rejects a pixel size of 0 or less, so a strong down-scaling stops at 1.
    f.setPixelSize(std::max(1, qRound(scaledFont(size))));
    f.setWeight(fontWeight(weight));
    return f;
}
QFont titleFont() {
    return bannerFont(15, 600);
}
QFont previewFont(bool bold) {
    return bannerFont(13, bold ? 600 : 400);
}
QFont labelFont() {
    return bannerFont(10, 600);
}

// Free space around the card inside the widget; the shadow would be clipped at the widget's edge
// without it.
double shadowMargin() {
    return 12;
}
double avatarSize() {
    return scaledWidth(44);
}

}  // namespace

MessageBanner::MessageBanner(BannerContent content, std::function<void()> onTap,
                             std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent),
      content_(std::move(content)),
      onTap_(std::move(onTap)),
      onDismiss_(std::move(onDismiss)) {
    setObjectName(QStringLiteral("MessageBanner"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(content_.title);
    setAccessibleDescription(content_.preview);
    anim_.setDuration(kEntranceMs);
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toDouble();
        update();
    });
    // The signal also comes at the end of the entrance, where leaving_ is still false and the
    // banner stays.
    connect(&anim_, &QVariantAnimation::finished, this, [this] {
        if (leaving_ && onDismiss_) onDismiss_();
    });
    loadAvatar();
    relayout();
    anim_.start();
}

void MessageBanner::loadAvatar() {
    // The card is cached whole: it is drawn again once the picture settles.
    const auto settled = [this](const QString& url) {
        // The loader reports pictures for other users of it too; only the address of this avatar,
        // in its resized form, drops the cache. A failure does so as well, since the avatar may
        // then be drawn differently.
        if (url != resizedImageUrl(content_.avatarUrl, 100)) return;
        cache_ = QPixmap();
        update();
    };
    ui::NetworkImageLoader& loader = ui::NetworkImageLoader::instance();
    // Both connections are made before the request, so a result reported during the request itself
    // is not missed.
    connect(&loader, &ui::NetworkImageLoader::pictureReady, this, settled);
    connect(&loader, &ui::NetworkImageLoader::pictureFailed, this, settled);
    ui::requestAvatarPicture(content_.avatarUrl, qRound(avatarSize()), devicePixelRatioF());
}

// Asks with the same size and pixel ratio as loadAvatar requests, so both speak of the same
// picture.
bool MessageBanner::showsImage() const {
    return ui::avatarShowing(content_.avatarUrl, qRound(avatarSize()), devicePixelRatioF()) ==
           ui::AvatarShowing::image;
}

// With highlight set, "[Photo] sent" becomes a bold "[Photo]" and a plain " sent". Without a
// closing bracket indexOf gives -1 and the text stays one plain run.
QList<MessageBanner::Run> MessageBanner::previewRuns() const {
    const QString& text = content_.preview;
    const qsizetype close = text.indexOf(QLatin1Char(']'));
    if (content_.highlight && text.startsWith(QLatin1Char('[')) && close > 0) {
        QList<Run> runs{{text.left(close + 1), highlightColour(), true}};
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) runs.append({rest, previewColour(), false});
        return runs;
    }
    return {{text, previewColour(), false}};
}

double MessageBanner::cardHeight() const {
    // The preview is measured in the regular weight even when a run is bold, so highlighting does
    // not change the card's height; renderCard uses the same metrics.
    const double text = QFontMetricsF(titleFont()).height() + scaledHeight(3) +
                        QFontMetricsF(previewFont(false)).height();
    return scaledHeight(2.5) + 2 * AppSpacing::s12() + std::max(avatarSize(), text);
}

QRectF MessageBanner::cardRect() const {
    const double m = shadowMargin();
    // Measured up from the bottom edge: relayout rounds the widget outwards to whole pixels, and
    // any surplus ends up above the card.
    return QRectF(m, height() - m - cardHeight(), width() - 2 * m, cardHeight());
}

void MessageBanner::relayout() {
    QWidget* host = parentWidget();
    // A banner without a parent has nothing to measure; the ParentChange event runs this again
    // once it has one.
    if (!host) return;
    const double m = shadowMargin();
    const double top = scaledHeight(8);
    // The shadow margin is taken off so that the card, not the widget, keeps the distance to the
    // host's edge: with s16 at 16 the widget starts at 4 and the card at 4 + 12 = 16.
    const double x = AppSpacing::s16() - m;
    setGeometry(QRectF(x, 0, host->width() - 2 * x, top + cardHeight() + m).toAlignedRect());
}

bool MessageBanner::event(QEvent* e) {
    if (e->type() == QEvent::ParentChange) {
        if (parentWidget()) parentWidget()->installEventFilter(this);
        relayout();
    }
    return QWidget::event(e);
}

bool MessageBanner::eventFilter(QObject* watched, QEvent* event) {
    // Comparing with the current parent leaves out resizes of an earlier parent that still has the
    // filter.
    if (watched == parentWidget() && event->type() == QEvent::Resize) relayout();
    return QWidget::eventFilter(watched, event);
}

void MessageBanner::paintAvatar(QPainter& p, const QRectF& box) const {
    const double r = AppRadius::r12();
    if (content_.group)
        ui::paintGroupAvatar(p, box, r, content_.title, content_.avatarUrl);
    else
        ui::paintPersonAvatar(p, box, r, content_.title, content_.avatarUrl);
    if (content_.official) {
        const double d = scaledWidth(16);
        // The badge reaches 2 pixels past the avatar's lower right corner.
        const QRectF badge(box.right() + 2 - d, box.bottom() + 2 - d, d, d);
        p.setBrush(QColor(0x4C, 0xAF, 0x50));
        p.setPen(QPen(Qt::white, scaledWidth(1.5)));
        p.drawEllipse(badge);
        const double c = scaledWidth(9);
        const QRectF mark(badge.center().x() - c / 2, badge.center().y() - c / 2, c, c);
        QPainterPath tick;
        // The tick's points are fractions of the mark's square: with c = 9 it runs from (0.9,
        // 4.95) down to (3.6, 7.38) and up to (8.55, 1.8).
        tick.moveTo(mark.x() + c * 0.1, mark.y() + c * 0.55);
        tick.lineTo(mark.x() + c * 0.4, mark.y() + c * 0.82);
        tick.lineTo(mark.right() - c * 0.05, mark.y() + c * 0.2);
        p.setBrush(Qt::NoBrush);
        p.setPen(
            QPen(Qt::white, std::max(1.0, c * 0.18), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(tick);
    }
}

void MessageBanner::paintEvent(QPaintEvent*) {
    // The card is drawn once per size and content; each frame of the
    // entrance only moves and fades that picture.
    const qreal dpr = devicePixelRatioF();
    // The pixmap is sized in device pixels, so a resize or a move to a screen with another pixel
    // ratio redraws it; 100 x 50 at a ratio of 1.5 needs 150 x 75.
    if (cache_.isNull() || cache_.size() != size() * dpr) {
        cache_ = QPixmap(size() * dpr);
        cache_.setDevicePixelRatio(dpr);
        cache_.fill(Qt::transparent);
        QPainter c(&cache_);
        renderCard(c);
    }
    QPainter p(this);
    // Moving by card.bottom() puts the card's lower edge at the widget's top when progress_ is 0,
    // so the card starts wholly out of view.
    const QRectF card = cardRect();
    // Slide down from one card height above its place while fading in.
    p.translate(0, -(1.0 - easeOutCubic(progress_)) * (card.bottom()));
    p.setOpacity(easeOut(progress_));
    p.drawPixmap(0, 0, cache_);
}

void MessageBanner::renderCard(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF card = cardRect();
    const double r = AppRadius::r16();
    const BoxShadow s = cardShadow().first();
    // Rings are drawn from the widest and faintest inwards; the body painted afterwards covers
    // their middle.
    for (int i = 6; i >= 1; --i) {
        QColor c = s.color;
        c.setAlphaF(s.color.alphaF() * (7 - i) / 6.0);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(card.translated(s.offset).adjusted(-i, -i, i, i), r + i, r + i);
    }
    QPainterPath shape;
    shape.addRoundedRect(card, r, r);
    p.fillPath(shape, Qt::white);
    // The clip gives the accent strip the card's rounded top corners, and restore() lifts it again
    // for the avatar and texts.
    p.save();
    p.setClipPath(shape);
    p.fillRect(QRectF(card.left(), card.top(), card.width(), scaledHeight(2.5)), kAccent);
    p.restore();

    // The strip's height is taken off the top as well, so avatar, label and texts are centred in
    // the white part below it.
    const QRectF inner = card.adjusted(AppSpacing::s12(), scaledHeight(2.5) + AppSpacing::s12(),
                                       -AppSpacing::s12(), -AppSpacing::s12());
    const double a = avatarSize();
    paintAvatar(p, QRectF(inner.left(), inner.center().y() - a / 2, a, a));

    // The "Zelvora" label at the right end.
    const QFont lf = labelFont();
    const QFontMetricsF lm(lf);
    const QString label = QStringLiteral("Zelvora");
    const QSizeF pill(lm.horizontalAdvance(label) + 2 * scaledWidth(8),
                      lm.height() + 2 * scaledHeight(3));
    const QRectF pillRect(inner.right() - pill.width(), inner.center().y() - pill.height() / 2,
                          pill.width(), pill.height());
    QColor pillFill = kAccent;
    pillFill.setAlphaF(0.08);
    p.setPen(Qt::NoPen);
    p.setBrush(pillFill);
    p.drawRoundedRect(pillRect, pill.height() / 2, pill.height() / 2);
    p.setFont(lf);
    p.setPen(kAccent);
    p.drawText(pillRect, Qt::AlignCenter, label);

    // Title and preview between them.
    const double left = inner.left() + a + AppSpacing::s12();
    // On a very narrow banner the label may leave no room; the width then stops at 0 and the run
    // loop below draws nothing.
    const double width = std::max(0.0, pillRect.left() - AppSpacing::s8() - left);
    const QFont tf = titleFont();
    const QFontMetricsF tm(tf);
    const QFontMetricsF pm(previewFont(false));
    const double block = tm.height() + scaledHeight(3) + pm.height();
    double y = inner.center().y() - block / 2;
    p.setFont(tf);
    p.setPen(kTitle);
    // drawText with a point takes the baseline, hence the ascent added to the line's top.
    p.drawText(QPointF(left, y + tm.ascent()),
               tm.elidedText(content_.title, Qt::ElideRight, width));
    y += tm.height() + scaledHeight(3);
    double x = left;
    for (const Run& run : previewRuns()) {
        const QFont f = previewFont(run.bold);
        const QFontMetricsF m(f);
        // Each run gets what the earlier ones left: of a width of 200, a first run 60 wide leaves
        // 140.
        const double room = left + width - x;
        if (room <= 0) break;
        const QString shown = m.elidedText(run.text, Qt::ElideRight, room);
        p.setFont(f);
        p.setPen(run.colour);
        p.drawText(QPointF(x, y + pm.ascent()), shown);
        x += m.horizontalAdvance(shown);
        // A shortened run has used up the room; going on could put more text after its ellipsis.
        if (shown != run.text) break;
    }
}

void MessageBanner::handleDragEnd(double velocityY) {
    // In pixels per second, negative upwards. A speed not below kFlickVelocity leaves the banner
    // in place, and a second flick while it is leaving does not restart the exit.
    if (leaving_ || velocityY >= kFlickVelocity) return;
    leaving_ = true;
    anim_.stop();
    // The exit starts from the progress reached, so a flick during the entrance causes no jump.
    // Its time shrinks likewise: at progress 0.5 it takes half of kEntranceMs.
    anim_.setStartValue(progress_);
    anim_.setEndValue(0.0);
    anim_.setDuration(std::max(1, qRound(kEntranceMs * progress_)));
    anim_.start();
}

void MessageBanner::mousePressEvent(QMouseEvent* e) {
    // The base handler would ignore the press and pass it on to the parent; as it is not called,
    // the banner keeps the press and gets the moves and the release.
    if (e->button() != Qt::LeftButton) return;
    pressed_ = true;
    dragged_ = false;
    pressX_ = e->position().x();
    pressY_ = e->position().y();
    samples_ = {{e->globalPosition().y(), e->timestamp()}};
}

void MessageBanner::mouseMoveEvent(QMouseEvent* e) {
    if (!pressed_) return;
    const QPointF moved = e->position() - QPointF(pressX_, pressY_);
    // Once set, dragged_ holds until the next press, so dragging away and back is no tap. The
    // distance adds both axes: 6 across and 4 down count as 10.
    if (moved.manhattanLength() >= QApplication::startDragDistance()) dragged_ = true;
    samples_.append({e->globalPosition().y(), e->timestamp()});
    // Only the latest 100 ms tell the speed at release.
    while (samples_.size() > 2 && e->timestamp() - samples_.front().t > 100) samples_.removeFirst();
}

void MessageBanner::mouseReleaseEvent(QMouseEvent* e) {
    if (!pressed_ || e->button() != Qt::LeftButton) return;
    pressed_ = false;
    if (!dragged_) {
        // pressed_ is already cleared, and no member is read after the callback returns.
        if (onTap_ && !leaving_) onTap_();
        return;
    }
    const Sample last{e->globalPosition().y(), e->timestamp()};
    double velocity = 0;
    // A pointer that rested before release makes no flick.
    const Sample* first = nullptr;
    // Finds the oldest sample at most 100 ms before the release. If all are older, first stays
    // null and the velocity 0.
    for (const Sample& s : samples_) {
        if (last.t - s.t <= 100) {
            first = &s;
            break;
        }
    }
    // From y = 40 to y = 10 in 60 ms gives -30 * 1000 / 60 = -500. Equal timestamps are left out
    // because they would divide by zero.
    if (first && last.t > first->t)
        velocity = (last.y - first->y) * 1000.0 / static_cast<double>(last.t - first->t);
    // Cleared only now, because first points into this list.
    samples_.clear();
    handleDragEnd(velocity);
}

}  // namespace zelvora
