/*
 * Implements the pages a viewer shows, one for pictures and one for videos, plus the counter label
 * and the closing of a viewer. The picture page requests a copy sized to the window and zoom,
 * keeps the previous copy on screen meanwhile, and places it by zoom_ and pan_. The video page
 * derives its look from three inputs: the video, ready and failed. Both sort a left press into a
 * tap or a drag and pass sideways drags to the pager as begin, moves and end, with a velocity in
 * pixels per millisecond.
 */
#include "render/viewer_pages.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <cmath>

#include "platform/clock.h"
#include "render/media_glyphs.h"
#include "render/viewer_video.h"
#include "ui/navigator.h"
#include "ui/network_image.h"
#include "ui/presentation.h"
#include "ui/tokens.h"

namespace zelvora::render {

namespace {

constexpr double kViewerTapSlop = 8;
constexpr double kDoubleClickZoom = 2.5;
// The most pixels a zoomed picture is decoded at on its longer side.
constexpr int kMaxSharpSide = 6000;

void paintViewerRing(QPainter& p, QPointF centre, double angle) {
    const double side = 32;
    paintProgressRing(p, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), -1, 3,
                      QColor(0, 0, 0, 0), Qt::white, angle);
}

// Wall-clock time can repeat or step back between two events, so the move handlers compute a
// velocity only when it has grown.
qint64 viewerNowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

}  // namespace

QLabel* viewerCounterLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("viewerCounter"));
    label->setFont(textStyle30().font());
    label->setAlignment(Qt::AlignCenter);
    // White text needs its own backing: the picture under it may be white.
    label->setStyleSheet(
        QStringLiteral("#viewerCounter{color:white;background:rgba(0,0,0,0.55);"
                       "border-radius:12px;padding:4px 12px;}"));
    return label;
}

void closeViewerRoute(QWidget* viewer) {
    Navigator* nav = Navigator::of(viewer);
    // Pops only when the viewer itself is on top; otherwise the pop would take away another page.
    if (nav && nav->top() == viewer && nav->canPop()) {
        nav->pop();
        return;
    }
    closePage(viewer);
}

// --- a picture ------------------------------------------------------------------------

ViewerImagePage::ViewerImagePage(QString url, bool localAllowed, double minZoom, double maxZoom,
                                 QWidget* parent)
    : QWidget(parent),
      url_(std::move(url)),
      localAllowed_(localAllowed),
      minZoom_(minZoom),
      maxZoom_(maxZoom),
      image_(new ui::NetworkImage(this)) {
    // Qt does not clear the background with this attribute, so paintEvent() has to fill the whole
    // widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("图片"));
    setUpSpinner(spin_, this);
    connect(image_, &ui::NetworkImage::changed, this, &ViewerImagePage::onImageChanged);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] {
        image_->clear();
        load();
    });
    // A zoom that settles asks for a sharper copy.
    sharpen_.setSingleShot(true);
    sharpen_.setInterval(150);
    connect(&sharpen_, &QTimer::timeout, this, &ViewerImagePage::load);
    longPress_.setSingleShot(true);
    connect(&longPress_, &QTimer::timeout, this, [this] {
        // Fires only for a press that has not turned into a drag. longPressed_ then keeps the
        // release from counting as a tap as well.
        if (!pressed_ || dragging_ || paging_) return;
        longPressed_ = true;
        Q_EMIT menuRequested();
    });
}

ViewerImagePage::~ViewerImagePage() = default;

void ViewerImagePage::setRetries(int count, int delayMs) {
    retries_ = std::max(0, count);
    retryDelayMs_ = std::max(0, delayMs);
}

void ViewerImagePage::setCircle(double side) {
    circle_ = side;
    load();
    update();
}

// The wait between two attempts counts as loading, so the ring stays up instead of a failure
// flashing in between.
bool ViewerImagePage::isLoading() const {
    return image_->state() == ui::NetworkImage::State::empty || image_->isLoading() ||
           retry_.isActive();
}

bool ViewerImagePage::failed() const {
    // With an older copy still held, a failed reload is not reported as a failure: the page has a
    // picture to show.
    return image_->failed() && !retry_.isActive() && last_.isNull();
}

QPixmap ViewerImagePage::picture() const {
    const QPixmap now = image_->pixmap();
    return now.isNull() ? last_ : now;
}

