// Acknowledgements, read points and the transport's part of authentication.
#include <QJsonObject>

#include "net/ack_batcher.h"
#include "net/read_point_reporter.h"
#include "net/websocket_service.h"
#include "platform/log.h"

namespace zelvora {

void WebSocketService::queueReadAck(const QJsonValue& seqId, const QJsonValue& conversationId) {
    acks_->queue(seqId, conversationId);
}

// Besides outside callers, onAuthSuccessFrame runs this after the queued frames and before
// flushReadPoints.
void WebSocketService::sendPendingAcks() {
    acks_->flush();
}

int WebSocketService::pendingAckCount() const {
    return acks_->pendingCount();
}

void WebSocketService::reportReadPoint(const QString& conversationId, qint64 seqId) {
    readPoints_->report(conversationId, seqId);
}

void WebSocketService::flushReadPoints() {
    readPoints_->flush();
}

void WebSocketService::cancelReadPointTimers() {
    readPoints_->cancelTimers();
}

void WebSocketService::onAuthSuccessFrame(const QJsonObject& frame) {
    const QJsonValue negotiated = frame.value(QStringLiteral("negotiatedProtocol"));
    const QJsonValue node = frame.value(QStringLiteral("nodeId"));
    // A nodeId that is absent or not a string clears the stored one, so the node of an earlier
    // connection does not linger.
    setNodeId(node.isString() ? std::optional<QString>(node.toString()) : std::nullopt);
    // toString() gives an empty string for an absent or non-string value, so anything but exactly
    // "protobuf" falls back to JSON. This must be settled before the flushes below, because frames
    // are serialised in the socket's framing.
    if (negotiated.toString() == QLatin1String("protobuf")) {
        protocol_ = WsProtocol::protobuf;
    } else {
        protocol_ = WsProtocol::json;
        debugLine(QStringLiteral("[WS PROTO]"),
                  QStringLiteral("⚠️ 协议协商结果: JSON | negotiatedProtocol=") +
                      negotiated.toVariant().toString());
    }
    binaryIn_ = textIn_ = binaryOut_ = textOut_ = 0;
    binaryBytesIn_ = textCharsIn_ = binaryBytesOut_ = textCharsOut_ = 0;
    // What waited for authentication goes first, then the layer above runs
    // its post-authentication sequence (which may not suspend before its
    // first send).
    authenticated_ = true;
    // A later loss counts towards kMaxReconnectAttempts from zero again.
    reconnectAttempts_ = 0;
    flushQueuedFrames();
    sendPendingAcks();
    flushReadPoints();
    // Emitted last: directly connected slots run inside this call and find the framing set and
    // authenticated_ true.
    Q_EMIT authSucceeded();
}

}  // namespace zelvora
