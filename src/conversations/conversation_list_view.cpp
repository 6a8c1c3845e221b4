/*
 * Draws the chat list in one scrolling view and sorts raw mouse, wheel and key input into taps,
 * row slides, scrolls and pulls, which leave as signals. A left press opens a pending gesture, the
 * first move past the slop settles its kind, and the release finishes it. The open row is
 * remembered by id with a single offset, shared by the slide gesture, the reveal animation, hit
 * testing and the keyboard. Background fades and the footer's indicator share one frame timer,
 * which painting starts and the tick stops once nothing moves.
 */
#include "conversations/conversation_list_view.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <cmath>

#include "conversations/conversation_list_accessible.h"
#include "conversations/conversation_list_model.h"
#include "conversations/row_facts.h"
#include "platform/clock.h"
#include "ui/accessibility.h"
#include "ui/font_scale_settings.h"
#include "ui/helpers.h"
#include "ui/pane_focus.h"
#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"
#include "ui/widgets/input_modality.h"

namespace zelvora::conversations {
namespace {

constexpr int kFadeMs = 120;
constexpr int kRevealMs = 200;
// Pixels the pointer must exceed before a press becomes a drag; a move of exactly 8 still ends as
// a tap.
constexpr int kDragSlop = 8;
// The actions take this share of the row's width.
constexpr double kRevealShare = 0.72;
// A wheel has no release event, so this long without another pulling wheel event counts as letting
// go.
constexpr int kWheelEndMs = 180;

// Blends each channel linearly, alpha included: t = 0 gives a, t = 1 gives b. t is not clamped
// here, so callers keep it within 0..1.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

}  // namespace

ConversationListView::ConversationListView(QWidget* parent) : QListView(parent) {
    installConversationListAccessibility();
    ui::watchInputModality();
    // The chat tab's pane is entered at its list.
    ui::setPaneFocusTarget(this);
    setObjectName(QStringLiteral("ConversationList"));
    setAccessibleName(QStringLiteral("会话列表"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view measures one row and uses that size for the rest, so the load-more item has to
    // share the height of a conversation row.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Moves must arrive with no button held, since mouseMoveEvent works out the hovered row from
    // them.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover, false);
    setFocusPolicy(Qt::StrongFocus);
    // A thin bar without arrows, as desktop messengers draw it.
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 2px 0; }"
        "QScrollBar::handle:vertical { background: rgba(0, 0, 0, 60); border-radius: 3px;"
        " min-height: 32px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(0, 0, 0, 100); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    setItemDelegate(new ConversationItemDelegate(this));
    verticalScrollBar()->setSingleStep(int(ConversationItemDelegate::rowHeight() / 2));
    // A new text or screen scale changes the row height: every row is laid
    // out again (the uniform size is measured anew).
    const auto relayoutRows = [this] {
        verticalScrollBar()->setSingleStep(int(ConversationItemDelegate::rowHeight() / 2));
        scheduleDelayedItemsLayout();
        viewport()->update();
    };
    connect(&ScreenScale::instance(), &ScreenScale::rebuilt, this, relayoutRows);
    connect(&FontScaleSettings::instance(), &FontScaleSettings::valueChanged, this, relayoutRows);
    // Drives fades and the spinner. It is separate from now_, so replacing the source of "now"
    // leaves the animations alone.
    clock_.start();
    now_ = [] { return Clock::current().nowMs(); };

    revealAnimation_ = new QVariantAnimation(this);
    revealAnimation_->setDuration(kRevealMs);
    revealAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(revealAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        revealOffset_ = v.toDouble();
        updateRowById(revealedId_);
    });
    // Reached when a slide runs to its end, not when stop() cuts it short; code that stops the
    // animation therefore clears the state itself. Ending at half a pixel or less counts as
    // closed.
    connect(revealAnimation_, &QVariantAnimation::finished, this, [this] {
        if (revealOffset_ <= 0.5) {
            const QString id = std::exchange(revealedId_, QString());
            revealOffset_ = 0;
            focusedAction_ = -1;
            updateRowById(id);
        }
    });
    // Scrolling closes an open row.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // A row being slid by the pointer is exempt, otherwise a scroll during the gesture would
        // close it under the user's hand.
        if (!revealedId_.isEmpty() && drag_ != Drag::slide) closeReveal();
    });

    frameTimer_ = new QTimer(this);
    frameTimer_->setInterval(16);
    connect(frameTimer_, &QTimer::timeout, this, &ConversationListView::tickAnimations);

    wheelEnd_ = new QTimer(this);
    wheelEnd_->setSingleShot(true);
    wheelEnd_->setInterval(kWheelEndMs);
    connect(wheelEnd_, &QTimer::timeout, this, [this] {
        // wheelEvent may already have ended the pull while this timer was still pending; without
        // the check pullReleased would be sent twice.
        if (!wheelPulling_) return;
        wheelPulling_ = false;
        wheelPull_ = 0;
        Q_EMIT pullReleased();
    });
}

