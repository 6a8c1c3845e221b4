/*
 * Runs the client's side of one websocket: it opens the socket, authenticates, keeps it alive with
 * pings, writes frames, and opens a new socket after a loss. connect starts a socket,
 * onSocketOpened runs the authenticate coroutine and the heartbeat, and received messages go
 * through the inbound_ queue to onDecoded. Outgoing frames pass through send, which holds them
 * until authentication, and then rawSend, which picks text or protobuf by protocol_. A loss ends
 * in handleSocketClosed, which resets the connection state and schedules a retry. generation_ ties
 * callbacks and coroutines to the socket they were started for, so late ones can tell that they
 * are stale.
 */
#include "net/websocket_service.h"

#include <QAbstractSocket>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QWebSocket>

#include "net/ack_batcher.h"
#include "net/api_client.h"
#include "net/connectivity_monitor.h"
#include "net/device_identity.h"
#include "net/frame_decode_queue.h"
#include "net/frame_log_format.h"
#include "net/net_settings.h"
#include "net/protobuf_frame.h"
#include "net/read_point_reporter.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace zelvora {
namespace {
const QString kWebsocketServiceTag = QStringLiteral("[WS]");

// The heartbeat's frame in both forms: neither framing serialises it.
const OutgoingFrame& pingFrame() {
    static const OutgoingFrame ping = [] {
        OutgoingFrame f =
            OutgoingFrame::fromBoth(QJsonObject{{QStringLiteral("type"), QStringLiteral("ping")}},
                                    QStringLiteral("{\"type\":\"ping\"}"));
        // Marked as a report so that rawSend leaves lastWrittenChatClientId_ alone when a ping
        // goes out between other frames.
        f.report = true;
        return f;
    }();
    return ping;
}

// The kernel's receive buffer of the socket's TCP connection is kept small:
// Qt reads whatever the kernel holds in one go and decodes every frame in it
// before the event loop runs again, so a burst that piled up megabytes would
// hold the UI thread for as long as decoding them takes. Half a megabyte (the
// kernel doubles it) still keeps a wide window. QWebSocket keeps its TCP socket
// as a child and has no setting of its own for this; its read buffer cannot be
// limited instead, as it would then never take a frame larger than the buffer.
void limitReceiveBuffer(QWebSocket& socket) {
    constexpr int kReceiveBufferBytes = 512 * 1024;
    for (QAbstractSocket* tcp : socket.findChildren<QAbstractSocket*>())
        tcp->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBufferBytes);
}

// Marks a frame that the service produces by itself (acks, read points). rawSend writes it like
// any other frame but does not let it replace lastWrittenChatClientId_.
OutgoingFrame asSocketReport(OutgoingFrame frame) {
    frame.report = true;
    return frame;
}
}  // namespace

