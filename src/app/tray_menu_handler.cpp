/*
 * Passes the tray's signals on to the two callbacks given at construction, and does nothing where
 * a callback is empty.
 */
#include "app/tray_menu_handler.h"

#include "platform/system_tray.h"

namespace zelvora {

TrayMenuHandler::TrayMenuHandler(SystemTray& tray, std::function<void()> showWindow,
                                 std::function<void()> exitApp, QObject* parent)
    : QObject(parent), showWindow_(std::move(showWindow)), exitApp_(std::move(exitApp)) {
    // With this as receiver, both connections end when either the handler or the tray is
    // destroyed.
    connect(&tray, &SystemTray::primaryPressed, this, &TrayMenuHandler::onPrimaryPressed);
    connect(&tray, &SystemTray::menuItemClicked, this, &TrayMenuHandler::onMenuItemClicked);
}

void TrayMenuHandler::onPrimaryPressed() {
    if (showWindow_) showWindow_();
}

// Keys must match exactly; an unknown one is dropped.
void TrayMenuHandler::onMenuItemClicked(const QString& key) {
    if (key == QLatin1String("show_window")) {
        if (showWindow_) showWindow_();
    } else if (key == QLatin1String("exit_app")) {
        if (exitApp_) exitApp_();
    }
}

}  // namespace zelvora
