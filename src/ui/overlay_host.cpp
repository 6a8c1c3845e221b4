/*
 * Keeps one widget at the size of its window and masks it to its entries. insert() and remove()
 * change the children, while eventFilter() and childEvent() watch the window and the entries. All
 * of them lead to updateMask(), which works out afresh where the host takes input and whether it
 * is shown. An entry may therefore move, resize, hide or be deleted without telling the host.
 */
#include "ui/overlay_host.h"

#include <QChildEvent>
#include <QEvent>
#include <QRegion>

namespace zelvora {

namespace {
QPointer<OverlayHost> g_root;
}  // namespace

OverlayHost::OverlayHost(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("OverlayHost"));
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    if (window) {
        setGeometry(window->rect());
        window->installEventFilter(this);
    }
    hide();  // shown only while it has entries
}

OverlayHost* OverlayHost::root() {
    return g_root.data();
}
void OverlayHost::setRoot(OverlayHost* host) {
    g_root = host;
}

OverlayHost* OverlayHost::of(QWidget* context) {
    if (g_root) return g_root.data();
    if (!context) return nullptr;
    QWidget* window = context->window();
    if (auto* existing = window->findChild<OverlayHost*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new OverlayHost(window);
}

void OverlayHost::insert(QWidget* entry, bool barrier) {
    if (!entry) return;
    // Noted before show(), whose event reaches updateMask() through the filter, so no entry-sized
    // mask is set first.
    if (barrier) barriers_.insert(entry);
    entry->setParent(this);
    entry->installEventFilter(this);
    entry->show();
    entry->raise();
    show();
    raise();
    updateMask();
}

void OverlayHost::remove(QWidget* entry) {
    if (!entry || entry->parentWidget() != this) return;
    barriers_.remove(entry);
    entry->removeEventFilter(this);
    entry->hide();
    entry->setParent(nullptr);
    // deleteLater() because the entry may have asked for its removal from its own event handler.
    entry->deleteLater();
    updateMask();
}

int OverlayHost::entryCount() const {
    int n = 0;
    for (auto* c : children()) {
        // isHidden() rather than isVisible(), so entries count even while the window itself is not
        // shown.
        if (auto* w = qobject_cast<QWidget*>(c); w && !w->isHidden()) ++n;
    }
    return n;
}

void OverlayHost::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // The child may be half destroyed here, so its pointer serves only as a key.
    if (event->removed()) {
        // An entry deleted by its owner releases its barrier.
        barriers_.remove(event->child());
        updateMask();
    }
}

bool OverlayHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            updateMask();
        } else if (event->type() == QEvent::ChildAdded && isVisible()) {
            raise();  // stay above pages added later
        }
    } else if (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
               event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        updateMask();
    }
    return QWidget::eventFilter(watched, event);
}

void OverlayHost::updateMask() {
    if (!barriers_.isEmpty()) {
        clearMask();
    } else {
        QRegion region;
        for (auto* c : children()) {
            auto* w = qobject_cast<QWidget*>(c);
            if (w && !w->isHidden()) region += w->geometry();
        }
        // Qt takes an empty mask for no mask, which would catch input everywhere, so the host
        // hides instead.
        if (region.isEmpty()) {
            hide();
            return;
        }
        setMask(region);
    }
    // Brings back a host that was hidden above once an entry shows itself again.
    if (isHidden() && entryCount() > 0) {
        show();
        raise();
    }
}

}  // namespace zelvora
