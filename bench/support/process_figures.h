#pragma once

// Figures of whole processes for the media benches (CPU and memory read
// from /proc), and running the event loop for a while or until something
// holds, while child processes, janus or the room engine work.

#include <unistd.h>

#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QTimer>
#include <functional>
#include <optional>

namespace zelvora::bench {

// CPU time (user + system) of a process in milliseconds; -1 when unreadable.
inline qint64 cpuMs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    const qint64 ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

// Resident memory of a process in megabytes.
inline double rssMb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

// CPU of a process since the window opened, in percent of one core.
struct CpuWindow {
    qint64 pid;
    qint64 cpu0;
    QElapsedTimer wall;
    explicit CpuWindow(qint64 p) : pid(p), cpu0(cpuMs(p)) { wall.start(); }
    double percent() const {
        return wall.elapsed() > 0 ? 100.0 * double(cpuMs(pid) - cpu0) / double(wall.elapsed()) : 0;
    }
};

// Runs the event loop for `ms` (sleeping while nothing happens).
inline void pumpFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds (checked every 10 ms) or `limitMs` passes.
inline bool pumpUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs) return false;
        pumpFor(10);
    }
    return true;
}

// The result of a task, running the event loop meanwhile; T{} after `limitMs`.
template <typename T>
T waitFor(QCoro::Task<T> task, int limitMs) {
    std::optional<T> result;
    auto continuation = task.then([&result](T value) { result = std::move(value); });
    pumpUntil([&] { return result.has_value(); }, limitMs);
    return result.value_or(T{});
}

}  // namespace zelvora::bench
