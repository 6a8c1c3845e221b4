#pragma once

// Helpers for driving coroutines and the event loop from a test body.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QCoroTask>
#include <exception>
#include <functional>
#include <optional>

namespace zelvora::test {

// Runs the event loop until `task` completes and returns its value; an
// exception thrown by the task is rethrown here (QCoro::waitFor alone never
// returns when the awaited task throws).
template <typename T>
T await(QCoro::Task<T>&& task) {
    std::exception_ptr error;
    auto guarded = [](QCoro::Task<T> inner,
                      std::exception_ptr* err) -> QCoro::Task<std::optional<T>> {
        try {
            T value = co_await inner;
            co_return std::optional<T>(std::move(value));
        } catch (...) {
            *err = std::current_exception();
        }
        co_return std::nullopt;
    };
    std::optional<T> result = QCoro::waitFor(guarded(std::move(task), &error));
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

inline void await(QCoro::Task<void>&& task) {
    std::exception_ptr error;
    auto guarded = [](QCoro::Task<void> inner, std::exception_ptr* err) -> QCoro::Task<bool> {
        try {
            co_await inner;
        } catch (...) {
            *err = std::current_exception();
        }
        co_return true;
    };
    QCoro::waitFor(guarded(std::move(task), &error));
    if (error) std::rethrow_exception(error);
}

// Spins the event loop until `cond` holds or `timeoutMs` passes; returns cond().
// The default cap is long because CI runs on two loaded cores; a condition
// that holds returns at once, so only a failing test waits it out.
// Between checks it sleeps in the event loop (a short tick wakes it), so a
// waiting test leaves the processor to the work it waits for.
inline bool waitUntil(const std::function<bool()>& cond, int timeoutMs = 30000) {
    QDeadlineTimer deadline(timeoutMs);
    QTimer tick;
    tick.start(5);
    while (!cond()) {
        if (deadline.hasExpired()) return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Lets the event loop run for `ms` milliseconds.
inline void pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace zelvora::test