// Wires the helpers to the send and receive paths; no socket exists until connect is called. The
// helpers' callbacks capture this, so they must not run once the service's members are being
// destroyed.
WebSocketService::WebSocketService(ApiClient& api, DeviceIdentity& device,
                                   ConnectivityMonitor& connectivity, QObject* parent)
    : QObject(parent),
      api_(api),
      device_(device),
      connectivity_(connectivity),
      url_(NetSettings::defaultWebSocketUrl()) {
    // Read points take the normal send path, so one that is produced before authentication waits
    // in authPendingQueue_ with the other frames.
    readPoints_ = std::make_unique<ReadPointReporter>([this](const QString& id, qint64 seq) {
        send(asSocketReport(OutgoingFrame::fromObject(
            QJsonObject{{QStringLiteral("type"), QStringLiteral("update_read_point")},
                        {QStringLiteral("conversationId"), id},
                        {QStringLiteral("seqId"), seq}})));
    });
    // Without a socket a read point would be dropped: it waits for the next one.
    readPoints_->setCanSend([this] { return !channel_.isNull(); });
    // The batcher has two outputs: this one takes finished text, and the one given to
    // setObjectMode below takes objects while the framing is protobuf. Both end in send as
    // reports.
    acks_ = std::make_unique<AckBatcher>([this](const QString& frameText) {
        send(asSocketReport(OutgoingFrame::fromText(frameText)));
    });
    // In binary framing the acks are kept as objects, so that their frame
    // goes into the envelope without being written as text first.
    acks_->setObjectMode([this] { return protocol_ == WsProtocol::protobuf; },
                         [this](const QJsonObject& frame) {
                             send(asSocketReport(OutgoingFrame::fromObject(frame)));
                         });
    inbound_ = std::make_unique<FrameDecodeQueue>(
        [this](const ParsedFrame& decoded) { onDecoded(decoded); });

    reconnectTimer_ = new QTimer(this);
    // Single shot, because each failed attempt arms the timer again through scheduleReconnect with
    // a delay of its own.
    reconnectTimer_->setSingleShot(true);
    QObject::connect(reconnectTimer_, &QTimer::timeout, this, [this] {
        debugLine(
            kWebsocketServiceTag,
            QStringLiteral("Attempting WS Reconnect (attempt %1)...").arg(reconnectAttempts_));
        connect();
    });
    heartbeatTimer_ = new QTimer(this);
    QObject::connect(heartbeatTimer_, &QTimer::timeout, this, &WebSocketService::heartbeatTick);
}

// Clears the receive queue first, so no decoded frame is left to be handed to a service that is
// going away. The socket is disconnected from this object before abort, as its closing signals
// would otherwise run handleSocketClosed and arm a retry during destruction.
WebSocketService::~WebSocketService() {
    inbound_->clear();
    if (channel_) {
        channel_->disconnect(this);
        channel_->abort();
        delete channel_.data();
    }
}

void WebSocketService::fireAndForget(QCoro::Task<void>&& task) {
    // QCoro keeps a started coroutine running after its task object is gone.
    [[maybe_unused]] auto detached = std::move(task);
}

// --- lifecycle ----------------------------------------------------------------

void WebSocketService::connect(const QString& token) {
    // Set by disconnect(). While it is true a late timer or connectivity change cannot open a
    // socket again.
    if (manuallyClosed_) return;
    // A second call while a socket is opening or open would open a second socket.
    if (channel_ && status_ != WsStatus::disconnected) return;
    // Reached only with a leftover socket whose status is already disconnected; it is dropped so
    // that two sockets never feed the service.
    if (channel_) dropChannel();
    watchConnectivity();
    setStatus(WsStatus::connecting);

    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // A message may arrive as a single frame, so the frame limit has to match the message limit. A
    // message over the limit closes the socket with CloseCodeTooMuchData, which the disconnected
    // handler below logs.
    socket->setMaxAllowedIncomingMessageSize(quint64(kMaxIncomingMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(kMaxIncomingMessageBytes));
    // Each message in one frame: a Qt 6.4 peer closes a socket (1007) whose
    // text message arrives in fragments that split a UTF-8 character.
    socket->setOutgoingFrameSize(QWebSocket::maxOutgoingFrameSize());
    channel_ = socket;
    // Each socket gets its own number, and the handlers below capture it. A handler whose number
    // no longer equals generation_ belongs to a replaced socket and does nothing.
    const qint64 gen = ++generation_;
    QObject::connect(socket, &QWebSocket::connected, this, [this, gen, token] {
        if (gen == generation_) onSocketOpened(gen, token);
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this, gen](const QString& t) {
        if (gen == generation_) onSocketText(t);
    });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                     [this, gen](const QByteArray& b) {
                         if (gen == generation_) onSocketBinary(b);
                     });
    // A failure can raise both error and disconnected. The first one handled runs
    // handleSocketClosed, which cuts the socket's connections to this object, so one loss leads to
    // one retry and uses up one attempt.
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, gen, socket](QAbstractSocket::SocketError) {
                         if (gen != generation_) return;
                         // Read before handleSocketClosed, which sets the status to disconnected
                         // and would hide whether the socket had ever opened.
                         const bool opening = status_ == WsStatus::connecting;
                         debugLine(kWebsocketServiceTag, (opening ? QStringLiteral("Error starting WS: ")
                                                  : QStringLiteral("WS Error: ")) +
                                             socket->errorString());
                         handleSocketClosed();
                     });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, gen, socket] {
        if (gen != generation_) return;
        if (socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
            logLine(kWebsocketServiceTag, QStringLiteral("message too big: an incoming message over %1 bytes "
                                         "closed the socket; reconnecting")
                              .arg(kMaxIncomingMessageBytes));
        handleSocketClosed();
    });
    const QUrl target(url_);
    if (!target.isValid() ||
        (target.scheme() != QLatin1String("ws") && target.scheme() != QLatin1String("wss"))) {
        debugLine(kWebsocketServiceTag, QStringLiteral("Error starting WS: unsupported url ") + url_);
        // Let the caller return before the socket is dropped and retried.
        QTimer::singleShot(0, this, [this, gen] {
            if (gen == generation_ && channel_) handleSocketClosed();
        });
        return;
    }
    socket->open(target);
    limitReceiveBuffer(*socket);
}

