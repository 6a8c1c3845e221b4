/*
 * Asks the screen saver service on the session bus to keep the display on, and later to lift that.
 * enable() and disable() record the wish in wanted_, and apply() compares it with held_, the last
 * known state on the bus. A successful reply updates held_ and runs apply() again until the two
 * agree. That agreement, a failed call or a missing bus ends the round with settled().
 */
#include "platform/wake_lock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "platform/log.h"

namespace zelvora {
namespace {
const QString kWakeLockTag = QStringLiteral("[WakeLock]");
const QString kScreenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
}  // namespace

// Created on first use and never deleted, so the destructor does not run for it at exit.
WakeLock& WakeLock::instance() {
    static WakeLock* lock = new WakeLock;
    return *lock;
}

WakeLock::WakeLock(QObject* parent)
    : QObject(parent),
      service_(QStringLiteral("org.freedesktop.ScreenSaver")),
      path_(QStringLiteral("/org/freedesktop/ScreenSaver")) {}

WakeLock::~WakeLock() = default;

void WakeLock::setService(const QString& service, const QString& path) {
    service_ = service;
    path_ = path;
    // Lets a failure of the new service be logged once more.
    missingLogged_ = false;
}

void WakeLock::enable() {
    wanted_ = true;
    apply();
}

void WakeLock::disable() {
    wanted_ = false;
    apply();
}

// One request at a time; when it comes back, the next one follows the
// wish of that moment (enable and disable in quick turns cost two calls).
void WakeLock::apply() {
    // The reply handler looks at the wish again: enable, disable, enable during one Inhibit costs
    // no further call, since wanted_ and held_ are both true after the reply.
    if (busy_) return;
    const bool holding = held_;
    if (wanted_ == holding) {
        Q_EMIT settled();
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (!missingLogged_)
            logLine(kWakeLockTag, QStringLiteral("no session bus: the display may sleep"));
        missingLogged_ = true;
        Q_EMIT settled();
        return;
    }
    QDBusMessage call = wanted_
                            ? QDBusMessage::createMethodCall(service_, path_, kScreenSaverInterface,
                                                             QStringLiteral("Inhibit"))
                            : QDBusMessage::createMethodCall(service_, path_, kScreenSaverInterface,
                                                             QStringLiteral("UnInhibit"));
    if (wanted_)
        call << QStringLiteral("Zelvora") << QStringLiteral("call in progress");
    else
        call << cookie_;
    busy_ = true;
    // With no reply within 5000 ms the watcher finishes with an error, which clears busy_ as well.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
    // wanted_ may change before the reply, so the handler keeps what this call asked for.
    const bool inhibiting = wanted_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, inhibiting] {
        watcher->deleteLater();
        busy_ = false;
        if (watcher->isError()) {
            if (!missingLogged_)
                logLine(kWakeLockTag, QStringLiteral("screen saver service unavailable: ") +
                                          watcher->error().message());
            missingLogged_ = true;
            // Without the service there is nothing to hold or release.
            if (!inhibiting) held_ = false;
            Q_EMIT settled();
            return;
        }
        if (inhibiting) {
            QDBusPendingReply<quint32> reply = *watcher;
            cookie_ = reply.value();
            held_ = true;
        } else {
            cookie_ = 0;
            held_ = false;
        }
        apply();
    });
}

}  // namespace zelvora
