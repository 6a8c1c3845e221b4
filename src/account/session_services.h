#pragma once

namespace zelvora {

class ApiClient;
class DeviceIdentity;
class Preferences;
class PushService;
class SavedAccountsService;
class SecureStore;
class Session;
class SessionManager;

// The process-wide services the account pages and flows use, with the
// manager of the signed-in session (which owns that session's store, socket
// and sync layer). Tests build their own set.
struct SessionServices {
    ApiClient& api;
    SecureStore& secure;
    Preferences& prefs;
    SessionManager& sessions;
    SavedAccountsService& accounts;
    PushService& push;
    DeviceIdentity& device;

    // The process-wide instances.
    static SessionServices& processWide();
    // Replaces what processWide() returns (the app's own set by default).
    static void setProcessWide(SessionServices* services);
    // The signed-in session of processWide()'s manager, or nullptr: what the
    // links installed at start-up open their pages on.
    [[nodiscard]] static Session* current();
};

}  // namespace zelvora
