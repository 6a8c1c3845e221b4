#pragma once

// Waits on coroutines with a limit: a send that never ends fails its test
// with a message instead of hanging until ctest gives up.

#include <QCoroTask>
#include <exception>
#include <memory>
#include <optional>

#include "support/async.h"

namespace zelvora::test {

// Runs the event loop until `task` has ended, for at most `limitMs`. False
// when it is still running then (it is left to run; the caller fails the
// test saying what it waited for). The task's exception is rethrown.
inline bool endsWithin(QCoro::Task<void>&& task, int limitMs) {
    struct Outcome {
        bool ended = false;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    auto watch = [](QCoro::Task<void> inner, std::shared_ptr<Outcome> out) -> QCoro::Task<void> {
        try {
            co_await inner;
        } catch (...) {
            out->error = std::current_exception();
        }
        out->ended = true;
    };
    [[maybe_unused]] auto running = watch(std::move(task), outcome);
    const bool ended = waitUntil([&] { return outcome->ended; }, limitMs);
    if (outcome->error) std::rethrow_exception(outcome->error);
    return ended;
}

// The value of `task`, or nullopt when it has not ended within `limitMs`.
template <typename T>
std::optional<T> valueWithin(QCoro::Task<T>&& task, int limitMs) {
    auto value = std::make_shared<std::optional<T>>();
    auto keep = [](QCoro::Task<T> inner,
                   std::shared_ptr<std::optional<T>> out) -> QCoro::Task<void> {
        T result = co_await inner;
        *out = std::move(result);
    };
    if (!endsWithin(keep(std::move(task), value), limitMs)) return std::nullopt;
    return *value;
}

}  // namespace zelvora::test
