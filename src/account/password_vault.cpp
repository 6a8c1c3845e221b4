/*
 * Reads, writes and removes single text items in the system key store through QtKeychain. Each
 * operation builds one job, hands it to runJob() and looks at the job's error only after that
 * resumes. A missing item is a normal outcome for read() and remove(), while other errors become a
 * KeyStoreError.
 */
#include "account/password_vault.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>
#include <memory>

namespace zelvora {
namespace {

// Deletes through the event loop: the awaiting coroutine may resume inside the job's own finished
// signal, where a direct delete would destroy the sender.
struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};

// Starts the job and resumes when it has finished, also when it finishes
// before start() returns.
QCoro::Task<void> runJob(QKeychain::Job* job) {
    // Shared, because the connection lives as long as the job, which outlasts this coroutine.
    auto done = std::make_shared<bool>(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [done] { *done = true; });
    job->start();
    // Awaiting a signal that was already emitted would never resume.
    if (!*done) co_await qCoro(job, &QKeychain::Job::finished);
}

}  // namespace

PasswordVault::PasswordVault(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> PasswordVault::read(QString key) const {
    std::unique_ptr<QKeychain::ReadPasswordJob, JobDeleter> job(
        new QKeychain::ReadPasswordJob(service_));
    // The job must survive its finished signal, since its error and text are read afterwards; the
    // unique_ptr deletes it instead.
    job->setAutoDelete(false);
    job->setKey(key);
    co_await runJob(job.get());
    if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (job->error() != QKeychain::NoError) throw KeyStoreError(job->errorString().toStdString());
    co_return job->textData();
}

QCoro::Task<void> PasswordVault::write(QString key, QString value) const {
    std::unique_ptr<QKeychain::WritePasswordJob, JobDeleter> job(
        new QKeychain::WritePasswordJob(service_));
    job->setAutoDelete(false);
    job->setKey(key);
    job->setTextData(value);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError) throw KeyStoreError(job->errorString().toStdString());
}

QCoro::Task<void> PasswordVault::remove(QString key) const {
    std::unique_ptr<QKeychain::DeletePasswordJob, JobDeleter> job(
        new QKeychain::DeletePasswordJob(service_));
    job->setAutoDelete(false);
    job->setKey(key);
    co_await runJob(job.get());
    // An absent item counts as removed, so removing twice succeeds.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw KeyStoreError(job->errorString().toStdString());
}

}  // namespace zelvora
