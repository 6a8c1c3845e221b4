#include "app/window_event_handler.h"

#include "app/main_window.h"
#include "ui/navigator.h"

namespace zelvora {

WindowEventHandler::WindowEventHandler(MainWindow& window, NavigatorKey& key, QObject* parent)
    : QObject(parent), window_(&window), key_(key) {
    connect(&window, &MainWindow::closeRequested, this, [this] { handleWindowClose(); });
}

QCoro::Task<void> WindowEventHandler::handleWindowClose() {
    // Until the tray and the close-choice dialog exist, closing quits.
    if (window_) window_->exitApp();
    co_return;
}

}  // namespace zelvora
