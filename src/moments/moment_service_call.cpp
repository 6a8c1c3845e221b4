/*
 * Builds one JSON request per call, sends it through the client and judges or logs the answer.
 * Callers await momentCall() first, then pass its NetResponse to successStyle() or
 * logMomentFailure(), which takes its wording from momentFailureText(). Nothing is kept between
 * calls.
 */
#include "moments/moment_service_call.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "net/api_client.h"
#include "platform/log.h"

namespace zelvora::moments {

QCoro::Task<NetResponse> momentCall(ApiClient& api, QByteArray method, QString path,
                                    QJsonValue body, RequestOptions options) {
    NetRequest request;
    request.method = method;
    request.url = path;
    // Only an object is sent; an array or plain value is dropped and gets no Content-Type.
    if (body.isObject()) {
        request.body = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
        options.headers.append(
            {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    }
    options.headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
    request.options = std::move(options);
    co_return co_await api.send(std::move(request));
}

bool successStyle(const NetResponse& r) {
    if (r.status != 200 || !r.ok()) return false;
    const QJsonValue body = r.json();
    // Strictly the boolean: 1 or "true" does not count.
    return body.isObject() && body.toObject().value(QStringLiteral("success")) == QJsonValue(true);
}

QString momentFailureText(const NetResponse& r) {
    // Without a usable answer the client words the error; otherwise the status is all there is to
    // tell.
    if (r.error != HttpErrorKind::None || !r.hasAnswer())
        return ApiClient::apiErrorResult(r).message;
    return QStringLiteral("unexpected answer, status ") + QString::number(r.status);
}

void logMomentFailure(const QString& name, const NetResponse& r) {
    logLine(kMomentServiceTag, name + QStringLiteral(" error: ") + momentFailureText(r));
}

}  // namespace zelvora::moments
