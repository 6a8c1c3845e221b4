#pragma once

#include "platform/secure_key_store.h"

namespace zelvora {

// The system's key store through QtKeychain: one generic-password item per
// service and key, holding the text as UTF-8. On Linux it is reached over the
// session bus; without one every call fails at once, rather than letting the
// bus library launch a bus of its own, whose keyring would stop the sign-in
// with a password prompt and outlive the client.
class KeychainKeyStore final : public SecureKeyStore {
public:
    [[nodiscard]] QCoro::Task<KeyStoreResult<std::optional<QString>>> read(QString service,
                                                                           QString key) override;
    [[nodiscard]] QCoro::Task<KeyStoreResult<void>> write(QString service, QString key,
                                                          QString value) override;
    [[nodiscard]] QCoro::Task<KeyStoreResult<void>> remove(QString service, QString key) override;
    // Listed through the Secret Service: the unlocked items QtKeychain wrote for
    // `service`. Fails where no Secret Service answers on the session bus (a
    // desktop whose keychain is another wallet).
    [[nodiscard]] QCoro::Task<KeyStoreResult<QStringList>> keys(QString service) override;
    [[nodiscard]] bool isReachable() const override;
};

}  // namespace zelvora