ConversationListView::~ConversationListView() = default;

// Hover and press are kept as row numbers and are dropped when rows are removed or move, because
// the same number may then mean another conversation. The open row is kept by id and survives such
// changes.
void ConversationListView::setListModel(ConversationListModel* model) {
    model_ = model;
    setModel(model);
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
        hovered_ = -1;
        pressed_ = -1;
        // The open state goes only if its conversation has left the model; removing other rows
        // leaves it open.
        if (!revealedId_.isEmpty() && model_->indexOfId(revealedId_) < 0) {
            revealedId_.clear();
            revealOffset_ = 0;
        }
    });
    connect(model, &QAbstractItemModel::rowsMoved, this, [this] {
        hovered_ = -1;
        pressed_ = -1;
    });
    // Rows whose shown text changed while their record did not (a meeting of
    // their preview ended) are laid out again rather than drawn from the cache.
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                auto* delegate = qobject_cast<ConversationItemDelegate*>(itemDelegate());
                // The signal has to name Qt::DisplayRole for cached text to be dropped. An empty
                // role list, which in Qt stands for all roles, does not count here.
                if (!delegate || !model_ || !roles.contains(Qt::DisplayRole)) return;
                for (int i = from.row(); i <= to.row(); ++i)
                    if (const ChatRow* row = model_->rowAt(i)) delegate->forgetText(row->id);
            });
}

// Follows the current viewport width: at 375 pixels the actions take 270, or 90 for each of the
// three.
double ConversationListView::maxReveal() const {
    return viewport()->width() * kRevealShare;
}

double ConversationListView::revealOffset(const QString& id) const {
    // With no row open revealedId_ is empty, so an empty id, as left by a press on the load-more
    // item, would match it without the first test.
    return !id.isEmpty() && id == revealedId_ ? revealOffset_ : 0;
}

qint64 ConversationListView::nowMs() const {
    return now_();
}

double ConversationListView::spinnerPhase() const {
    // One turn a second: 2250 ms elapsed gives 0.25.
    return double(clock_.elapsed() % 1000) / 1000.0;
}

// Keeps one fade per key and returns its colour for this moment. Asking is what starts a fade: a
// target that differs from the stored one begins a new 120 ms run, and the frame timer then
// repaints until it is over.
QColor ConversationListView::animatedBackground(const QString& key, const QColor& target) {
    const qint64 t = clock_.elapsed();
    auto it = fades_.find(key);
    if (it == fades_.end()) {
        // A key seen for the first time shows its target at once. The start lies one full fade in
        // the past, so the entry counts as finished.
        fades_.insert(key, Fade{target, target, t - kFadeMs});
        return target;
    }
    const auto current = [&](const Fade& f) {
        const double k = std::clamp(double(t - f.start) / kFadeMs, 0.0, 1.0);
        return mix(f.from, f.to, k);
    };
    // The new fade begins at the colour now on screen, so a target changed halfway, at 60 ms,
    // continues from the half-blended colour without a jump.
    if (it->to != target) *it = Fade{current(*it), target, t};
    if (t - it->start < kFadeMs && !frameTimer_->isActive()) frameTimer_->start();
    return current(*it);
}

