/*
 * Writes JSON object text by hand, so that key order and the form of numbers are the caller's
 * choice. Each append first goes through key(), which adds the separator and the escaped name to
 * body_; the braces come only with str(), which can therefore be called at any point. reencode
 * feeds a parsed object through the same appends, and parseObject is the reading counterpart.
 */
#include "messaging/content_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace zelvora::messaging {
namespace {

QString valueText(const QJsonValue& value) {
    // A one-element array is the way to have QJsonDocument write a lone value.
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Drops the array's brackets: ["a"] becomes "a", with its quotes and escapes kept.
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

QString realText(double value) {
    // Whole values below 1e15 get one decimal, so 1920 becomes "1920.0". Others get up to 17
    // significant digits, enough to read the same double back.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(value, 'f', 1);
    return QString::number(value, 'g', 17);
}

}  // namespace

void ContentJson::key(const QString& name) {
    // An empty body_ means this is the first key, which takes no comma.
    if (!body_.isEmpty()) body_ += QLatin1Char(',');
    body_ += valueText(QJsonValue(name));
    body_ += QLatin1Char(':');
}

ContentJson& ContentJson::text(const QString& name, const QString& value) {
    key(name);
    body_ += valueText(QJsonValue(value));
    return *this;
}

ContentJson& ContentJson::real(const QString& name, double value) {
    key(name);
    body_ += realText(value);
    return *this;
}

ContentJson& ContentJson::integer(const QString& name, qint64 value) {
    key(name);
    body_ += QString::number(value);
    return *this;
}

ContentJson& ContentJson::value(const QString& name, const QJsonValue& value) {
    key(name);
    body_ += valueText(value);
    return *this;
}

QString ContentJson::reencode(const QJsonObject& object, bool realSizes) {
    ContentJson out;
    if (object.contains(QLatin1String("url")))
        out.value(QStringLiteral("url"), object.value(QLatin1String("url")));
    // QJsonObject iterates in sorted key order, so the remaining keys come out sorted, whatever
    // order the source text had.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == QLatin1String("url")) continue;
        const bool size = it.key() == QLatin1String("width") || it.key() == QLatin1String("height");
        // A size that is not a number, such as a text or null, is passed on as it is.
        if (realSizes && size && it->isDouble())
            out.real(it.key(), it->toDouble());
        else
            out.value(it.key(), *it);
    }
    return out.str();
}

QJsonObject parseObject(const QString& text, bool* ok) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    const bool isObject = error.error == QJsonParseError::NoError && doc.isObject();
    // An empty result alone does not tell "{}" from a failed parse; only `ok` does, and it may be
    // null.
    if (ok) *ok = isObject;
    return isObject ? doc.object() : QJsonObject();
}

}  // namespace zelvora::messaging
