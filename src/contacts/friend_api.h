#pragma once

#include <QCoroTask>

#include "net/api_result.h"

namespace zelvora {
class ApiClient;
}

namespace zelvora::contacts {

// GET "/api/friend/requests": the answer's body ("success", "data" = the
// pending friend requests, "message"); an HTTP failure gives the API error
// map, anything else "Unknown Error: ..." Never throws.
[[nodiscard]] QCoro::Task<ApiResult> getFriendRequests(ApiClient& api);

}  // namespace zelvora::contacts
