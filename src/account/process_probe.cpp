#include "account/process_probe.h"

#include <signal.h>
#include <sys/types.h>

#include <limits>

namespace zelvora {

bool processIsAlive(qint64 pid) {
    // 0 and negative ids name process groups, never one instance.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

}  // namespace zelvora