void ViewerImagePage::load() {
    // Without a size there is no box to ask for, so the request is left to the next show or
    // resize. An empty address never gets a request of its own; settled() is still emitted so that
    // listeners are not left waiting.
    if (width() <= 0 || height() <= 0 || url_.isEmpty()) {
        if (url_.isEmpty() && image_->state() == ui::NetworkImage::State::empty) {
            image_->setSource(QString(), QSize(1, 1), 1.0);  // fails at once
            update();
            Q_EMIT settled();
        }
        return;
    }
    QSize box;
    if (circle_ > 0) {
        box = QSize(qRound(circle_ * std::max(1.0, zoom_)), qRound(circle_ * std::max(1.0, zoom_)));
    } else {
        // The window's size, and the zoom's share more once zoomed in.
        const double z = std::max(1.0, zoom_);
        // A page 1200 wide asks for 3000 at zoom 2.5 and stops at 6000 from zoom 5 on. Zooms below
        // 1 still ask for the full window size.
        box = QSize(std::min(kMaxSharpSide, qRound(width() * z)),
                    std::min(kMaxSharpSide, qRound(height() * z)));
    }
    const bool wasReady = image_->state() == ui::NetworkImage::State::ready;
    // Taken before setSource() starts the new request, so picture() can fall back on it. Copying
    // only a ready picture keeps a failed attempt from overwriting it.
    if (wasReady) last_ = image_->pixmap();
    image_->setSource(url_, box, devicePixelRatioF(),
                      circle_ > 0 ? ui::NetworkImage::Fit::cover : ui::NetworkImage::Fit::contain,
                      localAllowed_);
    ++attempts_;
    if (image_->isLoading() && last_.isNull()) spin_.start();
    // A request already over on return is handled here, so the outcome does not depend on a later
    // signal.
    if (!image_->isLoading()) onImageChanged();
}

void ViewerImagePage::onImageChanged() {
    // attempts_ grows with every request load() makes. With retries_ at 2, failures at attempts 1
    // and 2 schedule another try and attempt 3 does not. Returning early holds settled() back
    // until no retry is due.
    if (image_->failed() && attempts_ <= retries_) {
        retry_.start(Clock::current().delayMs(retryDelayMs_));
        return;
    }
    if (!image_->isLoading()) {
        spin_.stop();
        // The fallback goes once the new copy is ready; after a failure it stays on screen.
        if (image_->state() == ui::NetworkImage::State::ready) last_ = QPixmap();
        Q_EMIT settled();
    }
    update();
}

void ViewerImagePage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (image_->state() == ui::NetworkImage::State::empty) load();
}

void ViewerImagePage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The box depends on the page size, so a visible page asks again; a hidden one skips the
    // request.
    if (isVisible()) load();
}

void ViewerImagePage::setCoveredMargins(QMargins margins) {
    if (margins == covered_) return;
    covered_ = margins;
    // The margins move the centre and change the fitted size, so the old pan may now be out of
    // range.
    clampPan();
    update();
}

QRectF ViewerImagePage::clearRect() const {
    const QRect clear = rect().marginsRemoved(covered_);
    // Bars taller than the page leave it whole rather than nothing.
    return clear.width() > 0 && clear.height() > 0 ? QRectF(clear) : QRectF(rect());
}

QRectF ViewerImagePage::fittedRect() const {
    const QRectF area = clearRect();
    if (circle_ > 0)
        return QRectF(area.center().x() - circle_ / 2, area.center().y() - circle_ / 2, circle_,
                      circle_);
    const QPixmap pm = picture();
    if (pm.isNull()) return {};
    // Divided by the pixel ratio to get logical units. The result depends on the proportions, not
    // the resolution, so a sharper copy lands in the same place. Small pictures are enlarged too:
    // 400x200 in an 800x800 area becomes 800x400.
    const QSizeF own = QSizeF(pm.size()) / pm.devicePixelRatio();
    const QSizeF shown = own.scaled(area.size(), Qt::KeepAspectRatio);
    return QRectF(area.center().x() - shown.width() / 2, area.center().y() - shown.height() / 2,
                  shown.width(), shown.height());
}

// The fitted rectangle scaled about its own centre, then moved by pan_. Empty while there is no
// picture, except in circle mode, where the size is fixed.
QRectF ViewerImagePage::shownRect() const {
    const QRectF fit = fittedRect();
    if (fit.isEmpty()) return fit;
    const QPointF c = fit.center() + pan_;
    const QSizeF s = fit.size() * zoom_;
    return QRectF(c.x() - s.width() / 2, c.y() - s.height() / 2, s.width(), s.height());
}

void ViewerImagePage::clampPan() {
    const QRectF fit = fittedRect();
    const QSizeF s = fit.size() * zoom_;
    // Half of what sticks out of the page is the limit each way: a picture 1000 wide on a page of
    // 800 may move 100 to either side. One that fits gets a limit of 0 and stays centred.
    const double mx = std::max(0.0, (s.width() - width()) / 2);
    const double my = std::max(0.0, (s.height() - height()) / 2);
    pan_ = QPointF(std::clamp(pan_.x(), -mx, mx), std::clamp(pan_.y(), -my, my));
}

