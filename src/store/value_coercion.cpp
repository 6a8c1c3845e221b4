/*
 * Turns loosely typed values, held as QVariant or QJsonValue, into the integers, texts and 0/1
 * flags that text and number columns take. The QVariant functions first strip a QJsonValue wrapper
 * and then branch on the type id. The integer, string and flag functions for wire values sort out
 * the JSON kinds themselves and hand the rest to their QVariant counterparts, so both paths share
 * the same number limits. Input that does not fit falls back to a default or to empty text, except
 * in textOrNull and wireTextOrNull, which throw. No state is kept between calls.
 */
#include "store/value_coercion.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>

#include "store/database_error.h"

namespace zelvora::store {

namespace {

bool isIntegerType(int typeId) {
    switch (typeId) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return true;
        default:
            return false;
    }
}

bool isRealType(int typeId) {
    return typeId == QMetaType::Double || typeId == QMetaType::Float;
}

// JSON numbers arrive as doubles; an integral one counts as an integer.
QVariant unwrapJson(const QVariant& value) {
    // Without this step a wrapped value would carry the type id of QJsonValue, match none of the
    // integer, real or text branches, and end up as the default.
    if (value.typeId() == QMetaType::QJsonValue) return value.value<QJsonValue>().toVariant();
    return value;
}

}  // namespace

qint64 toIntOr(const QVariant& raw, qint64 def) {
    const QVariant value = unwrapJson(raw);
    if (!value.isValid() || value.isNull()) return def;
    const int type = value.typeId();
    if (isIntegerType(type)) return value.toLongLong();
    if (isRealType(type)) {
        const double d = value.toDouble();
        // The check has to come before the cast, because casting NaN, an infinity or a double
        // outside the qint64 range is undefined behaviour. The limit lies just under 2^63, which
        // is about 9.223e18.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return def;
        // 3.9 gives 3 and -3.9 gives -3.
        return static_cast<qint64>(std::trunc(d));
    }
    if (type == QMetaType::QString) {
        bool ok = false;
        // The whole text must parse in base 10: "42" gives 42, while "3.5", "0x10" and "abc" clear
        // ok and give def.
        const qint64 parsed = value.toString().toLongLong(&ok, 10);
        return ok ? parsed : def;
    }
    return def;
}

QString emptyText() {
    return QStringLiteral("");
}

QString toStringOrEmpty(const QVariant& raw) {
    const QVariant value = unwrapJson(raw);
    if (!value.isValid() || value.isNull()) return emptyText();
    const int type = value.typeId();
    if (isRealType(type)) {
        const double d = value.toDouble();
        // Whole doubles go through qint64 so that 5.0 reads "5" and a large id is written as plain
        // digits without an exponent. A value such as 2.5 falls through to QVariant's own text.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
            return QString::number(static_cast<qint64>(d));
    }
    const QString text = value.toString();
    return text.isNull() ? emptyText() : text;
}

int toBoolColumn(const QVariant& raw) {
    const QVariant value = unwrapJson(raw);
    if (!value.isValid() || value.isNull()) return 0;
    const int type = value.typeId();
    if (type == QMetaType::Bool) return value.toBool() ? 1 : 0;
    if (isIntegerType(type)) return value.toLongLong() != 0 ? 1 : 0;
    if (isRealType(type)) {
        const double d = value.toDouble();
        // 2.0 gives 1, while 0.5 and 0.0 give 0. NaN also gives 0, since it never equals its own
        // truncation.
        return (d == std::trunc(d) && d != 0) ? 1 : 0;
    }
    // Text ends here, so even "true" or "1" counts as 0.
    return 0;
}

QVariant pick(const QVariantMap& map, const QString& camel, const QString& snake) {
    auto it = map.constFind(camel);
    // A null under the camelCase key does not end the search: with userId null and user_id 7, the
    // result is 7.
    if (it != map.constEnd() && it->isValid() && !it->isNull()) return unwrapJson(*it);
    if (!snake.isEmpty()) {
        auto s = map.constFind(snake);
        if (s != map.constEnd()) return unwrapJson(*s);
    }
    // Reached when the camelCase value is null or invalid and no snake_case entry exists.
    // Returning it keeps a key given as null apart from a key that is absent.
    if (it != map.constEnd()) return unwrapJson(*it);
    return {};
}

