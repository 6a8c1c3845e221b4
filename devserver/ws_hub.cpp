/*
 * Turns HTTP upgrade requests into WebSocket sessions and moves JSON frames between those sockets
 * and the frame handlers. An upgrade passes the path, fault and delay checks, then goes to the
 * WebSocket server, and each accepted socket gets an entry in the shared sessions map under an
 * integer id. Incoming payloads go through size check, decoding, recording and login check before
 * a handler from the frame table runs. Outgoing frames are queued per session and flushed by a
 * timer. Callbacks carry the id and look the session up again, because it may have been closed in
 * between.
 */
#include <QDateTime>
#include <QJsonArray>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include "dev_server_p.h"
#include "platform/log.h"

namespace zelvora {

namespace {
// Counted in UTF-8 bytes of the whole message; exactly 1048576 bytes is still accepted.
constexpr qint64 kMaxFrameBytes = 1024 * 1024;
// What a signed-in socket may hold of one unfinished message: room for the largest
// frame taken and a little more, which is still read and refused with an "error".
// A message announced or grown beyond it closes the socket (close code 1009) before
// its bytes are buffered.
constexpr qint64 kMaxBufferedMessageBytes = 2 * kMaxFrameBytes;
constexpr int kMaxBatchItems = 200;
}  // namespace

// toInteger() yields 0 for a number with a fraction, so 2.5 compares as 2.5 == 0 and fails, while
// 3.0 passes. Strings and null fail on isDouble().
bool isInteger(const QJsonValue& v) {
    return v.isDouble() && v.toDouble() == double(v.toInteger());
}

void DevServerPrivate::onUpgrade(QTcpSocket* socket, const QString& path) {
    auto refuse = [socket](const HttpReply& reply) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                          httpReason(reply.status) + "\r\n";
        bool typed = false;
        for (const auto& [name, value] : reply.headers) {
            head += name + ": " + value + "\r\n";
            typed = typed || name.toLower() == "content-type";
        }
        // The JSON type is only a default; a reply that brings its own Content-Type, in any letter
        // case, keeps it and no second one is sent.
        if (!typed) head += "Content-Type: application/json; charset=utf-8\r\n";
        head += "Content-Length: " + QByteArray::number(reply.body.size()) +
                "\r\nConnection: close\r\n\r\n";
        socket->write(head + reply.body);
        // disconnectFromHost() lets the queued reply go out before closing, which abort() would
        // discard.
        socket->disconnectFromHost();
    };
    if (path != QLatin1String("/websocket")) {
        refuse(apiError(404, QStringLiteral("接口不存在")));
        return;
    }
    // Only faults armed for this path reach the handshake; faults for every path stay
    // with the REST and object routes.
    if (const std::optional<HttpFault> fault = takeHttpFault(path, true)) {
        switch (fault->kind) {
            case HttpFault::Stall:
                return;  // the handshake is never answered
            case HttpFault::Drop:
                socket->abort();
                return;
            case HttpFault::Fail:
                refuse(faultReply(*fault));
                return;
        }
    }
    // Reached only when no fault was taken, so a fault is answered without this delay.
    if (const int delay = requestDelayFor(path, true); delay > 0) {
        // The client may hang up during the wait: the QPointer turns null if the socket is
        // deleted, and the state check covers one that is disconnected but still exists.
        QTimer::singleShot(delay, this, [this, guard = QPointer<QTcpSocket>(socket)] {
            if (guard && guard->state() == QAbstractSocket::ConnectedState)
                wsServer.handleConnection(guard);
        });
        return;
    }
    wsServer.handleConnection(socket);
}

