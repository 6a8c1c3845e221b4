/*
 * Slides a row of pages by one fractional index, position_: 1.25 means a quarter of the way from
 * page 1 to page 2. Drags and the animation both change it, and layoutPages() turns it into
 * geometry, making pages on demand and dropping distant ones. current_ is the page reported to
 * listeners and may run ahead of position_ during a slide.
 */
#include "render/viewer_pager.h"

#include <cmath>

#include "ui/curves.h"
#include "ui/navigator.h"

namespace zelvora::render {

ViewerPager::ViewerPager(int count, int initial, Factory make, QWidget* parent)
    : QWidget(parent),
      count_(std::max(0, count)),
      current_(count_ == 0 ? 0 : std::clamp(initial, 0, count_ - 1)),
      make_(std::move(make)),
      position_(current_) {
    anim_.setEasingCurve(ui::easeInOut());
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        position_ = v.toDouble();
        layoutPages();
    });
}

QWidget* ViewerPager::ensure(int index) {
    if (QWidget* page = pages_.value(index)) return page;
    QWidget* page = make_ ? make_(index) : nullptr;
    // A blank widget stands in when the factory gives nothing, so layoutPages() can rely on a
    // page.
    if (!page) page = new QWidget;
    page->setParent(this);
    if (auto* image = qobject_cast<ViewerImagePage*>(page)) image->setPagerHost(this);
    if (auto* video = qobject_cast<ViewerVideoPage*>(page)) video->setPagerHost(this);
    pages_.insert(index, page);
    return page;
}

void ViewerPager::layoutPages() {
    if (count_ == 0) return;
    const int w = std::max(1, width());
    // A drag also lays out one more page on either side, ready before it slides in.
    const int first = std::max(0, int(std::floor(position_)) - (dragging_ ? 1 : 0));
    const int last = std::min(count_ - 1, int(std::ceil(position_)) + (dragging_ ? 1 : 0));
    for (int i = first; i <= last; ++i) {
        QWidget* page = ensure(i);
        // At position 1.25 and width 800, page 1 sits at x = -200 and page 2 at 600.
        page->setGeometry(qRound((i - position_) * w), 0, w, height());
        page->show();
    }
    // Pages out of view hide; those far from the current one go.
    const QList<int> made = pages_.keys();
    for (int i : made) {
        if (i >= first && i <= last) continue;
        QWidget* page = pages_.value(i);
        if (std::abs(i - current_) > 2) {
            pages_.remove(i);
            // Deferred, so a page whose own event handler led here is not destroyed while it runs.
            page->deleteLater();
        } else {
            page->hide();
        }
    }
}

void ViewerPager::change(int index) {
    if (index == current_) return;
    current_ = index;
    Q_EMIT pageChanged(index);
}

void ViewerPager::goTo(int index, bool animate, int durationMs) {
    if (index < 0 || index >= count_) return;
    change(index);
    if (animate && isVisible() && Navigator::animationsEnabled()) {
        animateTo(index, durationMs);
    } else {
        anim_.stop();
        position_ = index;
        layoutPages();
    }
}

void ViewerPager::animateTo(double target, int durationMs) {
    anim_.stop();
    anim_.setDuration(durationMs);
    // Starts from wherever the pages are now, so an interrupted slide goes on without a jump.
    anim_.setStartValue(position_);
    anim_.setEndValue(target);
    anim_.start();
}

void ViewerPager::pagerDragBegin() {
    anim_.stop();
    dragging_ = true;
}

void ViewerPager::pagerDragMove(double dx) {
    // Past the first or last page the drag meets resistance.
    double step = -dx / std::max(1, width());
    if (position_ + step < 0 || position_ + step > count_ - 1) step /= 3;
    position_ = std::clamp(position_ + step, -0.3, count_ - 0.7);
    layoutPages();
}

void ViewerPager::pagerDragEnd(double velocity) {
    dragging_ = false;
    int target = int(std::lround(position_));
    // A quick flick goes one page on, however short it was.
    if (std::abs(velocity) > 0.4)
        target = velocity < 0 ? int(std::ceil(position_)) : int(std::floor(position_));
    // Rounding up past the last page can give `count_`; the clamp brings it back. For a flick,
    // velocity is in pixels per millisecond: at 1.1, -0.6 goes to page 2, a slow release back to
    // page 1.
    target = std::clamp(target, 0, std::max(0, count_ - 1));
    change(target);
    if (Navigator::animationsEnabled())
        animateTo(target, kSettleMs);
    else
        goTo(target, false);
}

void ViewerPager::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layoutPages();
}

void ViewerPager::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    layoutPages();
}

}  // namespace zelvora::render
