/*
 * Translates between WebSocket messages and JSON frame objects. Incoming text and binary messages
 * are decoded by separate functions that yield the same kind of object, whatever the session
 * negotiated. Only sending depends on the negotiated framing, which the caller keeps and passes in
 * with each frame.
 */
#include "frame_io.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QWebSocket>

#include "platform/log.h"
#include "proto/envelope_codec.h"

namespace zelvora {

namespace {
// `error` may be null and is set only on failure. Valid JSON with another top level, such as [1],
// is rejected too.
std::optional<QJsonObject> parseObject(const QByteArray& bytes, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error) *error = QStringLiteral("malformed JSON: ") + parseError.errorString();
        return std::nullopt;
    }
    if (!doc.isObject()) {
        if (error) *error = QStringLiteral("a frame must be a JSON object");
        return std::nullopt;
    }
    return doc.object();
}
}  // namespace

std::optional<QJsonObject> decodeIncomingText(const QString& text, QString* error) {
    return parseObject(text.toUtf8(), error);
}

std::optional<QJsonObject> decodeIncomingBinary(const QByteArray& bytes, QString* error) {
    // An envelope first; a binary message that is none may still carry JSON text.
    const DecodedFrame envelope = decodeEnvelope(bytes);
    if (envelope.ok()) return envelope.frame;
    const DecodedFrame json = decodeBinaryJson(bytes);
    if (json.ok()) return json.frame;
    // Neither decoder accepted the bytes, so both reasons are reported, envelope first.
    if (error) *error = envelope.error + QStringLiteral("; ") + json.error;
    return std::nullopt;
}

// The match is exact and case-sensitive: "Protobuf", an empty string or an unknown name all fall
// back to JSON.
SessionFraming negotiateFraming(const QString& requested) {
    return requested == QLatin1String("protobuf") ? SessionFraming::Protobuf : SessionFraming::Json;
}

QString framingName(SessionFraming framing) {
    return framing == SessionFraming::Protobuf ? QStringLiteral("protobuf")
                                               : QStringLiteral("json");
}

// Returns -1 without touching the socket when the frame can't be encoded as protobuf; there is no
// fallback to JSON.
qint64 sendFrame(QWebSocket* socket, const QJsonObject& frame, SessionFraming framing) {
    if (framing == SessionFraming::Protobuf) {
        const EncodedFrame encoded = encodeProtobufFrame(frame);
        if (!encoded.ok()) {
            logLine(QStringLiteral("[DevServer]"),
                    QStringLiteral("frame not sent: ") + encoded.error);
            return -1;
        }
        return socket->sendBinaryMessage(encoded.bytes);
    }
    return socket->sendTextMessage(
        QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

}  // namespace zelvora
