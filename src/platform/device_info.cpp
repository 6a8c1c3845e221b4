#include "platform/device_info.h"

#include <QFile>
#include <QSysInfo>

namespace zelvora {

namespace {
QString readMachineId() {
    // QSysInfo reads /etc/machine-id (or the D-Bus copy) on Linux and the
    // platform's hardware UUID elsewhere.
    QString id = QString::fromLatin1(QSysInfo::machineUniqueId()).trimmed();
    if (id.isEmpty()) {
        QFile f(QStringLiteral("/etc/machine-id"));
        if (f.open(QIODevice::ReadOnly)) id = QString::fromLatin1(f.readAll()).trimmed();
    }
    return id;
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
