#pragma once

#include <QCoroTask>

namespace zelvora {
class ApiClient;
}

namespace zelvora::moments {

// GET "/api/moments/latest-timestamp": "latestTimestamp" of "data" when the
// answer is a 200 whose "data" is a map (0 when absent); 0 for any other
// answer and on errors (logged). Never throws.
[[nodiscard]] QCoro::Task<qint64> getMomentsLatestTimestamp(ApiClient& api);
// GET "/api/moments/unread-count": "count" of "data" when "data" is a map,
// else "count" of the body, on a 200; 0 otherwise. Never throws.
[[nodiscard]] QCoro::Task<qint64> getMomentsUnreadCount(ApiClient& api);

}  // namespace zelvora::moments
