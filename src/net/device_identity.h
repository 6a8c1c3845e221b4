#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

namespace zelvora {

class Preferences;
class DeviceInfoSource;

// The four values by which the server tells devices and sessions apart:
// a stable device id, the computer's name, the platform name and the client
// version ("1.2.3+45").
class DeviceIdentity : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxDeviceIdLength = 100;
    static inline const QString kDeviceIdKey = QStringLiteral("device_unique_id");

    // `info` is the platform's device information (not owned; the real one
    // when null).
    DeviceIdentity(Preferences& prefs, const DeviceInfoSource* info = nullptr,
                   QObject* parent = nullptr);
    static DeviceIdentity& instance();

    // Trimmed; empty -> "unknown-device"; longer than 100 UTF-16 units -> the
    // lower-case MD5 hex of its UTF-8 bytes.
    static QString normalizeDeviceId(const QString& raw);

    // Cached after the first resolution; stored under "device_unique_id".
    QCoro::Task<QString> getDeviceId();
    QCoro::Task<QString> getDeviceName();
    QCoro::Task<QString> clientVersion();
    QCoro::Task<QString> platformName();

    // The same values without awaiting (all are resolved synchronously).
    QString deviceIdNow();
    QString deviceNameNow() const;
    static QString clientVersionText();  // "unknown" when not built in
    static QString platformNameText() { return QStringLiteral("macos"); }

private:
    Preferences& prefs_;
    const DeviceInfoSource* info_;
    std::optional<QString> cached_;
};

}  // namespace zelvora
