/*
 * Sends the three group invite requests through the shared API client and passes each result
 * through inviteResultOf before returning it, so failures reach the caller as results with a
 * localised prefix where one applies.
 */
#include "groups/invite_api.h"

#include <QJsonObject>

#include "net/api_client.h"

namespace zelvora::groups {
namespace {

// Replaces only the prefix and keeps the detail: "Unknown Error: timeout" becomes "未知错误: timeout".
// Successes, failures with a status code and other messages pass unchanged.
ApiResult inviteResultOf(ApiResult result) {
    static const QString kUnknown = QStringLiteral("Unknown Error: ");
    if (!result.success && result.statusCode == 0 && result.message.startsWith(kUnknown))
        result.message = QStringLiteral("未知错误: ") + result.message.mid(kUnknown.size());
    return result;
}

const QString& inviteGroupPath() {
    static const QString path = QStringLiteral("/api/invite/group/");
    return path;
}
const QString& generateQrPath() {
    static const QString path = QStringLiteral("/api/invite/generate-group-qr");
    return path;
}
const QString& applyPath() {
    static const QString path = QStringLiteral("/api/invite/apply-via-qr");
    return path;
}

}  // namespace

// The code is taken by value so that the coroutine owns it across the suspension. It becomes part
// of the path, hence pathSegment.
QCoro::Task<ApiResult> InviteApi::getGroupInviteInfo(QString code) {
    const QString path = inviteGroupPath() + ApiClient::pathSegment(code);
    ApiResult result = co_await api_.get(path);
    co_return inviteResultOf(std::move(result));
}

QCoro::Task<ApiResult> InviteApi::generateGroupQr(QString conversationId) {
    QJsonObject body;
    body.insert(QLatin1String("conversationId"), conversationId);
    ApiResult result = co_await api_.post(generateQrPath(), body);
    co_return inviteResultOf(std::move(result));
}

QCoro::Task<ApiResult> InviteApi::applyViaQr(QString code) {
    QJsonObject body;
    // The caller's code is sent unchanged under this key.
    body.insert(QLatin1String("encryptedGroupId"), code);
    ApiResult result = co_await api_.post(applyPath(), body);
    co_return inviteResultOf(std::move(result));
}

}  // namespace zelvora::groups
