#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include "net/api_result.h"

namespace zelvora {
class ApiClient;
}

namespace zelvora::chat {

// The report request: POST "/api/report" with the signed-in user's token.
class ReportApi {
public:
    explicit ReportApi(ApiClient& client) : client_(client) {}

    // {"targetId", "targetType", "category", "description" (trimmed)}.
    [[nodiscard]] static QJsonObject reportBody(const QString& category, const QString& description,
                                                const QString& targetId, const QString& targetType);

    // The server's answer as it came; an HTTP failure as the client maps it;
    // anything else (no JSON object in the answer, a local failure) a failure
    // whose message begins "未知错误: ". Only a boolean true "success" counts.
    // Never throws.
    QCoro::Task<ApiResult> postReport(QString category, QString description, QString targetId,
                                      QString targetType);

private:
    ApiClient& client_;
};

}  // namespace zelvora::chat
