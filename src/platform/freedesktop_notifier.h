#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QPointer>
#include <QQueue>
#include <QStringList>

#include "platform/desktop_notifier.h"

class QDBusServiceWatcher;

namespace zelvora {

class NotificationSound;

// Desktop notifications over the freedesktop interface
// "org.freedesktop.Notifications" on the session bus. Every call is
// asynchronous. The daemon's id of each shown notification maps to its
// payload until the daemon reports it closed; a click on its default action
// emits clicked(payload). A daemon that appears later is picked up then.
class FreedesktopNotifier : public DesktopNotifier {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    // Daemons that never report closing must not make the map grow for ever.
    static constexpr int kMaxTracked = 512;
    // A daemon that does not answer must not hold start-up or pile up calls.
    static constexpr int kCapabilitiesTimeoutMs = 2000;
    static constexpr int kNotifyTimeoutMs = 5000;

    // `sound` plays when the daemon has no "sound" capability (may be null).
    explicit FreedesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                                 NotificationSound* sound = nullptr, QObject* parent = nullptr);
    ~FreedesktopNotifier() override;

    QCoro::Task<bool> initialize() override;
    QCoro::Task<bool> show(DesktopNotification notification) override;

    bool available() const { return available_; }
    QStringList capabilities() const { return capabilities_; }
    int trackedCount() const { return static_cast<int>(payloads_.size()); }
    void setSound(NotificationSound* sound) { sound_ = sound; }

    // "&", "<" and ">" as entities, for daemons that read the body as markup.
    [[nodiscard]] static QString escapeMarkup(const QString& text);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& actionKey);
    void onClosed(uint id, uint reason);

private:
    QCoro::Task<bool> fetchCapabilities();
    void track(uint daemonId, const QString& payload);

    QDBusConnection bus_;
    NotificationSound* sound_;
    QDBusServiceWatcher* watcher_;
    QStringList capabilities_;
    bool available_ = false;
    bool missingLogged_ = false;
    QHash<uint, QString> payloads_;
    QQueue<uint> order_;
};

}  // namespace zelvora
