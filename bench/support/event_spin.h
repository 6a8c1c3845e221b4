#pragma once

// Waiting on the UI thread without a view: its events delivered until a
// condition holds, a coroutine run to its end, and the thread's own CPU time.

#include <time.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <functional>
#include <optional>

namespace zelvora::bench {

inline void spinUntil(const std::function<bool()>& done, int timeoutMs = 120'000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

template <typename T>
T run(QCoro::Task<T>&& task) {
    std::optional<T> out;
    [](QCoro::Task<T> task, std::optional<T>& out) -> QCoro::Task<void> {
        out = co_await std::move(task);
    }(std::move(task), out);
    spinUntil([&] { return out.has_value(); });
    return std::move(*out);
}

inline void run(QCoro::Task<void>&& task) {
    bool done = false;
    [](QCoro::Task<void> task, bool& done) -> QCoro::Task<void> {
        co_await std::move(task);
        done = true;
    }(std::move(task), done);
    spinUntil([&] { return done; });
}

// CPU time of the calling thread in milliseconds.
inline double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

}  // namespace zelvora::bench
