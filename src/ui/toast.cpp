/*
 * Keeps one toast on screen at a time, using a weak pointer to the view and one to its timer.
 * showToast() first clears the old pair, then inserts a new view in the overlay host and starts a
 * single-shot timer; the timeout and the view's own dismiss callback both end in dismissToast().
 */
#include "ui/toast.h"

#include <QPointer>
#include <QTimer>

#include "platform/clock.h"
#include "ui/overlay_host.h"
#include "ui/toast_view.h"

namespace zelvora {

namespace {
// The toast now shown and its dismiss timer; at most one of each.
QPointer<ToastView> g_entry;
QPointer<QTimer> g_timer;
}  // namespace

void dismissToast() {
    if (g_timer) {
        g_timer->stop();
        g_timer->deleteLater();
    }
    g_timer = nullptr;
    if (g_entry) {
        ToastView* entry = g_entry.data();
        // Cleared before the removal, so a nested call finds no toast to remove twice.
        g_entry = nullptr;
        if (auto* host = qobject_cast<OverlayHost*>(entry->parentWidget())) {
            host->remove(entry);
        } else {
            entry->hide();
            entry->deleteLater();
        }
    }
}

QWidget* currentToast() {
    return g_entry.data();
}

void showToast(QWidget* context, const QString& message, ui::AppToastType kind) {
    showToast(context, message, kind, kToastDurationMs);
}

void showToast(QWidget* context, const QString& message, ui::AppToastType kind, int durationMs) {
    dismissToast();
    OverlayHost* host = OverlayHost::of(context);
    // Without a host nothing new appears, though the previous toast is already gone.
    if (!host) return;
    auto* view = new ToastView(message, kind, [] { dismissToast(); });
    g_entry = view;
    host->insert(view);
    auto* timer = new QTimer(host);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        // The comparison keeps an outdated timer from closing a newer toast.
        if (g_timer == timer) dismissToast();
    });
    g_timer = timer;
    timer->start(Clock::current().delayMs(durationMs));
}

}  // namespace zelvora
