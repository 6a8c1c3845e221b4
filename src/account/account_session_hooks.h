#pragma once

#include <QCoroTask>
#include <QString>

#include "sync/sync_hooks.h"

namespace zelvora {

class SavedAccountsService;
class SecureStore;

// What a session needs of the accounts side: the stored token (for the
// socket's reconnects), and the forced logout's removal of the active
// session and the credentials.
class AccountSessionHooks : public sync::SessionEndHooks {
public:
    AccountSessionHooks(SecureStore& secure, SavedAccountsService& accounts)
        : secure_(secure), accounts_(accounts) {}
    // The token in the credential store, empty when none.
    QCoro::Task<QString> readAuthToken();
    QCoro::Task<void> removeActiveSession(QString userId) override;
    QCoro::Task<void> clearSecureStore() override;

private:
    SecureStore& secure_;
    SavedAccountsService& accounts_;
};

}  // namespace zelvora
