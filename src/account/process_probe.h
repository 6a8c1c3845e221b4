#pragma once

#include <QtGlobal>

namespace zelvora {

// True when a process with this id exists. Uses the null signal, which only
// checks, so a stopped process that reused the id is left as it is.
bool processIsAlive(qint64 pid);

}  // namespace zelvora
