#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <optional>

namespace zelvora::render {

// Readers of the loosely typed message record (a JSON map): absent and null
// count as absent everywhere.

// The value of `key` when it is text.
[[nodiscard]] std::optional<QString> textValue(const QJsonObject& map, QLatin1StringView key);
// The first of two keys that holds a value, as text (a nested object or list
// as its compact JSON text); `fallback` when neither holds one.
[[nodiscard]] QString firstText(const QJsonObject& map, QLatin1StringView first,
                                QLatin1StringView second, const QString& fallback = {});
// A whole number: JSON numbers truncated, decimal text parsed; else `def`.
[[nodiscard]] qint64 intValue(const QJsonValue& value, qint64 def = 0);
// True only for the JSON value true.
[[nodiscard]] inline bool isTrue(const QJsonValue& value) {
    return value.isBool() && value.toBool();
}
// Whether a JSON value is the number 1 (1 and 1.0 alike).
[[nodiscard]] inline bool isOne(const QJsonValue& value) {
    return value.isDouble() && value.toDouble() == 1.0;
}
// The text form of a value as string interpolation would write it: text as it
// is, whole numbers without a fraction, booleans as "true"/"false", lists and
// maps as compact JSON; absent or null gives the empty text.
[[nodiscard]] QString textForm(const QJsonValue& value);

// Parses `text` as a JSON object; nothing for invalid JSON or another kind.
[[nodiscard]] std::optional<QJsonObject> parseObject(QStringView text);

// The record's content decoded as a map: "content", else "text", else "{}";
// an empty map on any failure.
[[nodiscard]] QJsonObject decodeContentMap(const QJsonObject& message);

// A search result's content as a map; nothing when it is empty, not JSON or
// not an object.
[[nodiscard]] std::optional<QJsonObject> searchContentMap(const QString& content);

// "contentType" of a record, 0 when absent.
[[nodiscard]] int contentTypeOf(const QJsonObject& message);
// "content", else "text", else empty: the text structured types decode.
[[nodiscard]] QString contentTextOf(const QJsonObject& message);
// "text", else "content", else empty: the text the text bodies show.
[[nodiscard]] QString bodyTextOf(const QJsonObject& message);
// "id", else "clientMessageId", else empty.
[[nodiscard]] QString messageIdOf(const QJsonObject& message);

}  // namespace zelvora::render
