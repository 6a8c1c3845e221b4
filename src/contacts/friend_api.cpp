#include "contacts/friend_api.h"

#include "net/api_client.h"

namespace zelvora::contacts {

QCoro::Task<ApiResult> getFriendRequests(ApiClient& api) {
    ApiResult result = co_await api.get(QStringLiteral("/api/friend/requests"));
    co_return result;
}

}  // namespace zelvora::contacts
