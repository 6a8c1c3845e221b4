#include "proto/envelope_codec.h"

#include <google/protobuf/stubs/logging.h>

#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>
#include <mutex>

#include "platform/log.h"
#include "proto/field_number_map.h"
#include "quenlor/envelope.pb.h"

namespace zelvora {

namespace {

const QString kType = QStringLiteral("type");

// The library reports malformed peer input (such as invalid UTF-8 in a string
// field) on stderr by default, one line per bad frame; send it through our own
// tagged log instead, as debug lines. Only a fatal report is always printed:
// in release builds LOGLEVEL_DFATAL is LOGLEVEL_ERROR, the level of those
// reports of peer input.
void protobufLog(google::protobuf::LogLevel level, const char* file, int line,
                 const std::string& message) {
    if (level < google::protobuf::LOGLEVEL_FATAL && !debugLoggingEnabled()) return;
    const QString text = QString::fromStdString(message).trimmed() + QStringLiteral(" (") +
                         QString::fromUtf8(file) + QLatin1Char(':') + QString::number(line) +
                         QLatin1Char(')');
    if (level >= google::protobuf::LOGLEVEL_FATAL)
        logLine(QStringLiteral("[Proto]"), text);
    else
        debugLine(QStringLiteral("[Proto]"), text);
}

void routeProtobufLog() {
    static std::once_flag once;
    std::call_once(once, [] { google::protobuf::SetLogHandler(&protobufLog); });
}

DecodedFrame failed(const QString& why) {
    DecodedFrame d;
    d.error = why;
    return d;
}

DecodedFrame parseJsonObject(const QByteArray& utf8, const char* what) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &err);
    if (err.error != QJsonParseError::NoError)
        return failed(QString::fromLatin1(what) + QStringLiteral(" is not JSON: ") +
                      err.errorString() + QStringLiteral(" at offset ") +
                      QString::number(err.offset));
    if (!doc.isObject())
        return failed(QString::fromLatin1(what) + QStringLiteral(" is not a JSON object"));
    DecodedFrame d;
    d.frame = doc.object();
    return d;
}

}  // namespace

EncodedFrame encodeProtobufFrame(const QJsonObject& frame) {
    EncodedFrame out;
    const QJsonValue type = frame.value(kType);
    if (!type.isUndefined() && !type.isNull() && !type.isString()) {
        out.error = QStringLiteral("frame \"type\" is not text");
        return out;
    }
    quenlor::WsEnvelope envelope;
    envelope.set_type(type.toString().toStdString());
    const QByteArray json = QJsonDocument(frame).toJson(QJsonDocument::Compact);
    envelope.set_jsonfallback(json.constData(), size_t(json.size()));
    std::string bytes;
    if (!envelope.SerializeToString(&bytes)) {
        out.error = QStringLiteral("envelope could not be serialised");
        return out;
    }
    out.bytes = QByteArray::fromStdString(bytes);
    return out;
}

DecodedFrame decodeEnvelope(const QByteArray& bytes) {
    routeProtobufLog();
    quenlor::WsEnvelope envelope;
    // The parser bounds nesting depth and total size on its own.
    if (!envelope.ParseFromArray(bytes.constData(), int(bytes.size())))
        return failed(QStringLiteral("not a valid envelope (") + QString::number(bytes.size()) +
                      QStringLiteral(" bytes)"));

    const QString type = QString::fromStdString(envelope.type());
    switch (envelope.payload_case()) {
        case quenlor::WsEnvelope::kJsonFallback: {
            // Parsed in place: the envelope outlives the parse.
            const std::string& json = envelope.jsonfallback();
            DecodedFrame d = parseJsonObject(
                QByteArray::fromRawData(json.data(), qsizetype(json.size())), "envelope JSON text");
            if (d.frame && !type.isEmpty()) d.frame->insert(kType, type);
            return d;
        }
        case quenlor::WsEnvelope::PAYLOAD_NOT_SET: {
            DecodedFrame d;
            d.frame = QJsonObject{{kType, type}};
            return d;
        }
        default: {
            // Consumers read named keys; of a typed payload they get the type and
            // the field-number view of the envelope.
            QJsonObject map = fieldNumberMap(envelope);
            if (!type.isEmpty()) map.insert(kType, type);
            DecodedFrame d;
            d.frame = map;
            return d;
        }
    }
}

DecodedFrame decodeBinaryJson(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError()) return failed(QStringLiteral("binary frame is not UTF-8 text"));
    return parseJsonObject(text.toUtf8(), "binary frame");
}

}  // namespace zelvora
