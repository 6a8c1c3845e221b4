/*
 * Plays the desktop's tray in tests: show() succeeds or fails as the public fields say, while
 * press() and choose() emit the signals a user's clicks would.
 */
#pragma once

#include "platform/system_tray.h"

namespace zelvora::test {

// A tray whose availability and failures the test sets; records what it showed.
class FakeSystemTray : public SystemTray {
public:
    bool isAvailable() const override { return available; }
    tl::expected<void, QString> show(const QString& iconFile, const QString& tooltip,
                                     const QList<TrayMenuItem>& items) override {
        // Counted before either refusal, so failed tries show up too. A refused call leaves the
        // icon, tooltip, menu and shown flag as they were.
        ++attempts;
        if (!available) return tl::unexpected(QStringLiteral("no system tray on this desktop"));
        if (!failure.isEmpty()) return tl::unexpected(failure);
        shownIcon = iconFile;
        shownTooltip = tooltip;
        menu = items;
        shown = true;
        return {};
    }
    bool isShown() const override { return shown; }

    void press() { Q_EMIT primaryPressed(); }
    void choose(const QString& key) { Q_EMIT menuItemClicked(key); }

    bool available = true;
    QString failure;
    int attempts = 0;
    bool shown = false;
    QString shownIcon;
    QString shownTooltip;
    QList<TrayMenuItem> menu;
};

}  // namespace zelvora::test