void DevServerPrivate::onWsConnection() {
    while (QWebSocket* socket = wsServer.nextPendingConnection()) {
        socket->setParent(this);
        // Until "auth" succeeds a socket may hold only a small unfinished message.
        socket->setMaxAllowedIncomingFrameSize(kMaxPreAuthMessageBytes);
        socket->setMaxAllowedIncomingMessageSize(kMaxPreAuthMessageBytes);
        // Each message in one frame: Qt 6.4 closes a socket (1007) whose text
        // message arrives in fragments that split a UTF-8 character.
        socket->setOutgoingFrameSize(QWebSocket::maxOutgoingFrameSize());
        const int id = nextSessionId++;
        WsSession session;
        session.id = id;
        session.socket = socket;
        session.peerAddress = socket->peerAddress().toString();
        session.connectedAtMs = QDateTime::currentMSecsSinceEpoch();
        session.lastFrameAtMs = session.connectedAtMs;
        sessions.insert(id, session);
        // The lambdas capture the id, not the session, so a message arriving after removal finds
        // no entry and is ignored by onMessage.
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, id](const QString& text) { onMessage(id, text.toUtf8(), false); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, id](const QByteArray& bytes) { onMessage(id, bytes, true); });
        connect(socket, &QWebSocket::disconnected, this, [this, id, socket] {
            // closeSession erases the entry before it closes the socket, so remove() then returns
            // 0 and sessionClosed is emitted once per session, whichever side ends it.
            if (sessions.remove(id) > 0) Q_EMIT q->sessionClosed(id);
            socket->deleteLater();
        });
        if (authTimeoutMs > 0) {
            // With the socket as context object, the timer is dropped if the socket is destroyed
            // first. A non-empty userId marks a session as signed in.
            QTimer::singleShot(authTimeoutMs, socket, [this, id] {
                const auto it = sessions.constFind(id);
                if (it == sessions.cend() || !it->userId.isEmpty()) return;
                debugLine(QStringLiteral("[DevServer]"),
                          QStringLiteral("socket closed: no auth within ") +
                              QString::number(authTimeoutMs) + QStringLiteral(" ms"));
                closeSession(id, false);
            });
        }
    }
}

// Lifts the small limits set in onWsConnection to 2097152 bytes; until this runs, larger messages
// from the session close its socket.
void DevServerPrivate::admit(WsSession& session) {
    if (!session.socket) return;
    session.socket->setMaxAllowedIncomingFrameSize(kMaxBufferedMessageBytes);
    session.socket->setMaxAllowedIncomingMessageSize(kMaxBufferedMessageBytes);
}

// An empty userId matches nothing; otherwise it would select every session that has not signed in.
QList<int> DevServerPrivate::sessionIdsOf(const QString& userId) const {
    QList<int> out;
    for (const WsSession& s : sessions)
        if (!userId.isEmpty() && s.userId == userId) out.append(s.id);
    return out;
}

void DevServerPrivate::closeSession(int sessionId, bool abort) {
    auto it = sessions.find(sessionId);
    if (it == sessions.end()) return;
    // Copied out because erase() invalidates the iterator, and guarded because slots of
    // sessionClosed run before the socket is used again.
    QPointer<QWebSocket> socket = it->socket;
    sessions.erase(it);
    Q_EMIT q->sessionClosed(sessionId);
    if (!socket) return;
    if (abort)
        socket->abort();
    else
        socket->close();
    socket->deleteLater();
}

void DevServerPrivate::send(int sessionId, const QJsonObject& frame) {
    auto it = sessions.find(sessionId);
    if (it == sessions.end()) return;
    // Recorded when queued, so the log also holds frames that are dropped because the session
    // closes before its flush.
    if (recording) frames.append({sessionId, it->userId, false, frame});
    it->outbox.append(frame);
    // The first queued frame fixes the moment of the flush; later ones join it without extending
    // the wait. With a delay of 50 ms, frames queued at 0 and 30 ms both leave at 50 ms.
    if (it->flushScheduled) return;
    it->flushScheduled = true;
    // Frames produced in one turn leave together (as one "batch" when the client takes them).
    QTimer::singleShot(frameDelayFor(sessionId), this, [this, sessionId] { flush(sessionId); });
}

