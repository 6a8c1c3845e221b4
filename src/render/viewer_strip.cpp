/*
 * Paints a sideways row of square thumbnails on the viewport of a scroll area whose scroll bars
 * are hidden. The hidden horizontal bar still holds the offset: the wheel, the scroll animation
 * and direct jumps write it, while painting and hit testing read it. Painting also drives loading,
 * as a tile is requested the first time it is drawn and its finished picture causes a repaint.
 * Pictures and failures are stored by tile index, which relies on the item list staying as it was
 * at construction.
 */
#include "render/viewer_strip.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

#include "render/media_glyphs.h"
#include "render/render_metrics.h"
#include "ui/curves.h"
#include "ui/network_image.h"
#include "ui/network_image_loader.h"
#include "ui/tokens.h"

namespace zelvora::render {

ViewerThumbnailStrip::ViewerThumbnailStrip(MediaList items, QWidget* parent)
    : QAbstractScrollArea(parent), items_(std::move(items)) {
    setAccessibleName(QStringLiteral("缩略图"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    // The 4 extra pixels leave about 2 above and below the tile, which tileRect centres
    // vertically.
    setFixedHeight(qCeil(tileSide()) + 4);
    border_.setDuration(kBorderMs);
    border_.setStartValue(0.0);
    border_.setEndValue(1.0);
    connect(&border_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        borderT_ = v.toDouble();
        viewport()->update();
    });
    scroll_.setDuration(kScrollMs);
    // Ease-out: cubic (0, 0, 0.58, 1).
    scroll_.setEasingCurve(ui::easeOut());
    // Moving the bar ends in scrollContentsBy, which repaints, so the animation needs no update
    // call of its own.
    connect(&scroll_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { horizontalScrollBar()->setValue(qRound(v.toDouble())); });
}

double ViewerThumbnailStrip::tileSide() {
    return scaledWidth(48);
}

double ViewerThumbnailStrip::tileGap() {
    return scaledWidth(6);
}

double ViewerThumbnailStrip::padding() {
    return scaledWidth(16);
}

QSize ViewerThumbnailStrip::sizeHint() const {
    return QSize(400, qCeil(tileSide()) + 4);
}

bool ViewerThumbnailStrip::isLaidOut() const {
    return isVisible() && viewport()->width() > 0;
}

void ViewerThumbnailStrip::updateRange() {
    // Each tile counts with its gap, the last one included. At unit scale 10 tiles need 2 * 16 +
    // 10 * 54 = 572, so a viewport 400 wide scrolls from 0 to 172.
    const double content = 2 * padding() + items_.size() * (tileSide() + tileGap());
    horizontalScrollBar()->setRange(0, std::max(0, qCeil(content - viewport()->width())));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

void ViewerThumbnailStrip::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    updateRange();
}

void ViewerThumbnailStrip::scrollContentsBy(int, int) {
    viewport()->update();
}

// Rounding outward to whole pixels can make the rect slightly larger than tileSide, but painting
// and hit testing share it and so agree.
QRect ViewerThumbnailStrip::tileRect(int index) const {
    const double x = padding() + index * (tileSide() + tileGap()) - horizontalScrollBar()->value();
    const double y = (viewport()->height() - tileSide()) / 2;
    return QRectF(x, y, tileSide(), tileSide()).toAlignedRect();
}

int ViewerThumbnailStrip::tileAt(QPoint pos) const {
    const double x = pos.x() + horizontalScrollBar()->value() - padding();
    // Tested before the cast, because int() cuts towards zero and would turn a point just left of
    // the first tile into index 0.
    if (x < 0) return -1;
    const int i = int(x / (tileSide() + tileGap()));
    if (i < 0 || i >= items_.size()) return -1;
    // The division covers a tile and its gap, so the rect decides. At unit scale, unscrolled, x =
    // 68 gives (68 - 16) / 54 = 0, but tile 0 ends at 64, so the gap yields -1.
    return tileRect(i).contains(pos) ? i : -1;
}

double ViewerThumbnailStrip::scrollTarget(int index, double windowWidth) const {
    const double step = tileSide() + tileGap();
    // Puts the middle of the tile and its gap at the middle of the window. At unit scale, index 5
    // in a window of 400 gives 270 - 200 + 27 + 16 = 113. The clamp uses the bar's present
    // maximum, so the range must be up to date; scrollToTile refreshes it first.
    const double target = index * step - windowWidth / 2 + step / 2 + padding();
    return std::clamp(target, 0.0, double(horizontalScrollBar()->maximum()));
}

void ViewerThumbnailStrip::scrollToTile(int index, bool animate, double windowWidth) {
    if (!isLaidOut()) return;
    updateRange();
    const double target = scrollTarget(index, windowWidth);
    // A running animation would keep writing the bar and undo a direct jump.
    scroll_.stop();
    if (!animate) {
        horizontalScrollBar()->setValue(qRound(target));
        return;
    }
    scroll_.setStartValue(double(horizontalScrollBar()->value()));
    scroll_.setEndValue(target);
    scroll_.start();
}

void ViewerThumbnailStrip::setCurrent(int index) {
    if (index == current_) return;
    previous_ = current_;
    current_ = index;
    border_.stop();
    // The first selection has no earlier tile to fade from, so its border appears at full strength
    // without the animation.
    if (previous_ < 0) {
        borderT_ = 1.0;
    } else {
        borderT_ = 0.0;
        border_.start();
    }
    viewport()->update();
}

QString ViewerThumbnailStrip::addressOf(int index) const {
    const MediaItem& item = items_.at(index);
    return item.thumbnail && !item.thumbnail->isEmpty() ? *item.thumbnail : item.url;
}

bool ViewerThumbnailStrip::tileFailed(int index) const {
    return failed_.contains(index);
}

bool ViewerThumbnailStrip::tileLoaded(int index) const {
    return pictures_.contains(index);
}

void ViewerThumbnailStrip::request(int index) {
    if (asked_.contains(index)) return;
    // Marked before loading starts, so repaints during the load do not ask again. The mark is not
    // removed afterwards, so a failed tile is not retried.
    asked_.insert(index);
    const QString address = addressOf(index);
    // Guards the callback against running on a strip that has been destroyed.
    QPointer<ViewerThumbnailStrip> self(this);
    auto done = [self, index](const QPixmap& pm) {
        if (!self) return;
        if (pm.isNull())
            self->failed_.insert(index);
        else
            self->pictures_.insert(index, pm);
        self->viewport()->update();
    };
    ui::NetworkImageLoader& loader = ui::NetworkImageLoader::instance();
    const QSize hint(kDecodeHintPx, kDecodeHintPx);
    // An address that is not a web address is read only when its item is marked as a local file.
    // Otherwise the tile fails at once, with no repaint needed: paintEvent calls request before it
    // looks at failed_.
    if (ui::NetworkImage::isWebAddress(address))
        loader.load(address, hint, 1.0, this, done);
    else if (items_.at(index).localFile && !address.isEmpty())
        loader.loadFile(address, hint, 1.0, this, done);
    else
        failed_.insert(index);
}

void ViewerThumbnailStrip::paintEvent(QPaintEvent* e) {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double radius = scaledRadius(6);
    for (int i = 0; i < items_.size(); ++i) {
        const QRect r = tileRect(i);
        if (r.right() < e->rect().left()) continue;
        // Tiles run left to right, so the first one beyond the dirty area ends the loop. Tiles
        // outside it are not requested.
        if (r.left() > e->rect().right()) break;
        request(i);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(r), radius, radius);
        p.save();
        p.setClipPath(clip);
        if (const auto it = pictures_.constFind(i); it != pictures_.constEnd()) {
            p.drawPixmap(QRectF(r), *it, QRectF(it->rect()));
        } else {
            p.fillRect(r, QColor(0x3A, 0x3A, 0x3C));
            if (failed_.contains(i)) {
                const double g = r.width() * 0.45;
                paintPictureGlyph(
                    p, QRectF(r.center().x() - g / 2 + 0.5, r.center().y() - g / 2 + 0.5, g, g),
                    QColor(255, 255, 255, 110));
            }
        }
        // Ends the rounded clip, which would otherwise shave the edge of the border drawn below.
        p.restore();
        if (items_.at(i).isVideo)
            paintPlayBadge(p, QRectF(r).center(), r.width() * 0.42, QColor(0, 0, 0, 140),
                           Qt::white);
        // Borders: the current tile's grows in, the last one's goes.
        double t = 0;
        // The two tests cannot hit the same tile, because setCurrent ignores an unchanged index.
        // The width runs from 0.5 at t = 0 to 2.0 at t = 1, and the colour changes once t passes
        // 0.5.
        if (i == current_) t = borderT_;
        if (i == previous_) t = 1.0 - borderT_;
        const double width = 0.5 + 1.5 * t;
        QColor colour = t > 0.5 ? accentBlue() : QColor(255, 255, 255, 70);
        p.setPen(QPen(colour, width));
        p.setBrush(Qt::NoBrush);
        // Inset by half the pen width, so the stroke stays inside the tile.
        p.drawRoundedRect(QRectF(r).adjusted(width / 2, width / 2, -width / 2, -width / 2), radius,
                          radius);
    }
}

void ViewerThumbnailStrip::mousePressEvent(QMouseEvent* e) {
    pressed_ = e->button() == Qt::LeftButton ? tileAt(e->position().toPoint()) : -1;
}

void ViewerThumbnailStrip::mouseReleaseEvent(QMouseEvent* e) {
    // Cleared on any release. A tap counts only if the left button goes up over the tile it went
    // down on, so sliding off cancels it.
    const int pressed = std::exchange(pressed_, -1);
    if (e->button() == Qt::LeftButton && pressed >= 0 && tileAt(e->position().toPoint()) == pressed)
        Q_EMIT tileTapped(pressed);
}

void ViewerThumbnailStrip::wheelEvent(QWheelEvent* e) {
    // The wheel (either way) moves the strip sideways.
    const int delta = e->angleDelta().x() != 0 ? e->angleDelta().x() : e->angleDelta().y();
    // A usual wheel notch of 120 moves the strip 60 pixels; the bar itself keeps the value within
    // its range.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta / 2);
    e->accept();
}

}  // namespace zelvora::render
