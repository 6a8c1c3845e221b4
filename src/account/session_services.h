#pragma once

namespace zelvora {

class ApiClient;
class DatabaseService;
class DeviceIdentity;
class Preferences;
class PushService;
class SavedAccountsService;
class SecureStore;
class WebSocketService;

// The services one signed-in session spans. Tests build their own set.
struct SessionServices {
    ApiClient& api;
    SecureStore& secure;
    Preferences& prefs;
    DatabaseService& db;
    WebSocketService& ws;
    SavedAccountsService& accounts;
    PushService& push;
    DeviceIdentity& device;

    // The process-wide instances.
    static SessionServices& processWide();
    // Replaces what processWide() returns (the app's own set by default).
    static void setProcessWide(SessionServices* services);
};

}  // namespace zelvora
