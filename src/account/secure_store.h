#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

namespace zelvora {

// The credential store of this running instance: the auth token and the user
// id of its session, in the platform's secure key store (Secret Service on
// Linux). Items are named with the per-process preference prefix, so two
// instances never see each other's credentials.
class SecureStore : public QObject {
    Q_OBJECT
public:
    static inline const QString kTokenKey = QStringLiteral("zelvora_secure_token");
    static inline const QString kUserIdKey = QStringLiteral("zelvora_secure_userId");

    // `prefix` scopes every item name; `service` is the key-store service.
    explicit SecureStore(const QString& prefix, const QString& service = defaultService(),
                         QObject* parent = nullptr);
    // Scoped by the process-wide preference prefix.
    static SecureStore& instance();
    static QString defaultService() { return QStringLiteral("Zelvora"); }

    QString prefix() const { return prefix_; }

    // Reads yield nullopt when the item is absent (or the key store failed,
    // which is logged). Writes and deletes return false when the key store
    // failed; deleting an absent item succeeds.
    QCoro::Task<std::optional<QString>> readAuthToken();
    QCoro::Task<bool> writeAuthToken(QString token);
    QCoro::Task<bool> deleteAuthToken();
    QCoro::Task<std::optional<QString>> readSecureUserId();
    QCoro::Task<bool> writeSecureUserId(QString userId);
    QCoro::Task<bool> deleteUserId();
    // deleteAuthToken, then deleteUserId; false when either failed.
    QCoro::Task<bool> clearSecureStore();

    // Coroutine arguments are taken by value so temporaries passed in stay
    // alive across the key store's round trip.
    // Generic access by key (the key is scoped like the two above).
    QCoro::Task<std::optional<QString>> read(QString key);
    QCoro::Task<bool> write(QString key, QString value);
    QCoro::Task<bool> remove(QString key);

    // The text of the last key-store error (empty after a success).
    QString lastError() const { return lastError_; }

private:
    QString itemName(const QString& key) const { return prefix_ + key; }
    QString prefix_;
    QString service_;
    QString lastError_;
};

}  // namespace zelvora
