#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariantList>

#include "net/api_result.h"

namespace zelvora {
class DatabaseService;
namespace sync {
class FriendListSync;
}
}  // namespace zelvora

namespace zelvora::messaging {

// The friend calls of an open chat, made per use over the store and the
// session's friend list sync.
class FriendApi {
public:
    FriendApi(DatabaseService& db, sync::FriendListSync& friends) : db_(db), friends_(friends) {}

    // The stored friends as maps ("userId", "username", "displayName", ...),
    // by display name; no network.
    [[nodiscard]] QCoro::Task<QVariantList> loadLocalFriends();
    // GET "/api/friend/check/<id>"; failures come back as results.
    [[nodiscard]] QCoro::Task<ApiResult> checkFriend(QString userId);
    // The server's friend list into the store; true when the server said success.
    [[nodiscard]] QCoro::Task<bool> refreshFriendList();

private:
    DatabaseService& db_;
    sync::FriendListSync& friends_;
};

}  // namespace zelvora::messaging
