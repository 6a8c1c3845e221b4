/*
 * Runs an HTTP and WebSocket server on one loopback port for a client under test, with switches
 * that make it misbehave on demand. An accepted descriptor becomes an HttpConnection; its requests
 * go through onRequest(), which records them, applies an armed fault or calls route(), and answers
 * at once, after a delay or when a coroutine ends. DevServer is the outer face: its methods seed
 * the store, read the records and set the switches in DevServerPrivate that the request path looks
 * up. start() opens the store before it listens, then settles the port that the address getters
 * print. Since answers can come late, their connection may be gone by then.
 */
#include "dev_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include "dev_server_p.h"
#include "platform/log.h"
#include "subsystems/contacts.h"
#include "subsystems/groups.h"
#include "subsystems/messages.h"

// The seed lives in this static library's resources, which need an explicit init.
static void initDevServerResources() {
    // The macro declares a function at global scope, so this helper has to stay outside namespace
    // zelvora; inside it, the name would not resolve when linking.
    Q_INIT_RESOURCE(devserver);
}

namespace zelvora {

namespace {
// JSON bodies are small; object uploads may be large.
constexpr qint64 kMaxJsonBody = 4LL * 1024 * 1024;
// 536,870,912 bytes. The LL suffix keeps the product in 64 bits, so raising the limit to 2048 MiB
// or more does not overflow an int.
constexpr qint64 kMaxUploadBody = 512LL * 1024 * 1024;
}  // namespace

DevServerPrivate::DevServerPrivate(DevServer* owner)
    : q(owner), wsServer(QStringLiteral("zelvora-devserver"), QWebSocketServer::NonSecureMode) {
    // Drawn afresh for each instance, so whatever is derived from it stops matching after a
    // restart, even when the database is kept. bounded(256) yields 0 to 255, the full range of a
    // byte.
    urlSecret.resize(32);
    for (char& c : urlSecret) c = char(QRandomGenerator::system()->bounded(256));
    DevServerModule::installAll(tables);
    connect(&acceptor, &Acceptor::accepted, this, &DevServerPrivate::onAccepted);
    connect(&wsServer, &QWebSocketServer::newConnection, this, &DevServerPrivate::onWsConnection);
    // QWebSocketServer holds back or refuses connections beyond this limit, and its default of 30
    // is low for a test that opens many sockets in one burst.
    wsServer.setMaxPendingConnections(1024);
}

DevServerPrivate::~DevServerPrivate() = default;

// Depends on port, which start() fills in after binding. With a requested port of 0 the address is
// right only once start() has succeeded.
QString DevServerPrivate::origin() const {
    return QStringLiteral("http://127.0.0.1:") + QString::number(port);
}

// Wall-clock time plus the offset that advanceClock() adds up. Code that wants to follow a test's
// clock has to ask here and not QDateTime directly.
qint64 DevServerPrivate::nowMs() const {
    return QDateTime::currentMSecsSinceEpoch() + clockOffsetMs;
}

// Used by start() and again when refused connections are allowed back. It binds loopback only, and
// on failure leaves the reason in lastError.
bool DevServerPrivate::listen(quint16 onPort) {
    if (!tcp.listen(QHostAddress::LocalHost, onPort)) {
        lastError = tcp.errorString();
        return false;
    }
    // QTcpServer only binds and listens; the acceptor takes the connections.
    tcp.pauseAccepting();
    // The descriptor still belongs to tcp. The acceptor merely watches it, so it has to be stopped
    // before tcp is closed.
    acceptor.start(tcp.socketDescriptor());
    return true;
}

// Holds the port number while connections are refused: the socket is bound but never listens, so a
// connect is refused, yet no other program is handed the port in the meantime. Failure is silent
// and leaves portReservation at -1; the port is then simply not held.
void DevServerPrivate::reservePort() {
    releasePort();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Reusable like the listener was, so that its connections still closing
    // do not stop the bind; a port-0 bind elsewhere never picks a bound port.
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return;
    }
    portReservation = fd;
}

// Does nothing when no port is held, so stop() and reservePort() can call it without checking.
// Resetting to -1 prevents a second close of a number the system may have given to another file by
// then.
void DevServerPrivate::releasePort() {
    if (portReservation < 0) return;
    ::close(portReservation);
    portReservation = -1;
}