// Starts authentication and the heartbeat side by side: authenticate may suspend while it waits
// for a token or device data, and pings already go out in the meantime. The status becomes
// connected here, before authentication, so connected alone does not mean that send writes at
// once.
void WebSocketService::onSocketOpened(qint64 gen, QString token) {
    setStatus(WsStatus::connected);
    reconnectTimer_->stop();
    protocol_ = WsProtocol::json;
    fireAndForget(authenticate(gen, token));
    startHeartbeat();
}

// Collects the token and the device data, then sends the "auth" frame. An empty token is looked up
// in tokenSource_ first, if there is one, and then in the ApiClient. The coroutine runs detached
// and can outlive both the socket and the service, so after each co_await it must check self and
// gen before it touches a member. The token is taken by value because a reference could dangle
// across a suspension.
QCoro::Task<void> WebSocketService::authenticate(qint64 gen, QString token) {
    QPointer<WebSocketService> self(this);
    if (token.isEmpty() && tokenSource_) {
        token = co_await tokenSource_();
        if (!self || gen != generation_) co_return;
    }
    if (token.isEmpty()) token = co_await api_.getAuthToken();
    if (!self || gen != generation_) co_return;
    debugLine(kWebsocketServiceTag, QStringLiteral("auth prep | hasToken=") +
                        (token.isEmpty() ? QStringLiteral("false") : QStringLiteral("true")));
    if (token.isEmpty()) co_return;  // frames queue until a login supplies one
    const QString deviceName = co_await device_.getDeviceName();
    if (!self || gen != generation_) co_return;
    const QString deviceId = co_await device_.getDeviceId();
    if (!self || gen != generation_) co_return;
    const QString version = co_await device_.clientVersion();
    if (!self || gen != generation_) co_return;
    const QString platform = co_await device_.platformName();
    // The generation alone is not enough here: handleSocketClosed drops the channel without
    // raising generation_, so until the next connect the number still matches although no socket
    // is left.
    if (!self || gen != generation_ || !channel_) co_return;
    debugLine(kWebsocketServiceTag, QStringLiteral("sending auth | platform=") + platform +
                        QStringLiteral(" | deviceName=") + deviceName +
                        QStringLiteral(" | version=") + version);
    // "protocol" asks for protobuf, but sending this does not change protocol_; outgoing frames
    // stay text until it is switched elsewhere.
    const QJsonObject auth{{QStringLiteral("type"), QStringLiteral("auth")},
                           {QStringLiteral("token"), token},
                           {QStringLiteral("deviceName"), deviceName},
                           {QStringLiteral("platform"), platform},
                           {QStringLiteral("deviceId"), deviceId},
                           {QStringLiteral("clientVersion"), version},
                           {QStringLiteral("supportsBatch"), true},
                           {QStringLiteral("protocol"), QStringLiteral("protobuf")}};
    // The framing of a fresh socket is json, so "auth" always goes as text.
    protocol_ = WsProtocol::json;
    // Goes straight to rawSend. send would put the frame into authPendingQueue_, where it would
    // wait for the very authentication it is meant to start.
    rawSend(OutgoingFrame::fromObject(auth));
}

