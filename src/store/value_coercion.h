#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace zelvora::store {

// Whole number of a stored or received value: integers stay, other numbers
// are truncated toward zero, text must be a whole decimal number; anything
// else (NULL, booleans, 3.5 as text) gives `def`.
qint64 toIntOr(const QVariant& value, qint64 def = 0);

// NULL gives the empty text (never a null QString, so it binds as '').
QString toStringOrEmpty(const QVariant& value);

// Boolean column of a frame value: true or a non-zero integer gives 1.
int toBoolColumn(const QVariant& value);

// The empty text that binds as '' rather than NULL.
QString emptyText();

// A received map's value, camelCase key first (when present and not null),
// else the snake_case key; an invalid QVariant when neither is present.
QVariant pick(const QVariantMap& map, const QString& camel, const QString& snake = {});

// Text or NULL for a text column; throws DatabaseError for any other kind,
// naming `field`.
QVariant textOrNull(const QVariant& value, const char* field);

// Text of a received scalar: strings as they are, whole numbers without a
// fraction ("id" fields may come as numbers), booleans as "true"/"false";
// anything else (absent, null, object, array) gives a null QString.
QString scalarText(const QJsonValue& value);

// JSON text of a list or map value.
QString jsonText(const QVariant& value);

// The same rules for a value read straight off the wire (named apart so that
// a literal argument is never ambiguous).
qint64 wireIntOr(const QJsonValue& value, qint64 def = 0);
QString wireStringOrEmpty(const QJsonValue& value);
int wireBoolColumn(const QJsonValue& value);
// Text, or a null QString for null and absent; throws DatabaseError for any
// other kind, naming `field`.
QString wireTextOrNull(const QJsonValue& value, const char* field);
QString jsonText(const QJsonValue& value);
// A value as a text column keeps it when it is given unchanged: null and
// absent give a null QString (NULL), numbers their text, booleans "1" or
// "0", lists and maps the empty text.
QString wireLooseText(const QJsonValue& value);
// An object's value, camelCase key first (when present and not null), else
// the snake_case key; undefined when neither is present.
QJsonValue pick(const QJsonObject& object, QLatin1StringView camel, QLatin1StringView snake = {});
// Whether the object has either key at all (a null value counts).
bool carries(const QJsonObject& object, QLatin1StringView camel, QLatin1StringView snake = {});

}  // namespace zelvora::store
