#pragma once

#include <QHash>
#include <QPair>

#include "platform/secure_key_store.h"

namespace zelvora {

// A key store held in memory, for tests: it can be told to fail, which the
// system's store cannot be made to do on demand.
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
    [[nodiscard]] QCoro::Task<KeyStoreResult<QStringList>> keys(QString service) override;
    // A failing store stands for one that cannot be reached.
    [[nodiscard]] bool isReachable() const override { return !failure_; }

private:
    QHash<QPair<QString, QString>, QString> items_;
    std::optional<QString> failure_;
};

}  // namespace zelvora
