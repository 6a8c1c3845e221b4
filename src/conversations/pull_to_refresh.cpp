/*
 * Pushes the conversation list down while it is pulled and steps through four states: idle,
 * canRefresh past the trigger distance, refreshing after release, completed for a moment, then
 * idle again. The list's pull signals drive the offset, and the offset decides both the list's
 * geometry and how much of the header is painted. A refresh stays on show until complete() is
 * called, since no timer here ends it.
 */
#include "conversations/pull_to_refresh.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include "conversations/conversation_list_view.h"
#include "ui/widgets/pull_to_refresh_list.h"
#include "ui/tokens.h"

namespace zelvora::conversations {
namespace {
// The pulled distance moves the list by this share (the list resists).
constexpr double kResistance = 0.5;
}  // namespace

PullToRefreshArea::PullToRefreshArea(ConversationListView* list, QWidget* parent)
    : QWidget(parent), list_(list) {
    setObjectName(QStringLiteral("PullToRefresh"));
    list->setParent(this);
    settle_ = new QVariantAnimation(this);
    settle_->setDuration(200);
    settle_->setEasingCurve(QEasingCurve::OutCubic);
    connect(settle_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setOffset(v.toDouble()); });
    // Settling at the trigger distance also finishes here and must leave refreshing alone, so only
    // a slide that reached the top turns completed into idle.
    connect(settle_, &QVariantAnimation::finished, this, [this] {
        if (state_ == State::completed && offset_ <= 0.5) setState(State::idle);
    });
    completedTimer_ = new QTimer(this);
    completedTimer_->setSingleShot(true);
    completedTimer_->setInterval(kCompletedMs);
    connect(completedTimer_, &QTimer::timeout, this, [this] {
        if (state_ != State::completed) return;
        if (isVisible()) {
            animateOffset(0);
        } else {
            setOffset(0);
            setState(State::idle);
        }
    });
    spin_ = new QTimer(this);
    spin_->setInterval(33);
    connect(spin_, &QTimer::timeout, this, [this] { update(); });
    connect(list, &ConversationListView::pullMoved, this, &PullToRefreshArea::pull);
    connect(list, &ConversationListView::pullReleased, this, &PullToRefreshArea::release);
}

double PullToRefreshArea::triggerDistance() {
    return scaledHeight(60);
}

namespace {
ui::RefreshController::HeaderState sharedHeaderState(PullToRefreshArea::State s) {
    switch (s) {
        case PullToRefreshArea::State::idle:
            return ui::RefreshController::HeaderState::idle;
        case PullToRefreshArea::State::canRefresh:
            return ui::RefreshController::HeaderState::releaseToRefresh;
        case PullToRefreshArea::State::refreshing:
            return ui::RefreshController::HeaderState::refreshing;
        case PullToRefreshArea::State::completed:
            return ui::RefreshController::HeaderState::completed;
    }
    return ui::RefreshController::HeaderState::idle;
}
}  // namespace

QString PullToRefreshArea::headerText() const {
    return ui::refreshHeaderText(sharedHeaderState(state_));
}

// A repeated state returns early, so stateChanged reports real changes alone, and the spin timer
// runs just while refreshing.
void PullToRefreshArea::setState(State s) {
    if (s == state_) return;
    state_ = s;
    if (s == State::refreshing)
        spin_->start();
    else
        spin_->stop();
    setAccessibleDescription(headerText());
    update();
    Q_EMIT stateChanged(s);
}

void PullToRefreshArea::setOffset(double value) {
    offset_ = std::max(0.0, value);
    layoutChildren();
    update();
}

// A hidden area jumps straight to the target. No animation finishes in that case, so the step from
// completed to idle is taken here as well.
void PullToRefreshArea::animateOffset(double to) {
    settle_->stop();
    if (!isVisible()) {
        setOffset(to);
        if (state_ == State::completed && to <= 0.5) setState(State::idle);
        return;
    }
    settle_->setStartValue(offset_);
    settle_->setEndValue(to);
    settle_->start();
}

void PullToRefreshArea::pull(double distance) {
    if (state_ == State::refreshing || state_ == State::completed) return;
    settle_->stop();
    // The offset goes first because the state is judged from it: with a trigger distance of 60, a
    // pull of 120 gives 60 and canRefresh, a pull of 110 gives 55 and idle.
    setOffset(distance * kResistance);
    setState(offset_ >= triggerDistance() ? State::canRefresh : State::idle);
}

void PullToRefreshArea::release() {
    if (state_ == State::canRefresh) {
        // The state changes before the signal goes out, so a receiver that calls complete() at
        // once is not ignored.
        setState(State::refreshing);
        animateOffset(triggerDistance());
        Q_EMIT refreshRequested();
        return;
    }
    if (state_ == State::idle) animateOffset(0);
}

void PullToRefreshArea::complete() {
    // Only a refresh on show ends; a list answer with no pull changes nothing.
    if (state_ != State::refreshing) return;
    setState(State::completed);
    if (offset_ < triggerDistance()) setOffset(triggerDistance());
    completedTimer_->start();
}

void PullToRefreshArea::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layoutChildren();
}

void PullToRefreshArea::layoutChildren() {
    if (!list_) return;
    const int top = int(std::lround(offset_));
    // The list loses in height what it is pushed down, which keeps its bottom edge in place:
    // height 600 and offset 60 give top 60 and height 540.
    list_->setGeometry(0, top, width(), std::max(0, height() - top));
}

void PullToRefreshArea::paintEvent(QPaintEvent*) {
    if (offset_ <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The header hangs from the list's top edge: at offset 30 with a trigger distance of 60 it
    // starts at -30, so its lower half shows.
    const QRectF header(0, offset_ - triggerDistance(), width(), triggerDistance());
    p.fillRect(QRectF(0, 0, width(), offset_), Qt::white);
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    ui::paintRefreshHeader(p, header, sharedHeaderState(state_), (clock.elapsed() % 1000) / 1000.0);
}

}  // namespace zelvora::conversations
