#include "platform/device_info.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QSysInfo>

namespace zelvora {

namespace {
// Application key of the keyed hash below; not a secret, it only makes our
// identifier differ from other programs' on the same machine.
constexpr char kAppIdKey[] = "zelvora-device-id";

QByteArray readRawMachineId() {
    // QSysInfo reads /etc/machine-id (or the D-Bus copy) on Linux and the
    // platform's hardware UUID elsewhere.
    QByteArray id = QSysInfo::machineUniqueId().trimmed();
    if (id.isEmpty()) {
        QFile f(QStringLiteral("/etc/machine-id"));
        if (f.open(QIODevice::ReadOnly)) id = f.readAll().trimmed();
    }
    return id;
}

// The machine's identifier must not travel over the network as it is; an
// application-specific keyed hash of it is just as stable on this machine.
QString readMachineId() {
    const QByteArray raw = readRawMachineId();
    if (raw.isEmpty()) return {};
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(raw, QByteArray(kAppIdKey), QCryptographicHash::Sha256)
            .toHex());
}
}  // namespace

bool DeviceInfoSource::query(DeviceInfo& out, QString& error) const {
    out.systemGuid = readMachineId();
    out.computerName = QSysInfo::machineHostName();
    if (out.systemGuid.isEmpty() && out.computerName.isEmpty()) {
        error = QStringLiteral("no machine id and no host name");
        return false;
    }
    return true;
}

const DeviceInfoSource& DeviceInfoSource::system() {
    static DeviceInfoSource source;
    return source;
}

}  // namespace zelvora
