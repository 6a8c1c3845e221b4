/*
 * Assembles the store from one worker, one change feed and the table groups that share them, and
 * forwards the lifecycle calls to the worker as jobs. Jobs run in posting order, so a store call
 * issued after switchUser runs after the switch.
 */
#include "store/database_service.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStandardPaths>

#include "store/auxiliary_dao.h"
#include "store/conversation_dao.h"
#include "store/database_worker.h"
#include "store/message_dao.h"
#include "store/moments_cache_dao.h"
#include "store/store_connection.h"

namespace zelvora {

namespace {

QString defaultDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

}  // namespace

DatabaseService::DatabaseService(QString databaseDir, QObject* parent)
    : QObject(parent), dir_(databaseDir.isEmpty() ? defaultDirectory() : databaseDir) {
    // The groups hold on to the worker, so it is created first; being declared before them, it is
    // also destroyed after them.
    worker_ = std::make_unique<DatabaseWorker>(dir_);
    conversations_ = std::make_unique<ConversationDao>(*worker_, feed_);
    messages_ = std::make_unique<MessageDao>(*worker_, feed_);
    auxiliary_ = std::make_unique<AuxiliaryDao>(*worker_, feed_);
    moments_ = std::make_unique<MomentsCacheDao>(*worker_);
}

// Defined here because the unique_ptr members need the complete types that the header only
// forward-declares.
DatabaseService::~DatabaseService() = default;

DatabaseService& DatabaseService::instance() {
    // Owned by the application object so that the database thread stops
    // before the process's statics go.
    static DatabaseService* service = new DatabaseService({}, QCoreApplication::instance());
    return *service;
}

QString DatabaseService::fileNameFor(const QString& userId) {
    return store::StoreConnection::fileNameFor(userId);
}

QString DatabaseService::databaseDirectory() const {
    return dir_;
}

QCoro::Task<void> DatabaseService::switchUser(QString userId) {
    return worker_->run<void>([userId](store::StoreConnection& c) { c.switchUser(userId); });
}

QCoro::Task<void> DatabaseService::closeForLogout() {
    // The service may be destroyed while the task is suspended. The guarded pointer lives in the
    // coroutine frame and turns null then, so no member is touched after the await.
    QPointer<store::ChangeFeed> feed(&feed_);
    auto task = worker_->run<bool>([](store::StoreConnection& c) { return c.closeForLogout(); });
    const bool friendsEmptied = co_await task;
    // Posted only when the job returned true; an exception from it leaves through the co_await
    // first.
    if (friendsEmptied && feed) feed->postFriends();
}

QCoro::Task<QString> DatabaseService::currentDatabasePath() {
    return worker_->run<QString>([](store::StoreConnection& c) { return c.currentPath(); });
}

ConversationDao& DatabaseService::conversations() {
    return *conversations_;
}
MessageDao& DatabaseService::messages() {
    return *messages_;
}
AuxiliaryDao& DatabaseService::auxiliary() {
    return *auxiliary_;
}
MomentsCacheDao& DatabaseService::momentsCache() {
    return *moments_;
}
store::ChangeFeed& DatabaseService::changeFeed() {
    return feed_;
}

}  // namespace zelvora
