/*
 * Posts a report as JSON through the shared client and folds the outcomes into one ApiResult.
 * postReport builds the body with reportBody, awaits the client, then sorts the response:
 * transport or HTTP error, unusable body, or an answer to convert.
 */
#include "chat/selection/report_api.h"

#include <QJsonDocument>
#include <exception>

#include "net/api_client.h"
#include "net/http_types.h"

namespace zelvora::chat {

namespace {
// The data is set to Undefined, so the result carries no payload, not even a JSON null.
ApiResult unknownFailure(const QString& text) {
    ApiResult r = ApiResult::failure(QStringLiteral("未知错误: ") + text);
    r.data = QJsonValue(QJsonValue::Undefined);
    return r;
}
}  // namespace

QJsonObject ReportApi::reportBody(const QString& category, const QString& description,
                                  const QString& targetId, const QString& targetType) {
    return QJsonObject{{QStringLiteral("targetId"), targetId},
                       {QStringLiteral("targetType"), targetType},
                       {QStringLiteral("category"), category},
                       {QStringLiteral("description"), description.trimmed()}};
}

// The strings are taken by value so that the coroutine owns them while it is suspended.
QCoro::Task<ApiResult> ReportApi::postReport(QString category, QString description,
                                             QString targetId, QString targetType) {
    try {
        NetRequest request;
        request.method = "POST";
        request.url = QStringLiteral("/api/report");
        request.body = QJsonDocument(reportBody(category, description, targetId, targetType))
                           .toJson(QJsonDocument::Compact);
        request.options.headers.append(
            {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
        request.options.headers.append(
            {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
        NetResponse response;
        response = co_await client_.send(request);
        if (response.error != HttpErrorKind::None) {
            // The client's mapping handles errors with an answer or a specific kind; only Other
            // without an answer falls through to the unknown text.
            if (response.hasAnswer() || response.error != HttpErrorKind::Other)
                co_return ApiClient::apiErrorResult(response);
            co_return unknownFailure(response.errorText);
        }
        // A body such as [] is a failure even when the request itself succeeded.
        if (!response.json().isObject())
            co_return unknownFailure(QStringLiteral("响应不是 JSON 对象"));
        co_return ApiClient::toResult(response);
    } catch (const std::exception& e) {
        co_return unknownFailure(QString::fromUtf8(e.what()));
    }
}

}  // namespace zelvora::chat
