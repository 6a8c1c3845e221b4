#pragma once

#include <QObject>
#include <functional>

namespace zelvora {

class SystemTray;

// What the tray does: the primary button on the icon and "显示窗口" show and
// raise the window, "退出" ends the program at once. Other tray events
// (releases, the secondary button) do nothing.
class TrayMenuHandler : public QObject {
    Q_OBJECT
public:
    TrayMenuHandler(SystemTray& tray, std::function<void()> showWindow,
                    std::function<void()> exitApp, QObject* parent = nullptr);

    void onPrimaryPressed();
    void onMenuItemClicked(const QString& key);

private:
    std::function<void()> showWindow_;
    std::function<void()> exitApp_;
};

}  // namespace zelvora
