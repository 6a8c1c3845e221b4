/*
 * Keeps items in a hash keyed by the pair of service and key, and answers each coroutine from it.
 * The failure is looked at first, so a failing call returns before the hash is touched.
 */
#include "platform/memory_key_store.h"

namespace zelvora {

QCoro::Task<KeyStoreResult<std::optional<QString>>> MemoryKeyStore::read(QString service,
                                                                         QString key) {
    if (failure_) co_return tl::make_unexpected(KeyStoreError{*failure_});
    const auto it = items_.constFind({service, key});
    // A missing item is a success with an empty optional, which keeps it apart from both a failure
    // and a stored empty string.
    if (it == items_.constEnd()) co_return std::optional<QString>();
    co_return std::optional<QString>(*it);
}

QCoro::Task<KeyStoreResult<void>> MemoryKeyStore::write(QString service, QString key,
                                                        QString value) {
    if (failure_) co_return tl::make_unexpected(KeyStoreError{*failure_});
    items_.insert({service, key}, value);
    co_return KeyStoreResult<void>();
}

QCoro::Task<KeyStoreResult<void>> MemoryKeyStore::remove(QString service, QString key) {
    if (failure_) co_return tl::make_unexpected(KeyStoreError{*failure_});
    items_.remove({service, key});
    co_return KeyStoreResult<void>();
}

QCoro::Task<KeyStoreResult<QStringList>> MemoryKeyStore::keys(QString service) {
    if (failure_) co_return tl::make_unexpected(KeyStoreError{*failure_});
    QStringList out;
    // The hash is not grouped by service, so this visits every item and gives the names in no
    // fixed order.
    for (auto it = items_.constBegin(); it != items_.constEnd(); ++it)
        if (it.key().first == service) out.append(it.key().second);
    co_return out;
}

}  // namespace zelvora
