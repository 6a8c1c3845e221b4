#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace zelvora {

// Binary WebSocket framing: one serialised quenlor.WsEnvelope per binary
// message. These functions keep no state and may run on any thread.

struct EncodedFrame {
    QByteArray bytes;  // the serialised envelope; empty when encoding failed
    QString error;     // why the frame could not be encoded
    bool ok() const { return error.isEmpty(); }
};

struct DecodedFrame {
    std::optional<QJsonObject> frame;  // set when the bytes were decoded
    QString error;                     // why not, for the caller's log line
    bool ok() const { return frame.has_value(); }
};

// Wraps a frame in an envelope carrying its "type" and its whole JSON text.
// Fails (nothing to send) when "type" is present but is not text.
EncodedFrame encodeProtobufFrame(const QJsonObject& frame);

// Reads one binary message back into a frame map. Fails when the bytes are
// not a valid envelope, or when its JSON text is not a JSON object; a typed
// payload becomes the field-number map plus "type".
DecodedFrame decodeEnvelope(const QByteArray& bytes);

// The second chance of the receive path for a binary message that is not an
// envelope: strict UTF-8 text holding a JSON object.
DecodedFrame decodeBinaryJson(const QByteArray& bytes);

}  // namespace zelvora
