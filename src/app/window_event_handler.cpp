/*
 * Turns a press of the main window's close button into hiding, minimising or quitting. A stored
 * choice is acted on at once; otherwise a coroutine opens the dialog, waits for its end, stores
 * the choice if asked to, and then acts. A quit of the whole application takes another path: it
 * lets the window close and rejects an open dialog. The tray icon is set up at the first minimise
 * that succeeds, and its menu leads back to the window or on to exitApp.
 */
#include "app/window_event_handler.h"

#include <QCheckBox>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>

#include "app/close_choice_dialog.h"
#include "app/main_window.h"
#include "app/tray_menu_handler.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/system_tray.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"

static void initAppResources() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this wrapper stands outside zelvora.
    // It registers resources that the linker could otherwise drop when they sit in a static
    // library.
    Q_INIT_RESOURCE(app);
}

namespace zelvora {

namespace {
const QString kWindowEventHandlerTag = QStringLiteral("[WindowConfig]");
const QString kRememberKey = QStringLiteral("window_close_remember");
const QString kBehaviourKey = QStringLiteral("window_close_behavior");
const QString kLogoAsset = QStringLiteral(":/zelvora/app/logo_rounded.png");
}  // namespace

WindowEventHandler::WindowEventHandler(MainWindow& window, NavigatorKey& key, Preferences* prefs,
                                       SystemTray* tray, QObject* parent)
    : QObject(parent), window_(&window), key_(key), prefs_(prefs), tray_(tray) {
    connect(&window, &MainWindow::closeRequested, this,
            [this] { [[maybe_unused]] auto detached = handleWindowClose(); });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // A quit of the whole program (the desktop logging out, the quit
        // command) is answered with "exit", never with the dialog.
        app->installEventFilter(this);
        connect(app, &QGuiApplication::commitDataRequest, this,
                &WindowEventHandler::onApplicationQuitRequested);
    }
}

WindowEventHandler::~WindowEventHandler() {
    // The application object can be gone before this handler is, so it is checked before the
    // filter is taken off.
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

Preferences& WindowEventHandler::prefs() {
    return prefs_ ? *prefs_ : Preferences::instance();
}

SystemTray& WindowEventHandler::tray() {
    // A tray made here is a child of the handler and goes with it; one passed to the constructor
    // stays the caller's.
    if (!tray_) tray_ = new QtSystemTray(this);
    return *tray_;
}

QString WindowEventHandler::trayIconPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/tray_icon.png");
}

bool WindowEventHandler::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
        onApplicationQuitRequested();
    // The quit is only observed: the base class returns false, so the event still reaches the
    // application.
    return QObject::eventFilter(watched, event);
}

void WindowEventHandler::onApplicationQuitRequested() {
    if (window_) window_->allowClose();
    if (dialog_) dialog_->reject();
}

