#pragma once

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariantMap>
#include <exception>
#include <memory>
#include <optional>

#include "store/database_service.h"
#include "support/async.h"

namespace zelvora::test {

// Runs a store task to completion and rethrows its error. (QCoro::waitFor
// never returns when the awaited task throws.)
template <typename T>
T sync(QCoro::Task<T>&& task) {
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

inline void sync(QCoro::Task<void>&& task) {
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

// Opens its own connection to a store file from the test thread, for
// building fixture files and checking what landed on disk.
class RawDb {
public:
    explicit RawDb(const QString& path);
    ~RawDb();
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    void exec(const QString& sql, const QVariantList& args = {});
    QList<QVariantMap> rows(const QString& sql, const QVariantList& args = {});
    QVariant value(const QString& sql, const QVariantList& args = {});
    QSqlDatabase& db() { return db_; }

private:
    QString name_;
    QSqlDatabase db_;
};

// A store on a fresh temporary folder.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    DatabaseService& store() { return *store_; }
    // Path of the file the store currently uses.
    QString path();
    // Recreates the service on the same folder (a restart).
    void restart();

    QTemporaryDir dir_;
    std::unique_ptr<DatabaseService> store_;
};

QVariantMap msg(const QString& id, const QString& conv, qint64 seq, const QString& content = {},
                int contentType = 0, qint64 createdAt = 0,
                const QString& sender = QStringLiteral("u1"));

}  // namespace zelvora::test
