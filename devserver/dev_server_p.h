#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QWebSocketServer>
#include <memory>
#include <optional>

#include "acceptor.h"
#include "dev_server.h"
#include "dev_store.h"
#include "frame_io.h"
#include "http_connection.h"
#include "http_reply.h"
#include "room_server.h"
#include "route_table.h"

class QWebSocket;

namespace zelvora {

constexpr int kHttpIdleTimeoutMs = 30000;
// A socket that has not authenticated after this long is closed.
constexpr int kAuthTimeoutMs = 5000;
constexpr qint64 kPresignLifetimeSeconds = 3600;
// Before "auth" a socket needs only room for that frame (after it, see ws_hub.cpp).
constexpr qint64 kMaxPreAuthMessageBytes = 64 * 1024;

struct WsSession {
    int id = 0;
    QPointer<QWebSocket> socket;
    QString userId;
    QString deviceId;
    // What the session list shows: from the "auth" frame, the peer and the clock.
    QString deviceName;
    QString platform;
    QString peerAddress;
    qint64 connectedAtMs = 0;
    qint64 lastFrameAtMs = 0;
    SessionFraming framing = SessionFraming::Json;
    bool supportsBatch = false;
    QList<QJsonObject> outbox;  // frames of this event-loop turn, sent together
    bool flushScheduled = false;
};

class DevServerPrivate : public QObject {
public:
    explicit DevServerPrivate(DevServer* owner);
    ~DevServerPrivate() override;

    DevServer* q;
    QTcpServer tcp;
    QWebSocketServer wsServer;
    DevStore store;
    bool storeOpen = false;
    quint16 port = 0;
    QString lastError;
    QByteArray urlSecret;  // signs presigned object URLs
    bool recording = true;
    DevServerTables tables;  // REST routes and frame handlers of every subsystem

    QList<RecordedRequest> requests;
    QList<RecordedFrame> frames;
    int requestBase = 0;  // absolute index of requests[0]

    QMap<int, WsSession> sessions;
    int nextSessionId = 1;

    // Fault switches.
    struct HttpFault {
        enum Kind { Fail, Stall, Drop } kind;
        int remaining;
        QString prefix;
        int status;
        QByteArray body;
    };
    QList<HttpFault> httpFaults;
    int requestDelayMs = 0;
    QString requestDelayPrefix;
    bool refusing = false;
    // While refusing: a socket bound to the port but not listening, so that
    // connections are refused and no other process takes the port meanwhile.
    int portReservation = -1;
    void reservePort();
    void releasePort();
    bool withholdAllAcks = false;
    QSet<QString> withholdAckUsers;
    struct ChatFault {
        bool asError;
        int remaining;
        QString text;
        QString userId;
        bool namesMessage = true;  // the error carries "clientMessageId"
    };
    QList<ChatFault> chatFaults;
    int frameDelayMs = 0;
    bool stallFrames = false;
    QHash<int, int> sessionFrameDelayMs;  // per session, over frameDelayMs
    QSet<int> stalledSessions;
    bool requireFriendship = false;
    bool friendSyncStalled = false;  // "/api/friend/sync" says "more" without moving on
    bool reportSucceeds = true;
    bool offerProtobuf = true;
    QStringList inviteCodes;
    bool adminEnabled = false;
    // The next version check answers this "data" instead of "no update".
    std::optional<QJsonObject> nextVersionAnswer;

    // Limits against idle and hostile clients (settable by tests).
    int httpIdleTimeoutMs = kHttpIdleTimeoutMs;
    int authTimeoutMs = kAuthTimeoutMs;
    qint64 presignLifetimeSeconds = kPresignLifetimeSeconds;
    qint64 clockOffsetMs = 0;  // added to the wall clock for presigned URL expiry
    Acceptor acceptor;         // takes the connections off tcp's listening socket
    // The room server (made on first use; janus starts with its first room).
    std::unique_ptr<RoomServer> roomServer;
    RoomServer& rooms();

    // Requests read and not answered yet, by a running number.
    struct OpenRequest {
        QString path;
        QPointer<HttpConnection> connection;  // null once the client went away
    };
    QHash<quint64, OpenRequest> openRequests;
    quint64 lastRequestNumber = 0;

    QString origin() const;
    qint64 nowMs() const;
    // Listens again after start() or a refusal ends; false with lastError on failure.
    bool listen(quint16 port);

    // The first armed fault whose prefix starts `path`, counted down. With
    // `explicitOnly` a fault armed for every path (empty prefix) is skipped.
    std::optional<HttpFault> takeHttpFault(const QString& path, bool explicitOnly);
    static HttpReply faultReply(const HttpFault& fault);
    int requestDelayFor(const QString& path, bool explicitOnly) const;
    int frameDelayFor(int sessionId) const;
    bool isStalled(int sessionId) const;

    // HTTP (dev_server.cpp, rest_dispatch.cpp, object_store.cpp)
    void onAccepted(qintptr descriptor);
    void onRequest(HttpConnection* connection, const HttpRequest& request);
    HttpReply route(const HttpRequest& request, RecordedRequest& record);
    // "/api/..." requests through the route table.
    HttpReply routeApi(const HttpRequest& request, const QString& path, RecordedRequest& record);
    // "/dev/..." requests of local tools through the admin rows of the route table.
    HttpReply routeAdmin(const HttpRequest& request, RecordedRequest& record);
    HttpReply routeObjects(const HttpRequest& request, const QString& key);
    HttpReply cdnConfig() const;
    HttpReply speedTestReply(const HttpRequest& request);
    // Feedback received: {"userId", "content", "images"} in arrival order.
    QList<QJsonObject> feedback;
    // Served at "/config/cdn.json" instead of the one local node, when set.
    std::optional<QJsonObject> nodeConfig;
    QString presign(const QString& key) const;
    enum class Signature { Valid, Invalid, Expired };
    Signature checkSignature(const QString& key, const QString& query) const;
    QString newObjectKey(const QString& category, const QString& userId,
                         const QString& extension) const;

    // WebSocket (ws_hub.cpp): sockets, sending, and dispatch through the frame table.
    void onUpgrade(QTcpSocket* socket, const QString& path);
    void onWsConnection();
    // Lifts the limits of a socket that has just authenticated.
    void admit(WsSession& session);
    void onMessage(int sessionId, const QByteArray& payload, bool binary);
    void handleFrame(int sessionId, const QJsonObject& frame);
    void send(int sessionId, const QJsonObject& frame);
    void flush(int sessionId);
    void sendError(int sessionId, const QString& message, const QJsonObject& extra = {});
    void fanOut(const QString& conversationId, const QJsonObject& frame, int exceptSession,
                const QString& exceptUser = {});
    QList<int> sessionIdsOf(const QString& userId) const;
    void closeSession(int sessionId, bool abort);
};

// A JSON value that is a whole number.
bool isInteger(const QJsonValue& v);
// `bytes` random bytes as lower-case hex.
QString randomHex(int bytes);

}  // namespace zelvora