QVariant textOrNull(const QVariant& raw, const char* field) {
    const QVariant value = unwrapJson(raw);
    // The null keeps the QString type, so the result is a text variant whichever way the function
    // returns.
    if (!value.isValid() || value.isNull()) return QVariant(QMetaType::fromType<QString>());
    if (value.typeId() == QMetaType::QString) return value;
    // Numbers are refused too: 7 is not turned into "7" here, unlike in toStringOrEmpty.
    throw DatabaseError(QStringLiteral("field %1 is not text").arg(QLatin1String(field)));
}

QString scalarText(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // The default double format below keeps six significant digits, so 12345678 would become
        // "1.23457e+07"; the integer path gives "12345678".
        if (std::trunc(d) == d && std::abs(d) < 9.2e18) return QString::number(qint64(d));
        return QString::number(d);
    }
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

QString jsonText(const QVariant& raw) {
    const QVariant value = unwrapJson(raw);
    const QJsonValue json = QJsonValue::fromVariant(value);
    if (json.isArray())
        return QString::fromUtf8(QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact));
    if (json.isObject())
        return QString::fromUtf8(QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact));
    // Scalars are wrapped so that the text stays valid JSON.
    QJsonArray wrapper{json};
    const QByteArray text = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
    // Cuts off the brackets of the wrapper: 5 is written as [5], three bytes long, and the one
    // byte from index 1 is "5". A null value gives the text null.
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

qint64 wireIntOr(const QJsonValue& value, qint64 def) {
    if (value.isString()) return toIntOr(QVariant(value.toString()), def);
    // Booleans, null, lists and maps stop here and give def.
    if (!value.isDouble()) return def;
    return toIntOr(value.toVariant(), def);
}

QString wireStringOrEmpty(const QJsonValue& value) {
    if (value.isString()) {
        const QString text = value.toString();
        return text.isNull() ? emptyText() : text;
    }
    if (value.isObject() || value.isArray()) return emptyText();
    // A boolean comes out as "true" or "false" on this path, whereas wireLooseText writes "1" or
    // "0".
    return toStringOrEmpty(value.toVariant());
}

int wireBoolColumn(const QJsonValue& value) {
    if (value.isBool()) return value.toBool() ? 1 : 0;
    if (!value.isDouble()) return 0;
    return toBoolColumn(value.toVariant());
}

QString wireTextOrNull(const QJsonValue& value, const char* field) {
    if (value.isNull() || value.isUndefined()) return QString();
    if (!value.isString())
        throw DatabaseError(QStringLiteral("field %1 is not text").arg(QLatin1String(field)));
    const QString text = value.toString();
    // A string that is present must not come back as a null QString, because callers read that as
    // null or absent.
    return text.isNull() ? emptyText() : text;
}

QString jsonText(const QJsonValue& value) {
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    // A QJsonDocument takes only a list or a map as its root, so a scalar is written inside a
    // one-element list and the brackets are cut off again.
    QJsonArray wrapper{value};
    const QByteArray text = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

QString wireLooseText(const QJsonValue& value) {
    if (value.isNull() || value.isUndefined()) return QString();
    // Handled before scalarText, which would give "true" or "false".
    if (value.isBool()) return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (value.isObject() || value.isArray()) return emptyText();
    const QString text = scalarText(value);
    return text.isNull() ? emptyText() : text;
}

QJsonValue pick(const QJsonObject& object, QLatin1StringView camel, QLatin1StringView snake) {
    const auto it = object.constFind(camel);
    if (it != object.constEnd() && !it->isNull()) return *it;
    if (!snake.isEmpty()) {
        const auto s = object.constFind(snake);
        if (s != object.constEnd()) return *s;
    }
    if (it != object.constEnd()) return *it;
    // A default QJsonValue is null, so Undefined is named explicitly to let callers tell an absent
    // key from a null one.
    return QJsonValue(QJsonValue::Undefined);
}

bool carries(const QJsonObject& object, QLatin1StringView camel, QLatin1StringView snake) {
    return object.contains(camel) || (!snake.isEmpty() && object.contains(snake));
}

}  // namespace zelvora::store