void ConversationListView::tickAnimations() {
    bool running = false;
    const qint64 t = clock_.elapsed();
    // The extra 16 ms, one timer interval, keeps the timer alive for a last frame that shows the
    // final colour.
    for (auto it = fades_.cbegin(); it != fades_.cend(); ++it)
        if (t - it->start < kFadeMs + 16) running = true;
    const bool footerVisible =
        model_ && model_->hasFooter() &&
        visualRect(model_->index(model_->rowCount() - 1)).intersects(viewport()->rect());
    if (footerVisible) {
        update(model_->index(model_->rowCount() - 1));
        running = true;
    }
    viewport()->update();
    // Later fades restart the timer from animatedBackground, and a footer scrolled into view
    // restarts it from paintEvent.
    if (!running) frameTimer_->stop();
}

void ConversationListView::paintEvent(QPaintEvent* e) {
    // Set before the base class paints, because the delegate reads today() while drawing rows. The
    // ring is painted afterwards so that it lies over them.
    today_ = QDateTime::fromMSecsSinceEpoch(nowMs()).date().toJulianDay();
    QListView::paintEvent(e);
    paintFocusRing();
    // The footer's indicator spins while it is on screen.
    if (model_ && model_->hasFooter() && !frameTimer_->isActive() &&
        visualRect(model_->index(model_->rowCount() - 1)).intersects(viewport()->rect()))
        frameTimer_->start();
}

void ConversationListView::paintFocusRing() {
    if (!showsFocusRing() || !model_) return;
    const QModelIndex current = currentIndex();
    const ChatRow* row = current.isValid() ? model_->rowAt(current.row()) : nullptr;
    // An open row with an action under the keyboard rings that action instead.
    if (!row || (row->id == revealedId_ && focusedAction_ >= 0)) return;
    const QRect r = visualRect(current);
    if (!r.intersects(viewport()->rect())) return;
    QPainter p(viewport());
    ui::paintFocusRing(p, QRectF(r).adjusted(2, 2, -2, -2), AppRadius::r8());
}

// The ring is drawn inside the current row, so repainting that row is enough to show or remove it.
void ConversationListView::setKeyboardFocus(bool on) {
    if (on == keyboardFocus_) return;
    keyboardFocus_ = on;
    if (currentIndex().isValid()) update(currentIndex());
}

void ConversationListView::announceCurrentRow() {
    const QModelIndex current = currentIndex();
    if (!hasFocus() || !current.isValid()) return;
    QAccessibleEvent event(this, QAccessible::Focus);
    // The child number is the model row, so the accessible children have to be numbered in row
    // order.
    event.setChild(current.row());
    ui::sendAccessibilityEvent(event);
}

void ConversationListView::activateRow(int row) {
    if (!model_ || !model_->rowAt(row)) return;
    // Closes without animation before the signal, so a receiver already finds no row open.
    closeReveal(false);
    Q_EMIT rowTapped(row);
}

void ConversationListView::focusRow(int row) {
    if (!model_ || !model_->rowAt(row)) return;
    // The current row is set before the focus, so that focusInEvent announces this row and not the
    // previous one.
    setCurrentIndex(model_->index(row));
    setFocus(Qt::OtherFocusReason);
}

// Decides whether the ring shows. A mouse click hides it, a shortcut shows it, and other reasons
// such as Tab or a call to setFocus go by the last input device.
void ConversationListView::focusInEvent(QFocusEvent* e) {
    // Focus handed back when the window comes back keeps its ring or its lack.
    if (e->reason() == Qt::MouseFocusReason)
        keyboardFocus_ = false;
    else if (e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason)
        keyboardFocus_ = e->reason() == Qt::ShortcutFocusReason || ui::lastInputWasKeyboard();
    // Picks the first row when none is current yet.
    QListView::focusInEvent(e);
    // Must follow the base call, which may have just chosen the row to announce.
    announceCurrentRow();
}

// The flag survives a switch of window or an opened popup, so focusInEvent can leave it as it was
// on return.
void ConversationListView::focusOutEvent(QFocusEvent* e) {
    if (e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason)
        keyboardFocus_ = false;
    QListView::focusOutEvent(e);
}

