/*
 * Hands the account code one bundle of references to the process-wide services, built from their
 * singletons on first use, or a replacement set while one is installed.
 */
#include "account/session_services.h"

#include "account/push_service.h"
#include "account/saved_accounts_service.h"
#include "account/secure_store.h"
#include "account/session_manager.h"
#include "net/api_client.h"
#include "net/device_identity.h"
#include "platform/preferences.h"

namespace zelvora {
namespace {
// Borrowed, not owned: an installed set must outlive its use, and nullptr brings back the app's
// own.
SessionServices* g_override = nullptr;
}

SessionServices& SessionServices::processWide() {
    if (g_override) return *g_override;
    static SessionServices services{
        ApiClient::instance(),      SecureStore::instance(),          Preferences::instance(),
        SessionManager::instance(), SavedAccountsService::instance(), PushService::instance(),
        DeviceIdentity::instance()};
    return services;
}

void SessionServices::setProcessWide(SessionServices* services) {
    g_override = services;
}

Session* SessionServices::current() {
    return processWide().sessions.current();
}

}  // namespace zelvora
