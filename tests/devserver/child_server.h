#pragma once

// The zelvora-devserver executable in a child process, for limits that must not
// touch the test process (descriptor and address-space limits).

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace zelvora::test {

struct ChildServer {
    std::unique_ptr<QProcess> process;
    int port = 0;
    QString origin() const { return QStringLiteral("http://127.0.0.1:") + QString::number(port); }
    ~ChildServer();
};

// Starts the executable with `args` (plus "--port 0", and no janus before a room) and, in the child
// before it runs, setrlimit(resource, limit); null when it did not start.
std::unique_ptr<ChildServer> startChildServer(const QStringList& args, int resource = -1,
                                              long limit = 0);

// CPU time the process used so far (user + system), in clock ticks; -1 where /proc is absent.
long cpuTicks(qint64 pid);

}  // namespace zelvora::test