// Takes -1 as "no row", which setHovered, setPressed and a failed id lookup pass. The load-more
// item is within range.
void ConversationListView::updateRow(int row) {
    if (model_ && row >= 0 && row < model_->rowCount()) update(model_->index(row));
}

void ConversationListView::updateRowById(const QString& id) {
    if (model_ && !id.isEmpty()) updateRow(model_->indexOfId(id));
}

// Walks from the topmost visible row and stops at the first one below the viewport, so the cost
// depends on the rows on screen and not on the length of the list.
void ConversationListView::updateRowsShowing(const QString& imageUrl) {
    if (!model_) return;
    const QModelIndex first = indexAt(QPoint(1, 1));
    if (!first.isValid()) return;
    const int height = viewport()->height();
    // Bounded by conversationCount, which leaves out the load-more item; rowAt is dereferenced
    // below without a null check.
    for (int i = first.row(); i < model_->conversationCount(); ++i) {
        const QRect r = visualRect(model_->index(i));
        if (r.top() > height) break;
        if (resizedImageUrl(avatarUrl(*model_->rowAt(i)), 100) == imageUrl)
            update(model_->index(i));
    }
}

void ConversationListView::setHovered(int row) {
    if (row == hovered_) return;
    const int old = std::exchange(hovered_, row);
    updateRow(old);
    updateRow(row);
}

void ConversationListView::setPressed(int row) {
    if (row == pressed_) return;
    const int old = std::exchange(pressed_, row);
    updateRow(old);
    updateRow(row);
}

// Starts from the current offset, so a slide interrupted midway turns back from where it stands.
// The id stays set while closing, and the row still counts as open until the end.
void ConversationListView::animateRevealTo(double target) {
    revealAnimation_->stop();
    // A hidden list or a distance under half a pixel jumps straight to the target. The finished
    // handler does not run then, so its clearing of the open row is repeated here.
    if (!isVisible() || std::abs(target - revealOffset_) < 0.5) {
        revealOffset_ = target;
        updateRowById(revealedId_);
        if (target <= 0.5) {
            const QString id = std::exchange(revealedId_, QString());
            focusedAction_ = -1;
            updateRowById(id);
        }
        return;
    }
    revealAnimation_->setStartValue(revealOffset_);
    revealAnimation_->setEndValue(target);
    revealAnimation_->start();
}

void ConversationListView::revealRow(const QString& id, bool animated) {
    if (!model_) return;
    const ChatRow* row = model_->rowAt(model_->indexOfId(id));
    if (!row || !canSlide(*row)) return;
    // The other row closes at once rather than sliding, because there is only one offset and one
    // animation to share.
    if (!revealedId_.isEmpty() && revealedId_ != id) closeReveal(false);
    revealedId_ = id;
    if (animated) {
        animateRevealTo(maxReveal());
    } else {
        revealAnimation_->stop();
        revealOffset_ = maxReveal();
        updateRowById(id);
    }
}

void ConversationListView::closeReveal(bool animated) {
    if (revealedId_.isEmpty()) return;
    if (animated) {
        animateRevealTo(0);
        return;
    }
    revealAnimation_->stop();
    // The id is cleared before the repaint, and the local copy still tells which row to redraw.
    const QString id = std::exchange(revealedId_, QString());
    revealOffset_ = 0;
    focusedAction_ = -1;
    updateRowById(id);
}

// Example with a 375 pixel row fully open: the offset of 270 puts the left edge of the actions at
// 105, each 90 wide. A tap at x = 200 gives 95 / 90, slot 1, which is mute. The slots depend on
// the order of RowAction.
std::optional<RowAction> ConversationListView::actionAt(const QPoint& pos) const {
    if (!model_ || revealedId_.isEmpty() || revealOffset_ <= 0) return std::nullopt;
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || model_->rowAt(index.row()) == nullptr ||
        model_->rowAt(index.row())->id != revealedId_)
        return std::nullopt;
    const QRect r = visualRect(index);
    // QRect::right() is the last pixel inside the rectangle, so one is added to get the edge.
    const double left = r.right() + 1 - revealOffset_;
    if (pos.x() < left) return std::nullopt;
    const double width = maxReveal() / 3.0;
    const int slot = std::clamp(int((pos.x() - left) / width), 0, 2);
    return RowAction(slot);
}

