/*
 * Turns a feedback text and its picture addresses into one JSON POST to the app server, and passes
 * the answer through AccountApi::localized before the caller sees it.
 */
#include "settings/feedback_api.h"

#include <QJsonArray>
#include <QJsonObject>

#include "account/account_api.h"
#include "net/api_client.h"

namespace zelvora::settings {

FeedbackApi::FeedbackApi(ApiClient& client) : client_(client) {}
FeedbackApi::FeedbackApi() : FeedbackApi(ApiClient::instance()) {}

// Both arguments are taken by value, so the coroutine frame owns them while the request is
// suspended.
QCoro::Task<ApiResult> FeedbackApi::submitFeedbackRequest(QString content, QStringList images) {
    const QString path = QStringLiteral("/api/feedback");
    const QJsonObject body{{QStringLiteral("content"), content},
                           {QStringLiteral("images"), QJsonArray::fromStringList(images)}};
    const RequestOptions options;
    ApiResult result = co_await client_.post(path, body, options);
    co_return AccountApi::localized(std::move(result));
}

}  // namespace zelvora::settings
