#pragma once

#include "platform/secure_key_store.h"

namespace zelvora {

// The system's key store through QtKeychain: one generic-password item per
// service and key, holding the text as UTF-8.
class KeychainKeyStore final : public SecureKeyStore {
public:
    [[nodiscard]] QCoro::Task<KeyStoreResult<std::optional<QString>>> read(QString service,
                                                                           QString key) override;
    [[nodiscard]] QCoro::Task<KeyStoreResult<void>> write(QString service, QString key,
                                                          QString value) override;
    [[nodiscard]] QCoro::Task<KeyStoreResult<void>> remove(QString service, QString key) override;
};

}  // namespace zelvora