void DevServerPrivate::flush(int sessionId) {
    auto it = sessions.find(sessionId);
    if (it == sessions.end()) return;
    it->flushScheduled = false;
    // Emptying the outbox after clearing the flag lets the next send() start a fresh queue and
    // timer.
    const QList<QJsonObject> out = std::exchange(it->outbox, {});
    if (!it->socket || out.isEmpty()) return;
    if (out.size() > 1 && it->supportsBatch) {
        // 450 queued frames leave as batches of 200, 200 and 50, in order. A lone queued frame is
        // sent unwrapped below.
        for (qsizetype i = 0; i < out.size(); i += kMaxBatchItems) {
            QJsonArray list;
            for (qsizetype j = i; j < std::min(out.size(), i + kMaxBatchItems); ++j)
                list.append(out[j]);
            sendFrame(it->socket, QJsonObject{{"type", "batch"}, {"messages", list}}, it->framing);
        }
        return;
    }
    for (const QJsonObject& f : out) sendFrame(it->socket, f, it->framing);
}

void DevServerPrivate::sendError(int sessionId, const QString& message, const QJsonObject& extra) {
    QJsonObject frame = extra;
    // Inserted after copying extra, so these two keys win over equal keys in it.
    frame.insert("type", "error");
    frame.insert("message", message);
    send(sessionId, frame);
}

// exceptSession skips one connection, so the same user's other sessions still get the frame;
// exceptUser skips all sessions of that user.
void DevServerPrivate::fanOut(const QString& conversationId, const QJsonObject& frame,
                              int exceptSession, const QString& exceptUser) {
    for (const QString& member : store.members(conversationId)) {
        if (member == exceptUser) continue;
        for (int id : sessionIdsOf(member))
            if (id != exceptSession) send(id, frame);
    }
}

void DevServerPrivate::onMessage(int sessionId, const QByteArray& payload, bool binary) {
    auto it = sessions.find(sessionId);
    if (it == sessions.end()) return;
    // Updated before any check, so oversized and undecodable messages count as activity too.
    it->lastFrameAtMs = QDateTime::currentMSecsSinceEpoch();
    if (payload.size() > kMaxFrameBytes) {
        sendError(sessionId, QStringLiteral("消息过大，已拒绝"));
        return;
    }
    QString error;
    const std::optional<QJsonObject> frame =
        binary ? decodeIncomingBinary(payload, &error)
               : decodeIncomingText(QString::fromUtf8(payload), &error);
    if (!frame) {
        sendError(sessionId, QStringLiteral("无法解析的帧 (") + error + ')');
        return;
    }
    if (recording) frames.append({sessionId, it->userId, true, *frame});
    Q_EMIT q->frameReceived(sessionId, *frame);
    // A stalled session's frames are still recorded and announced, but get no handling and no
    // reply.
    if (isStalled(sessionId)) return;
    handleFrame(sessionId, *frame);
}

void DevServerPrivate::handleFrame(int sessionId, const QJsonObject& frame) {
    // Looked up afresh, since a slot of frameReceived may have closed the session.
    auto it = sessions.find(sessionId);
    if (it == sessions.end()) return;
    const QJsonValue typeValue = frame.value("type");
    if (!typeValue.isString()) {
        sendError(sessionId, QStringLiteral("帧缺少文本类型的 type 字段"));
        return;
    }
    const QString type = typeValue.toString();
    const FrameRow* row = tables.frames.find(type);
    const bool open = row && row->access == FrameAccess::Anyone;
    // Checked before the unknown-type case, so a client that has not signed in gets the same
    // answer for unknown and restricted types.
    if (!open && it->userId.isEmpty()) {
        sendError(sessionId, QStringLiteral("请先登录"),
                  QJsonObject{{"data", QJsonObject{{"frameType", type}}}});
        return;
    }
    if (!row) {
        sendError(sessionId, QStringLiteral("不支持的帧类型"),
                  QJsonObject{{"data", QJsonObject{{"frameType", type}}}});
        return;
    }
    // From here row is not null, and the session is signed in or the type is open to anyone.
    FrameCall call{*this, *it, frame, type};
    row->handle(call);
}

}  // namespace zelvora
