#include "frame_io.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QWebSocket>

namespace zelvora {

namespace {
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
    // Binary envelopes are not negotiated yet; a binary message may still carry JSON text.
    return parseObject(bytes, error);
}

SessionFraming negotiateFraming(const QString& requested) {
    Q_UNUSED(requested);
    return SessionFraming::Json;
}

QString framingName(SessionFraming framing) {
    return framing == SessionFraming::Protobuf ? QStringLiteral("protobuf")
                                               : QStringLiteral("json");
}

qint64 sendFrame(QWebSocket* socket, const QJsonObject& frame, SessionFraming framing) {
    Q_UNUSED(framing);
    return socket->sendTextMessage(
        QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

}  // namespace zelvora
