#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QThread>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

#include "store/store_connection.h"

namespace zelvora {

// The database thread: runs jobs one at a time in the order they were posted,
// each with the thread's StoreConnection. Results and errors come back to the
// awaiting coroutine on its own thread.
class DatabaseWorker {
public:
    explicit DatabaseWorker(const QString& directory);
    ~DatabaseWorker();
    DatabaseWorker(const DatabaseWorker&) = delete;
    DatabaseWorker& operator=(const DatabaseWorker&) = delete;

    template <typename T>
    QCoro::Task<T> run(std::function<T(store::StoreConnection&)> job);

    QString directory() const { return directory_; }

private:
    void post(std::function<void()> job);

    QString directory_;
    QThread thread_;
    QObject* context_ = nullptr;  // lives on thread_
    std::unique_ptr<store::StoreConnection> connection_;
};

template <typename T>
QCoro::Task<T> DatabaseWorker::run(std::function<T(store::StoreConnection&)> job) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    store::StoreConnection* connection = connection_.get();
    post([promise, connection, job = std::move(job)]() {
        try {
            if constexpr (std::is_void_v<T>) {
                job(*connection);
            } else {
                promise->addResult(job(*connection));
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    if constexpr (std::is_void_v<T>) {
        co_await future;
    } else {
        co_return co_await future;
    }
}

}  // namespace zelvora
