#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

namespace zelvora {

class MainWindow;
class NavigatorKey;

// Listener of the main window: decides what the close button does.
class WindowEventHandler : public QObject {
    Q_OBJECT
public:
    WindowEventHandler(MainWindow& window, NavigatorKey& key, QObject* parent = nullptr);

    QCoro::Task<void> handleWindowClose();

private:
    QPointer<MainWindow> window_;
    NavigatorKey& key_;
};

}  // namespace zelvora
