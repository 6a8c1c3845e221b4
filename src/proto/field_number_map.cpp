/*
 * Turns a protobuf message into a JSON object keyed by field number, using reflection instead of
 * generated accessors. fieldNumberMap() walks the set fields and hands each to mapEntries(),
 * repeatedValue() or singleValue() by its kind. Those call fieldNumberMap() again for nested
 * messages, so the output nests as the message does. payloadCaseText() stands apart and names the
 * payload an envelope carries.
 */
#include "proto/field_number_map.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <QJsonArray>
#include <algorithm>
#include <vector>

#include "quenlor/envelope.pb.h"

namespace zelvora {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

QJsonValue singleValue(const Message& msg, const Reflection* refl, const FieldDescriptor* f);

// Converts element `i` of a repeated field; `i` must be below FieldSize(). Conversions match
// singleValue(), so a value reads the same alone or in a list.
QJsonValue repeatedValue(const Message& msg, const Reflection* refl, const FieldDescriptor* f,
                         int i) {
    switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_STRING:
            return QString::fromStdString(refl->GetRepeatedString(msg, f, i));
        case FieldDescriptor::CPPTYPE_BOOL:
            return refl->GetRepeatedBool(msg, f, i);
        case FieldDescriptor::CPPTYPE_INT32:
            return refl->GetRepeatedInt32(msg, f, i);
        // Widened first: a value above 2147483647 does not fit a 32-bit int.
        case FieldDescriptor::CPPTYPE_UINT32:
            return qint64(refl->GetRepeatedUInt32(msg, f, i));
        // 64-bit integers go out as text. A reader that holds JSON numbers as doubles is exact
        // only up to 2^53 and would turn 9007199254740993 into 9007199254740992.
        case FieldDescriptor::CPPTYPE_INT64:
            return QString::number(refl->GetRepeatedInt64(msg, f, i));
        case FieldDescriptor::CPPTYPE_UINT64:
            return QString::number(refl->GetRepeatedUInt64(msg, f, i));
        case FieldDescriptor::CPPTYPE_FLOAT:
            return double(refl->GetRepeatedFloat(msg, f, i));
        case FieldDescriptor::CPPTYPE_DOUBLE:
            return refl->GetRepeatedDouble(msg, f, i);
        case FieldDescriptor::CPPTYPE_ENUM:
            return refl->GetRepeatedEnumValue(msg, f, i);
        case FieldDescriptor::CPPTYPE_MESSAGE:
            return fieldNumberMap(refl->GetRepeatedMessage(msg, f, i));
    }
    return {};
}

// Besides plain fields this reads both sides of a map entry. A nested message with nothing set
// becomes an empty object.
QJsonValue singleValue(const Message& msg, const Reflection* refl, const FieldDescriptor* f) {
    switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_STRING:
            return QString::fromStdString(refl->GetString(msg, f));
        case FieldDescriptor::CPPTYPE_BOOL:
            return refl->GetBool(msg, f);
        case FieldDescriptor::CPPTYPE_INT32:
            return refl->GetInt32(msg, f);
        case FieldDescriptor::CPPTYPE_UINT32:
            return qint64(refl->GetUInt32(msg, f));
        case FieldDescriptor::CPPTYPE_INT64:
            return QString::number(refl->GetInt64(msg, f));
        case FieldDescriptor::CPPTYPE_UINT64:
            return QString::number(refl->GetUInt64(msg, f));
        case FieldDescriptor::CPPTYPE_FLOAT:
            return double(refl->GetFloat(msg, f));
        case FieldDescriptor::CPPTYPE_DOUBLE:
            return refl->GetDouble(msg, f);
        // The enum's number, not its name, so a value unknown to this build's schema still comes
        // through.
        case FieldDescriptor::CPPTYPE_ENUM:
            return refl->GetEnumValue(msg, f);
        case FieldDescriptor::CPPTYPE_MESSAGE:
            return fieldNumberMap(refl->GetMessage(msg, f));
    }
    return {};
}

// A map entry always shows both sides, defaults included, which the generic
// walk over set fields would leave out.
QJsonArray mapEntries(const Message& msg, const Reflection* refl, const FieldDescriptor* f) {
    // Reflection shows a map as repeated entry messages with the key as field 1 and the value as
    // field 2. A map holding b = 0 and a = 5 becomes [{"1":"a","2":5},{"1":"b","2":0}].
    const FieldDescriptor* keyField = f->message_type()->map_key();
    const FieldDescriptor* valueField = f->message_type()->map_value();
    const int n = refl->FieldSize(msg, f);
    std::vector<QJsonObject> entries;
    entries.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const Message& entry = refl->GetRepeatedMessage(msg, f, i);
        const Reflection* er = entry.GetReflection();
        QJsonObject pair;
        pair.insert(QStringLiteral("1"), singleValue(entry, er, keyField));
        pair.insert(QStringLiteral("2"), singleValue(entry, er, valueField));
        entries.push_back(pair);
    }
    // Map iteration order is unspecified; sort by key so the output is stable.
    std::sort(entries.begin(), entries.end(), [](const QJsonObject& a, const QJsonObject& b) {
        const QJsonValue ka = a.value(QStringLiteral("1"));
        const QJsonValue kb = b.value(QStringLiteral("1"));
        // 64-bit integer keys are text by now and compare as such, "10" before "9"; 32-bit keys
        // compare as numbers, 9 before 10.
        if (ka.isString() && kb.isString()) return ka.toString() < kb.toString();
        return ka.toDouble() < kb.toDouble();
    });
    QJsonArray list;
    for (const QJsonObject& e : entries) list.append(e);
    return list;
}

}  // namespace

// Keys are decimal field numbers, so decodeEnvelope() can add "type" without hitting one of them.
QJsonObject fieldNumberMap(const google::protobuf::Message& message) {
    const Reflection* refl = message.GetReflection();
    std::vector<const FieldDescriptor*> fields;
    // Only set fields, in ascending field number; proto3 defaults count as unset.
    refl->ListFields(message, &fields);
    QJsonObject out;
    for (const FieldDescriptor* f : fields) {
        const QString key = QString::number(f->number());
        // Must be tested before is_repeated(), which is true for map fields too.
        if (f->is_map()) {
            out.insert(key, mapEntries(message, refl, f));
        } else if (f->is_repeated()) {
            QJsonArray list;
            const int n = refl->FieldSize(message, f);
            for (int i = 0; i < n; ++i) list.append(repeatedValue(message, refl, f, i));
            out.insert(key, list);
        } else {
            out.insert(key, singleValue(message, refl, f));
        }
    }
    return out;
}

// The text is a fixed prefix plus the field name from the schema, or "WsEnvelope_Payload.notSet"
// for an envelope without a payload.
QString payloadCaseText(const quenlor::WsEnvelope& envelope) {
    const auto* oneof = quenlor::WsEnvelope::descriptor()->FindOneofByName("payload");
    // Null when no member of the oneof is set.
    const FieldDescriptor* f = envelope.GetReflection()->GetOneofFieldDescriptor(envelope, oneof);
    const QString name = f ? QString::fromStdString(f->name()) : QStringLiteral("notSet");
    return QStringLiteral("WsEnvelope_Payload.") + name;
}

}  // namespace zelvora
