/*
 * Passes each call on to the store or the friend list sync and awaits it there; both are held by
 * reference and must outlive the calls.
 */
#include "messaging/friend_api.h"

#include "store/auxiliary_dao.h"
#include "store/database_service.h"
#include "sync/friend_list_sync.h"

namespace zelvora::messaging {

QCoro::Task<QVariantList> FriendApi::loadLocalFriends() {
    co_return co_await db_.auxiliary().getFriends();
}

QCoro::Task<ApiResult> FriendApi::checkFriend(QString userId) {
    co_return co_await friends_.checkFriend(userId);
}

QCoro::Task<bool> FriendApi::refreshFriendList() {
    co_return co_await friends_.refreshFriendList();
}

}  // namespace zelvora::messaging