// --- pointer --------------------------------------------------------------------------------

void ConversationListView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QListView::mousePressEvent(e);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    setKeyboardFocus(false);
    pressPos_ = e->position().toPoint();
    pressScroll_ = verticalScrollBar()->value();
    // Pending even when the press hits the load-more item or empty space, so the list can be
    // scrolled or pulled from there too.
    drag_ = Drag::pending;
    const QModelIndex index = indexAt(pressPos_);
    const ChatRow* row = model_ && index.isValid() ? model_->rowAt(index.row()) : nullptr;
    // Kept as an id because rows may move between the press and the later moves.
    pressId_ = row ? row->id : QString();
    pressReveal_ = revealOffset(pressId_);
    if (row) {
        setCurrentIndex(index);
        setPressed(index.row());
    }
}

void ConversationListView::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (!(e->buttons() & Qt::LeftButton) || drag_ == Drag::none) {
        const QModelIndex index = indexAt(pos);
        setHovered(index.isValid() && model_ && model_->rowAt(index.row()) ? index.row() : -1);
        return;
    }
    const QPoint d = pos - pressPos_;
    if (drag_ == Drag::pending) {
        // A slide needs more sideways than vertical travel: (-12, 5) qualifies, while (-12, -20)
        // goes to the vertical branch. Up to the slop nothing is decided.
        if (std::abs(d.x()) > kDragSlop && std::abs(d.x()) > std::abs(d.y())) {
            const ChatRow* row = model_ ? model_->rowAt(model_->indexOfId(pressId_)) : nullptr;
            // Moving right makes sense only on a row that was already open at the press; a closed
            // one opens to the left.
            if (row && canSlide(*row) && (d.x() < 0 || pressReveal_ > 0)) {
                drag_ = Drag::slide;
                if (revealedId_ != pressId_) {
                    closeReveal(false);
                    revealedId_ = pressId_;
                    revealOffset_ = 0;
                    pressReveal_ = 0;
                }
                // A running animation would keep writing revealOffset_ against the pointer.
                revealAnimation_->stop();
            } else {
                drag_ = Drag::scroll;
            }
        } else if (std::abs(d.y()) > kDragSlop) {
            // A pull needs a downward drag that began with the list at its top. Reaching the top
            // midway through a scroll does not turn it into one.
            drag_ = d.y() > 0 && pressScroll_ == verticalScrollBar()->minimum() ? Drag::pull
                                                                                : Drag::scroll;
            closeReveal();
        }
        if (drag_ != Drag::pending) setPressed(-1);
    }
    // The move that settled the gesture is applied in the same event. Offsets are measured from
    // the press and not from the last move, so no error builds up.
    switch (drag_) {
        case Drag::slide:
            revealOffset_ = std::clamp(pressReveal_ - d.x(), 0.0, maxReveal());
            updateRowById(revealedId_);
            break;
        case Drag::pull:
            // Dragging back above the press point reports 0, never a negative distance.
            Q_EMIT pullMoved(std::max(0, d.y()));
            break;
        case Drag::scroll:
            // Dragging the list scrolls it, as a touch would.
            verticalScrollBar()->setValue(pressScroll_ - d.y());
            break;
        default:
            break;
    }
}

