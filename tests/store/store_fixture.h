#pragma once

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariantMap>
#include <exception>
#include <memory>
#include <optional>

#include "store/auxiliary_dao.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "store/records/wire_reader.h"
#include "support/async.h"

namespace zelvora::test {

// Runs a store task to completion and rethrows its error.
template <typename T>
T sync(QCoro::Task<T>&& task) {
    return await(std::move(task));
}
inline void sync(QCoro::Task<void>&& task) {
    await(std::move(task));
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

// A store switched to user "me", with a raw connection to its file.
class UserStoreTest : public StoreTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<RawDb> raw_;
};

QVariantMap msg(const QString& id, const QString& conv, qint64 seq, const QString& content = {},
                int contentType = 0, qint64 createdAt = 0,
                const QString& sender = QStringLiteral("u1"));

// Records read from maps written as the wire would carry them, through the
// wire reader the sync layer uses.
store::Message wireMessage(const QVariantMap& message);
QList<store::Message> wireMessages(const QVariantList& messages);
QList<store::Conversation> wireConversations(const QVariantList& items);
QList<store::GroupMember> wireMembers(const QVariantList& members);

}  // namespace zelvora::test
