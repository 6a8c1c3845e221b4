// zelvora_fake_sni_watcher --bus ADDRESS
//
// Owns "org.kde.StatusNotifierWatcher" with a host registered, as a desktop's
// tray host does, and keeps the items that register; the test reads them
// from the property RegisteredStatusNotifierItems.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QStringList>
#include <cstdio>

namespace {

class Watcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    QStringList items() const { return items_; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service) {
        // An item may give its path only; the sender's name is the service then.
        QString id = service;
        if (service.startsWith(QLatin1Char('/'))) id = message().service() + service;
        if (!items_.contains(id)) items_ << id;
        Q_EMIT StatusNotifierItemRegistered(id);
    }
    void RegisterStatusNotifierHost(const QString&) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QStringList items_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--bus"));
    if (at < 0 || at + 1 >= args.size()) return 2;
    QDBusConnection bus = QDBusConnection::connectToBus(args.at(at + 1), QStringLiteral("watcher"));
    Watcher watcher;
    bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                           QDBusConnection::ExportAllProperties);
    if (!bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) return 1;
    std::printf("READY\n");
    std::fflush(stdout);
    return app.exec();
}

#include "fake_sni_watcher.moc"