// Counts from zero for each new socket; pongs missed on the one before must not shorten the life
// of this one.
void WebSocketService::startHeartbeat() {
    missedPongs_ = 0;
    heartbeatTimer_->start(Clock::current().delayMs(kHeartbeatMs));
}

// Counts a pong as missed before sending the next ping, and onPong sets the count back to zero. If
// kMaxMissedPongs were 3, a silent server would get pings on the first and second tick, and the
// third tick would drop the socket instead of sending another.
void WebSocketService::heartbeatTick() {
    if (!channel_) return;
    ++missedPongs_;
    if (missedPongs_ < kMaxMissedPongs) {
        // Overwritten by each ping, so latency is measured from the latest one.
        lastPingAt_ = Clock::current().nowMs();
        rawSend(pingFrame());
        return;
    }
    debugLine(kWebsocketServiceTag, QStringLiteral("WS missed %1 pongs, forcing reconnect").arg(missedPongs_));
    // The connection is treated as dead, so it is aborted without a closing handshake.
    // handleSocketClosed then resets the rest; its own call to dropChannel finds no channel and
    // returns.
    dropChannel();
    handleSocketClosed();
}

// Any pong proves the connection alive and clears the count. Latency is updated only while a ping
// is outstanding: a second pong for the same ping finds lastPingAt_ empty and leaves the value as
// it is.
void WebSocketService::onPong() {
    missedPongs_ = 0;
    if (lastPingAt_) {
        setLatency(Clock::current().nowMs() - *lastPingAt_);
        lastPingAt_.reset();
    }
}

// Lets go of the socket in a fixed order: channel_ is cleared and the signals are cut before
// abort, so that nothing abort emits can come back into handleSocketClosed.
void WebSocketService::dropChannel() {
    if (!channel_) return;
    QWebSocket* socket = channel_.data();
    channel_.clear();
    socket->disconnect(this);
    socket->abort();
    // Not deleted directly, since this is often called from one of the socket's own signals and
    // the socket is still on the call stack.
    socket->deleteLater();
}

// Returns the per-connection state to its starting values; shared by a lost socket, reconnectNow
// and disconnect. It keeps pendingSends_ and authPendingQueue_, so unsent work outlives the
// socket. The status is set after the channel is dropped, so a slot on statusChanged already sees
// the service without a socket.
void WebSocketService::closeChannel() {
    heartbeatTimer_->stop();
    lastPingAt_.reset();
    authenticated_ = false;
    protocol_ = WsProtocol::json;
    lastWrittenChatClientId_.clear();
    dropChannel();
    setStatus(WsStatus::disconnected);
    setLatency(std::nullopt);
    setNodeId(std::nullopt);
}

// The one path for a socket lost without being asked for: error, remote close, missed pongs or a
// failed write. Chat messages without an answer are reported through lostSends and forgotten here,
// while frames still in authPendingQueue_ stay for a later socket.
void WebSocketService::handleSocketClosed() {
    acks_->cancelTimer();
    readPoints_->cancelTimers();
    chatFrameOn_.clear();
    if (!pendingSends_.isEmpty()) {
        // The ids are copied and the map emptied before the signal, so that a message a slot
        // registers while handling lostSends is not wiped afterwards.
        const QStringList ids = pendingSends_.keys();
        pendingSends_.clear();
        Q_EMIT lostSends(ids);
    }
    closeChannel();
    scheduleReconnect();
}

