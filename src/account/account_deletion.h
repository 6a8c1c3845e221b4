#pragma once

#include <QCoroTask>
#include <QString>

#include "account/session_services.h"

namespace zelvora {

// What the account-deletion page shows after asking the server.
struct AccountDeletionResult {
    bool deleted = false;
    QString errorText;  // shown when not deleted
    bool sent = false;  // false when the input was refused before sending
};

// The typed password, trimmed: empty asks for it without sending anything;
// otherwise the server deletes the account or says why not.
QCoro::Task<AccountDeletionResult> requestAccountDeletion(SessionServices& services,
                                                          QString typedPassword);

}  // namespace zelvora
