#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <tl/expected.hpp>

class QMenu;
class QSystemTrayIcon;

namespace zelvora {

// One entry of the tray's context menu; an entry with `separator` set has
// no key or label.
struct TrayMenuItem {
    QString key;
    QString label;
    bool separator = false;
};

// The icon of the desktop's system tray (status notifier) with its menu.
class SystemTray : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the desktop offers a tray at all right now.
    [[nodiscard]] virtual bool isAvailable() const = 0;
    // Shows the icon (from an image file) with its tooltip and menu, or says
    // why it cannot.
    [[nodiscard]] virtual tl::expected<void, QString> show(const QString& iconFile,
                                                           const QString& tooltip,
                                                           const QList<TrayMenuItem>& menu) = 0;
    [[nodiscard]] virtual bool isShown() const = 0;

Q_SIGNALS:
    // The primary button pressed on the icon.
    void primaryPressed();
    // A menu entry chosen, by its key.
    void menuItemClicked(const QString& key);
};

// The real tray: QSystemTrayIcon (a StatusNotifierItem on Linux desktops).
class QtSystemTray : public SystemTray {
    Q_OBJECT
public:
    explicit QtSystemTray(QObject* parent = nullptr);
    ~QtSystemTray() override;

    bool isAvailable() const override;
    tl::expected<void, QString> show(const QString& iconFile, const QString& tooltip,
                                     const QList<TrayMenuItem>& menu) override;
    bool isShown() const override;

private:
    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_ = nullptr;
};

}  // namespace zelvora
