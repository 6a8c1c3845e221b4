#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <optional>

#include "platform/secure_key_store.h"

namespace zelvora {

// The credential store of this running instance: the auth token and the user
// id of its session, in the platform's secure key store. Items are named with
// the per-process preference prefix, so two instances never see each other's
// credentials. Reads give nullopt when the item is absent; a failure of the
// key store comes back as an error (and is logged). A value the key store
// refuses to keep is still kept in this process's memory, never anywhere in
// the clear: the session it belongs to runs on, and ends with the process.
class SecureStore {
public:
    static inline const QString kTokenKey = QStringLiteral("zelvora_secure_token");
    static inline const QString kUserIdKey = QStringLiteral("zelvora_secure_userId");

    // `prefix` scopes every item name; `service` is the key-store service.
    explicit SecureStore(QString prefix, SecureKeyStore& keys = SecureKeyStore::system(),
                         QString service = defaultService());
    // Scoped by the process-wide preference prefix, in the system's key store.
    static SecureStore& instance();
    static QString defaultService() { return QStringLiteral("Zelvora"); }

    const QString& prefix() const { return prefix_; }

    [[nodiscard]] QCoro::Task<KeyStoreResult<std::optional<QString>>> readAuthToken();
    [[nodiscard]] QCoro::Task<KeyStoreResult<void>> writeAuthToken(QString token);
    // Deleting an absent item succeeds.
    [[nodiscard]] QCoro::Task<KeyStoreResult<void>> deleteAuthToken();
    [[nodiscard]] QCoro::Task<KeyStoreResult<std::optional<QString>>> readSecureUserId();
    [[nodiscard]] QCoro::Task<KeyStoreResult<void>> writeSecureUserId(QString userId);
    [[nodiscard]] QCoro::Task<KeyStoreResult<void>> deleteUserId();
    // deleteAuthToken, then deleteUserId, both run; the first failure, if any.
    [[nodiscard]] QCoro::Task<KeyStoreResult<void>> clearSecureStore();
    // clearSecureStore for a process on its way out, when its event loop has
    // ended: runs a loop of its own until done, for at most `timeoutMs`.
    void clearBeforeExit(int timeoutMs = 3000);
    // Removes what ended instances left behind: every item of this store's
    // service named with an instance prefix ("zelvora_" + process id + "_")
    // whose process no longer runs. Items of running instances, this one
    // included, and any other names stay. Gives how many went; fails only when
    // the key store cannot list its items.
    [[nodiscard]] QCoro::Task<KeyStoreResult<int>> removeItemsOfEndedInstances();

    // Whether the key store can be reached at all (when not, every write
    // fails at once and values live in memory only).
    [[nodiscard]] bool isReachable() const { return keys_.isReachable(); }

    // Generic access by key (the key is scoped like the two above). Arguments
    // are taken by value so temporaries outlive the key store's round trip.
    [[nodiscard]] QCoro::Task<KeyStoreResult<std::optional<QString>>> read(QString key);
    [[nodiscard]] QCoro::Task<KeyStoreResult<void>> write(QString key, QString value);
    [[nodiscard]] QCoro::Task<KeyStoreResult<void>> remove(QString key);

private:
    QString itemName(const QString& key) const { return prefix_ + key; }
    QString prefix_;
    SecureKeyStore& keys_;
    QString service_;
    // Values the key store refused, for this run only.
    QHash<QString, QString> memory_;
};

}  // namespace zelvora
