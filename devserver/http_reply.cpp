/*
 * Builds the replies that request handlers return, either finished or as a task to be awaited. API
 * replies share one JSON shape made by apiBody().
 */
#include "http_reply.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "dev_store.h"
#include "http_connection.h"

namespace zelvora {

QByteArray apiBody(bool success, const QJsonValue& data, const QString& message,
                   const QString& code) {
    QJsonObject o{{"success", success}, {"data", data}, {"message", message}};
    if (!code.isEmpty()) o.insert("code", code);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

HttpReply apiOk(const QJsonValue& data, const QString& message) {
    return HttpReply{200, apiBody(true, data, message), {}};
}

// Without a code the status number serves as one, so a 404 carries "404".
HttpReply apiError(int status, const QString& message, const QString& code) {
    return HttpReply{
        status,
        apiBody(false, QJsonValue::Null, message, code.isEmpty() ? QString::number(status) : code),
        {}};
}

HttpReply answerLater(QCoro::Task<HttpReply> task) {
    HttpReply reply;
    // A task can only be moved; the shared pointer keeps HttpReply copyable.
    reply.later = std::make_shared<QCoro::Task<HttpReply>>(std::move(task));
    return reply;
}

// Replaces whatever headers the reply had. The tag is derived from the body, so it must be
// computed before a 304 empties it.
HttpReply cacheable(const HttpRequest& request, HttpReply reply, const QByteArray& cacheControl) {
    const QByteArray etag = entityTag(reply.body);
    reply.headers = {{"ETag", etag}, {"Cache-Control", cacheControl}};
    if (request.header("if-none-match") == etag) {
        reply.status = 304;
        reply.body.clear();
    }
    return reply;
}

}  // namespace zelvora
