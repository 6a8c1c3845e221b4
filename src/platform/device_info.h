#pragma once

#include <QString>

namespace zelvora {

struct DeviceInfo {
    QString systemGuid;    // the machine's stable identifier, may be empty
    QString computerName;  // the name the system reports
};

// The platform's device information. The real source reads the machine id
// (/etc/machine-id or the platform's equivalent) and the host name.
class DeviceInfoSource {
public:
    virtual ~DeviceInfoSource() = default;
    // False (with `error` set) when the query failed.
    virtual bool query(DeviceInfo& out, QString& error) const;
    static const DeviceInfoSource& system();
};

}  // namespace zelvora
