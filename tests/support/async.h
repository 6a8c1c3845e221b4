#pragma once

// Helpers for driving coroutines and the event loop from a test body.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QCoroTask>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <optional>

namespace zelvora::test {

// How long await() lets a task run before it fails the test: long, because CI
// runs on two loaded cores, but never a hang.
inline constexpr int kAwaitLimitMs = 90'000;

namespace detail {

template <typename T>
struct AwaitState {
    std::exception_ptr error;
    std::optional<T> value;
    bool done = false;
    QEventLoop* loop = nullptr;
};

// Runs the event loop until the state is done or `timeoutMs` passes. On a time-out
// the running task is left alive (its frame holds only the shared state), so a
// late resume touches nothing freed, and the test fails with a message.
template <typename S, typename Task>
void runUntilDone(const std::shared_ptr<S>& state, Task* running, int timeoutMs) {
    if (!state->done) {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        state->loop = &loop;
        limit.start(timeoutMs);
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->done)
        throw std::runtime_error("await: the task did not finish within " +
                                 std::to_string(timeoutMs / 1000) + " s");
    delete running;
    if (state->error) std::rethrow_exception(state->error);
}

}  // namespace detail

// Runs the event loop until `task` completes and returns its value; an
// exception thrown by the task is rethrown here, and a task still running after
// `timeoutMs` fails the test with a message.
template <typename T>
T await(QCoro::Task<T>&& task, int timeoutMs = kAwaitLimitMs) {
    using State = detail::AwaitState<T>;
    auto state = std::make_shared<State>();
    auto guarded = [](QCoro::Task<T> inner, std::shared_ptr<State> s) -> QCoro::Task<void> {
        try {
            s->value.emplace(co_await inner);
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        if (s->loop) s->loop->quit();
    };
    auto* running = new QCoro::Task<void>(guarded(std::move(task), state));
    detail::runUntilDone(state, running, timeoutMs);
    return std::move(*state->value);
}

inline void await(QCoro::Task<void>&& task, int timeoutMs = kAwaitLimitMs) {
    using State = detail::AwaitState<bool>;
    auto state = std::make_shared<State>();
    auto guarded = [](QCoro::Task<void> inner, std::shared_ptr<State> s) -> QCoro::Task<void> {
        try {
            co_await inner;
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        if (s->loop) s->loop->quit();
    };
    auto* running = new QCoro::Task<void>(guarded(std::move(task), state));
    detail::runUntilDone(state, running, timeoutMs);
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
