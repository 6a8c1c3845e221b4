#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>
#include <tl/expected.hpp>

namespace zelvora {

// A failure of the platform's secure key store, with the store's own text.
struct KeyStoreError {
    QString message;
};

template <typename T>
using KeyStoreResult = tl::expected<T, KeyStoreError>;

// The platform's secure key store (Secret Service on Linux, Keychain on
// macOS): text items addressed by a service name and a key. Reading an absent
// item gives nullopt and removing one succeeds; a failure of the store comes
// back as a KeyStoreError and leaves the items as they were. Arguments are
// taken by value so temporaries outlive the store's round trip.
class SecureKeyStore {
public:
    virtual ~SecureKeyStore() = default;

    [[nodiscard]] virtual QCoro::Task<KeyStoreResult<std::optional<QString>>> read(QString service,
                                                                                   QString key) = 0;
    // Replaces any value the item had.
    [[nodiscard]] virtual QCoro::Task<KeyStoreResult<void>> write(QString service, QString key,
                                                                  QString value) = 0;
    [[nodiscard]] virtual QCoro::Task<KeyStoreResult<void>> remove(QString service,
                                                                   QString key) = 0;
    // The keys of the items the store holds for `service` and can be asked about
    // without the user unlocking anything (items behind a locked keyring are left
    // out). A store that cannot list its items fails.
    [[nodiscard]] virtual QCoro::Task<KeyStoreResult<QStringList>> keys(QString service) = 0;
    // False when the store cannot be reached at all (then every call fails
    // at once); true says only that calls will be tried.
    [[nodiscard]] virtual bool isReachable() const { return true; }

    // The system's key store, process-wide.
    static SecureKeyStore& system();
};

}  // namespace zelvora
