#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

class QWebSocket;

namespace zelvora {

// The framing a session negotiated in its "auth" frame.
enum class SessionFraming { Json, Protobuf };

// Decodes one incoming WebSocket message into a frame. Returns nothing and
// sets `error` when the message is not a JSON object.
std::optional<QJsonObject> decodeIncomingText(const QString& text, QString* error);
std::optional<QJsonObject> decodeIncomingBinary(const QByteArray& bytes, QString* error);

// The framing answered in "negotiatedProtocol" for a client that asked for `requested`.
SessionFraming negotiateFraming(const QString& requested);
QString framingName(SessionFraming framing);

// Writes one frame to the socket in the session's framing; returns the bytes written.
qint64 sendFrame(QWebSocket* socket, const QJsonObject& frame, SessionFraming framing);

}  // namespace zelvora
