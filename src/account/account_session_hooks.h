#pragma once

#include "net/ws_hooks.h"

namespace zelvora {

class SavedAccountsService;
class SecureStore;

// What the connection service needs of the accounts side: the stored token,
// and the forced logout's removal of the active session and the credentials.
class AccountSessionHooks : public SessionHooks {
public:
    AccountSessionHooks(SecureStore& secure, SavedAccountsService& accounts)
        : secure_(secure), accounts_(accounts) {}
    QCoro::Task<QString> readAuthToken() override;
    QCoro::Task<void> removeActiveSession(QString userId) override;
    QCoro::Task<void> clearSecureStore() override;

    // Registers the process-wide instances with the connection service.
    static void install();

private:
    SecureStore& secure_;
    SavedAccountsService& accounts_;
};

}  // namespace zelvora
