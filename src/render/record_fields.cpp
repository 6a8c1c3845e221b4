/*
 * Turns fields of loosely typed JSON records into text, whole numbers or nested objects, giving a
 * default or nothing where the value does not fit. The record readers at the end only choose keys
 * and their order, then go through firstText or intValue; decodeContentMap parses the resulting
 * text again with parseObject. Nothing here keeps state, so calls may come in any order.
 */
#include "render/record_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <cmath>

namespace zelvora::render {

std::optional<QString> textValue(const QJsonObject& map, QLatin1StringView key) {
    const QJsonValue v = map.value(key);
    if (v.isString()) return v.toString();
    return std::nullopt;
}

namespace {
bool holds(const QJsonValue& v) {
    return !v.isNull() && !v.isUndefined();
}
// Scalars go on to textForm, which calls back here for arrays and objects. The two do not loop
// because both of those kinds are settled above that call.
QString asText(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    return textForm(v);
}
}  // namespace

// Only absent and null move on to the next key. An empty string counts as held: {"content": "",
// "text": "hi"} read content first gives "", not "hi".
QString firstText(const QJsonObject& map, QLatin1StringView first, QLatin1StringView second,
                  const QString& fallback) {
    const QJsonValue a = map.value(first);
    if (holds(a)) return asText(a);
    const QJsonValue b = map.value(second);
    if (holds(b)) return asText(b);
    return fallback;
}

qint64 intValue(const QJsonValue& value, qint64 def) {
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (!std::isfinite(d)) return def;
        // The cast cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<qint64>(d);
    }
    if (value.isString()) {
        bool ok = false;
        // The whole trimmed text must be a base 10 integer: " 42 " gives 42, while "4.2", "" or a
        // number beyond 64 bits gives `def`.
        const qint64 n = value.toString().trimmed().toLongLong(&ok);
        return ok ? n : def;
    }
    return def;
}

QString textForm(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Double: {
            const double d = value.toDouble();
            // Below 2^53 a whole double converts to qint64 exactly, so 3.0 prints as "3" and 1e15
            // gets all its digits, not an exponent.
            if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.007199254740992e15)
                return QString::number(static_cast<qint64>(d));
            return QString::number(d, 'g', QLocale::FloatingPointShortest);
        }
        case QJsonValue::Array:
        case QJsonValue::Object:
            return asText(value);
        default:
            return QString();
    }
}

std::optional<QJsonObject> parseObject(QStringView text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

QJsonObject decodeContentMap(const QJsonObject& message) {
    // Content stored as a nested object works as well as JSON text, since firstText serializes it
    // before it is parsed here.
    return parseObject(firstText(message, QLatin1StringView("content"), QLatin1StringView("text"),
                                 QStringLiteral("{}")))
        .value_or(QJsonObject());
}

std::optional<QJsonObject> searchContentMap(const QString& content) {
    if (content.isEmpty()) return std::nullopt;
    return parseObject(content);
}

int contentTypeOf(const QJsonObject& message) {
    return static_cast<int>(intValue(message.value(QLatin1StringView("contentType")), 0));
}

QString contentTextOf(const QJsonObject& message) {
    return firstText(message, QLatin1StringView("content"), QLatin1StringView("text"));
}

QString bodyTextOf(const QJsonObject& message) {
    return firstText(message, QLatin1StringView("text"), QLatin1StringView("content"));
}

QString messageIdOf(const QJsonObject& message) {
    const QString id =
        firstText(message, QLatin1StringView("id"), QLatin1StringView("clientMessageId"));
    return id;
}

}  // namespace zelvora::render
