#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "app/close_choice_dialog.h"

namespace zelvora {

class MainWindow;
class NavigatorKey;
class Preferences;
class SystemTray;
class TrayMenuHandler;

// Listener of the main window: decides what its close button does. The
// remembered choice ("window_close_remember", "window_close_behavior" in the
// per-process preferences) quits or minimises at once; otherwise
// CloseChoiceDialog asks. Minimising hides the window to the tray, or, where
// there is no tray, minimises it to the task bar so it can come back. When
// the desktop or the system asks the program to quit, it quits without asking.
class WindowEventHandler : public QObject {
    Q_OBJECT
public:
    // `prefs` and `tray` null: the process-wide ones.
    WindowEventHandler(MainWindow& window, NavigatorKey& key, Preferences* prefs = nullptr,
                       SystemTray* tray = nullptr, QObject* parent = nullptr);
    ~WindowEventHandler() override;

    QCoro::Task<void> handleWindowClose();
    // initTray, then hide the window (or minimise it when there is no tray).
    void minimizeToTray();
    // Sets the tray up once; false (and tried again next time) on failure.
    bool initTray();
    bool isTraySetUp() const { return traySetUp_; }
    // Closes the window for good, which ends the program.
    void exitApp();
    // Replaces what exitApp does after the dialog is gone (tests record it).
    void setExitAction(std::function<void()> action) { exitAction_ = std::move(action); }
    // The desktop's session (or the system) asked the program to quit.
    void onApplicationQuitRequested();

    // The dialog now open, or nullptr.
    CloseChoiceDialog* openDialog() const { return dialog_.data(); }
    SystemTray& tray();

    // The application-support folder + "/tray_icon.png".
    [[nodiscard]] static QString trayIconPath();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Preferences& prefs();

    QPointer<MainWindow> window_;
    NavigatorKey& key_;
    Preferences* prefs_;
    SystemTray* tray_;
    TrayMenuHandler* trayHandler_ = nullptr;
    bool traySetUp_ = false;
    QPointer<CloseChoiceDialog> dialog_;
    std::function<void()> exitAction_;
};

}  // namespace zelvora
