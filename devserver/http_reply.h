#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

namespace zelvora {

struct HttpRequest;

struct HttpReply {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};

// {"success": ok, "data": data, "message": message} as bytes.
QByteArray apiBody(bool success, const QJsonValue& data, const QString& message,
                   const QString& code = {});
HttpReply apiOk(const QJsonValue& data, const QString& message = QStringLiteral("ok"));
HttpReply apiError(int status, const QString& message, const QString& code = {});
// Adds an entity tag and Cache-Control; answers 304 when the client already has it.
HttpReply cacheable(const HttpRequest& request, HttpReply reply, const QByteArray& cacheControl);

}  // namespace zelvora
