#pragma once

// Figures of whole processes for the benches that run clients as processes of
// their own: CPU time and resident memory read from /proc, an event loop run
// for a while or until something holds, and the median of a set of samples.

#include <unistd.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <optional>

namespace zelvora::bench {

// CPU time (user + system) of a process in milliseconds; -1 when unreadable.
inline qint64 processCpuMs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    return (fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1000 / sysconf(_SC_CLK_TCK);
}

// Resident memory of a process in megabytes; -1 when unreadable.
inline double processRssMb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

// Runs the event loop for `ms` (sleeping while nothing happens).
inline void pumpEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds (looked at every 5 ms) or `limitMs` passes.
inline bool pumpEventsUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs) return false;
        pumpEventsFor(5);
    }
    return true;
}

// The median of `values`; -1 for none.
inline double medianOf(QList<double> values) {
    if (values.isEmpty()) return -1;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// CPU of a process since the window opened, in percent of one core.
struct CpuWindow {
    qint64 pid;
    qint64 cpu0;
    QElapsedTimer wall;
    explicit CpuWindow(qint64 p) : pid(p), cpu0(processCpuMs(p)) { wall.start(); }
    double percent() const {
        return wall.elapsed() > 0
                   ? 100.0 * double(processCpuMs(pid) - cpu0) / double(wall.elapsed())
                   : 0;
    }
};

// The result of a task, running the event loop meanwhile; T{} after `limitMs`.
template <typename T>
T waitForTask(QCoro::Task<T> task, int limitMs) {
    std::optional<T> result;
    auto continuation = task.then([&result](T value) { result = std::move(value); });
    pumpEventsUntil([&] { return result.has_value(); }, limitMs);
    return result.value_or(T{});
}

}  // namespace zelvora::bench
