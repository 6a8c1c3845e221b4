#pragma once

#include <QString>

namespace zelvora {

// Where the client finds its servers, in one place.
//
//   configUrl()      the node-configuration file ("cdn.json"). Default:
//                    "https://" + defaultConfigHost() + "/config/cdn.json".
//                    Override for local runs with the environment variable
//                    ZELVORA_CONFIG_URL (a full URL, e.g.
//                    http://127.0.0.1:8080/config/cdn.json).
//   allowInsecure()  whether node and server URLs may use plain http/ws.
//                    Off by default; ZELVORA_ALLOW_INSECURE=1 turns it on
//                    (scripts/run.sh with the devserver, tests).
//   defaultServerBaseUrl() / defaultWebSocketUrl()  the app server used until
//                    a node is applied; ZELVORA_SERVER_URL overrides the host
//                    part ("http://127.0.0.1:8080" gives
//                    "http://127.0.0.1:8080/appserver" and ".../websocket").
//   objectStorageDomain()  the domain whose image URLs accept the resize query;
//                    ZELVORA_OBJECT_STORAGE_DOMAIN overrides it (scripts/run.sh
//                    points it at the devserver's "127.0.0.1").
//
// The setters take precedence over the environment (tests use them).
class NetSettings {
public:
    static QString defaultAppHost();       // "app.zelvora.chat"
    static QString defaultConfigHost();    // "zelvora-config.oss-accelerate.aliyuncs.com"
    static QString objectStorageDomain();  // "aliyuncs.com" unless overridden

    static QString configUrl();
    static void setConfigUrl(const QString& url);  // empty: back to env/default

    static bool allowInsecure();
    static void setAllowInsecure(bool allow);
    static void resetAllowInsecure();  // back to the environment's value

    static QString defaultServerBaseUrl();
    static QString defaultWebSocketUrl();
    // Scheme and host of the default app server ("https://app.zelvora.chat";
    // the devserver's origin in local runs): the personal invite link and
    // the pages the server hosts hang below it.
    static QString defaultServerOrigin();

    // True for https (and http when allowInsecure()).
    static bool isAcceptableHttpUrl(const QString& url);
    // True for https/wss (and http/ws when allowInsecure()).
    static bool isAcceptableSocketUrl(const QString& url);
};

}  // namespace zelvora
