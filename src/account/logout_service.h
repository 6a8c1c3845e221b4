#pragma once

#include <QCoroTask>

#include "account/session_services.h"

namespace zelvora {

// Ends the signed-in session of this instance. Every step runs even when an
// earlier one failed (each failure is logged), so the instance always ends
// signed out and disconnected.
class LogoutService {
public:
    explicit LogoutService(SessionServices& services) : s_(services) {}

    // Manual logout and account switch: the active-session entry goes first,
    // so other instances may offer the account again.
    QCoro::Task<void> logout();
    // After the server deleted the account: the active-session entry stays,
    // hiding the account from this instance until it ends.
    QCoro::Task<void> logoutAfterAccountDeletion();

private:
    QCoro::Task<void> endSession();
    SessionServices& s_;
};

}  // namespace zelvora
