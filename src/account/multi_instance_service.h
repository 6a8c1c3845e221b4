#pragma once

#include <QCoroTask>
#include <QString>

namespace zelvora {

// Starts further, independent instances of this program.
class MultiInstanceService {
public:
    // The running executable, detached, without arguments. False (logged)
    // when it could not be started.
    static QCoro::Task<bool> launchNewInstance();
    static QString executablePath();
    // Starts `program` detached, without arguments and with no standard
    // input or output attached. False (logged) when it could not be started.
    static bool launchDetached(const QString& program);
};

}  // namespace zelvora
