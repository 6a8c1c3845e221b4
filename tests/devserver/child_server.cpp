/*
 * Runs the dev server executable as a child process and hands it over once it has printed its
 * port, or gives null if it fails to get that far. The child is killed when its ChildServer is
 * destroyed. CPU use is read separately from /proc, by pid.
 */
#include "child_server.h"

#include <sys/resource.h>

#include <QFile>

#include "support/async.h"

namespace zelvora::test {

ChildServer::~ChildServer() {
    if (!process) return;
    process->kill();
    process->waitForFinished(5000);
}

std::unique_ptr<ChildServer> startChildServer(const QStringList& args, int resource, long limit) {
    auto child = std::make_unique<ChildServer>();
    child->process = std::make_unique<QProcess>();
    if (resource >= 0) {
        child->process->setChildProcessModifier([resource, limit] {
            const rlimit r{rlim_t(limit), rlim_t(limit)};
            setrlimit(resource, &r);
        });
    }
    child->process->start(QStringLiteral(DEVSERVER_EXECUTABLE),
                          args + QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                             QStringLiteral("--rtc-lazy")});
    if (!child->process->waitForStarted()) return nullptr;
    QByteArray out;
    const bool ready = waitUntil(
        [&] {
            out += child->process->readAllStandardOutput();
            // The newline check matters because output can arrive in pieces: "PORT 40" may come
            // before "123\n", and would be read as port 40. An early exit also ends the wait.
            return (out.contains("PORT ") && out.endsWith('\n')) ||
                   child->process->state() == QProcess::NotRunning;
        },
        10000);
    if (!ready || !out.contains("PORT ")) return nullptr;
    child->port = out.mid(out.indexOf("PORT ") + 5).trimmed().toInt();
    return child;
}

long cpuTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    // Fields 14 and 15 (utime, stime) follow the command name in parentheses.
    const QByteArray line = stat.readAll();
    // The text after ") " begins with field 3, so index 11 is field 14.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLong() + fields.value(12).toLong();
}

}  // namespace zelvora::test
