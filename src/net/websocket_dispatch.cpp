// Receive path: decoding, and the transport's own frames before the sink.
#include <QJsonArray>
#include <stdexcept>

#include "net/frame_decode_queue.h"
#include "net/frame_log_format.h"
#include "net/protobuf_frame.h"
#include "net/websocket_service.h"
#include "platform/log.h"

namespace zelvora {
namespace {
const QString kTag = QStringLiteral("[WS]");
}  // namespace

void WebSocketService::onSocketText(const QString& text) {
    ++textIn_;
    textCharsIn_ += text.size();
    if (debugLoggingEnabled())  // a burst brings thousands: no text built for nothing
        debugLine(QStringLiteral("[WS RECV]"),
                  QStringLiteral("JSON text frame | %1B | total=%2").arg(text.size()).arg(textIn_));
    inbound_->pushText(text);
}

void WebSocketService::onSocketBinary(const QByteArray& bytes) {
    ++binaryIn_;
    binaryBytesIn_ += bytes.size();
    if (debugLoggingEnabled())
        debugLine(QStringLiteral("[WS RECV]"),
                  QStringLiteral("PROTOBUF binary frame | %1B | total=%2")
                      .arg(bytes.size())
                      .arg(binaryIn_));
    inbound_->pushInline([bytes] {
        ParsedFrame out;
        DecodedFrame envelope = decodeEnvelope(bytes);
        if (!envelope.ok()) {
            debugLine(
                QStringLiteral("[WS RECV]"),
                QStringLiteral("Protobuf decode failed, trying JSON fallback: ") + envelope.error);
            envelope = decodeBinaryJson(bytes);
            if (!envelope.ok()) {
                out.kind = ParsedFrame::NotObject;  // dropped without a line
                return out;
            }
        }
        out.kind = ParsedFrame::Object;
        out.frame = *envelope.frame;
        return out;
    });
}

void WebSocketService::onDecoded(const ParsedFrame& decoded) {
    // Frames still queued when the session ended by request are not applied.
    if (manuallyClosed_) return;
    switch (decoded.kind) {
        case ParsedFrame::Object:
            try {
                if (decoded.batchDepth == 0 &&
                    decoded.frame.value(QLatin1String("type")) == QLatin1String("batch"))
                    queueBatchMembers(decoded.frame);
                else
                    dispatchFrame(decoded.frame, decoded.batchDepth);
            } catch (const std::exception& e) {
                debugLine(kTag,
                          QStringLiteral("WS JSON parse error: ") + QString::fromUtf8(e.what()));
            }
            break;
        case ParsedFrame::NotObject:
            break;
        case ParsedFrame::Failed:
            debugLine(kTag, QStringLiteral("WS JSON parse error: ") + decoded.error);
            break;
    }
}

void WebSocketService::dispatchServerFrame(const QJsonObject& frame) {
    dispatchFrame(frame, 0);
}

// The members of a batch that came through the receive queue go back into it,
// so that a batch of hundreds of messages is handed out in the same short
// slices as single ones; each member is then dispatched on its own.
void WebSocketService::queueBatchMembers(const QJsonObject& frame) {
    const QJsonArray messages = batchMembers(frame, 0);
    QList<ParsedFrame> members;
    members.reserve(messages.size());
    for (const QJsonValue& member : messages)
        if (member.isObject()) members.append({ParsedFrame::Object, member.toObject(), {}, 1});
    inbound_->pushFront(std::move(members));
}

QJsonArray WebSocketService::batchMembers(const QJsonObject& frame, int batchDepth) {
    if (debugLoggingEnabled())
        debugLine(QStringLiteral("[WS 收到]"),
                  QStringLiteral("type=batch\n") + formatFrameForLog(frame));
    const QJsonValue messages = frame.value(QStringLiteral("messages"));
    if (messages.isUndefined()) return {};
    if (!messages.isArray()) throw std::runtime_error("batch: \"messages\" is not a list");
    // A batch inside a batch is expanded once; anything deeper is dropped.
    if (batchDepth >= 1) {
        debugLine(kTag, QStringLiteral("nested batch dropped"));
        return {};
    }
    return messages.toArray();
}

void WebSocketService::dispatchFrame(const QJsonObject& frame, int batchDepth) {
    const QString type = frame.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("batch")) {
        for (const QJsonValue& member : batchMembers(frame, batchDepth)) {
            if (!member.isObject()) continue;
            dispatchFrame(member.toObject(), batchDepth + 1);
        }
        return;
    }
    if (type != QLatin1String("pong") && debugLoggingEnabled())
        debugLine(QStringLiteral("[WS 收到]"),
                  QStringLiteral("type=") + type + QLatin1Char('\n') + formatFrameForLog(frame));

    if (type == QLatin1String("pong")) {
        onPong();
        return;
    }
    if (type == QLatin1String("auth_success")) {
        onAuthSuccessFrame(frame);
        return;
    }
    if (sink_) sink_(frame);
}

}  // namespace zelvora
