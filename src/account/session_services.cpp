#include "account/session_services.h"

#include "account/push_service.h"
#include "account/saved_accounts_service.h"
#include "account/secure_store.h"
#include "net/api_client.h"
#include "net/device_identity.h"
#include "net/websocket_service.h"
#include "platform/preferences.h"
#include "store/database_service.h"

namespace zelvora {
namespace {
SessionServices* g_override = nullptr;
}

SessionServices& SessionServices::processWide() {
    if (g_override) return *g_override;
    static SessionServices services{ApiClient::instance(),        SecureStore::instance(),
                                    Preferences::instance(),      DatabaseService::instance(),
                                    WebSocketService::instance(), SavedAccountsService::instance(),
                                    PushService::instance(),      DeviceIdentity::instance()};
    return services;
}

void SessionServices::setProcessWide(SessionServices* services) {
    g_override = services;
}

}  // namespace zelvora
