#pragma once

#include <QJsonObject>
#include <QString>

namespace google::protobuf {
class Message;
}

namespace quenlor {
class WsEnvelope;
}

namespace zelvora {

// The set fields of a message keyed by decimal field number, in ascending
// order: int64 as decimal text, enums as numbers, nested messages as their own
// map, repeated fields as lists, map fields as lists of {"1": key, "2": value}.
QJsonObject fieldNumberMap(const google::protobuf::Message& message);

// The payload case as text: "WsEnvelope_Payload." followed by the member name,
// or "WsEnvelope_Payload.notSet" when the envelope has no payload.
QString payloadCaseText(const quenlor::WsEnvelope& envelope);

}  // namespace zelvora