// Arms the next attempt with a growing delay, or gives up after kMaxReconnectAttempts. After that
// no timer runs; reconnectNow, called on a network change, a resumed app or a new url, starts
// again from zero.
void WebSocketService::scheduleReconnect() {
    if (manuallyClosed_) return;
    if (reconnectAttempts_ >= kMaxReconnectAttempts) {
        setStatus(WsStatus::disconnected);
        scheduledReconnectDelayMs_ = 0;
        return;
    }
    reconnectTimer_->stop();
    // The exponent is capped so that the shift stays small. Attempts 0 to 4 give 2, 4, 8, 16 and
    // 32 s; from 5 on, 1 << 6 is 64, which qMin cuts to 60 s.
    const int n = qBound(0, reconnectAttempts_, 5);
    const qint64 base = qMin<qint64>(qint64(1) << (n + 1), 60) * 1000;
    // Adds 0 to 1999 ms taken from the clock, so that clients which lost the server together do
    // not all return at the same instant. With base 4000 and a clock ending in 3500, the delay is
    // 4000 + 1500 = 5500 ms.
    const qint64 jitter = Clock::current().nowMs() % 2000;
    ++reconnectAttempts_;
    scheduledReconnectDelayMs_ = base + jitter;
    reconnectTimer_->start(Clock::current().delayMs(int(scheduledReconnectDelayMs_)));
}

bool WebSocketService::reconnectPending() const {
    return reconnectTimer_->isActive();
}

// Runs on every connect, but subscribes once: a second connection to changed would make each
// network change reconnect twice.
void WebSocketService::watchConnectivity() {
    if (connectivityWatched_) return;
    connectivityWatched_ = true;
    QObject::connect(&connectivity_, &ConnectivityMonitor::changed, this,
                     &WebSocketService::onConnectivityChanged);
    // Started after the signal is connected, so that a change reported during start is not missed.
    connectivity_.start();
}

// Coming back online replaces the socket even if it still looks open, because a connection made
// over the former network may be dead without having reported it. A repeated online report
// reconnects only when the status is disconnected, which cuts short a running retry delay. Going
// offline is just remembered.
void WebSocketService::onConnectivityChanged(bool online) {
    if (online && !wasOnline_) {
        reconnectNow();
    } else if (online && status_ == WsStatus::disconnected && !manuallyClosed_) {
        reconnectNow();
    }
    wasOnline_ = online;
}

// Replaces the socket at once and restarts the retry delays from the shortest. Unlike
// handleSocketClosed it does not emit lostSends: unanswered chat messages stay in pendingSends_,
// where resendPendingSends can pick them up for the new socket.
void WebSocketService::reconnectNow() {
    if (manuallyClosed_) return;
    reconnectTimer_->stop();
    reconnectAttempts_ = 0;
    // Raised before closing, so that an authenticate call still suspended for the old socket ends
    // at its next check.
    ++generation_;
    closeChannel();
    connect();
}

void WebSocketService::disconnect() {
    // Messages of this turn reach the store before whatever the caller does next.
    Q_EMIT closing();
    // Must follow the closing signal: once it is true, onDecoded discards whatever it is handed.
    // It also turns connect, reconnectNow and scheduleReconnect into no-ops.
    manuallyClosed_ = true;
    ++generation_;
    reconnectTimer_->stop();
    inbound_->clear();
    closeChannel();
}

// Without a socket the new url is only stored, and the next connect uses it. With one, the socket
// is replaced, since an open connection cannot change its target.
void WebSocketService::setUrl(const QString& url) {
    if (url == url_) return;
    url_ = url;
    if (channel_) reconnectNow();
}