void ConversationListView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QListView::mouseReleaseEvent(e);
        return;
    }
    // Reset before any signal goes out, so the gesture is already over for whatever the receivers
    // do.
    const Drag drag = std::exchange(drag_, Drag::none);
    setPressed(-1);
    const QPoint pos = e->position().toPoint();
    if (drag == Drag::slide) {
        // The same threshold serves both directions: with 270 pixels of actions, a row released
        // beyond 90 opens fully and one at 90 or less closes.
        if (revealOffset_ > maxReveal() / 3.0)
            animateRevealTo(maxReveal());
        else
            closeReveal();
        return;
    }
    if (drag == Drag::pull) {
        Q_EMIT pullReleased();
        return;
    }
    if (drag != Drag::pending) return;
    // A tap.
    if (!revealedId_.isEmpty()) {
        // A copy, since a receiver of actionTapped may close or change the open row while the
        // signal still refers to the id.
        const QString id = revealedId_;
        if (const std::optional<RowAction> action = actionAt(pos)) {
            Q_EMIT actionTapped(id, *action);
            closeReveal();
            return;
        }
        // A tap anywhere else only closes the open row.
        closeReveal();
        return;
    }
    const QModelIndex index = indexAt(pos);
    if (index.isValid() && model_ && model_->rowAt(index.row())) Q_EMIT rowTapped(index.row());
}

void ConversationListView::leaveEvent(QEvent* e) {
    setHovered(-1);
    QListView::leaveEvent(e);
}

void ConversationListView::wheelEvent(QWheelEvent* e) {
    const int dy = e->angleDelta().y();
    const bool atTop = verticalScrollBar()->value() == verticalScrollBar()->minimum();
    // Once a pull has begun, downward turns come here too and shrink it before the list scrolls.
    if ((dy > 0 && atTop) || wheelPulling_) {
        // Scrolling on past the top pulls the refresh header down.
        wheelPull_ = std::max(0.0, wheelPull_ + dy * 0.25);
        // A usual notch of 120 adds 30 pixels: two up give 60, and two down bring it back to 0 and
        // end the pull.
        wheelPulling_ = wheelPull_ > 0;
        if (wheelPulling_) {
            Q_EMIT pullMoved(wheelPull_);
            wheelEnd_->start();
            e->accept();
            return;
        }
        // Reached when turning back has used up the pull. The same event then goes on to the base
        // class and scrolls the list.
        Q_EMIT pullReleased();
    }
    QListView::wheelEvent(e);
}

void ConversationListView::keyPressEvent(QKeyEvent* e) {
    // Tab and Backtab are left out because they normally move the focus elsewhere, where a ring
    // here would flash for nothing.
    if (e->key() != Qt::Key_Tab && e->key() != Qt::Key_Backtab) setKeyboardFocus(true);
    const QModelIndex current = currentIndex();
    const ChatRow* row = model_ && current.isValid() ? model_->rowAt(current.row()) : nullptr;
    // True only if the current row is the open one; the pointer may have left a different row
    // open.
    const bool open = row && !revealedId_.isEmpty() && row->id == revealedId_;
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (open && focusedAction_ >= 0) {
                Q_EMIT actionTapped(row->id, RowAction(focusedAction_));
                closeReveal();
            } else if (row) {
                activateRow(current.row());
            }
            e->accept();
            return;
        case Qt::Key_Left:
            // The keyboard's way to the slide actions.
            if (row && canSlide(*row)) {
                if (!open) {
                    revealRow(row->id);
                    // Set after revealRow, which may close another row and reset focusedAction_ to
                    // -1 on the way.
                    focusedAction_ = 0;
                } else {
                    // A row opened with the pointer has no focused action (-1), so the first Left
                    // picks action 0; after that Left stops at 0.
                    focusedAction_ = std::max(0, focusedAction_ - 1);
                }
                updateRow(current.row());
            }
            e->accept();
            return;
        case Qt::Key_Right:
            if (open) {
                // Steps from -1 through 0 and 1 to 2; one more Right closes the row.
                if (focusedAction_ < 2) {
                    focusedAction_ = focusedAction_ + 1;
                    updateRow(current.row());
                } else {
                    closeReveal();
                }
            }
            e->accept();
            return;
        case Qt::Key_Escape:
            // Escape is consumed only while a row is open; otherwise the base class gets it.
            if (!revealedId_.isEmpty()) {
                closeReveal();
                e->accept();
                return;
            }
            break;
        default:
            break;
    }
    // The current row is about to change, so the open one starts closing before the base class
    // moves on.
    if (!revealedId_.isEmpty() && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down))
        closeReveal();
    QListView::keyPressEvent(e);
}

}  // namespace zelvora::conversations
