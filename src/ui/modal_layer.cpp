#include "ui/modal_layer.h"

#include <QCoroSignal>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/overlay_host.h"

namespace zelvora::ui {
namespace {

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
    for (auto it = layers.crbegin(); it != layers.crend(); ++it)
        if (*it && !(*it)->closed_) return it->data();
    return nullptr;
}

void ModalLayer::close(const QVariant& result) {
    if (closed_) return;
    closed_ = true;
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
    if (controls.isEmpty()) return true;
    QWidget* focus = window()->focusWidget();
    const qsizetype at = controls.indexOf(focus);
    const qsizetype n = controls.size();
    const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : -1) + n) % n;
    controls.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

QCoro::Task<QVariant> showModal(QWidget* context, ModalLayer* layer) {
    if (!layer) co_return QVariant();
    OverlayHost* host = OverlayHost::of(context);
    if (!host) {
        delete layer;
        co_return QVariant();
    }
    QPointer<ModalLayer> guard(layer);
    layer->setFocusReturn(host->window()->focusWidget());
    host->insert(layer, /*barrier=*/true);
    layer->setGeometry(host->rect());
    layer->layoutContent();
    layer->setFocus(Qt::PopupFocusReason);
    QVariant result;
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

BottomSheetLayer::BottomSheetLayer(QWidget* content, QWidget* parent)
    : ModalLayer(content, parent) {
    setObjectName(QStringLiteral("BottomSheetLayer"));
    if (content) content->installEventFilter(this);
}

void BottomSheetLayer::layoutContent() {
    QWidget* c = content();
    if (!c) return;
    const int h = std::min(height(), c->sizeHint().height());
    c->setGeometry(0, height() - h + qRound(dragOffset_), width(), h);
}

bool BottomSheetLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content() && !isClosed()) {
        switch (event->type()) {
            case QEvent::MouseButtonPress: {
                auto* e = static_cast<QMouseEvent*>(event);
                if (e->button() == Qt::LeftButton) {
                    dragging_ = true;
                    pressY_ = e->scenePosition().y();
                    dragOffset_ = 0;
                    return true;
                }
                break;
            }
            case QEvent::MouseMove: {
                if (!dragging_) break;
                auto* e = static_cast<QMouseEvent*>(event);
                dragOffset_ = std::max(0.0, e->scenePosition().y() - pressY_);
                layoutContent();
                return true;
            }
            case QEvent::MouseButtonRelease: {
                if (!dragging_) break;
                auto* e = static_cast<QMouseEvent*>(event);
                dragging_ = false;
                dragOffset_ = std::max(0.0, e->scenePosition().y() - pressY_);
                const double h = content()->height();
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