// Coming to the foreground without a socket reconnects now instead of waiting for the retry timer.
// With an authenticated socket it asks for a pending call; while authentication is still running
// it does nothing.
void WebSocketService::onAppResumed(Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) return;
    debugLine(kWebsocketServiceTag, QStringLiteral("push registration re-check: nothing to do on this platform"));
    if (!channel_) {
        reconnectNow();
    } else if (authenticated_) {
        checkPendingCall();
    }
}

void WebSocketService::checkPendingCall() {
    send(QJsonObject{{QStringLiteral("type"), QStringLiteral("check_pending_call")}});
}

// --- observables ----------------------------------------------------------------

void WebSocketService::setStatus(WsStatus status) {
    if (status_ == status) return;
    // Stored before the signal, so a slot that reads the status back gets the new value. The same
    // order holds in the two setters below.
    status_ = status;
    Q_EMIT statusChanged(status);
}

void WebSocketService::setLatency(std::optional<qint64> value) {
    if (latencyMs_ == value) return;
    latencyMs_ = value;
    Q_EMIT latencyMsChanged();
}

void WebSocketService::setNodeId(std::optional<QString> value) {
    if (nodeId_ == value) return;
    nodeId_ = value;
    Q_EMIT nodeIdChanged();
}

// --- send path --------------------------------------------------------------------

void WebSocketService::send(const QJsonObject& frame) {
    send(OutgoingFrame::fromObject(frame));
}

void WebSocketService::send(const QString& frameText) {
    send(OutgoingFrame::fromText(frameText));
}

// Common entry of the send overloads. Without a socket the frame is dropped, not queued; with a
// socket that is not yet authenticated it waits in authPendingQueue_ until flushQueuedFrames
// writes it.
void WebSocketService::send(const OutgoingFrame& frame) {
    if (!channel_) return;
    if (!authenticated_) {
        authPendingQueue_.append(frame);
        debugLine(kWebsocketServiceTag, QStringLiteral("queued message (auth pending) | queue=%1")
                            .arg(authPendingQueue_.size()));
        return;
    }
    rawSend(frame);
}

