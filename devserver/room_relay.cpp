/*
 * Stands between WebSocket clients and janus. Each accepted client gets a Link with its own
 * socket, a second socket to janus and the frames that wait for that second socket to open. A
 * client's frame runs through onClientText() into check(), which yields either the frame for janus
 * or the answer the client gets instead. Frames from janus come back through onJanusText(), which
 * first notes which client token made which session, the record check() later relies on. Callbacks
 * know a link by its number, and either side's end closes both sockets through drop().
 */
#include "room_relay.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>
#include <QWebSocketServer>
#include <utility>

#include "platform/log.h"
#include "platform/rtc/janus_client.h"

namespace zelvora {
namespace {

const QString kRelayTag = QStringLiteral("[RoomRelay]");
const QString kRelayProtocol = QStringLiteral("janus-protocol");
const QString kRelayPlugin = QStringLiteral("janus.plugin.videoroom");
// Every refusal's reason starts so: what was refused never reached janus.
const QString kRelayRefused = QStringLiteral("refused by the room relay: ");

// janus's own codes, so that clients read a refusal as janus's.
constexpr int kRelayUnauthorized = 403;
constexpr int kRelayUnauthorizedPlugin = 405;
constexpr int kRelayUnknownRequest = 453;
constexpr int kRelayInvalidJson = 454;
constexpr int kRelayNoSuchSession = 458;
// Goes out as the plugin's error_code inside plugindata, while the codes above go into the core's
// error object.
constexpr int kRelayRoomUnauthorized = 433;

// Copies transaction and session_id when the request has them, since a client matches an answer to
// its request by the transaction. For text that was no JSON object the caller passes an empty
// request, so the answer carries neither.
QJsonObject relayCoreRefusal(const QJsonObject& request, int code, const QString& reason) {
    QJsonObject answer{
        {"janus", "error"},
        {"error", QJsonObject{{"code", code}, {"reason", QString(kRelayRefused + reason)}}}};
    for (const char* key : {"transaction", "session_id"})
        if (request.contains(QLatin1String(key)))
            answer.insert(QLatin1String(key), request.value(QLatin1String(key)));
    return answer;
}

// As the videoroom answers a request it refuses.
QJsonObject relayRoomRefusal(const QJsonObject& request, const QString& reason) {
    QJsonObject answer{
        {"janus", "event"},
        {"plugindata",
         QJsonObject{{"plugin", kRelayPlugin},
                     {"data", QJsonObject{{"videoroom", "event"},
                                          {"error_code", kRelayRoomUnauthorized},
                                          {"error", QString(kRelayRefused + reason)}}}}}};
    if (request.contains(QLatin1String("transaction")))
        answer.insert(QStringLiteral("transaction"), request.value("transaction"));
    if (request.contains(QLatin1String("session_id")))
        answer.insert(QStringLiteral("session_id"), request.value("session_id"));
    // Janus names the handle an event comes from as "sender", so the request's handle_id returns
    // under that key.
    if (request.contains(QLatin1String("handle_id")))
        answer.insert(QStringLiteral("sender"), request.value("handle_id"));
    return answer;
}

// Signalling is many small frames, each waited for: none waits for an
// acknowledgement of the one before (QWebSocket does not expose its socket).
void relayNoDelay(QWebSocket* socket) {
    // QWebSocket keeps its TCP socket as a child object, which is how it is reached here. When
    // none is found the socket keeps its defaults.
    if (auto* tcp = socket->findChild<QTcpSocket*>())
        tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

// toInteger() falls back to 0 when a number is not whole or does not fit, so 12.5 becomes 0,
// differs from 12.5 and fails, while 12 passes. Text such as "12" and a missing value are no
// doubles and fail too.
bool relayWholeNumber(const QJsonValue& v) {
    return v.isDouble() && double(v.toInteger()) == v.toDouble();
}

// The user a display names ("u" of its JSON), empty when it names none.
QString relayDisplayUser(const QJsonValue& display) {
    if (!display.isString()) return {};
    // Text that is not a JSON object parses to an empty one, so it ends as no user rather than as
    // an error. A display of {"u":"ann"} gives ann.
    const QJsonObject o = QJsonDocument::fromJson(display.toString().toUtf8()).object();
    return o.value("u").isString() ? o.value("u").toString() : QString();
}

// The videoroom body checked against the grant; on success `body` is what
// janus gets. Empty text: allowed; else why it is refused.
QString relayCheckBody(QJsonObject& body, const RoomRelay::Grant& grant,
                       const QString& clientToken) {
    // janus compares request names and roles without case.
    const QString request = body.value("request").toString().toLower();
    // Only what is listed goes on. A missing request reads as empty text and is refused, and a
    // request added to janus later stays refused until it is listed here.
    static const QStringList allowed = {
        QStringLiteral("join"),      QStringLiteral("joinandconfigure"),
        QStringLiteral("configure"), QStringLiteral("publish"),
        QStringLiteral("unpublish"), QStringLiteral("start"),
        QStringLiteral("pause"),     QStringLiteral("switch"),
        QStringLiteral("leave"),     QStringLiteral("update"),
        QStringLiteral("subscribe"), QStringLiteral("unsubscribe")};
    if (!allowed.contains(request)) return QStringLiteral("request not allowed");
    const bool join =
        request == QLatin1String("join") || request == QLatin1String("joinandconfigure");
    // A join must name its room: a missing one is no number and fails the test below. Other
    // requests act on a handle that has already joined, so their room is checked only when they
    // give one.
    if (body.contains(QLatin1String("room")) || join) {
        const QJsonValue room = body.value("room");
        if (!relayWholeNumber(room) || room.toInteger() != qint64(grant.room))
            return QStringLiteral("not the room of this token");
    }
    // A display without a user gives empty text, which cannot match, because issueUserSig() makes
    // no token for an empty user.
    if (body.contains(QLatin1String("display")) &&
        relayDisplayUser(body.value("display")) != grant.userId)
        return QStringLiteral("display is not the user of this token");
    // The client knows only its own token, so that is the one expected here. It is swapped for
    // janus's further down, once the checks have passed.
    if (body.contains(QLatin1String("token")) && body.value("token").toString() != clientToken)
        return QStringLiteral("not the token of this connection");
    if (join) {
        // A missing ptype is refused as well. joinandconfigure is accepted for publishers alone,
        // while a plain join may name either role.
        const QString ptype = body.value("ptype").toString().toLower();
        const bool publisher = ptype == QLatin1String("publisher");
        if (!publisher &&
            (ptype != QLatin1String("subscriber") || request == QLatin1String("joinandconfigure")))
            return QStringLiteral("unknown role");
        // janus picks publisher ids; the display says whose feed it is.
        if (publisher && body.contains(QLatin1String("id")))
            return QStringLiteral("publisher ids are chosen by janus");
        // The display check above looks only at a display that is present, so a publisher that
        // leaves it out has to be caught here.
        if (publisher && !body.contains(QLatin1String("display")))
            return QStringLiteral("display is not the user of this token");
        // Put in even when the client sent no token, because the room admits a join by its list of
        // allowed janus tokens.
        body.insert(QStringLiteral("token"), grant.janusToken);
    } else if (body.contains(QLatin1String("token"))) {
        // Outside a join the token is replaced where there was one, but not added.
        body.insert(QStringLiteral("token"), grant.janusToken);
    }
    return {};
}

}  // namespace

RoomRelay::RoomRelay(GrantLookup grants, JanusUrl janusUrl, QObject* parent)
    : QObject(parent), grants_(std::move(grants)), janusUrl_(std::move(janusUrl)) {}

// Runs while links_ still exists. drop() cuts the sockets' signals to this object, so none of them
// can come in once the members are gone.
RoomRelay::~RoomRelay() {
    closeAll();
}

bool RoomRelay::listen(quint16 port) {
    // A relay that already listens keeps its port, whatever port is asked for now.
    if (isListening()) return true;
    // Clears away a server that no longer listens; on the first call the pointer is null and
    // nothing happens.
    delete server_;
    server_ = new QWebSocketServer(QStringLiteral("zelvora-room-relay"),
                                   QWebSocketServer::NonSecureMode, this);
    server_->setSupportedSubprotocols({kRelayProtocol});
    connect(server_, &QWebSocketServer::newConnection, this, &RoomRelay::onNewConnection);
    if (!server_->listen(QHostAddress::LocalHost, port)) {
        logLine(
            kRelayTag,
            QStringLiteral("cannot listen on port %1: %2").arg(port).arg(server_->errorString()));
        // With the pointer back at null, isListening() and url() report no relay, and a later call
        // can try again.
        delete server_;
        server_ = nullptr;
        return false;
    }
    return true;
}

bool RoomRelay::isListening() const {
    return server_ && server_->isListening();
}

QString RoomRelay::url() const {
    // Asks the server for its port, since the one given to listen() may have been 0.
    return isListening() ? QStringLiteral("ws://127.0.0.1:%1").arg(server_->serverPort())
                         : QString();
}

void RoomRelay::closeAll() {
    // Works from a copy of the keys, because drop() erases from links_ during the loop.
    const QList<int> ids = links_.keys();
    for (int id : ids) drop(id);
}

// Ends both sides of a link. Several signals may call it for the same link, and every call after
// the first finds no entry and returns. Frames still queued for janus are lost with the link.
void RoomRelay::drop(int id) {
    auto it = links_.find(id);
    if (it == links_.end()) return;
    // Copied because the iterator is of no use after the erase. The entry goes first, so anything
    // that comes in while the sockets close finds the link gone.
    const Link link = *it;
    links_.erase(it);
    for (QWebSocket* socket : {link.client, link.janus}) {
        if (!socket) continue;
        // close() can emit disconnected, which would lead straight back here.
        socket->disconnect(this);
        socket->close();
        // Not deleted at once: this may be running inside a signal of that same socket.
        socket->deleteLater();
    }
}

void RoomRelay::onNewConnection() {
    // Takes every waiting connection, not one per signal.
    while (QWebSocket* client = server_->nextPendingConnection()) {
        // The server owns the sockets it hands out. With this object as parent, a client does not
        // go when listen() replaces the server.
        client->setParent(this);
        client->setMaxAllowedIncomingMessageSize(quint64(kMaxFrameBytes));
        relayNoDelay(client);
        // Asked anew for each client, so clients that come after a restart of janus reach it on
        // whatever port it has then.
        const QString upstream = janusUrl_ ? janusUrl_() : QString();
        if (upstream.isEmpty()) {
            // No janus to pass on to: as if it could not be reached.
            client->close(QWebSocketProtocol::CloseCodeGoingAway);
            client->deleteLater();
            continue;
        }
        // Numbers count up and are not handed out again, so a callback of an old link cannot hit a
        // newer one. The callbacks hold the number and not a reference, because entries of a QHash
        // can move when others are added.
        const int id = nextLink_++;
        Link link;
        link.client = client;
        link.janus = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        links_.insert(id, link);
        connect(client, &QWebSocket::textMessageReceived, this,
                [this, id](const QString& text) { onClientText(id, text); });
        // Requests are JSON text, so a binary frame ends the link.
        connect(client, &QWebSocket::binaryMessageReceived, this, [this, id] { drop(id); });
        connect(client, &QWebSocket::disconnected, this, [this, id] { drop(id); });
        QWebSocket* janus = link.janus;
        connect(janus, &QWebSocket::connected, this, [this, id] {
            auto it = links_.find(id);
            if (it == links_.end()) return;
            it->janusOpen = true;
            relayNoDelay(it->janus);
            // Sends what the client wrote while janus's socket was opening, in the order it came.
            // Taking the list out leaves the link's queue empty, and from now on onClientText()
            // sends directly.
            const QStringList queued = std::exchange(it->queued, {});
            for (const QString& frame : queued) it->janus->sendTextMessage(frame);
        });
        connect(janus, &QWebSocket::textMessageReceived, this,
                [this, id](const QString& text) { onJanusText(id, text); });
        connect(janus, &QWebSocket::disconnected, this, [this, id] { drop(id); });
        // A janus that cannot be reached may never say it disconnected.
        connect(janus, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                [this, id] { drop(id); });
        QWebSocketHandshakeOptions options;
        options.setSubprotocols({kRelayProtocol});
        // Returns before the connection stands, so frames that come until then wait in the link's
        // queue.
        janus->open(QNetworkRequest(QUrl(upstream)), options);
    }
}

// Decides one request without changing any state. The tests run from the token to the kind, then
// the session, the plugin and last the videoroom body, and the first that fails gives the refusal.
// Just one of the two objects in the result is filled.
RoomRelay::Verdict RoomRelay::check(
    const QJsonObject& request, const QString& boundToken, const GrantLookup& grants,
    const std::function<bool(qint64 session, const QString& token)>& ownsSession) {
    const QString token = request.value("token").toString();
    // Once a connection has used a token it must stay with it, even if it also knows another that
    // is valid.
    if (token.isEmpty() || (!boundToken.isEmpty() && token != boundToken))
        return {{},
                relayCoreRefusal(request, kRelayUnauthorized,
                                 QStringLiteral("wrong or missing token"))};
    // Looked up for every request and not remembered, so a withdrawn token stops working with the
    // next frame on a connection that is already open.
    const std::optional<Grant> grant = grants ? grants(token) : std::nullopt;
    if (!grant)
        return {{},
                relayCoreRefusal(request, kRelayUnauthorized,
                                 QStringLiteral("wrong or missing token"))};
    const QString kind = request.value("janus").toString().toLower();
    static const QStringList kinds = {
        QStringLiteral("create"),  QStringLiteral("attach"),    QStringLiteral("message"),
        QStringLiteral("trickle"), QStringLiteral("keepalive"), QStringLiteral("detach"),
        QStringLiteral("hangup"),  QStringLiteral("destroy"),   QStringLiteral("claim")};
    if (!kinds.contains(kind))
        return {{},
                relayCoreRefusal(request, kRelayUnknownRequest, QStringLiteral("unknown request"))};
    // Starts as a copy, so fields not examined here, such as a jsep or a candidate, reach janus as
    // the client sent them.
    QJsonObject forward = request;
    if (kind == QLatin1String("create")) {
        // janus picks session ids.
        if (request.contains(QLatin1String("id")))
            return {{},
                    relayCoreRefusal(request, kRelayUnauthorized,
                                     QStringLiteral("session ids are chosen by janus"))};
    } else {
        const QJsonValue session = request.value("session_id");
        // Janus would accept any live session id that comes with a good token, so a client could
        // name another user's session. A missing or fractional id is refused here too.
        if (!relayWholeNumber(session) || !ownsSession || !ownsSession(session.toInteger(), token))
            return {
                {},
                relayCoreRefusal(request, kRelayNoSuchSession, QStringLiteral("no such session"))};
    }
    if (kind == QLatin1String("attach") && request.value("plugin").toString() != kRelayPlugin)
        return {{},
                relayCoreRefusal(request, kRelayUnauthorizedPlugin,
                                 QStringLiteral("plugin not allowed"))};
    if (kind == QLatin1String("message")) {
        if (!request.value("body").isObject())
            return {{}, relayRoomRefusal(request, QStringLiteral("request not allowed"))};
        QJsonObject body = request.value("body").toObject();
        const QString why = relayCheckBody(body, *grant, token);
        if (!why.isEmpty()) return {{}, relayRoomRefusal(request, why)};
        // Takes the body as relayCheckBody() left it, with janus's token in place of the client's.
        forward.insert(QStringLiteral("body"), body);
    }
    // Comes last, since until here the request still carries the client's token. It also means
    // that an accepted request is never an empty object, which is what onClientText() tests.
    forward.insert(QStringLiteral("token"), grant->janusToken);
    return {forward, {}};
}

void RoomRelay::onClientText(int id, const QString& text) {
    auto it = links_.find(id);
    if (it == links_.end()) return;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    QJsonObject refusal;
    QJsonObject forward;
    if (!doc.isObject()) {
        refusal = relayCoreRefusal({}, kRelayInvalidJson, QStringLiteral("not a JSON object"));
    } else {
        const QJsonObject request = doc.object();
        const Verdict verdict =
            check(request, it->token, grants_, [this](qint64 session, const QString& token) {
                // An unknown session gives an empty owner. check() has already turned away empty
                // tokens, so the two cannot match.
                return sessionOwners_.value(session) == token;
            });
        refusal = verdict.refusal;
        forward = verdict.forward;
        if (!forward.isEmpty()) {
            // The first accepted request binds the connection to its token; a refused one leaves
            // it unbound.
            if (it->token.isEmpty()) it->token = request.value("token").toString();
            if (request.value("janus").toString().toLower() == QLatin1String("create"))
                it->creations.append(request.value("transaction").toString());
        }
    }
    if (!refusal.isEmpty()) {
        debugLine(kRelayTag, QStringLiteral("refused: ") + rtc::JanusClient::errorText(refusal));
        it->client->sendTextMessage(
            QString::fromUtf8(QJsonDocument(refusal).toJson(QJsonDocument::Compact)));
        return;
    }
    // What was checked is what janus reads: the parsed request, written anew.
    const QString frame = QString::fromUtf8(QJsonDocument(forward).toJson(QJsonDocument::Compact));
    if (it->janusOpen)
        it->janus->sendTextMessage(frame);
    else
        it->queued.append(frame);
}

void RoomRelay::onJanusText(int id, const QString& text) {
    auto it = links_.find(id);
    if (it == links_.end()) return;
    // Frames are parsed only while a session creation is open; the rest pass without that cost.
    if (!it->creations.isEmpty()) {
        const QJsonObject answer = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString transaction = answer.value("transaction").toString();
        // The transaction is crossed off for whatever answer comes, but only a success names a
        // session.
        if (it->creations.removeOne(transaction) &&
            answer.value("janus").toString() == QLatin1String("success")) {
            // Sessions of withdrawn tokens are of no use any more.
            for (auto owner = sessionOwners_.begin(); owner != sessionOwners_.end();)
                owner = grants_(owner.value()) ? std::next(owner) : sessionOwners_.erase(owner);
            // If janus answers with data.id 77, session 77 now belongs to this link's token, and a
            // later request with session_id 77 passes check() only with that token. This has to be
            // stored before the answer goes to the client, which may use the session at once.
            sessionOwners_.insert(answer.value("data").toObject().value("id").toInteger(),
                                  it->token);
        }
    }
    it->client->sendTextMessage(text);
}

}  // namespace zelvora
