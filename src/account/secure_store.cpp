/*
 * Puts string values in the platform key store under a per-process name, with an in-memory map
 * standing in for values the store refused. Reads look in the map first, and a successful write or
 * a remove drops the map entry; the token and user id methods are fixed-key calls into these
 * three. The same naming lets one instance recognise and delete items whose process has ended. The
 * work runs in coroutines, except that the exit path blocks in a local event loop.
 */
#include "account/secure_store.h"

#include <QEventLoop>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <memory>

#include "account/process_probe.h"
#include "platform/log.h"
#include "platform/preferences.h"

namespace zelvora {
namespace {

void logFailure(const char* what, const QString& key, const KeyStoreError& error) {
    logLine(QStringLiteral("[SecureStore]"),
            QStringLiteral("%1 %2 failed: %3").arg(QLatin1String(what), key, error.message));
}

// The process whose instance prefix (Preferences::defaultKeyPrefix) an item name
// begins with; none for other names.
std::optional<qint64> instanceOfItemName(const QString& name) {
    // At most ten digits are taken, so the number fits a qint64.
    // "zelvora_4821_zelvora_secure_token" gives 4821; "zelvora_secure_token" has no digits after
    // the first underscore and gives nullopt.
    static const QRegularExpression prefixed(QStringLiteral("^zelvora_([0-9]{1,10})_"));
    const QRegularExpressionMatch m = prefixed.match(name);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).toLongLong();
}

}  // namespace

SecureStore::SecureStore(QString prefix, SecureKeyStore& keys, QString service)
    : prefix_(std::move(prefix)), keys_(keys), service_(std::move(service)) {}

SecureStore& SecureStore::instance() {
    // Allocated once and not deleted, so no destructor runs at exit and late callers still reach a
    // live object.
    static auto* store = new SecureStore(Preferences::keyPrefix());
    return *store;
}

QCoro::Task<KeyStoreResult<std::optional<QString>>> SecureStore::read(QString key) {
    // A value kept in memory is newer than anything the key store may hold:
    // it was written after it, and refused.
    if (const auto it = memory_.constFind(key); it != memory_.constEnd())
        co_return std::optional<QString>(*it);
    KeyStoreResult<std::optional<QString>> result;
    result = co_await keys_.read(service_, itemName(key));
    if (!result) logFailure("read", key, result.error());
    co_return result;
}

QCoro::Task<KeyStoreResult<void>> SecureStore::write(QString key, QString value) {
    KeyStoreResult<void> result;
    result = co_await keys_.write(service_, itemName(key), value);
    if (result) {
        // The key store now has the newest value; an older refused one left here would keep
        // winning in read.
        memory_.remove(key);
    } else {
        logFailure("write", key, result.error());
        // The caller still gets the error, yet a later read of this key succeeds from memory.
        memory_.insert(key, value);
        logLine(QStringLiteral("[SecureStore]"),
                key + QStringLiteral(" kept in memory for this run"));
    }
    co_return result;
}

QCoro::Task<KeyStoreResult<void>> SecureStore::remove(QString key) {
    // Dropped before the key store is asked, so the value is no longer served from memory even
    // when the deletion there fails.
    memory_.remove(key);
    KeyStoreResult<void> result;
    result = co_await keys_.remove(service_, itemName(key));
    if (!result) logFailure("delete", key, result.error());
    co_return result;
}

QCoro::Task<KeyStoreResult<std::optional<QString>>> SecureStore::readAuthToken() {
    return read(kTokenKey);
}
QCoro::Task<KeyStoreResult<void>> SecureStore::writeAuthToken(QString token) {
    return write(kTokenKey, token);
}
QCoro::Task<KeyStoreResult<void>> SecureStore::deleteAuthToken() {
    return remove(kTokenKey);
}
QCoro::Task<KeyStoreResult<std::optional<QString>>> SecureStore::readSecureUserId() {
    return read(kUserIdKey);
}
QCoro::Task<KeyStoreResult<void>> SecureStore::writeSecureUserId(QString userId) {
    return write(kUserIdKey, userId);
}
QCoro::Task<KeyStoreResult<void>> SecureStore::deleteUserId() {
    return remove(kUserIdKey);
}

void SecureStore::clearBeforeExit(int timeoutMs) {
    // The clearing may outlive this call (past the time limit): it touches only
    // what it shares.
    QEventLoop loop;
    // Becomes null when this function returns and the loop is destroyed, so a clearing that
    // finishes after the time limit skips quit.
    const QPointer<QEventLoop> waiting(&loop);
    const auto done = std::make_shared<bool>(false);
    auto clearing = clearSecureStore().then([done, waiting](const KeyStoreResult<void>&) {
        *done = true;
        if (waiting) waiting->quit();
    });
    // A clearing that finished without suspending called quit before exec, where it has no effect;
    // the loop would then wait out the whole timeout.
    if (*done) return;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    if (!*done) logLine(QStringLiteral("[SecureStore]"), QStringLiteral("not cleared before exit"));
}

QCoro::Task<KeyStoreResult<int>> SecureStore::removeItemsOfEndedInstances() {
    KeyStoreResult<QStringList> names;
    names = co_await keys_.keys(service_);
    if (!names) {
        logFailure("list", service_, names.error());
        co_return tl::make_unexpected(names.error());
    }
    int removed = 0;
    for (const QString& name : *names) {
        const std::optional<qint64> pid = instanceOfItemName(name);
        if (!pid || name.startsWith(prefix_) || processIsAlive(*pid)) continue;
        KeyStoreResult<void> gone;
        gone = co_await keys_.remove(service_, name);
        // A failed deletion is logged and the loop goes on, so one item does not hold back the
        // rest.
        if (gone)
            ++removed;
        else
            logFailure("delete", name, gone.error());
    }
    if (removed > 0)
        logLine(QStringLiteral("[SecureStore]"),
                QStringLiteral("removed %1 items of ended instances").arg(removed));
    co_return removed;
}

QCoro::Task<KeyStoreResult<void>> SecureStore::clearSecureStore() {
    KeyStoreResult<void> token;
    token = co_await deleteAuthToken();
    KeyStoreResult<void> user;
    user = co_await deleteUserId();
    // When both deletions fail, the token's error is returned and the user id's is found only in
    // the log.
    co_return token ? user : token;
}

}  // namespace zelvora
