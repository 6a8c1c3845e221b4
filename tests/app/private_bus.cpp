/*
 * Runs a dbus-daemon and a fake notification daemon as child processes and lets a test talk to
 * both. PrivateBus::start must succeed first, since it reads the address that connections and the
 * fake daemon use. FakeNotifyDaemon keeps a plain pointer to the bus it was started on and sends
 * its control calls over that bus's shared connection, so the bus has to outlive those calls.
 */
#include "app/private_bus.h"

#include <signal.h>
#include <sys/prctl.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonDocument>
#include <QUuid>

#include "support/async.h"

namespace zelvora::test {

PrivateBus::~PrivateBus() {
    // Qt keeps named connections in a process-wide table, so they are removed by name, and before
    // the bus behind them is killed.
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    if (process_) {
        process_->kill();
        process_->waitForFinished(3000);
    }
}

bool PrivateBus::start() {
    process_ = std::make_unique<QProcess>();
    process_->setProgram(QStringLiteral("dbus-daemon"));
    // Gone with the test, also when the test crashes.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // --nofork keeps the daemon as the direct child, so that kill and the death signal reach it;
    // --print-address=1 writes the address to standard output, where the loop below reads it.
    process_->setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--print-address=1")});
    // Services the bus starts on demand (the Secret Service among them) inherit
    // its environment; with the test runner's keyring control path they would
    // hand over to the runner's daemon and never claim their name on this bus,
    // so every call to them would wait out the 25 s activation time-out.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
    env.remove(QStringLiteral("GNOME_KEYRING_PID"));
    process_->setProcessEnvironment(env);
    process_->start();
    if (!process_->waitForStarted(5000)) return false;
    QByteArray out;
    // Output may arrive in pieces, so it is gathered until a full line is there; each wait for
    // more has its own 5 s limit.
    while (!out.contains('\n')) {
        if (!process_->waitForReadyRead(5000)) return false;
        out += process_->readAllStandardOutput();
    }
    address_ = QString::fromUtf8(out.left(out.indexOf('\n'))).trimmed();
    return !address_.isEmpty();
}

QDBusConnection PrivateBus::connection(const QString& name) {
    // The random suffix keeps two PrivateBus objects in one process from sharing a Qt connection
    // under the same name. Later calls find the stored entry by its prefix: "probe" matches
    // "probe-" followed by 32 hex digits, and that connection is returned instead of a new one.
    const QString unique = name + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128);
    for (const QString& n : names_) {
        if (n.startsWith(name + QLatin1Char('-'))) return QDBusConnection(n);
    }
    names_ << unique;
    return QDBusConnection::connectToBus(address_, unique);
}

bool PrivateBus::owned(const QString& service) {
    QDBusConnection bus = connection(QStringLiteral("probe"));
    // interface() is null when the connection failed, which counts as not owned.
    return bus.interface() && bus.interface()->isServiceRegistered(service).value();
}

FakeNotifyDaemon::~FakeNotifyDaemon() {
    stop();
}

bool FakeNotifyDaemon::start(PrivateBus& bus, const QStringList& capabilities, bool show) {
    bus_ = &bus;
    process_ = std::make_unique<QProcess>();
    process_->setProgram(QStringLiteral(ZELVORA_FAKE_NOTIFY_DAEMON));
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    QStringList args{QStringLiteral("--bus"), bus.address(), QStringLiteral("--caps"),
                     capabilities.join(QLatin1Char(','))};
    if (show) args << QStringLiteral("--show");
    process_->setArguments(args);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without a window to show, the daemon needs no display.
    if (!show) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process_->setProcessEnvironment(env);
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start();
    if (!process_->waitForStarted(5000)) return false;
    // A started process has not yet claimed its name, and calls made before that would miss it, so
    // readiness means the name is owned, within 15 s.
    return waitUntil([&] { return bus.owned(QStringLiteral("org.freedesktop.Notifications")); },
                     15000);
}

void FakeNotifyDaemon::freeze() {
    if (process_) ::kill(static_cast<pid_t>(process_->processId()), SIGSTOP);
}

void FakeNotifyDaemon::stop() {
    if (!process_) return;
    ::kill(static_cast<pid_t>(process_->processId()), SIGCONT);
    process_->kill();
    process_->waitForFinished(3000);
    // Leaves a null pointer, so the destructor does nothing after an explicit stop, and start can
    // be called again.
    process_.reset();
}

QDBusConnection FakeNotifyDaemon::control() {
    return bus_->connection(QStringLiteral("control"));
}

namespace {
QDBusMessage controlCall(const QString& method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                          QStringLiteral("/control"),
                                          QStringLiteral("org.zelvora.FakeNotifications"), method);
}
}  // namespace

QJsonArray FakeNotifyDaemon::recorded() {
    const QDBusMessage reply = control().call(controlCall(QStringLiteral("Recorded")));
    // An error reply gives an empty array, the same result as a daemon that has received nothing.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return QJsonDocument::fromJson(reply.arguments().constFirst().toString().toUtf8()).array();
}

void FakeNotifyDaemon::invoke(uint id, const QString& key) {
    QDBusMessage msg = controlCall(QStringLiteral("Invoke"));
    // The argument types form the D-Bus signature: an unsigned integer, then a string. The call
    // blocks until the daemon replies or the call times out.
    msg << id << key;
    control().call(msg);
}

void FakeNotifyDaemon::close(uint id, uint reason) {
    QDBusMessage msg = controlCall(QStringLiteral("Close"));
    msg << id << reason;
    control().call(msg);
}

}  // namespace zelvora::test
