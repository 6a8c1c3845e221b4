/*
 * Reads, writes and deletes secrets through QtKeychain, and lists their keys straight over D-Bus.
 * The first three share one path: check that a bus is reachable, build a job, await it through
 * run() and translate its error. An entry that does not exist is no error for reading or removing.
 * Listing asks the Secret Service for the items of a service, then fetches the attributes of each
 * in turn and keeps those that fit. Failures come back as error values in the result.
 */
#include "platform/keychain_key_store.h"

#include <qt6keychain/keychain.h>

#include <QCoroDBusPendingCall>
#include <QCoroSignal>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFileInfo>
#include <memory>

namespace zelvora {
// Types that live in coroutine frames: named, not anonymous, since a frame may
// not hold types of internal linkage when this file is built inside a larger
// (unity) translation unit.
namespace keychain_jobs {

// What remains of a finished job, copied out so that callers need not look at the job again.
// `text` stays empty for write and delete jobs.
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

}  // namespace keychain_jobs

namespace {

using keychain_jobs::JobOutcome;
using keychain_jobs::JobPtr;

// Auto-delete is switched off because the returned pointer must be the only owner: run() still
// reads the error and the text from the job after it has finished.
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
    // The flag is needed because awaiting a signal that was already emitted inside start() would
    // never resume. It is shared so that the lambda, which lives as long as the job, never points
    // into a coroutine frame that has gone.
    auto done = std::make_shared<bool>(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [done] { *done = true; });
    job->start();
    if (!*done) co_await qCoro(job, &QKeychain::Job::finished);
    JobOutcome out;
    out.error = job->error();
    out.errorText = job->errorString();
    // Only a read job carries text; for the other kinds the cast gives null.
    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job)) out.text = read->textData();
    co_return out;
}

KeyStoreError failure(const JobOutcome& out) {
    return KeyStoreError{out.errorText};
}

const KeyStoreError kNoSessionBus{
    QStringLiteral("no session bus: the system keyring cannot be reached")};

// How QtKeychain files an item with the Secret Service: its schema, the service
// as "server" and the key as "user".
const QString kSecretService = QStringLiteral("org.freedesktop.secrets");
const QString kKeychainSchema = QStringLiteral("org.qt.keychain");
constexpr int kSecretServiceTimeoutMs = 5000;

using SecretAttributes = QMap<QString, QString>;

QDBusMessage secretServiceCall(const QString& path, const QString& interface,
                               const QString& method) {
    return QDBusMessage::createMethodCall(kSecretService, path, interface, method);
}

KeyStoreError secretServiceFailure(const QDBusMessage& reply) {
    return KeyStoreError{QStringLiteral("Secret Service: ") + reply.errorName() +
                         QStringLiteral(" ") + reply.errorMessage()};
}

}  // namespace

// Looks for a configured bus without connecting to it, so true does not promise that a keyring
// answers. Example: with no address set and XDG_RUNTIME_DIR at /run/user/1000, the existence of
// /run/user/1000/bus decides.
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
    // A stored empty text and a missing entry stay distinct: the first is an optional holding an
    // empty string, the second an optional holding nothing.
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
    // Removing what is not there counts as done, so a caller may repeat the call.
    if (out.error == QKeychain::NoError || out.error == QKeychain::EntryNotFound)
        co_return KeyStoreResult<void>();
    co_return tl::make_unexpected(failure(out));
}

QCoro::Task<KeyStoreResult<QStringList>> KeychainKeyStore::keys(QString service) {
    if (!isReachable()) co_return tl::make_unexpected(kNoSessionBus);
    // QtDBus has to know the map type before one can be sent in a message; registering it again on
    // a later call does no harm.
    qDBusRegisterMetaType<SecretAttributes>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage search = secretServiceCall(QStringLiteral("/org/freedesktop/secrets"),
                                            QStringLiteral("org.freedesktop.Secret.Service"),
                                            QStringLiteral("SearchItems"));
    search << QVariant::fromValue(SecretAttributes{{QStringLiteral("server"), service}});
    QDBusPendingCall searching = bus.asyncCall(search, kSecretServiceTimeoutMs);
    QDBusMessage found;
    found = co_await searching;
    // A failed search fails the whole call, unlike a failed item further down, which is merely
    // left out of the list.
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().isEmpty())
        co_return tl::make_unexpected(secretServiceFailure(found));
    // The first list holds the unlocked items; locked ones would need the user.
    const QList<QDBusObjectPath> unlocked =
        qdbus_cast<QList<QDBusObjectPath>>(found.arguments().constFirst());
    QStringList out;
    for (const QDBusObjectPath& item : unlocked) {
        QDBusMessage get = secretServiceCall(
            item.path(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.Secret.Item") << QStringLiteral("Attributes");
        // Items are fetched one after another, each with its own time limit of 5 seconds, so the
        // total wait can grow with their number.
        QDBusPendingCall getting = bus.asyncCall(get, kSecretServiceTimeoutMs);
        QDBusMessage answer;
        answer = co_await getting;
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
            continue;  // gone meanwhile
        // Properties.Get wraps its result in a variant, so it is unpacked in two steps: the
        // variant first, then the string map inside it.
        const QDBusVariant value = qdbus_cast<QDBusVariant>(answer.arguments().constFirst());
        const SecretAttributes attributes = qdbus_cast<SecretAttributes>(value.variant());
        const QString schema = attributes.value(QStringLiteral("xdg:schema"));
        // Another program may file items under the same "server" value; a foreign schema gives
        // them away. An item without any schema attribute is still accepted.
        if (attributes.value(QStringLiteral("server")) != service ||
            (!schema.isEmpty() && schema != kKeychainSchema))
            continue;
        const QString key = attributes.value(QStringLiteral("user"));
        // An item without a "user" has no key to report, and a key found in several items is
        // listed once.
        if (!key.isEmpty() && !out.contains(key)) out.append(key);
    }
    co_return out;
}

SecureKeyStore& SecureKeyStore::system() {
    // Allocated once and never deleted, so it can still be used while other static objects are
    // torn down at exit.
    static auto* store = new KeychainKeyStore;
    return *store;
}

}  // namespace zelvora
