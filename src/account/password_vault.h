#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>
#include <stdexcept>

namespace zelvora {

// A failure of the platform's secure key store.
class KeyStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Items of the platform's secure key store under one service name, not scoped
// to a process: every instance of this computer user sees them.
class PasswordVault {
public:
    static constexpr const char* kDefaultService = "zelvora_saved_password";
    explicit PasswordVault(QString service = QString::fromLatin1(kDefaultService));

    // nullopt when there is no item; throws KeyStoreError on other errors.
    QCoro::Task<std::optional<QString>> read(QString key) const;
    QCoro::Task<void> write(QString key, QString value) const;
    // No error when the item is absent.
    QCoro::Task<void> remove(QString key) const;

    const QString& service() const { return service_; }

private:
    QString service_;
};

}  // namespace zelvora
