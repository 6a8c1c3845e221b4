/*
 * Puts one icon with a context menu into the desktop's tray and turns presses on it and its menu
 * entries into signals. A repeated show() keeps the icon object and replaces its picture, tooltip
 * and menu. The checks come before any change, so a failed show() leaves an icon already there as
 * it was.
 */
#include "platform/system_tray.h"

#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace zelvora {

QtSystemTray::QtSystemTray(QObject* parent) : SystemTray(parent) {}

QtSystemTray::~QtSystemTray() {
    // The icon points at the menu without owning it, so the icon goes first.
    delete icon_;
    delete menu_;
}

bool QtSystemTray::isAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool QtSystemTray::isShown() const {
    return icon_ && icon_->isVisible();
}

tl::expected<void, QString> QtSystemTray::show(const QString& iconFile, const QString& tooltip,
                                               const QList<TrayMenuItem>& items) {
    if (!isAvailable()) return tl::unexpected(QStringLiteral("no system tray on this desktop"));
    if (!QFileInfo(iconFile).isReadable())
        return tl::unexpected(QStringLiteral("icon file not readable: ") + iconFile);
    const QImage image(iconFile);
    if (image.isNull()) return tl::unexpected(QStringLiteral("icon file is no image: ") + iconFile);
    const QIcon icon(QPixmap::fromImage(image));

    auto* menu = new QMenu;
    for (const TrayMenuItem& item : items) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.label);
        action->setObjectName(item.key);
        const QString key = item.key;
        connect(action, &QAction::triggered, this, [this, key] { Q_EMIT menuItemClicked(key); });
    }
    auto* trayIcon = icon_ ? icon_ : new QSystemTrayIcon;
    trayIcon->setIcon(icon);
    trayIcon->setToolTip(tooltip);
    trayIcon->setContextMenu(menu);
    // Connected for a new icon only: connecting on every show() would make one press emit
    // primaryPressed() several times.
    if (!icon_) {
        connect(trayIcon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger) Q_EMIT primaryPressed();
                });
    }
    // The icon already points at the new menu, so the old one can go.
    delete menu_;
    menu_ = menu;
    icon_ = trayIcon;
    icon_->show();
    return {};
}

}  // namespace zelvora
