/*
 * Reads a received answer: header lookup scans the stored list in order, and JSON decoding parses
 * the stored body anew on each call. Neither raises an error.
 */
#include "net/http_types.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace zelvora {

QByteArray NetResponse::header(const QByteArray& name) const {
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    }
    return {};
}

QJsonValue NetResponse::json() const {
    if (body.isEmpty()) return QJsonValue(QJsonValue::Undefined);
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    // Broken text gives the same Undefined as an empty body.
    if (err.error != QJsonParseError::NoError) return QJsonValue(QJsonValue::Undefined);
    if (doc.isObject()) return doc.object();
    if (doc.isArray()) return doc.array();
    return QJsonValue(QJsonValue::Undefined);
}

}  // namespace zelvora
