#include "account/secure_store.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>
#include <memory>

#include "platform/log.h"
#include "platform/preferences.h"

namespace zelvora {

namespace {

// Finished may come from inside start() on some error paths, so the outcome
// is recorded before anything waits for it.
class JobWaiter : public QObject {
    Q_OBJECT
public:
    bool done = false;
Q_SIGNALS:
    void finished();
};

struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QString text;
};

QCoro::Task<JobOutcome> run(std::unique_ptr<QKeychain::Job> job) {
    job->setAutoDelete(false);
    auto waiter = std::make_unique<JobWaiter>();
    JobWaiter* w = waiter.get();
    QObject::connect(job.get(), &QKeychain::Job::finished, w, [w] {
        w->done = true;
        Q_EMIT w->finished();
    });
    job->start();
    if (!w->done) co_await qCoro(w, &JobWaiter::finished);
    JobOutcome out;
    out.error = job->error();
    out.errorText = job->errorString();
    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job.get()))
        out.text = read->textData();
    co_return out;
}

}  // namespace

SecureStore::SecureStore(const QString& prefix, const QString& service, QObject* parent)
    : QObject(parent), prefix_(prefix), service_(service) {}

SecureStore& SecureStore::instance() {
    static SecureStore* store = new SecureStore(Preferences::keyPrefix());
    return *store;
}

QCoro::Task<std::optional<QString>> SecureStore::read(QString key) {
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(service_);
    job->setKey(itemName(key));
    JobOutcome out;
    out = co_await run(std::move(job));
    if (out.error == QKeychain::NoError) {
        lastError_.clear();
        co_return out.text;
    }
    if (out.error == QKeychain::EntryNotFound) {
        lastError_.clear();
        co_return std::nullopt;
    }
    lastError_ = out.errorText;
    logLine(QStringLiteral("[SecureStore]"),
            QStringLiteral("read %1 failed: %2").arg(key, out.errorText));
    co_return std::nullopt;
}

QCoro::Task<bool> SecureStore::write(QString key, QString value) {
    auto job = std::make_unique<QKeychain::WritePasswordJob>(service_);
    job->setKey(itemName(key));
    job->setTextData(value);
    JobOutcome out;
    out = co_await run(std::move(job));
    if (out.error == QKeychain::NoError) {
        lastError_.clear();
        co_return true;
    }
    lastError_ = out.errorText;
    logLine(QStringLiteral("[SecureStore]"),
            QStringLiteral("write %1 failed: %2").arg(key, out.errorText));
    co_return false;
}

QCoro::Task<bool> SecureStore::remove(QString key) {
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(service_);
    job->setKey(itemName(key));
    JobOutcome out;
    out = co_await run(std::move(job));
    if (out.error == QKeychain::NoError || out.error == QKeychain::EntryNotFound) {
        lastError_.clear();
        co_return true;
    }
    lastError_ = out.errorText;
    logLine(QStringLiteral("[SecureStore]"),
            QStringLiteral("delete %1 failed: %2").arg(key, out.errorText));
    co_return false;
}

QCoro::Task<std::optional<QString>> SecureStore::readAuthToken() {
    return read(kTokenKey);
}
QCoro::Task<bool> SecureStore::writeAuthToken(QString token) {
    return write(kTokenKey, token);
}
QCoro::Task<bool> SecureStore::deleteAuthToken() {
    return remove(kTokenKey);
}
QCoro::Task<std::optional<QString>> SecureStore::readSecureUserId() {
    return read(kUserIdKey);
}
QCoro::Task<bool> SecureStore::writeSecureUserId(QString userId) {
    return write(kUserIdKey, userId);
}
QCoro::Task<bool> SecureStore::deleteUserId() {
    return remove(kUserIdKey);
}

QCoro::Task<bool> SecureStore::clearSecureStore() {
    bool token = false;
    token = co_await deleteAuthToken();
    bool user = false;
    user = co_await deleteUserId();
    const bool both = token && user;
    co_return both;
}

}  // namespace zelvora

#include "secure_store.moc"
