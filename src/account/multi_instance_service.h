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
};

}  // namespace zelvora
