#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include "net/api_result.h"

namespace zelvora {
class ApiClient;
}

namespace zelvora::settings {

// The feedback call of the app server.
class FeedbackApi {
public:
    explicit FeedbackApi(ApiClient& client);
    FeedbackApi();

    // POST "/api/feedback" {"content", "images"}; never throws: HTTP failures
    // carry the server's message, others "未知错误: " + the error's text.
    QCoro::Task<ApiResult> submitFeedbackRequest(QString content, QStringList images);

private:
    ApiClient& client_;
};

}  // namespace zelvora::settings
