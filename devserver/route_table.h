#pragma once

// The devserver's REST routes and socket frame handlers are rows in two
// tables. Each subsystem file under subsystems/ adds its rows through one
// DevServerModule object; the server installs every module when it is built.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>

#include "http_reply.h"

namespace zelvora {

class DevServerPrivate;
struct HttpRequest;
struct RecordedRequest;
struct WsSession;

// ---- REST ---------------------------------------------------------------------

enum class RouteAccess {
    Anyone,        // no bearer read (sign-in, registration)
    OptionalUser,  // the bearer's user when there is one
    SignedIn,      // a valid bearer, else 401
    // Local tooling under "/dev/" (not "/appserver"): only while the admin switch
    // is on, only from loopback, never from a browser page; no bearer read.
    Admin,
};

struct RestCall {
    DevServerPrivate& server;
    const HttpRequest& request;
    const QString& path;  // below "/appserver", e.g. "/api/user/10001" (admin rows: "/dev/...")
    QString tail;         // of a prefix row: the path after the prefix
    const QJsonObject& body;
    QString userId;  // empty for Anyone, and for OptionalUser without a bearer
    RecordedRequest& record;
};
using RestHandler = std::function<HttpReply(RestCall&)>;

struct RestRoute {
    QByteArray method;
    QString path;
    bool prefix = false;  // path is a prefix; the rest lands in RestCall::tail
    RouteAccess access = RouteAccess::SignedIn;
    RestHandler handle;
};

class RestRoutes {
public:
    void add(RestRoute route);
    void add(const QByteArray& method, const QString& path, RestHandler handle,
             RouteAccess access = RouteAccess::SignedIn);
    void addPrefix(const QByteArray& method, const QString& prefix, RestHandler handle,
                   RouteAccess access = RouteAccess::SignedIn);
    // An exact row first, else the longest matching prefix row; null when none.
    const RestRoute* find(const QByteArray& method, const QString& path, QString* tail) const;

private:
    QHash<QString, RestRoute> exact_;  // by method + ' ' + path
    QList<RestRoute> prefixes_;
};

// ---- socket frames -------------------------------------------------------------

enum class FrameAccess {
    Anyone,    // also before the session authenticated
    SignedIn,  // else "请先登录"
};

struct FrameCall {
    DevServerPrivate& server;
    WsSession& session;
    const QJsonObject& frame;
    const QString& type;

    int sessionId() const;
    const QString& me() const;
    QString conversationId() const;
    void reply(const QJsonObject& answer) const;
    void error(const QString& message, const QJsonObject& extra = {}) const;
    // true when the frame names a conversation the sender belongs to; else
    // answers the "error" and returns false.
    bool requireMember() const;
};
using FrameHandler = std::function<void(FrameCall&)>;

struct FrameRow {
    FrameAccess access = FrameAccess::SignedIn;
    FrameHandler handle;
};

class FrameHandlers {
public:
    void add(const QString& type, FrameHandler handle, FrameAccess access = FrameAccess::SignedIn);
    // Several types sharing one handler.
    void add(std::initializer_list<const char*> types, const FrameHandler& handle,
             FrameAccess access = FrameAccess::SignedIn);
    const FrameRow* find(const QString& type) const;

private:
    QHash<QString, FrameRow> rows_;
};

// ---- registration --------------------------------------------------------------

struct DevServerTables {
    RestRoutes routes;
    FrameHandlers frames;
};

// One object per subsystem file at namespace scope:
//   const DevServerModule module("contacts", [](DevServerTables& t) { ... });
// (The library is linked whole, so no module is dropped by the linker.)
class DevServerModule {
public:
    using Install = void (*)(DevServerTables&);
    DevServerModule(const char* name, Install install);
    // Adds the rows of every module, in name order.
    static void installAll(DevServerTables& tables);
};

}  // namespace zelvora