void ViewerImagePage::setZoom(double zoom, QPointF anchor) {
    const double z = std::clamp(zoom, minZoom_, maxZoom_);
    // Leaving early when nothing changes also avoids a pointless reload at the zoom limits.
    if (qFuzzyCompare(z, zoom_)) return;
    // The point under the anchor stays under it.
    const QPointF centre = clearRect().center();
    // `rel` is the anchor's distance from the picture's centre, which grows with the zoom. With
    // centre 400, no pan and the anchor at 500, going from 1 to 2 gives a pan of 100 - 200 = -100,
    // and the point is again at 400 - 100 + 200 = 500. Since this divides by zoom_, minZoom_ has
    // to be above zero.
    const QPointF rel = anchor - centre - pan_;
    pan_ = anchor - centre - rel * (z / zoom_);
    zoom_ = z;
    if (zoom_ <= 1.0) pan_ = QPointF();
    // Near an edge this may shift the point from under the anchor, in favour of keeping the
    // picture within its limits.
    clampPan();
    update();
    // Each start() restarts the 150 ms wait, so a run of wheel steps ends in one request.
    if (zoom_ > 1.05) sharpen_.start();
}

void ViewerImagePage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const QPixmap pm = picture();
    const QPointF centre = clearRect().center();
    if (circle_ > 0) {
        const QRectF r = shownRect().isEmpty() ? fittedRect() : shownRect();
        QPainterPath clip;
        clip.addEllipse(r);
        if (!pm.isNull()) {
            p.save();
            p.setClipPath(clip);
            p.drawPixmap(r, pm, QRectF(pm.rect()));
            p.restore();
            return;
        }
        // No picture yet: a grey disc of the same size holds its place, with the ring while
        // loading and a glyph after a failure.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3A, 0x3A, 0x3C));
        p.drawPath(clip);
        if (isLoading()) {
            paintViewerRing(p, r.center(), spin_.currentValue().toDouble());
        } else {
            const double g = r.width() / 4;
            paintPictureGlyph(p, QRectF(r.center().x() - g / 2, r.center().y() - g / 2, g, g),
                              QColor(255, 255, 255, 150));
        }
        return;
    }
    if (!pm.isNull()) {
        // Whichever copy is held is stretched to the shown rectangle, so a coarse one fills in
        // until the sharper one arrives.
        p.drawPixmap(shownRect(), pm, QRectF(pm.rect()));
        return;
    }
    if (failed()) {
        const double g = scaledWidth(64);
        paintBrokenPictureGlyph(p, QRectF(centre.x() - g / 2, centre.y() - g / 2, g, g),
                                QColor(255, 255, 255, 150));
        return;
    }
    paintViewerRing(p, centre, spin_.currentValue().toDouble());
}

void ViewerImagePage::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    pressed_ = true;
    dragging_ = paging_ = longPressed_ = false;
    pressPos_ = lastPos_ = e->position();
    lastMoveMs_ = viewerNowMs();
    velocity_ = 0;
    longPress_.start(Clock::current().delayMs(kLongPressMs));
}

void ViewerImagePage::mouseMoveEvent(QMouseEvent* e) {
    if (!pressed_) return;
    const QPointF pos = e->position();
    // The distance is the sum of both axes: 5 across and 4 down make 9 and start a drag. The
    // choice made here holds until release: pan when zoomed in or without a pager, page otherwise.
    if (!dragging_ && !paging_ && (pos - pressPos_).manhattanLength() > kViewerTapSlop) {
        longPress_.stop();
        if (zoom_ > 1.0 || !pager_) {
            dragging_ = true;
        } else {
            paging_ = true;
            pager_->pagerDragBegin();
        }
    }
    const QPointF delta = pos - lastPos_;
    const qint64 now = viewerNowMs();
    // Speed of the latest step alone: 12 px in 16 ms is 0.75. Events in the same millisecond keep
    // the previous value, which avoids dividing by zero.
    if (now > lastMoveMs_) velocity_ = delta.x() / double(now - lastMoveMs_);
    lastMoveMs_ = now;
    // Updated within the slop too, so a drag starts with the latest step and the picture does not
    // jump.
    lastPos_ = pos;
    if (dragging_) {
        pan_ += delta;
        clampPan();
        update();
    } else if (paging_) {
        pager_->pagerDragMove(delta.x());
    }
}

void ViewerImagePage::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) return;  // the context menu event follows
    if (e->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    longPress_.stop();
    if (paging_) {
        paging_ = false;
        pager_->pagerDragEnd(velocity_);
        return;
    }
    // longPressed_ is left set here; the next press clears it.
    if (dragging_ || longPressed_) {
        dragging_ = false;
        return;
    }
    Q_EMIT tapped();
}

