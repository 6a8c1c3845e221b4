#include "moments/moments_feed_view.h"

#include <QApplication>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

#include "platform/clock.h"
#include "ui/helpers.h"
#include "ui/tokens.h"
#include "ui/widgets/thin_scroll_bar.h"

namespace zelvora::moments {

MomentsFeedView::MomentsFeedView(MomentsListHost* page, QWidget* header)
    : page_(page), header_(header) {
    setObjectName(QStringLiteral("momentsList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The style's bar paints gradients (slow fills) on every scrolled frame.
    ui::useThinScrollBars(this);
    header_->setParent(viewport());
    verticalScrollBar()->setSingleStep(40);
    setFocusPolicy(Qt::StrongFocus);
    markKeyboardFocus(this, 0);
    focusHook_ = connect(qApp, &QApplication::focusChanged, this,
                         [this](QWidget*, QWidget* now) { followFocus(now); });
}

MomentsFeedView::~MomentsFeedView() {
    // Focus moves while the widget part goes; nothing of this view is read then.
    disconnect(focusHook_);
}

int MomentsFeedView::contentWidth() const {
    const int w = viewport()->width();
    return isWideLayout(this) ? std::min(w, kMaxListWidth) : w;
}

QString MomentsFeedView::heightKey(const Moment& m, int width) const {
    return m.id + QLatin1Char('|') + QString::number(width) + QLatin1Char('|') +
           (page_->isExpanded(m.id) ? QLatin1Char('1') : QLatin1Char('0')) + QLatin1Char('|') +
           QString::number(m.likes.size()) + QLatin1Char('|') + QString::number(m.comments.size());
}

void MomentsFeedView::reload() {
    layoutRows();
    placeItems(true);
}

void MomentsFeedView::invalidate(const QString& momentId) {
    for (auto it = heights_.begin(); it != heights_.end();)
        it = it.key().startsWith(momentId + QLatin1Char('|')) ? heights_.erase(it) : std::next(it);
    reload();
}

int MomentsFeedView::rowTop(int index) const {
    return index >= 0 && index < tops_.size() ? tops_.at(index) : 0;
}

MomentItem* MomentsFeedView::itemAt(int index) const {
    return shown_.value(index, nullptr);
}

void MomentsFeedView::layoutRows() {
    const int width = contentWidth();
    const int gap = qRound(scaledHeight(10));
    int y = header_->heightForWidth(width) + gap;
    tops_.clear();
    const QList<Moment>& rows = page_->moments();
    tops_.reserve(rows.size());
    for (const Moment& m : rows) {
        tops_.append(y);
        y += heights_.value(heightKey(m, width), kEstimatedRowHeight) + gap;
    }
    total_ = y;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, total_ - viewport()->height()));
}

void MomentsFeedView::placeItems(bool refresh) {
    if (placing_) return;
    placing_ = true;
    const int width = contentWidth();
    const int left = (viewport()->width() - width) / 2;
    const int scroll = verticalScrollBar()->value();
    header_->setGeometry(left, -scroll, width, header_->heightForWidth(width));
    const QList<Moment>& rows = page_->moments();
    const int top = scroll;
    const int bottom = scroll + viewport()->height();
    // Which rows are on screen.
    QList<int> visible;
    for (int i = 0; i < rows.size(); ++i) {
        const int rowBottom = i + 1 < tops_.size() ? tops_.at(i + 1) : total_;
        if (rowBottom < top) continue;
        if (tops_.at(i) > bottom) break;
        visible.append(i);
    }
    // Cards of rows that left go back to the pool.
    QHash<int, MomentItem*> keep;
    QList<MomentItem*> free;
    for (auto it = shown_.cbegin(); it != shown_.cend(); ++it) {
        if (visible.contains(it.key()) && it.key() < rows.size() &&
            it.value()->moment().id == rows.at(it.key()).id)
            keep.insert(it.key(), it.value());
        else
            free.append(it.value());
    }
    for (MomentItem* item : pool_)
        if (!keep.values().contains(item) && !free.contains(item)) free.append(item);
    bool heightsChanged = false;
    for (int i : visible) {
        MomentItem* item = keep.value(i, nullptr);
        const Moment& m = rows.at(i);
        const bool build = refresh || !item;
        if (!item) {
            if (free.isEmpty()) {
                item = new MomentItem(viewport());
                pool_.append(item);
                connect(item, &MomentItem::expandedChanged, this,
                        [this](const QString& id, bool expanded) {
                            page_->setExpanded(id, expanded);
                            invalidate(id);
                        });
                connect(
                    item, &MomentItem::remarkResolved, this,
                    [this](const QString& id, const std::optional<QString>&) { invalidate(id); });
            } else {
                item = free.takeFirst();
            }
            keep.insert(i, item);
        }
        if (build) {
            item->setMoment(m, page_->myUserId(), page_->callbacksFor(m));
            {
                const QSignalBlocker block(item);
                item->setExpanded(page_->isExpanded(m.id));
            }
        }
        // Measured on every pass, not only on a rebuild: a kept card's
        // height from another width would cut or overlap it.
        const int h = item->heightForWidth(width);
        if (const QString key = heightKey(m, width); heights_.value(key, -1) != h) {
            heights_.insert(key, h);
            heightsChanged = true;
        }
        item->setGeometry(left, tops_.at(i) - scroll, width, h);
        item->show();
        if (page_->takeEntrance(i, m.id)) {
            // Fades in, rising from 8 % of its height below, 60 ms after each one before.
            auto* anim = new QVariantAnimation(item);
            anim->setDuration(350);
            QEasingCurve curve(QEasingCurve::BezierSpline);
            curve.addCubicBezierSegment(QPointF(0.215, 0.61), QPointF(0.355, 1.0), QPointF(1, 1));
            anim->setEasingCurve(curve);
            anim->setStartValue(0.0);
            anim->setEndValue(1.0);
            const int rise = int(h * 0.08);
            item->move(item->pos() + QPoint(0, rise));
            // The row's place is read at each step: measuring later rows, a
            // resize or a scroll moves it while the card still rises.
            connect(anim, &QVariantAnimation::valueChanged, item,
                    [this, item, i, rise](const QVariant& v) {
                        if (shown_.value(i) != item || i >= tops_.size()) return;
                        const int x = (viewport()->width() - contentWidth()) / 2;
                        const int y = tops_.at(i) - verticalScrollBar()->value();
                        item->move(x, y + int(rise * (1 - v.toDouble())));
                    });
            QTimer::singleShot(Clock::current().delayMs(60 * i), anim, [anim, item] {
                if (item->isVisible())
                    anim->start(QAbstractAnimation::DeleteWhenStopped);
                else
                    anim->deleteLater();
            });
        }
    }
    for (MomentItem* item : free)
        if (!keep.values().contains(item)) item->hide();
    shown_ = keep;
    placing_ = false;
    if (heightsChanged) {
        // Measured rows move the ones below and may let other rows into view
        // (or push some out): place again with the new tops. Every pass only
        // measures rows not measured before, so this ends.
        layoutRows();
        placeItems(false);
    }
}

void MomentsFeedView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    reload();
}

void MomentsFeedView::scrollContentsBy(int dx, int dy) {
    // Moves what is painted already (the cards with it) and repaints only the
    // strip that comes into view; placing then only fills that strip.
    viewport()->scroll(dx, dy);
    placeItems(false);
}

bool MomentsFeedView::viewportEvent(QEvent* e) {
    return QAbstractScrollArea::viewportEvent(e);
}

}  // namespace zelvora::moments
