#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

namespace zelvora {

struct HttpRequest;

struct HttpReply {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Set (by answerLater) when the answer depends on another server: the
    // connection is answered once this task finishes, with its reply.
    std::shared_ptr<QCoro::Task<HttpReply>> later = nullptr;
};

// A reply for a handler that must wait (the room server, say): the request
// stays open until `task` gives the real answer.
HttpReply answerLater(QCoro::Task<HttpReply> task);

// {"success": ok, "data": data, "message": message} as bytes.
QByteArray apiBody(bool success, const QJsonValue& data, const QString& message,
                   const QString& code = {});
HttpReply apiOk(const QJsonValue& data, const QString& message = QStringLiteral("ok"));
HttpReply apiError(int status, const QString& message, const QString& code = {});
// Adds an entity tag and Cache-Control; answers 304 when the client already has it.
HttpReply cacheable(const HttpRequest& request, HttpReply reply, const QByteArray& cacheControl);

}  // namespace zelvora