QCoro::Task<void> WindowEventHandler::handleWindowClose() {
    // A second close while the dialog asks adds nothing.
    if (dialog_) co_return;
    // The handler may be deleted while the coroutine waits for the dialog. This pointer tells so
    // afterwards, before any member is touched again.
    QPointer<WindowEventHandler> self(this);
    Preferences& store = prefs();
    const bool remember = store.getBool(kRememberKey).value_or(false);
    const std::optional<QString> behaviour = store.getString(kBehaviourKey);
    // Both keys must be there: a remember flag without a stored behaviour still asks. Any stored
    // value other than "exit" minimises.
    if (remember && behaviour) {
        if (*behaviour == QLatin1String("exit"))
            exitApp();
        else
            minimizeToTray();
        co_return;
    }
    Navigator* navigator = key_.navigator();
    OverlayHost* host = navigator ? OverlayHost::of(navigator) : nullptr;
    // The dialog needs an overlay host to be shown in. Without one the window is minimised, so a
    // failed question never ends the program.
    if (!navigator || !host) {
        minimizeToTray();
        co_return;
    }

    QString choice;
    bool rememberChoice = false;
    // The callback writes to locals of this coroutine. They live in its frame and so keep their
    // place while it is suspended.
    auto* dialog = new CloseChoiceDialog([&choice, &rememberChoice](const QString& c, bool r) {
        choice = c;
        rememberChoice = r;
    });
    dialog_ = dialog;
    auto* barrier = new DialogBarrier(dialog);
    QPointer<DialogBarrier> barrierGuard(barrier);
    host->insert(barrier, true);
    dialog->open();
    dialog->minimizeButton()->setFocus(Qt::PopupFocusReason);
    auto* done = new DialogDone(dialog);
    QPointer<CloseChoiceDialog> dialogGuard(dialog);
    co_await qCoro(done, &DialogDone::done);
    done->deleteLater();
    // Closed without a choice: a ticked box still counts.
    if (choice.isEmpty() && dialogGuard) rememberChoice = dialogGuard->rememberBox()->isChecked();
    // The barrier may have gone during the wait. If it still sits in an overlay host, the host
    // takes it out; otherwise it is deleted directly.
    if (barrierGuard) {
        if (auto* h = qobject_cast<OverlayHost*>(barrierGuard->parentWidget()))
            h->remove(barrierGuard);
        else
            barrierGuard->deleteLater();
    }
    if (!self) co_return;
    if (choice == QLatin1String("exit")) {
        if (rememberChoice) {
            store.setValue(kRememberKey, true);
            store.setValue(kBehaviourKey, QStringLiteral("exit"));
            // Written out before exitApp, because the program may end there.
            store.sync();
        }
        exitApp();
        co_return;
    }
    // "最小化到托盘", the close button and a click outside all minimise.
    if (rememberChoice) {
        store.setValue(kRememberKey, true);
        store.setValue(kBehaviourKey, QStringLiteral("minimize"));
        store.sync();
    }
    minimizeToTray();
}

void WindowEventHandler::minimizeToTray() {
    if (!window_) return;
    if (initTray()) {
        window_->hide();
    } else {
        // No tray to come back from: stay in the task bar.
        window_->showMinimized();
    }
}

bool WindowEventHandler::initTray() {
    if (traySetUp_) return true;
    initAppResources();
    const QString path = trayIconPath();
    QString error;
    // The tray is given a file path, so the logo is copied from the resources into a real file
    // first.
    QFile asset(kLogoAsset);
    if (!asset.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("logo asset missing: ") + asset.errorString();
    } else {
        // The data folder may not exist yet on a first run, and QSaveFile does not create folders.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // QSaveFile replaces the target only on commit, so a failed write leaves an earlier icon
        // whole.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(asset.readAll()) < 0 || !out.commit())
            error = out.errorString();
    }
    if (error.isEmpty()) {
        const QList<TrayMenuItem> menu{{QStringLiteral("show_window"), QStringLiteral("显示窗口")},
                                       {QString(), QString(), true},
                                       {QStringLiteral("exit_app"), QStringLiteral("退出")}};
        const auto shown = tray().show(path, QStringLiteral("Zelvora"), menu);
        if (!shown) error = shown.error();
    }
    if (!error.isEmpty()) {
        debugLine(kWindowEventHandlerTag, QStringLiteral("托盘初始化失败: ") + error);
        return false;
    }
    // The menu entry can be used after the window is gone, hence the guarded pointer. The exit
    // entry may hold `this`, as the menu handler is created with this object as its parent.
    QPointer<MainWindow> window = window_;
    trayHandler_ = new TrayMenuHandler(
        tray(),
        [window] {
            if (window) window->showAndFocus();
        },
        [this] { exitApp(); }, this);
    traySetUp_ = true;
    return true;
}

void WindowEventHandler::exitApp() {
    // An open dialog is closed first, whichever exit follows. A set exitAction_ takes the place of
    // the window's own exit.
    if (dialog_) dialog_->reject();
    if (exitAction_)
        exitAction_();
    else if (window_)
        window_->exitApp();
}

}  // namespace zelvora