// Qt sends this in place of the second press, so pressed_ stays false and the release that follows
// emits no second tap.
void ViewerImagePage::mouseDoubleClickEvent(QMouseEvent* e) {
    // The first click of the pair was a tap already; the second one zooms.
    if (e->button() != Qt::LeftButton) return;
    setZoom(zoom_ > 1.0 ? 1.0 : kDoubleClickZoom, e->position());
}

void ViewerImagePage::wheelEvent(QWheelEvent* e) {
    // A usual wheel notch is 120 units and zooms by 1.2, so two notches give 1.44. Finer devices
    // give fractions, and the power makes equal steps up and down cancel out. Purely sideways
    // scrolling is left to the parent.
    const double steps = e->angleDelta().y() / 120.0;
    if (steps == 0) {
        e->ignore();
        return;
    }
    setZoom(zoom_ * std::pow(1.2, steps), e->position());
    e->accept();
}

void ViewerImagePage::contextMenuEvent(QContextMenuEvent* e) {
    e->accept();
    Q_EMIT menuRequested();
}

// --- a video ---------------------------------------------------------------------------

ViewerVideoPage::ViewerVideoPage(QWidget* parent)
    : QWidget(parent), surface_(new VideoSurface(this)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("视频"));
    setUpSpinner(spin_, this);
    surface_->hide();
    // Taps and drags on the video reach the page.
    surface_->setAttribute(Qt::WA_TransparentForMouseEvents);
    refresh();
}

void ViewerVideoPage::setState(ViewerVideo* video, bool ready, bool failed) {
    if (video != video_) {
        // Without this the previous video would go on changing playing_ for the new one.
        if (playingHook_) disconnect(playingHook_);
        video_ = video;
        // Read once here, because the signal reports later changes only.
        playing_ = video && video->isPlaying();
        if (video)
            playingHook_ = connect(video, &ViewerVideo::playingChanged, this, [this](bool playing) {
                playing_ = playing;
                refresh();
            });
    }
    ready_ = ready;
    failed_ = failed;
    refresh();
}

bool ViewerVideoPage::showsPlaySymbol() const {
    return !failed_ && ready_ && video_ && !playing_;
}

// Sets everything visible from the current flags, so it can run after any change. The page shows
// one of three things: the failure, the video, or the ring while it waits.
void ViewerVideoPage::refresh() {
    const bool showVideo = !failed_ && ready_ && video_;
    surface_->setVideo(showVideo ? video_.data() : nullptr);
    surface_->setVisible(showVideo);
    surface_->setPlaySymbol(showsPlaySymbol());
    const bool spinning = !failed_ && !showVideo;
    if (spinning && spin_.state() != QAbstractAnimation::Running) spin_.start();
    if (!spinning) spin_.stop();
    setCursor(failed_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void ViewerVideoPage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    surface_->setGeometry(rect());
}

void ViewerVideoPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QPointF c = QRectF(rect()).center();
    if (failed_) {
        paintVideoFailure(p, QRectF(rect()));
        return;
    }
    // A visible surface covers the whole page, so the ring is drawn only when it is hidden.
    if (!surface_->isVisible()) paintViewerRing(p, c, spin_.currentValue().toDouble());
}

void ViewerVideoPage::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    pressed_ = true;
    paging_ = false;
    pressPos_ = lastPos_ = e->position();
    lastMoveMs_ = viewerNowMs();
    velocity_ = 0;
}

void ViewerVideoPage::mouseMoveEvent(QMouseEvent* e) {
    if (!pressed_) return;
    const QPointF pos = e->position();
    // A video has no zoom to pan, so any drag beyond the slop goes to the pager. Without a pager,
    // paging_ stays false and the release counts as a click.
    if (!paging_ && pager_ && (pos - pressPos_).manhattanLength() > kViewerTapSlop) {
        paging_ = true;
        pager_->pagerDragBegin();
    }
    const qint64 now = viewerNowMs();
    if (now > lastMoveMs_) velocity_ = (pos.x() - lastPos_.x()) / double(now - lastMoveMs_);
    lastMoveMs_ = now;
    if (paging_) pager_->pagerDragMove(pos.x() - lastPos_.x());
    // Moved on last, since both the velocity and the pager step need the previous position.
    lastPos_ = pos;
}

void ViewerVideoPage::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    if (paging_) {
        paging_ = false;
        pager_->pagerDragEnd(velocity_);
        return;
    }
    // After a failure a click asks for another try instead of acting as a tap, which is why
    // refresh() shows the pointing hand then.
    if (failed_)
        Q_EMIT retryRequested();
    else
        Q_EMIT tapped();
}

}  // namespace zelvora::render
