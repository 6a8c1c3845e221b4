#include "platform/keychain_key_store.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>
#include <QFileInfo>
#include <memory>

namespace zelvora {
namespace {

struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QString text;
};

// The job emits `finished` and only then lets go of itself: it is deleted
// from the event loop, never inside its own signal.
struct LaterDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};
template <typename J>
using JobPtr = std::unique_ptr<J, LaterDeleter>;

template <typename J>
JobPtr<J> makeJob(const QString& service, const QString& key) {
    JobPtr<J> job(new J(service));
    job->setAutoDelete(false);
    job->setKey(key);
    return job;
}

// Starts the job and completes once it has finished, also when it finishes
// inside start() on some error paths.
QCoro::Task<JobOutcome> run(QKeychain::Job* job) {
    auto done = std::make_shared<bool>(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [done] { *done = true; });
    job->start();
    if (!*done) co_await qCoro(job, &QKeychain::Job::finished);
    JobOutcome out;
    out.error = job->error();
    out.errorText = job->errorString();
    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job)) out.text = read->textData();
    co_return out;
}

KeyStoreError failure(const JobOutcome& out) {
    return KeyStoreError{out.errorText};
}

const KeyStoreError kNoSessionBus{
    QStringLiteral("no session bus: the system keyring cannot be reached")};

}  // namespace

bool KeychainKeyStore::isReachable() const {
#if defined(Q_OS_LINUX)
    // An address, or the per-user bus of the login session.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
#else
    return true;
#endif
}

QCoro::Task<KeyStoreResult<std::optional<QString>>> KeychainKeyStore::read(QString service,
                                                                           QString key) {
    if (!isReachable()) co_return tl::make_unexpected(kNoSessionBus);
    auto job = makeJob<QKeychain::ReadPasswordJob>(service, key);
    JobOutcome out;
    out = co_await run(job.get());
    if (out.error == QKeychain::NoError) co_return std::optional<QString>(out.text);
    if (out.error == QKeychain::EntryNotFound) co_return std::optional<QString>();
    co_return tl::make_unexpected(failure(out));
}

QCoro::Task<KeyStoreResult<void>> KeychainKeyStore::write(QString service, QString key,
                                                          QString value) {
    if (!isReachable()) co_return tl::make_unexpected(kNoSessionBus);
    auto job = makeJob<QKeychain::WritePasswordJob>(service, key);
    job->setTextData(value);
    JobOutcome out;
    out = co_await run(job.get());
    if (out.error == QKeychain::NoError) co_return KeyStoreResult<void>();
    co_return tl::make_unexpected(failure(out));
}

QCoro::Task<KeyStoreResult<void>> KeychainKeyStore::remove(QString service, QString key) {
    if (!isReachable()) co_return tl::make_unexpected(kNoSessionBus);
    auto job = makeJob<QKeychain::DeletePasswordJob>(service, key);
    JobOutcome out;
    out = co_await run(job.get());
    if (out.error == QKeychain::NoError || out.error == QKeychain::EntryNotFound)
        co_return KeyStoreResult<void>();
    co_return tl::make_unexpected(failure(out));
}

SecureKeyStore& SecureKeyStore::system() {
    static auto* store = new KeychainKeyStore;
    return *store;
}

}  // namespace zelvora
