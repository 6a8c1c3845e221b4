#pragma once

#include <QHash>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

#include "render/viewer_pages.h"

namespace zelvora::render {

// The paged view of the viewers: one full-size page per item, side by side.
// A sideways drag on a page (handed over by the page) moves them and a
// release settles on the nearest page, or the next one after a flick;
// goTo() moves there as a tap on a thumbnail does. Pages are made when they
// first come into view and kept while within two pages of the current one.
class ViewerPager : public QWidget, public ViewerPagerHost {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*(int index)>;

    static constexpr int kSettleMs = 220;

    ViewerPager(int count, int initial, Factory make, QWidget* parent = nullptr);

    [[nodiscard]] int count() const { return count_; }
    [[nodiscard]] int current() const { return current_; }
    // The page of `index` when it was made; nullptr otherwise.
    [[nodiscard]] QWidget* page(int index) const { return pages_.value(index); }
    // Moves to `index`: the page change is reported at once, the pages
    // slide there over `durationMs` (ease-in-out) or jump.
    void goTo(int index, bool animate, int durationMs = 300);

    // ViewerPagerHost
    void pagerDragBegin() override;
    void pagerDragMove(double dx) override;
    void pagerDragEnd(double velocity) override;

Q_SIGNALS:
    void pageChanged(int index);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void change(int index);
    void layoutPages();
    void animateTo(double target, int durationMs);
    QWidget* ensure(int index);

    int count_;
    int current_;
    Factory make_;
    double position_;
    bool dragging_ = false;
    QVariantAnimation anim_;
    QHash<int, QWidget*> pages_;
};

}  // namespace zelvora::render
