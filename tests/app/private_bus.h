#pragma once

// A D-Bus bus of the test's own (a dbus-daemon process), so that tests that
// own well-known names run side by side, and the fake notification daemon on it.

#include <QDBusConnection>
#include <QJsonArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace zelvora::test {

class PrivateBus {
public:
    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool start();
    QString address() const { return address_; }
    // A connection of this process to the bus (one per name).
    QDBusConnection connection(const QString& name = QStringLiteral("test"));
    // Whether some process owns `service` on the bus.
    bool owned(const QString& service);

private:
    std::unique_ptr<QProcess> process_;
    QString address_;
    QStringList names_;
};

// zelvora_fake_notify_daemon on a private bus.
class FakeNotifyDaemon {
public:
    ~FakeNotifyDaemon();
    bool start(PrivateBus& bus, const QStringList& capabilities, bool show = false);
    void stop();
    // Every Notify it received, oldest first.
    QJsonArray recorded();
    // Emits ActionInvoked(id, key) and then NotificationClosed(id, 2).
    void invoke(uint id, const QString& key = QStringLiteral("default"));
    void close(uint id, uint reason = 1);
    // Stops the daemon's process without ending it: it owns its name and
    // answers nothing (a hung daemon).
    void freeze();

private:
    QDBusConnection control();
    PrivateBus* bus_ = nullptr;
    std::unique_ptr<QProcess> process_;
};

}  // namespace zelvora::test
