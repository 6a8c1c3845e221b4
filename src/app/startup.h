#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class QApplication;
class QElapsedTimer;

namespace zelvora {

class MainWindow;
class NavigatorKey;
class Preferences;
class RootView;
class SecureStore;

// The start-up token restore: a token already in the credential store is
// the result and stays there. Otherwise a token in the legacy plain
// preference "token" is moved into the credential store, handed to
// `setApiToken` and removed from the preferences. A token found never signs
// the user in.
QCoro::Task<std::optional<QString>> restoreAuthToken(
    SecureStore& store, Preferences& prefs, const std::function<void(const QString&)>& setApiToken);

// Runs the start-up steps in their fixed order and shows the window with the
// root view on the login page. False (with the reason printed) when a step
// that start-up cannot do without failed.
QCoro::Task<bool> runStartup(QApplication& app);

// Makes the one main window with its options (title "Zelvora", 1200 x 800,
// minimum 800 x 600, centred) and its close handler, which keeps `key`. The
// window is shown by showAndFocusWindow() once the root view is in it, so the
// first frame already holds the login page.
MainWindow* setupMainWindow(NavigatorKey& key);
// Restores the main window when minimised, shows it active and focused.
void showAndFocusWindow();

// The window and root view made by runStartup(), or nullptr before.
MainWindow* mainWindow();
RootView* rootView();

}  // namespace zelvora