void DevServerPrivate::onAccepted(qintptr descriptor) {
    // Parented to this object so that stop() can find sockets directly under it and abort them.
    auto* socket = new QTcpSocket(this);
    // On failure the socket has not taken over the descriptor, so deleting the socket alone would
    // leak it; hence the explicit close.
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        delete socket;
        return;
    }
    auto* connection =
        new HttpConnection(socket, kMaxJsonBody, kMaxUploadBody, httpIdleTimeoutMs, this);
    // The lambda may keep a bare pointer because the connection is also the sender: once it is
    // destroyed, the signal can no longer arrive.
    connect(connection, &HttpConnection::requestReady, this,
            [this, connection](const HttpRequest& r) { onRequest(connection, r); });
    connect(connection, &HttpConnection::upgradeRequested, this, &DevServerPrivate::onUpgrade);
}

// Takes one request from reading to answer: note it as open, let listeners see it, pick a fault or
// a real reply, record it, then answer now or later. The finish lambda below does the closing work
// for requests that get an answer or a drop; a stalled request never reaches it.
void DevServerPrivate::onRequest(HttpConnection* connection, const HttpRequest& request) {
    RecordedRequest record;
    record.method = QString::fromLatin1(request.method);
    record.path = request.path;
    record.query = request.query;
    record.headers = request.headers;
    record.bodySize = request.body.size();
    if (!request.path.startsWith(QLatin1String("/objects/"))) record.body = request.body;
    // Counts from the first request ever recorded, not from the start of the current list, so it
    // stays meaningful across clearRecords(). With 10 records cleared and 2 new ones, the next
    // index is 12 and its place in the list is 2.
    const int index = requestBase + int(requests.size());
    // A key of its own for openRequests: with recording off the list does not grow, so index would
    // repeat from one request to the next.
    const quint64 number = ++lastRequestNumber;
    if (openRequests.size() > 256)  // stalled requests whose client left
        openRequests.removeIf([](const auto& it) { return !it.value().connection; });
    // Has to happen before the signal, because a requestReceived handler may call openRequests()
    // and expects to find this request in the count.
    openRequests.insert(number, {request.path, connection});
    Q_EMIT q->requestReceived(record.method, record.path);

    // Looked up after the signal, so a handler can still arm a fault that hits this very request.
    const std::optional<HttpFault> fault = takeHttpFault(request.path, false);

    HttpReply reply;
    if (fault && fault->kind == HttpFault::Stall) {
        if (recording) requests.append(record);
        return;  // read and never answered
    }
    // A Drop fault matches neither branch: the request is not routed, so it changes nothing in the
    // store, and the default reply is carried along merely to reach finish().
    if (fault && fault->kind == HttpFault::Fail) {
        reply = faultReply(*fault);
    } else if (!fault) {
        reply = route(request, record);
    }
    // Appended after routing because route() receives the record by reference and passes it on to
    // handlers that can fill in more.
    if (recording) requests.append(record);

    // The client may hang up during a delay or a pending coroutine, which destroys the connection.
    // The weak pointer turns null then, and finish() stops after its bookkeeping.
    QPointer<HttpConnection> guard(connection);
    auto finish = [this, guard, index, number, method = request.method, path = request.path,
                   dropIt = fault && fault->kind == HttpFault::Drop](const HttpReply& reply) {
        // Done before the guard check, so that a request whose client has left does not linger in
        // the map.
        openRequests.remove(number);
        if (!guard) return;
        if (dropIt) {
            guard->drop();
            return;
        }
        debugLine(QStringLiteral("[DevServer]"),
                  QString::fromLatin1(method) + ' ' + path + ' ' + QString::number(reply.status));
        // Back to a position in the current list. It is negative when clearRecords() has dropped
        // the record since, and the status is then not stored.
        const int local = index - requestBase;
        if (local >= 0 && local < requests.size()) requests[local].status = reply.status;
        guard->respond(reply.status, reply.body, reply.headers);
    };
    // Fixed when the request is read, so a later setRequestDelay() does not move answers already
    // waiting. Fail and Drop faults wait for it too, and a pending coroutine's delay starts after
    // the coroutine has finished.
    const int delay = requestDelayFor(request.path, false);
    auto answer = [this, finish, delay](const HttpReply& ready) {
        if (delay > 0)
            QTimer::singleShot(delay, this, [finish, ready] { finish(ready); });
        else
            finish(ready);
    };
    if (reply.later) {
        // The handler waits on something else; the request stays open until it is done.
        const std::shared_ptr<QCoro::Task<HttpReply>> later = std::move(reply.later);
        // answer() captures a bare this, so the continuation has to make sure the server still
        // exists before calling it.
        QPointer<DevServerPrivate> self(this);
        // The continuation keeps the task alive until it has finished.
        later->then([self, answer, later](const HttpReply& ready) {
            if (self) answer(ready);
        });
        return;
    }
    answer(reply);
}

