#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>

#include "net/api_result.h"

namespace zelvora {
class DatabaseService;
}

namespace zelvora::sync {

// Loads the full friend list from the server into the friends table and
// removes the friends the server no longer lists.
class FriendListSync {
public:
    // `get` runs one authenticated GET of the REST client.
    using Getter = std::function<QCoro::Task<ApiResult>(QString path)>;

    FriendListSync(DatabaseService& db, Getter get) : db_(db), get_(std::move(get)) {}

    // `stillCurrent`, when given, is asked once the answer is in: false (the
    // session changed meanwhile) leaves the store untouched. A store that has
    // gone with its session is never written either.
    QCoro::Task<ApiResult> fetchFriendList(std::function<bool()> stillCurrent = {});
    // True when the server answered success.
    QCoro::Task<bool> refreshFriendList(std::function<bool()> stillCurrent = {});
    QCoro::Task<ApiResult> checkFriend(QString userId);

private:
    DatabaseService& db_;
    Getter get_;
};

}  // namespace zelvora::sync