QString WebSocketService::newClientMessageId() {
    // QUuid makes version 4 ids from the system's random source.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

WebSocketService::ChatSend WebSocketService::sendChatMessage(
    const QString& conversationId, const QString& content,
    const std::optional<QString>& replyToMessageId, int contentType,
    const std::optional<QString>& clientMessageId) {
    // A caller that repeats a message passes its earlier id, so that the message keeps its
    // identity; a missing or empty id gets a new one.
    const QString id =
        clientMessageId && !clientMessageId->isEmpty() ? *clientMessageId : newClientMessageId();
    QJsonObject frame{{QStringLiteral("type"), QStringLiteral("chat_message")},
                      {QStringLiteral("clientMessageId"), id},
                      {QStringLiteral("conversationId"), conversationId},
                      {QStringLiteral("content"), content},
                      {QStringLiteral("contentType"), contentType}};
    if (replyToMessageId) frame.insert(QStringLiteral("replyToMessageId"), *replyToMessageId);
    return sendChatFrame(std::move(frame), id, conversationId, content, contentType);
}

WebSocketService::ChatSend WebSocketService::sendChatMessageWithMentions(
    const QString& conversationId, const QString& content, const QString& clientMessageId,
    const QStringList& mentions, const std::optional<QString>& replyToMessageId, int contentType) {
    const QString id = clientMessageId.isEmpty() ? newClientMessageId() : clientMessageId;
    QJsonObject frame{{QStringLiteral("type"), QStringLiteral("chat_message")},
                      {QStringLiteral("clientMessageId"), id},
                      {QStringLiteral("conversationId"), conversationId},
                      {QStringLiteral("content"), content},
                      {QStringLiteral("contentType"), contentType}};
    // The key is left out when nobody is mentioned, rather than sent as an empty list.
    if (!mentions.isEmpty())
        frame.insert(QStringLiteral("mentions"), QJsonArray::fromStringList(mentions));
    if (replyToMessageId) frame.insert(QStringLiteral("replyToMessageId"), *replyToMessageId);
    return sendChatFrame(std::move(frame), id, conversationId, content, contentType);
}

// Registers, stores and sends a chat message, in that order. The result carries the id and the
// text whether or not anything was written: without a socket send drops the frame, but it remains
// in pendingSends_.
WebSocketService::ChatSend WebSocketService::sendChatFrame(QJsonObject frame,
                                                           const QString& clientMessageId,
                                                           const QString& conversationId,
                                                           const QString& content,
                                                           int contentType) {
    // Entered before the write, because a write that fails runs handleSocketClosed, which reports
    // just the ids found in this map as lost.
    pendingSends_.insert(clientMessageId, frame);
    ++serialisations_;
    const QString text = QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
    // The row is on its way to the store before the frame is on the wire, so
    // a message the server has seen always has a row to resend from.
    if (pendingWriter_)
        pendingWriter_(PendingSendRow{clientMessageId, conversationId, content, contentType, text});
    // Carries both forms, so neither framing has to convert one into the other: text framing
    // writes the text already made for the row, protobuf encodes the object.
    OutgoingFrame out = OutgoingFrame::fromBoth(std::move(frame), text);
    out.chatClientId = clientMessageId;
    send(out);
    return ChatSend{clientMessageId, text};
}

// Registers a message without sending it; it goes out with the next resendPendingSends unless it
// is settled first.
void WebSocketService::trackPendingSend(const QString& clientMessageId, const QJsonObject& frame) {
    pendingSends_.insert(clientMessageId, frame);
}

// Ends the tracking of a message. Both entries go: the first stops resends and loss reports, the
// second only matters while the message is pending.
void WebSocketService::settlePendingSend(const QString& clientMessageId) {
    pendingSends_.remove(clientMessageId);
    chatFrameOn_.remove(clientMessageId);
}

// Writes the pending chat messages that have not yet gone out on the current socket. The
// conditions are checked again for each entry, since a send in this loop can lose the socket or
// change the map.
void WebSocketService::resendPendingSends() {
    if (!channel_) return;
    // A copy: a write that fails closes the socket and empties the map.
    const std::list<PendingSends::Entry> entries = pendingSends_.entries();
    for (const PendingSends::Entry& entry : entries) {
        if (!channel_) return;
        if (!pendingSends_.contains(entry.first)) continue;
        // Skips a frame already written on this socket. A message last written on generation 4 is
        // sent again on generation 5, but if the queue flush has just written it on 5, the numbers
        // match and it is not doubled. The default -1 stands for a frame not written yet.
        if (chatFrameOn_.value(entry.first, -1) == generation_) continue;
        OutgoingFrame out = OutgoingFrame::fromObject(entry.second);
        out.chatClientId = entry.first;
        send(out);
    }
}

void WebSocketService::rawSend(const QString& frameText) {
    rawSend(OutgoingFrame::fromText(frameText));
}

// Writes one frame in the current framing, without looking at authenticated_. Two kinds of failure
// are kept apart: a frame that cannot be encoded is logged and skipped while the socket stays,
// whereas a write the socket does not take counts as a lost connection and ends in
// handleSocketClosed.
void WebSocketService::rawSend(const OutgoingFrame& frame) {
    if (!channel_) return;
    const bool debug = debugLoggingEnabled();
    qint64 written = 0;
    qint64 expected = 0;
    if (protocol_ == WsProtocol::protobuf) {
        QJsonObject object = frame.object;
        if (!frame.hasObject) {
            // Text handed to send: the one case that is read back into an object.
            ++serialisations_;
            const QJsonDocument doc = QJsonDocument::fromJson(frame.text.toUtf8());
            // A bad frame is refused on its own; it says nothing about the socket.
            if (!doc.isObject()) {
                debugLine(kWebsocketServiceTag, QStringLiteral("WS send refused: frame is not a JSON object | ") +
                                    clipForLog(frame.text));
                return;
            }
            object = doc.object();
        }
        ++serialisations_;
        const EncodedFrame encoded = encodeProtobufFrame(object);
        if (!encoded.ok()) {
            debugLine(kWebsocketServiceTag, QStringLiteral("WS send refused: ") + encoded.error);
            return;
        }
        ++binaryOut_;
        binaryBytesOut_ += encoded.bytes.size();
        if (debug) {
            const QString type = object.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("ping"))
                debugLine(QStringLiteral("[WS 发送]"),
                          QStringLiteral("type=ping | PROTOBUF %1B").arg(encoded.bytes.size()));
            else
                debugLine(QStringLiteral("[WS 发送]"),
                          QStringLiteral("PROTOBUF | %1B\n").arg(encoded.bytes.size()) +
                              formatFrameForLog(object));
        }
        expected = encoded.bytes.size();
        if (channel_->state() == QAbstractSocket::ConnectedState)
            written = channel_->sendBinaryMessage(encoded.bytes);
        else
            written = -1;
    } else {
        QString text = frame.text;
        if (!frame.hasText) {
            ++serialisations_;
            text = QString::fromUtf8(QJsonDocument(frame.object).toJson(QJsonDocument::Compact));
        }
        ++textOut_;
        textCharsOut_ += text.size();
        if (debug) {
            const QJsonDocument doc = frame.hasObject ? QJsonDocument(frame.object)
                                                      : QJsonDocument::fromJson(text.toUtf8());
            const QJsonObject object = doc.object();
            if (!doc.isObject())
                debugLine(QStringLiteral("[WS 发送]"),
                          QStringLiteral("JSON | %1B | ").arg(text.size()) + text);
            else if (object.value(QStringLiteral("type")).toString() == QLatin1String("ping"))
                debugLine(QStringLiteral("[WS 发送]"),
                          QStringLiteral("type=ping | JSON %1B").arg(text.size()));
            else
                debugLine(
                    QStringLiteral("[WS 发送]"),
                    QStringLiteral("JSON | %1B\n").arg(text.size()) + formatFrameForLog(object));
        }
        expected = text.isEmpty() ? 0 : 1;  // only "nothing written" is checked
        if (channel_->state() == QAbstractSocket::ConnectedState)
            written = channel_->sendTextMessage(text);
        else
            written = -1;
    }
    // Negative means the socket was not in the connected state; zero is a failure only if there
    // was something to write. An encoded frame of 40 bytes with 0 written closes the socket, while
    // an empty text with 0 written passes.
    if (written < 0 || (expected > 0 && written == 0)) {
        debugLine(kWebsocketServiceTag, QStringLiteral("WS send failed: socket not writable"));
        handleSocketClosed();
        return;
    }
    // Also a frame that waited in the authentication queue while the socket
    // before this one was lost: the resend after authentication skips it.
    if (!frame.chatClientId.isEmpty()) chatFrameOn_.insert(frame.chatClientId, generation_);
    // Reports are passed over, so a ping after a chat message keeps that message's id here. Any
    // other frame replaces it, and one that is not a chat message leaves it empty.
    if (!frame.report) lastWrittenChatClientId_ = frame.chatClientId;
}

void WebSocketService::flushQueuedFrames() {
    if (authPendingQueue_.isEmpty()) return;
    debugLine(
        kWebsocketServiceTag,
        QStringLiteral("flushing %1 queued messages after auth").arg(authPendingQueue_.size()));
    // The queue is emptied before the first write, so the loop works on a list of its own and
    // frames queued meanwhile are kept for the next flush.
    const QList<OutgoingFrame> queued = std::exchange(authPendingQueue_, {});
    for (const OutgoingFrame& frame : queued) rawSend(frame);
}

}  // namespace zelvora
