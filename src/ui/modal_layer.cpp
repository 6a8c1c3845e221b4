/*
 * Shows a content widget in a layer over the window's overlay and hands its result to an awaiting
 * caller. showModal inserts the layer into the host, lays it out, gives it the focus and suspends
 * until finished. The mouse, key and drag handlers all end in close(), which emits that signal
 * first and then takes the layer down. Layers share one process-wide list, which top() searches
 * for the newest open one. The bottom sheet keeps this cycle but places its content itself and
 * turns presses on it into drags.
 */
#include "ui/modal_layer.h"

#include <QCoroSignal>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/overlay_host.h"

namespace zelvora::ui {
namespace {

// Kept in creation order, newest last. Entries are QPointers, so a reader has to test each for
// null.
QList<QPointer<ModalLayer>>& openLayers() {
    static QList<QPointer<ModalLayer>> layers;
    return layers;
}

QPoint posOf(const QMouseEvent* e) {
    return e->position().toPoint();
}

}  // namespace

ModalLayer::ModalLayer(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
    setObjectName(QStringLiteral("ModalLayer"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    if (content_) content_->setParent(this);
    openLayers().append(this);
}

ModalLayer::~ModalLayer() {
    openLayers().removeAll(QPointer<ModalLayer>(this));
    openLayers().removeAll(QPointer<ModalLayer>());
    // A layer destroyed with its window still tells its waiter.
    if (!closed_) {
        closed_ = true;
        Q_EMIT finished(QVariant());
    }
}

ModalLayer* ModalLayer::of(const QWidget* w) {
    for (auto* p = const_cast<QWidget*>(w); p; p = p->parentWidget())
        if (auto* layer = qobject_cast<ModalLayer*>(p)) return layer;
    return nullptr;
}

ModalLayer* ModalLayer::top() {
    auto& layers = openLayers();
    // A closed layer can stay listed until it is deleted, so closed_ is tested as well.
    for (auto it = layers.crbegin(); it != layers.crend(); ++it)
        if (*it && !(*it)->closed_) return it->data();
    return nullptr;
}

void ModalLayer::close(const QVariant& result) {
    if (closed_) return;
    // Set before the signal goes out, so a receiver calling close() again returns at once and
    // top() already passes over this layer.
    closed_ = true;
    // A receiver may delete the layer, and then no member may be touched after the signal.
    QPointer<ModalLayer> self(this);
    Q_EMIT finished(result);
    if (!self) return;
    // The keyboard goes back where it was, unless a new layer took it meanwhile.
    if (focusReturn_ && focusReturn_->isVisible() && !isAncestorOf(focusReturn_) && !top())
        focusReturn_->setFocus(Qt::PopupFocusReason);
    if (auto* host = qobject_cast<OverlayHost*>(parentWidget())) {
        host->remove(this);
    } else {
        hide();
        // close() can run inside this layer's own event handlers, so the deletion waits for the
        // event loop.
        deleteLater();
    }
}

void ModalLayer::layoutContent() {
    if (!content_) return;
    if (placement_) {
        content_->setGeometry(placement_(rect(), content_));
        return;
    }
    QSize hint = content_->sizeHint().boundedTo(size());
    // Wrapped text can need more height once the width is capped, so the height is asked for again
    // at that width. A 400 x 200 result in an 800 x 600 layer lands at (200, 200).
    if (content_->hasHeightForWidth())
        hint.setHeight(std::min(height(), content_->heightForWidth(hint.width())));
    content_->setGeometry(
        QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
}

void ModalLayer::paintEvent(QPaintEvent*) {
    if (barrier_.alpha() == 0) return;
    QPainter p(this);
    p.fillRect(rect(), barrier_);
}

void ModalLayer::mousePressEvent(QMouseEvent* e) {
    // Presses on the content reach here only when no control took them.
    const bool outside = !content_ || !content_->geometry().contains(posOf(e));
    pressedOutside_ = outside;
    e->accept();
}

void ModalLayer::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    const bool outside = !content_ || !content_->geometry().contains(posOf(e));
    // Press and release must fall on the same side: a drag from the content onto the barrier
    // closes nothing.
    if (pressedOutside_ && outside) {
        if (barrierDismissible_) close();
    } else if (!pressedOutside_ && !outside && contentTapCloses_) {
        close();
    }
    pressedOutside_ = false;
}

void ModalLayer::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        // Taken either way, so nothing below the layer sees it.
        e->accept();
        // A held Escape repeats; ignoring the repeats keeps one long press from closing several
        // layers in turn.
        if (escapeDismissible_ && !e->isAutoRepeat()) close();
        return;
    }
    QWidget::keyPressEvent(e);
}

void ModalLayer::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layoutContent();
}

bool ModalLayer::eventFilter(QObject* watched, QEvent* event) {
    // The filter is installed when the layer gets a parent. A change of size then leads through
    // resizeEvent to layoutContent().
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

bool ModalLayer::event(QEvent* e) {
    if (e->type() == QEvent::ParentChange && parentWidget()) {
        parentWidget()->installEventFilter(this);
        setGeometry(parentWidget()->rect());
    } else if (e->type() == QEvent::LayoutRequest) {
        layoutContent();
    }
    return QWidget::event(e);
}

bool ModalLayer::focusNextPrevChild(bool next) {
    // The window's focus chain, kept to the controls inside this layer.
    QList<QWidget*> controls;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) &&
            w->isEnabled() && !w->focusProxy())
            controls.append(w);
    }
    // The key counts as handled even with no control to go to, so the focus does not leave for the
    // pages below.
    if (controls.isEmpty()) return true;
    QWidget* focus = window()->focusWidget();
    const qsizetype at = controls.indexOf(focus);
    const qsizetype n = controls.size();
    // Adding n keeps the remainder from going negative. With three controls, Tab from 2 gives (2 +
    // 1 + 3) % 3 = 0 and Shift+Tab from 0 gives (0 - 1 + 3) % 3 = 2. When the layer itself has the
    // focus, at is -1 and the walk starts at the first or last control.
    const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : -1) + n) % n;
    controls.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

