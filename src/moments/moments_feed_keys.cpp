// The feed from the keyboard: focus rings on its own stops, Tab walking the
// posts in list order (bringing each into view so its card exists), and the
// list following the focus.

#include "moments/moments_feed_keys.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include "moments/moment_item.h"
#include "moments/moments_feed_page.h"
#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"

namespace zelvora::moments {
namespace {

// Lies over its target, takes no input and paints only the ring.
class FocusRingMark : public QWidget {
public:
    FocusRingMark(QWidget* target, double radius, QColor color)
        : QWidget(target), radius_(radius), color_(color) {
        setObjectName(QStringLiteral("focusRingMark"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* target = static_cast<QWidget*>(watched);
        switch (e->type()) {
            case QEvent::FocusIn: {
                const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
                if (reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason) {
                    setGeometry(target->rect());
                    show();
                    raise();
                }
                break;
            }
            case QEvent::FocusOut:
                hide();
                break;
            case QEvent::Resize:
                setGeometry(target->rect());
                break;
            case QEvent::ChildAdded:
                // A later child (a scroll area's viewport) must not cover the ring.
                if (isVisible()) raise();
                break;
            default:
                break;
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        ui::paintFocusRing(p, QRectF(rect()), radius_, color_);
    }

private:
    double radius_;
    QColor color_;
};

// The card's own stops, in its focus order.
QList<QWidget*> focusStops(MomentItem* item) {
    QList<QWidget*> out;
    QWidget* w = item->nextInFocusChain();
    for (int guard = 0; w && w != item && guard < 2000; ++guard, w = w->nextInFocusChain()) {
        if (!item->isAncestorOf(w) || out.contains(w)) continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) out.append(w);
    }
    return out;
}

}  // namespace

void markKeyboardFocus(QWidget* target, double radius, QColor color) {
    if (target) new FocusRingMark(target, radius, color);
}

int MomentsFeedView::rowOf(const QWidget* w) const {
    for (auto it = shown_.cbegin(); it != shown_.cend(); ++it)
        if (w && (it.value() == w || it.value()->isAncestorOf(w))) return it.key();
    return -1;
}

bool MomentsFeedView::focusNextPrevChild(bool next) {
    QWidget* focus = QApplication::focusWidget();
    const int rows = int(page_->moments().size());
    const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    const int row = rowOf(focus);
    if (row >= 0) {
        const QList<QWidget*> stops = focusStops(shown_.value(row));
        const int at = int(stops.indexOf(focus));
        const int to = at + (next ? 1 : -1);
        if (at >= 0 && to >= 0 && to < stops.size()) {
            stops.at(to)->setFocus(reason);
            return true;
        }
        const int target = row + (next ? 1 : -1);
        if (at >= 0 && target >= 0 && target < rows && focusRow(target, next)) return true;
        // Past the first or the last post: the stop beyond the posts (the
        // cards sit in the focus chain in the order they were made, not in
        // list order, so the chain alone would lead back into the list).
        for (QWidget* w = focus;;) {
            w = next ? w->nextInFocusChain() : w->previousInFocusChain();
            if (!w || w == focus) break;
            if (rowOf(w) >= 0 || w->window() != window()) continue;
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
                w->setFocus(reason);
                return true;
            }
        }
    } else if (next && rows > 0 && focus && header_->isAncestorOf(focus)) {
        // From the cover's control, the first post.
        if (focusRow(0, true)) return true;
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

bool MomentsFeedView::focusRow(int index, bool first) {
    // Scrolled into view first: only rows on screen have a card.
    const int rows = int(page_->moments().size());
    for (int i = index; i >= 0 && i < rows; i += first ? 1 : -1) {
        const int top = rowTop(i);
        const int bottom = i + 1 < tops_.size() ? tops_.at(i + 1) : total_;
        QScrollBar* bar = verticalScrollBar();
        if (top < bar->value())
            bar->setValue(top);
        else if (bottom > bar->value() + viewport()->height())
            bar->setValue(std::min(top, bottom - viewport()->height()));
        MomentItem* item = shown_.value(i);
        if (!item) return false;
        const QList<QWidget*> stops = focusStops(item);
        if (stops.isEmpty()) continue;
        (first ? stops.first() : stops.last())
            ->setFocus(first ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return false;
}

void MomentsFeedView::followFocus(QWidget* now) {
    // A click leaves the list where it is.
    if (!now || !viewport()->isAncestorOf(now) || QApplication::mouseButtons() != Qt::NoButton)
        return;
    // The whole post when it fits, else the focused control.
    QWidget* shown = now;
    if (MomentItem* item = shown_.value(rowOf(now)); item && item->height() <= viewport()->height())
        shown = item;
    const QRect r(shown->mapTo(viewport(), QPoint()), shown->size());
    QScrollBar* bar = verticalScrollBar();
    if (r.top() < 0)
        bar->setValue(bar->value() + r.top());
    else if (r.bottom() >= viewport()->height())
        bar->setValue(bar->value() + r.bottom() + 1 - viewport()->height());
}

}  // namespace zelvora::moments