// Uses up one shot of the first fault, in arming order, whose prefix fits. After
// failNextRequests(2) and stallNextRequests(1), two requests fail and the third stalls. With
// explicitOnly, faults armed for every path are passed over and keep their count.
std::optional<DevServerPrivate::HttpFault> DevServerPrivate::takeHttpFault(const QString& path,
                                                                           bool explicitOnly) {
    for (auto it = httpFaults.begin(); it != httpFaults.end(); ++it) {
        // A fault armed with a count of 0 or less never matches. It stays in the list without
        // effect until clearFaults().
        if (it->remaining <= 0 || !path.startsWith(it->prefix)) continue;
        if (explicitOnly && it->prefix.isEmpty()) continue;
        // Copied because erase() below destroys the entry the iterator points to.
        const HttpFault fault = *it;
        if (--it->remaining == 0) httpFaults.erase(it);
        return fault;
    }
    return std::nullopt;
}

// Builds the scripted answer. A null body asks for the standard JSON error with the status as its
// code; an empty body that is not null is sent as it is, labelled plain text.
HttpReply DevServerPrivate::faultReply(const HttpFault& fault) {
    HttpReply reply;
    reply.status = fault.status;
    if (fault.body.isNull()) {
        QString message = QStringLiteral("服务暂时不可用");
        if (fault.status == 401) message = QStringLiteral("登录已过期，请重新登录");
        if (fault.status == 429) message = QStringLiteral("请求过于频繁，请稍后再试");
        reply.body = apiBody(false, QJsonValue::Null, message, QString::number(fault.status));
        return reply;
    }
    reply.body = fault.body;
    // The first byte decides: "{...}" gets no header here, whereas anything else, even a JSON
    // array such as "[1]", goes out as plain text.
    if (!fault.body.startsWith('{'))
        reply.headers.append(
            qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")));
    return reply;
}

// There is one delay setting at a time, since setRequestDelay() replaces both value and prefix. A
// path outside the prefix gets 0, meaning no timer at all.
int DevServerPrivate::requestDelayFor(const QString& path, bool explicitOnly) const {
    if (requestDelayMs <= 0 || !path.startsWith(requestDelayPrefix)) return 0;
    if (explicitOnly && requestDelayPrefix.isEmpty()) return 0;
    return requestDelayMs;
}

// A session's own delay beats the general one. With 200 ms for all and 50 ms for session 3, that
// session waits 50; removing its entry takes it back to 200, not to 0.
int DevServerPrivate::frameDelayFor(int sessionId) const {
    return sessionFrameDelayMs.value(sessionId, frameDelayMs);
}

// The general switch wins: while it is on, taking a single session out of stalledSessions does not
// release that session.
bool DevServerPrivate::isStalled(int sessionId) const {
    return stallFrames || stalledSessions.contains(sessionId);
}

// Dispatches on the path, first match wins. API handlers get the path without "/appserver", so
// "/appserver/api/auth/login" becomes "/api/auth/login"; object handlers get the bare key, so
// "/objects/seed/trail.jpg" becomes "seed/trail.jpg". A known path with a method not served here,
// such as POST "/config/cdn.json", ends in the 404.
HttpReply DevServerPrivate::route(const HttpRequest& request, RecordedRequest& record) {
    const QString& path = request.path;
    if (path.startsWith(QLatin1String("/appserver/api/")))
        return routeApi(request, path.mid(int(strlen("/appserver"))), record);
    if (path.startsWith(QLatin1String("/objects/")))
        return routeObjects(request, path.mid(int(strlen("/objects/"))));
    if (path == QLatin1String("/config/cdn.json") && request.method == "GET") return cdnConfig();
    if (path.startsWith(QLatin1String("/dev/"))) return routeAdmin(request, record);
    if (path.startsWith(QLatin1String("/seed/")) && request.method == "GET")
        return placeholderAvatarReply(path);
    if (path == QLatin1String("/speedtest")) return speedTestReply(request);
    return apiError(404, QStringLiteral("接口不存在"));
}

// "/speedtest": 1 KiB at once; "delay" (ms) waits first, "status" answers that
// status, "hang" never answers and "endless" announces more body than it sends.
HttpReply DevServerPrivate::speedTestReply(const HttpRequest& request) {
    const QUrlQuery query(request.query);
    bool ok = false;
    int status = query.queryItemValue(QStringLiteral("status")).toInt(&ok);
    // A missing or non-numeric value leaves ok false, and numbers outside 100 to 599 are no HTTP
    // status; both fall back to 200.
    if (!ok || status < 100 || status > 599) status = 200;
    HttpReply reply{status, QByteArray(1024, 'z'), {{"Content-Type", "application/octet-stream"}}};
    // Announces 524,288 bytes for a body of 1,024, so the client keeps waiting for the other
    // 523,264.
    if (query.hasQueryItem(QStringLiteral("endless")))
        reply.headers.append({"Content-Length", QByteArray::number(512 * 1024)});
    const bool hang = query.hasQueryItem(QStringLiteral("hang"));
    // A missing or malformed delay reads as 0 and a negative one is raised to 0; the upper bound
    // equals the ten minutes used for "hang".
    const int delay = std::clamp(query.queryItemValue(QStringLiteral("delay")).toInt(), 0, 600'000);
    if (!hang && delay == 0) return reply;
    // The values are parameters and not captures on purpose. Parameters are copied into the
    // coroutine's frame, while captures live in the temporary lambda, which is gone by the time
    // the coroutine resumes.
    return answerLater([](HttpReply reply, int delay, bool hang) -> QCoro::Task<HttpReply> {
        // A hanging test is answered only after ten minutes: the client gives up long before.
        // A precise timer: a coarse one may end a 600 ms wait 30 ms early.
        QTimer wait;
        wait.setTimerType(Qt::PreciseTimer);
        wait.setSingleShot(true);
        wait.start(hang ? 600'000 : delay);
        // Starting the timer first loses nothing: its signal needs the event loop, which does not
        // run between the start and this wait.
        co_await qCoro(&wait, &QTimer::timeout);
        co_return reply;
    }(std::move(reply), delay, hang));
}

// A configuration set by the test is served unchanged, without filling in missing keys. Otherwise
// the answer is built per request, because the addresses in it depend on the port.
HttpReply DevServerPrivate::cdnConfig() const {
    if (nodeConfig)
        return HttpReply{200, QJsonDocument(*nodeConfig).toJson(QJsonDocument::Compact), {}};
    const QJsonObject node{{"id", "dev-local"},
                           {"name", QStringLiteral("本地开发节点")},
                           {"appServerUrl", q->baseUrl()},
                           {"websocketUrl", q->wsUrl()},
                           {"baseUrl", origin()},
                           {"speedTestUrl", QString(origin() + QStringLiteral("/speedtest"))}};
    // The same node stands in both lists, so a client finds this server whichever of the two it
    // reads.
    const QJsonObject body{{"china", QJsonArray{node}}, {"international", QJsonArray{node}}};
    return HttpReply{200, QJsonDocument(body).toJson(QJsonDocument::Compact), {}};
}

// ---- DevServer -----------------------------------------------------------------

DevServer::DevServer(QObject* parent)
    : QObject(parent), d(std::make_unique<DevServerPrivate>(this)) {}

DevServer::~DevServer() {
    stop();
}

bool DevServer::start(quint16 port, const QString& dbPath) {
    // The store is opened once per DevServer. A start() after stop(), or after a port that was
    // taken, keeps the open database and ignores dbPath.
    if (!d->storeOpen) {
        if (!d->store.open(dbPath)) {
            d->lastError = QStringLiteral("cannot open the database: ") + d->store.lastError();
            return false;
        }
        d->storeOpen = true;
    }
    if (!d->listen(port)) return false;
    // Asked of the socket and not copied from the argument, since a requested 0 means the system
    // chose the number. It is kept after stop(), and setRefuseConnections(false) listens on it
    // again.
    d->port = d->tcp.serverPort();
    return true;
}

// Created on first use, so a run without calls or meetings has no room server. Code that must not
// bring one into being, like stop(), tests the pointer instead.
RoomServer& DevServerPrivate::rooms() {
    if (!roomServer) roomServer = std::make_unique<RoomServer>();
    return *roomServer;
}

RoomServer& DevServer::roomServer() {
    return d->rooms();
}

QString DevServer::roomServerUrl() {
    return d->rooms().plannedUrl();
}

void DevServer::startRoomServer() {
    RoomServer& rooms = d->rooms();
    (void)rooms.plannedUrl();  // the port stays the one clients are given
    rooms.ensureStarted();     // not awaited: the server answers meanwhile
}

void DevServer::stop() {
    if (d->roomServer) d->roomServer->stop();
    // Before tcp.close(): the notifier must not go on watching a descriptor that is closed and
    // whose number may be reused.
    d->acceptor.stop();
    d->tcp.close();
    d->releasePort();
    // A copy of the ids, so the loop does not depend on the map staying unchanged while sessions
    // are being closed.
    const QList<int> ids = d->sessions.keys();
    for (int id : ids) d->closeSession(id, true);
    // What remains are sockets parented by onAccepted(). abort() closes them at once and discards
    // unsent data.
    const auto sockets = d->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly);
    for (QTcpSocket* s : sockets) s->abort();
}

bool DevServer::isListening() const {
    return d->tcp.isListening();
}
// Climbs the parent chain, starting with the object itself; null gives false. The private object
// and wsServer are constructed without a parent, so a chain coming up from a socket ends there and
// never reaches this, which is why they are compared by address.
bool DevServer::ownsObject(const QObject* object) const {
    for (const QObject* o = object; o; o = o->parent())
        if (o == this || o == d.get() || o == &d->tcp || o == &d->wsServer || o == &d->acceptor)
            return true;
    return false;
}
quint16 DevServer::port() const {
    return d->port;
}
QString DevServer::origin() const {
    return d->origin();
}
QString DevServer::baseUrl() const {
    return d->origin() + QStringLiteral("/appserver");
}
// Same port as HTTP: a WebSocket client arrives as an ordinary connection, and HttpConnection
// hands it over through upgradeRequested.
QString DevServer::wsUrl() const {
    return QStringLiteral("ws://127.0.0.1:") + QString::number(d->port) +
           QStringLiteral("/websocket");
}
void DevServer::setNodeConfig(std::optional<QJsonObject> config) {
    d->nodeConfig = std::move(config);
}

QList<QJsonObject> DevServer::feedbackReceived() const {
    return d->feedback;
}

QString DevServer::cdnUrl() const {
    return d->origin() + QStringLiteral("/config/cdn.json");
}
QString DevServer::lastError() const {
    return d->lastError;
}

void DevServer::setRecording(bool on) {
    d->recording = on;
}

// ---- seeding ---------------------------------------------------------------------

QString DevServer::addUser(const QString& username, const QString& password,
                           const QString& displayName, const QString& avatarUrl) {
    return d->store.createUser(username, password, displayName, avatarUrl);
}

QString DevServer::userIdByName(const QString& username) const {
    return d->store.userIdByName(username);
}

QString DevServer::issueToken(const QString& userId, const QString& deviceId) {
    // The store answers an unknown id with an empty object, so the check keeps tokens from being
    // issued to nobody.
    if (d->store.user(userId).isEmpty()) return {};
    return d->store.issueToken(userId, deviceId);
}

QString DevServer::addFriendship(const QString& userA, const QString& userB) {
    return d->store.addFriendship(userA, userB);
}

QString DevServer::addDirectConversation(const QString& userA, const QString& userB) {
    return d->store.directConversation(userA, userB);
}

QString DevServer::addOfficialConversation(const QString& accountId, const QString& userId) {
    const QString id = d->store.directConversation(accountId, userId);
    if (id.isEmpty() || !d->store.setConversationType(id, 2)) return {};
    return id;
}

QString DevServer::addGroup(const QString& name, const QString& ownerId,
                            const QStringList& memberIds) {
    return d->store.createGroup(name, ownerId, memberIds);
}

QString DevServer::addFriendRequest(const QString& fromUserId, const QString& toUserId,
                                    const QString& message) {
    return d->store.addFriendRequest(fromUserId, toUserId, message);
}

QJsonObject DevServer::addMessage(const QString& conversationId, const QString& senderId,
                                  const QString& content, int contentType) {
    if (!d->store.isMember(conversationId, senderId)) return {};
    return d->store.insertMessage(conversationId, senderId, content, contentType, {}, {}, {});
}

QJsonArray DevServer::addMessages(const QString& conversationId, const QString& senderId,
                                  const QStringList& contents, int contentType) {
    QJsonArray out;
    if (!d->store.isMember(conversationId, senderId)) return out;
    // A named variable, because it has to live until the inserts are done; an unnamed temporary
    // would end the transaction on this very line.
    const DevStore::Transaction transaction(d->store);
    for (const QString& content : contents)
        out.append(
            d->store.insertMessage(conversationId, senderId, content, contentType, {}, {}, {}));
    return out;
}

bool DevServer::loadSeedFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        d->lastError = QStringLiteral("cannot read the seed file ") + path;
        return false;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // Catches unparsable text as well as valid JSON of another shape, such as an array.
    if (!doc.isObject()) {
        d->lastError = QStringLiteral("the seed file is not a JSON object: ") + error.errorString();
        return false;
    }
    return loadSeed(doc.object());
}

QJsonObject DevServer::defaultSeed() {
    // Has to run before the file is opened, or the ":/" path does not exist and the seed comes
    // back empty.
    initDevServerResources();
    QFile file(QStringLiteral(":/devserver/default_seed.json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// ---- server-side changes ------------------------------------------------------------

bool DevServer::recallMessage(const QString& messageId) {
    // The qualification is needed: inside this method the plain name finds the member itself,
    // which hides the free function.
    return zelvora::recallMessage(*d, messageId);
}

bool DevServer::deleteMessage(const QString& messageId) {
    return deleteMessageForAll(*d, messageId);
}

bool DevServer::setGroupRole(const QString& conversationId, const QString& userId, int role) {
    return d->store.setMemberRole(conversationId, userId, role);
}

bool DevServer::setGroupSettings(const QString& conversationId, const QJsonObject& settings) {
    return updateGroupSettings(*d, conversationId, settings);
}

bool DevServer::setGroupAnnouncement(const QString& conversationId, const QString& announcement) {
    return updateGroupAnnouncement(*d, conversationId, announcement);
}

bool DevServer::setMomentsBadge(const QString& userId, qint64 latestTimestamp, qint64 unreadCount) {
    if (d->store.user(userId).isEmpty()) return false;
    d->store.setMomentsBadge(userId, {latestTimestamp, unreadCount});
    return true;
}

void DevServer::setNextVersionCheck(const QJsonObject& data) {
    d->nextVersionAnswer = data;
}

// ---- inspection -------------------------------------------------------------------

QJsonObject DevServer::user(const QString& userId) const {
    return d->store.user(userId);
}

QJsonArray DevServer::messages(const QString& conversationId) const {
    return d->store.allMessages(conversationId);
}

qint64 DevServer::readPoint(const QString& conversationId, const QString& userId) const {
    return d->store.readPoint(conversationId, userId);
}

// An absent key and an object stored with no bytes look the same to the caller.
QByteArray DevServer::object(const QString& key) const {
    return d->store.object(key).value_or(QByteArray());
}

// A snapshot: the status of a request answered after this call shows up only in a list fetched
// later.
QList<RecordedRequest> DevServer::requests() const {
    return d->requests;
}
QList<RecordedFrame> DevServer::frames() const {
    return d->frames;
}

namespace {
template <typename Match>
QList<QJsonObject> recordedFrames(const QList<RecordedFrame>& frames, const QString& type,
                                  Match match) {
    QList<QJsonObject> out;
    for (const RecordedFrame& f : frames) {
        // An empty type lets through whatever match accepts. Otherwise a frame without a "type"
        // string reads as empty and is left out.
        if (match(f) && (type.isEmpty() || f.frame.value("type").toString() == type))
            out.append(f.frame);
    }
    return out;
}
}  // namespace

// Goes by the user id noted with the frame, so frames sent before the session authenticated are
// missing here; framesFromSession() has them.
QList<QJsonObject> DevServer::framesFromUser(const QString& userId, const QString& type) const {
    return recordedFrames(d->frames, type,
                          [&](const RecordedFrame& f) { return f.incoming && f.userId == userId; });
}

QList<QJsonObject> DevServer::framesFromSession(int sessionId, const QString& type) const {
    return recordedFrames(d->frames, type, [&](const RecordedFrame& f) {
        return f.incoming && f.sessionId == sessionId;
    });
}

QList<QJsonObject> DevServer::framesToSession(int sessionId, const QString& type) const {
    return recordedFrames(d->frames, type, [&](const RecordedFrame& f) {
        return !f.incoming && f.sessionId == sessionId;
    });
}

void DevServer::clearRecords() {
    // Has to come before clear(), while the size is still known. Suppose three requests are
    // recorded and the last, index 2, is still open: the base becomes 3, its place works out as
    // -1, and its late status does not land in a newer record.
    d->requestBase += int(d->requests.size());
    d->requests.clear();
    d->frames.clear();
}

QList<int> DevServer::sessionsOf(const QString& userId) const {
    return d->sessionIdsOf(userId);
}
int DevServer::sessionCount() const {
    return int(d->sessions.size());
}

// ---- pushing ----------------------------------------------------------------------

int DevServer::pushToUser(const QString& userId, const QJsonObject& frame) {
    // The result counts the sessions addressed, taken from this list, and says nothing about
    // whether a client has read the frame.
    const QList<int> ids = d->sessionIdsOf(userId);
    for (int id : ids) d->send(id, frame);
    return int(ids.size());
}

bool DevServer::pushToSession(int sessionId, const QJsonObject& frame) {
    if (!d->sessions.contains(sessionId)) return false;
    d->send(sessionId, frame);
    return true;
}

// ---- faults -------------------------------------------------------------------------

void DevServer::failNextRequests(int count, int status, const QString& pathPrefix,
                                 const QByteArray& body) {
    // Added behind faults already armed, not in place of them, so calls in sequence script a
    // sequence of answers.
    d->httpFaults.append({DevServerPrivate::HttpFault::Fail, count, pathPrefix, status, body});
}

void DevServer::stallNextRequests(int count, const QString& pathPrefix) {
    d->httpFaults.append({DevServerPrivate::HttpFault::Stall, count, pathPrefix, 0, {}});
}

void DevServer::dropNextRequests(int count, const QString& pathPrefix) {
    d->httpFaults.append({DevServerPrivate::HttpFault::Drop, count, pathPrefix, 0, {}});
}

void DevServer::setRequestDelay(int ms, const QString& pathPrefix) {
    d->requestDelayMs = ms;
    d->requestDelayPrefix = pathPrefix;
}

void DevServer::setRefuseConnections(bool refuse) {
    // More than a shortcut: clearFaults() calls this with false every time, and without the check
    // it would try to listen on a server that is already listening.
    if (refuse == d->refusing) return;
    d->refusing = refuse;
    if (refuse) {
        // The order matters: stop watching, close the listener, then bind the same port again,
        // which fails while the listener still has it. Connections already open are left alone and
        // go on being served.
        d->acceptor.stop();
        d->tcp.close();
        d->reservePort();
    } else {
        // Given up just before listening, to keep the moment short in which the port is free.
        // d->port is the number clients already know, so their addresses stay valid; if listening
        // fails, lastError() has the reason.
        d->releasePort();
        d->listen(d->port);
    }
}

// Skips entries whose connection is gone, since stalled ones stay in the map until onRequest()
// prunes it.
int DevServer::openRequests(const QString& pathPrefix) const {
    int n = 0;
    for (const auto& open : std::as_const(d->openRequests))
        if (open.connection && open.path.startsWith(pathPrefix)) ++n;
    return n;
}

// Resets the fault switches to normal behaviour. Settings such as invite codes, timeouts, the
// admin switch and the clock offset stay, and requests already stalled are not answered after all.
void DevServer::clearFaults() {
    d->httpFaults.clear();
    d->requestDelayMs = 0;
    d->requestDelayPrefix.clear();
    setRefuseConnections(false);
    d->withholdAllAcks = false;
    d->withholdAckUsers.clear();
    d->chatFaults.clear();
    d->frameDelayMs = 0;
    d->sessionFrameDelayMs.clear();
    d->stallFrames = false;
    d->stalledSessions.clear();
    d->requireFriendship = false;
    d->friendSyncStalled = false;
    d->reportSucceeds = true;
}

int DevServer::dropUserSockets(const QString& userId) {
    const QList<int> ids = d->sessionIdsOf(userId);
    for (int id : ids) d->closeSession(id, true);
    return int(ids.size());
}

bool DevServer::dropSession(int sessionId) {
    if (!d->sessions.contains(sessionId)) return false;
    d->closeSession(sessionId, true);
    return true;
}

void DevServer::setWithholdAcks(bool withhold, const QString& userId) {
    if (userId.isEmpty()) {
        d->withholdAllAcks = withhold;
        // Switching off for everyone also forgets the users named one by one. Switching on keeps
        // them, so they remain in the set next to the general flag.
        if (!withhold) d->withholdAckUsers.clear();
    } else if (withhold) {
        d->withholdAckUsers.insert(userId);
    } else {
        d->withholdAckUsers.remove(userId);
    }
}

void DevServer::failNextChatMessages(int count, const QString& reason, const QString& userId) {
    // The kinds of chat fault share one list in arming order. The leading flag tells them apart:
    // false for "message_send_failed", true for an "error" frame.
    d->chatFaults.append({false, count, reason, userId});
}

void DevServer::errorOnNextChatMessages(int count, const QString& message, const QString& userId) {
    d->chatFaults.append({true, count, message, userId});
}

void DevServer::bareErrorOnNextChatMessages(int count, const QString& message,
                                            const QString& userId) {
    // The last false strips the "error" down to its message; the call above leaves that field at
    // its default.
    d->chatFaults.append({true, count, message, userId, false});
}

void DevServer::setFrameDelay(int ms, int sessionId) {
    // Works only as long as no session is numbered 0. A new general delay wipes the session
    // delays, so to slow one session differently, set the general value first and the session's
    // afterwards.
    if (sessionId == 0) {
        d->frameDelayMs = ms;
        d->sessionFrameDelayMs.clear();
    } else if (ms > 0) {
        d->sessionFrameDelayMs.insert(sessionId, ms);
    } else {
        d->sessionFrameDelayMs.remove(sessionId);
    }
}
void DevServer::setStallFrames(bool stall, int sessionId) {
    // Unlike the frame delay, switching the general stall on keeps the per-session entries; only
    // switching it off clears them.
    if (sessionId == 0) {
        d->stallFrames = stall;
        if (!stall) d->stalledSessions.clear();
    } else if (stall) {
        d->stalledSessions.insert(sessionId);
    } else {
        d->stalledSessions.remove(sessionId);
    }
}
void DevServer::setRequireFriendship(bool require) {
    d->requireFriendship = require;
}
void DevServer::setReportSucceeds(bool succeeds) {
    d->reportSucceeds = succeeds;
}
void DevServer::setOfferProtobuf(bool offer) {
    d->offerProtobuf = offer;
}
void DevServer::setAdminEnabled(bool on) {
    d->adminEnabled = on;
}
void DevServer::setInviteCodes(const QStringList& codes) {
    d->inviteCodes = codes;
}
void DevServer::setHttpIdleTimeout(int ms) {
    d->httpIdleTimeoutMs = ms;
}
void DevServer::setAuthTimeout(int ms) {
    d->authTimeoutMs = ms;
}
void DevServer::setPresignedUrlLifetime(qint64 seconds) {
    d->presignLifetimeSeconds = seconds;
}
void DevServer::advanceClock(qint64 ms) {
    // Adds up: two calls with 1000 put nowMs() 2000 ms ahead of the wall clock.
    d->clockOffsetMs += ms;
}

}  // namespace zelvora
