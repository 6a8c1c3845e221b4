/*
 * Holds one search's hits and query in a flat model, and shows them in a list view that reports
 * opened rows and animates hover. Pointer events choose the hovered row; a timer then moves a
 * progress value per row towards 1 for that row and towards 0 for the others, and stops once they
 * settle. This state is keyed by row number, so a model reset or a row removal drops it.
 */
#include "chat/search/search_hit_list.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace zelvora::chat {

// --- SearchHitModel ------------------------------------------------------------------

SearchHitModel::SearchHitModel(Describe describe, QObject* parent)
    : QAbstractListModel(parent), describe_(std::move(describe)) {}

// Replaces the list that hitAt and hitOf point into, so a hit pointer must not be kept across this
// call.
void SearchHitModel::setHits(QList<MessageSearchHit> hits, QString query) {
    beginResetModel();
    hits_ = std::move(hits);
    query_ = std::move(query);
    endResetModel();
}

const MessageSearchHit* SearchHitModel::hitOf(const QModelIndex& index) {
    const auto* model = qobject_cast<const SearchHitModel*>(index.model());
    return model ? model->hitAt(index.row()) : nullptr;
}

const MessageSearchHit* SearchHitModel::hitAt(int row) const {
    return row >= 0 && row < hits_.size() ? &hits_.at(row) : nullptr;
}

int SearchHitModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(hits_.size());
}

QVariant SearchHitModel::data(const QModelIndex& index, int role) const {
    const MessageSearchHit* hit = index.isValid() ? hitAt(index.row()) : nullptr;
    if (!hit) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return describe_ ? describe_(*hit) : hit->content;
        case QueryRole:
            return query_;
        default:
            return {};
    }
}

// --- SearchHitListView -----------------------------------------------------------------

SearchHitListView::SearchHitListView(QWidget* parent) : QListView(parent) {
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    hoverTick_.setInterval(16);
    connect(&hoverTick_, &QTimer::timeout, this, &SearchHitListView::stepHover);
}

void SearchHitListView::setHoverEnabled(bool on) {
    if (hoverEnabled_ == on) return;
    hoverEnabled_ = on;
    if (!on) {
        // Progress is dropped at once instead of easing out, so the repaint shows all rows plain.
        hovered_ = -1;
        progress_.clear();
        hoverTick_.stop();
        viewport()->unsetCursor();
        viewport()->update();
    }
}

void SearchHitListView::setHovered(int row) {
    if (!hoverEnabled_) row = -1;
    if (row == hovered_) return;
    hovered_ = row;
    if (row >= 0)
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
    // A running timer is left alone: restarting the clock here would lose the time elapsed since
    // the last step.
    if (!hoverTick_.isActive()) {
        hoverClock_.start();
        hoverTick_.start();
    }
}

void SearchHitListView::stepHover() {
    // The step follows elapsed time, not the number of ticks: 16 ms gives 16 / 200 = 0.08, so late
    // ticks do not lengthen the ease.
    const double step = double(hoverClock_.restart()) / kHoverMs;
    bool moving = false;
    // The loop below only visits rows with an entry, so a newly hovered row needs one to start
    // from.
    if (hovered_ >= 0 && !progress_.contains(hovered_)) progress_.insert(hovered_, 0.0);
    for (auto it = progress_.begin(); it != progress_.end();) {
        const double target = it.key() == hovered_ ? 1.0 : 0.0;
        double& v = it.value();
        v = target > v ? std::min(target, v + step) : std::max(target, v - step);
        if (v != target) moving = true;
        // A row back at 0 can go, as hoverProgress reads a missing row as 0. Erasing returns the
        // next iterator, which keeps the loop valid.
        if (v == 0.0 && target == 0.0)
            it = progress_.erase(it);
        else
            ++it;
    }
    if (!moving) hoverTick_.stop();
    viewport()->update();
}

void SearchHitListView::mouseMoveEvent(QMouseEvent* e) {
    const QModelIndex index = indexAt(e->position().toPoint());
    setHovered(index.isValid() ? index.row() : -1);
    QListView::mouseMoveEvent(e);
}

void SearchHitListView::leaveEvent(QEvent* e) {
    setHovered(-1);
    QListView::leaveEvent(e);
}

void SearchHitListView::mouseReleaseEvent(QMouseEvent* e) {
    const QModelIndex index = indexAt(e->position().toPoint());
    QListView::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && index.isValid()) Q_EMIT hitActivated(index.row());
}

void SearchHitListView::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) &&
        currentIndex().isValid()) {
        Q_EMIT hitActivated(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(e);
}

void SearchHitListView::paintEvent(QPaintEvent* e) {
    QListView::paintEvent(e);
    Q_EMIT rowsPainted();
}

void SearchHitListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    // Rows below a removed one change their number, so kept progress would show on a different
    // hit.
    hovered_ = -1;
    progress_.clear();
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

void SearchHitListView::reset() {
    // A timer still running stops itself at its next tick, when it finds nothing left to move.
    hovered_ = -1;
    progress_.clear();
    QListView::reset();
}

}  // namespace zelvora::chat
