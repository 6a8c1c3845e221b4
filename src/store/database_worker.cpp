/*
 * Owns the database thread and feeds it jobs through the event queue of an object that lives
 * there, which gives posting order and one job at a time.
 */
#include "store/database_worker.h"

#include <QAtomicInteger>
#include <QMetaObject>

namespace zelvora {

namespace {
QAtomicInteger<quint64> nextWorkerId{0};
}

DatabaseWorker::DatabaseWorker(const QString& directory) : directory_(directory) {
    thread_.setObjectName(QStringLiteral("zelvora-db"));
    context_ = new QObject;
    context_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    connection_ = std::make_unique<store::StoreConnection>(
        directory, QStringLiteral("zelvora_store_%1").arg(nextWorkerId.fetchAndAddRelaxed(1)));
    thread_.start();
}

DatabaseWorker::~DatabaseWorker() {
    // Runs after every job posted before it; the connection is closed on the
    // thread that owns it.
    store::StoreConnection* connection = connection_.get();
    // Blocks until the close has run, so destroying the worker on its own thread would deadlock.
    // The thread must still be running its event loop here, hence quit afterwards.
    QMetaObject::invokeMethod(
        context_, [connection] { connection->close(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void DatabaseWorker::post(std::function<void()> job) {
    QMetaObject::invokeMethod(context_, std::move(job), Qt::QueuedConnection);
}

}  // namespace zelvora