QCoro::Task<QVariant> showModal(QWidget* context, ModalLayer* layer) {
    if (!layer) co_return QVariant();
    OverlayHost* host = OverlayHost::of(context);
    if (!host) {
        // showModal takes over the layer in this case too; its content, being a child, goes with
        // it.
        delete layer;
        co_return QVariant();
    }
    QPointer<ModalLayer> guard(layer);
    // Has to be read before the layer takes the focus below.
    layer->setFocusReturn(host->window()->focusWidget());
    host->insert(layer, /*barrier=*/true);
    layer->setGeometry(host->rect());
    layer->layoutContent();
    layer->setFocus(Qt::PopupFocusReason);
    QVariant result;
    // close() emits finished only once, so a layer already closed or gone must not be awaited.
    if (guard && !guard->isClosed()) result = co_await qCoro(layer, &ModalLayer::finished);
    co_return result;
}

QCoro::Task<QVariant> showModalDialog(QWidget* context, QWidget* content, bool dismissible) {
    auto* layer = new ModalLayer(content);
    layer->setBarrierDismissible(dismissible);
    layer->setEscapeDismissible(dismissible);
    QVariant result;
    result = co_await showModal(context, layer);
    co_return result;
}

SheetExtent SheetExtent::normalized() const {
    SheetExtent out;
    const auto share = [](double v) { return std::clamp(std::isfinite(v) ? v : 1.0, 0.05, 1.0); };
    out.minimum = share(minimum);
    // The minimum wins over a smaller maximum, which also keeps the bounds of the next clamp in
    // order. Minimum 0.4, maximum 0.3 and initial 0.2 all become 0.4.
    out.maximum = std::max(out.minimum, share(maximum));
    out.initial = std::clamp(share(initial), out.minimum, out.maximum);
    return out;
}

BottomSheetLayer::BottomSheetLayer(QWidget* content, QWidget* parent)
    : ModalLayer(content, parent) {
    setObjectName(QStringLiteral("BottomSheetLayer"));
    if (content) content->installEventFilter(this);
}

BottomSheetLayer::BottomSheetLayer(QWidget* content, const SheetExtent& extent, QWidget* parent)
    : BottomSheetLayer(content, parent) {
    extent_ = extent.normalized();
    share_ = extent_->initial;
}

int BottomSheetLayer::restingHeight() const {
    if (extent_) return std::min(height(), int(std::lround(height() * share_)));
    const QWidget* c = content();
    return c ? std::min(height(), c->sizeHint().height()) : 0;
}

int BottomSheetLayer::minimumHeight() const {
    if (extent_) return std::min(height(), int(std::lround(height() * extent_->minimum)));
    return restingHeight();
}

void BottomSheetLayer::layoutContent() {
    QWidget* c = content();
    if (!c) return;
    const int h = restingHeight();
    // The offset pushes the sheet past the bottom edge without shrinking it: height 800, h 400 and
    // offset 50 give y = 450.
    c->setGeometry(0, height() - h + qRound(dragOffset_), width(), h);
}

void BottomSheetLayer::dragTo(double y) {
    const double moved = y - pressY_;  // down is positive
    if (!extent_ || height() <= 0) {
        dragOffset_ = std::max(0.0, moved);
    } else {
        // Up to the largest share; below the smallest it follows the pointer
        // down, towards closing.
        const double wanted = pressShare_ - moved / height();
        // In a layer 800 high with minimum 0.25, a drag 300 down from share 0.5 wants 0.125. The
        // share stops at 0.25 and the other 0.125 becomes an offset of 100 pixels.
        share_ = std::clamp(wanted, extent_->minimum, extent_->maximum);
        dragOffset_ = std::max(0.0, (extent_->minimum - wanted) * height());
    }
    layoutContent();
}

bool BottomSheetLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content() && !isClosed()) {
        switch (event->type()) {
            case QEvent::MouseButtonPress: {
                auto* e = static_cast<QMouseEvent*>(event);
                if (e->button() == Qt::LeftButton) {
                    dragging_ = true;
                    // Scene coordinates, because the content itself moves during the drag and
                    // positions relative to it would shift along.
                    pressY_ = e->scenePosition().y();
                    pressShare_ = share_;
                    dragOffset_ = 0;
                    return true;
                }
                break;
            }
            case QEvent::MouseMove: {
                if (!dragging_) break;
                dragTo(static_cast<QMouseEvent*>(event)->scenePosition().y());
                return true;
            }
            case QEvent::MouseButtonRelease: {
                if (!dragging_) break;
                dragging_ = false;
                dragTo(static_cast<QMouseEvent*>(event)->scenePosition().y());
                const double h = minimumHeight();
                // With an extent only the way below the smallest height counts: at a minimum of
                // 200 pixels the sheet closes from 50 on. Otherwise it snaps back to rest, keeping
                // the share it was dragged to.
                if (h > 0 && dragOffset_ >= h * kCloseShare) {
                    close();
                } else {
                    dragOffset_ = 0;
                    layoutContent();
                }
                return true;
            }
            default:
                break;
        }
    }
    return ModalLayer::eventFilter(watched, event);
}

QCoro::Task<QVariant> showModalBottomSheet(QWidget* context, QWidget* content) {
    auto* layer = new BottomSheetLayer(content);
    QVariant result;
    result = co_await showModal(context, layer);
    co_return result;
}

}  // namespace zelvora::ui
