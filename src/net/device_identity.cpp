/*
 * Resolves a device id once and keeps it in memory and in the preferences, so later runs get the
 * same one. A lookup tries memory first, then the stored value, then the platform's device
 * information, and last a host name with a time stamp. Whatever the source, the id is normalized
 * before it is cached. The computer's name is queried afresh on each call, and the coroutine
 * getters just wrap the synchronous methods.
 */
#include "net/device_identity.h"

#include <QCryptographicHash>
#include <QHostInfo>
#include <chrono>

#include "platform/device_info.h"
#include "platform/log.h"
#include "platform/preferences.h"

namespace zelvora {

DeviceIdentity::DeviceIdentity(Preferences& prefs, const DeviceInfoSource* info, QObject* parent)
    : QObject(parent), prefs_(prefs), info_(info ? info : &DeviceInfoSource::system()) {}

DeviceIdentity& DeviceIdentity::instance() {
    static DeviceIdentity* identity = new DeviceIdentity(Preferences::instance());
    return *identity;
}

QString DeviceIdentity::normalizeDeviceId(const QString& raw) {
    const QString trimmed = raw.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("unknown-device");
    // The limit counts the trimmed text: 100 units stay as they are, 101 become 32 hex digits,
    // which pass unchanged when normalized again.
    if (trimmed.size() > kMaxDeviceIdLength) {
        return QString::fromLatin1(
            QCryptographicHash::hash(trimmed.toUtf8(), QCryptographicHash::Md5).toHex());
    }
    return trimmed;
}

QString DeviceIdentity::deviceIdNow() {
    if (cached_) return *cached_;

    if (const auto stored = prefs_.getString(kDeviceIdKey); stored && !stored->isEmpty()) {
        const QString id = normalizeDeviceId(*stored);
        // Writes back only when normalizing changed the value, such as a stored " ab " that
        // becomes "ab".
        if (id != *stored) {
            prefs_.setValue(kDeviceIdKey, id);
            prefs_.sync();
        }
        cached_ = id;
        return id;
    }

    QString raw;
    DeviceInfo info;
    QString error;
    if (info_->query(info, error)) {
        // With both empty, raw stays empty and normalizes to "unknown-device".
        raw = !info.systemGuid.isEmpty() ? info.systemGuid : info.computerName;
    } else {
        logLine(QStringLiteral("[DeviceId]"), QStringLiteral("error resolving: ") + error);
        // The microseconds help tell machines with equal host names apart; storing the id below
        // keeps it fixed although the time moves on.
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        raw = QHostInfo::localHostName() + QLatin1Char('-') + QString::number(micros);
    }
    const QString id = normalizeDeviceId(raw);
    prefs_.setValue(kDeviceIdKey, id);
    prefs_.sync();
    cached_ = id;
    logLine(QStringLiteral("[DeviceId]"), QStringLiteral("resolved: ") + id);
    return id;
}

QString DeviceIdentity::deviceNameNow() const {
    DeviceInfo info;
    QString error;
    if (info_->query(info, error) && !info.computerName.isEmpty()) return info.computerName;
    const QString host = QHostInfo::localHostName();
    return host.isEmpty() ? QStringLiteral("Unknown Device") : host;
}

QString DeviceIdentity::clientVersionText() {
#if defined(ZELVORA_VERSION) && defined(ZELVORA_BUILD_NUMBER)
    const QString version = QStringLiteral(ZELVORA_VERSION);
    const QString build = QStringLiteral(ZELVORA_BUILD_NUMBER);
    if (!version.isEmpty() && !build.isEmpty()) return version + QLatin1Char('+') + build;
#endif
    return QStringLiteral("unknown");
}

QCoro::Task<QString> DeviceIdentity::getDeviceId() {
    co_return deviceIdNow();
}
QCoro::Task<QString> DeviceIdentity::getDeviceName() {
    co_return deviceNameNow();
}
QCoro::Task<QString> DeviceIdentity::clientVersion() {
    co_return clientVersionText();
}
QCoro::Task<QString> DeviceIdentity::platformName() {
    co_return platformNameText();
}

}  // namespace zelvora
