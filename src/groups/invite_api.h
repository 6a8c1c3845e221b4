#pragma once

#include <QCoroTask>
#include <QString>

#include "net/api_result.h"

namespace zelvora {
class ApiClient;
}

namespace zelvora::groups {

// Longest invitation code sent to the server.
inline constexpr int kInviteCodeMaxChars = 256;

// The group invitation calls, made per use around the session's client. They
// never throw: HTTP failures come back as the client's error result, any
// other failure as "未知错误: " and its text.
class InviteApi {
public:
    explicit InviteApi(ApiClient& api) : api_(api) {}

    // GET "/api/invite/group/" + the code as one encoded segment.
    [[nodiscard]] QCoro::Task<ApiResult> getGroupInviteInfo(QString code);
    // POST "/api/invite/generate-group-qr" {"conversationId"}.
    [[nodiscard]] QCoro::Task<ApiResult> generateGroupQr(QString conversationId);
    // POST "/api/invite/apply-via-qr" {"encryptedGroupId"}.
    [[nodiscard]] QCoro::Task<ApiResult> applyViaQr(QString code);

private:
    ApiClient& api_;
};

}  // namespace zelvora::groups
