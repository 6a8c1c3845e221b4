#pragma once

#include <QString>

namespace zelvora {

struct DeviceInfo {
    QString systemGuid;    // stable per machine (a keyed hash of its id), may be empty
    QString computerName;  // the name the system reports
};

// The platform's device information. The real source derives the identifier
// from the machine id (/etc/machine-id or the platform's equivalent) and
// reads the host name.
class DeviceInfoSource {
public:
    virtual ~DeviceInfoSource() = default;
    // False (with `error` set) when the query failed.
    virtual bool query(DeviceInfo& out, QString& error) const;
    static const DeviceInfoSource& system();
};

}  // namespace zelvora
