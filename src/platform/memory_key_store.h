#pragma once

#include <QHash>
#include <QPair>

#include "platform/secure_key_store.h"

namespace zelvora {

// A key store held in memory: the stand-in where no system store can be
// reached, and the store tests use to make the key store fail.
class MemoryKeyStore final : public SecureKeyStore {
public:
    // While a failure is set, every call fails with its text and changes nothing.
    void setFailure(std::optional<QString> message) { failure_ = std::move(message); }
    [[nodiscard]] qsizetype itemCount() const { return items_.size(); }

    [[nodiscard]] QCoro::Task<KeyStoreResult<std::optional<QString>>> read(QString service,
                                                                           QString key) override;
    [[nodiscard]] QCoro::Task<KeyStoreResult<void>> write(QString service, QString key,
                                                          QString value) override;
    [[nodiscard]] QCoro::Task<KeyStoreResult<void>> remove(QString service, QString key) override;

private:
    QHash<QPair<QString, QString>, QString> items_;
    std::optional<QString> failure_;
};

}  // namespace zelvora
