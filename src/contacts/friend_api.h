#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariantList>

#include "net/api_result.h"

namespace zelvora {
class ApiClient;
class DatabaseService;
}  // namespace zelvora

namespace zelvora::contacts {

// The friend and user calls of the app server. Each REST operation sends one
// request through the REST client and hands back the server's body as it
// came; an HTTP failure gives the client's error map and any other failure
// (a body that is not a JSON object among them) "Unknown Error: ...". None
// throws. The object holds only its two references: make one per use; the
// calls do not need it to outlive them.
class FriendApi {
public:
    static constexpr int kSyncPageSize = 50;

    FriendApi(ApiClient& api, DatabaseService& db) : api_(&api), db_(&db) {}

    // GET "/api/friend/sync" with "afterVersion" (sent when 0 too) and "limit" 50.
    [[nodiscard]] QCoro::Task<ApiResult> fetchFriendSync(qint64 afterVersion) const;
    // GET "/api/friend/requests": the pending requests sent to the user.
    [[nodiscard]] QCoro::Task<ApiResult> getFriendRequests() const;
    // GET "/api/friend/requests/all": the requests of every status.
    [[nodiscard]] QCoro::Task<ApiResult> getAllFriendRequests() const;
    // GET "/api/user/search" with "keyword" as given.
    [[nodiscard]] QCoro::Task<ApiResult> searchUsers(QString keyword) const;
    // POST "/api/friend/request" {"toUserId", "message"}.
    [[nodiscard]] QCoro::Task<ApiResult> sendFriendRequest(QString toUserId, QString message) const;
    // POST "/api/friend/accept" {"requestId"}.
    [[nodiscard]] QCoro::Task<ApiResult> acceptFriendRequest(QString requestId) const;
    // POST "/api/friend/reject" {"requestId", "permanent" as a JSON boolean}.
    [[nodiscard]] QCoro::Task<ApiResult> rejectFriendRequest(QString requestId,
                                                             bool permanent) const;
    // POST "/api/friend/block" / "/api/friend/unblock" {"friendId"}.
    [[nodiscard]] QCoro::Task<ApiResult> blockFriend(QString friendId) const;
    [[nodiscard]] QCoro::Task<ApiResult> unblockFriend(QString friendId) const;
    // DELETE "/api/friend/<id>", no body.
    [[nodiscard]] QCoro::Task<ApiResult> deleteFriend(QString friendId) const;

    // The store-side calls. GET "/api/friend/list"; on success the friends
    // table becomes the listed friends (rows of others deleted).
    [[nodiscard]] QCoro::Task<ApiResult> fetchFriendList() const;
    // fetchFriendList(); true when the server said success.
    [[nodiscard]] QCoro::Task<bool> refreshFriendList() const;
    // GET "/api/friend/check/<id>": "isFriend", "conversationId", "blockedAt".
    [[nodiscard]] QCoro::Task<ApiResult> checkFriend(QString userId) const;
    // The stored friend records by display name; no network. Store failures throw.
    [[nodiscard]] QCoro::Task<QVariantList> loadLocalFriends() const;
    // GET "/api/user/<id>": the user's profile in "data".
    [[nodiscard]] QCoro::Task<ApiResult> getUser(QString userId) const;

private:
    ApiClient* api_;
    DatabaseService* db_;
};

}  // namespace zelvora::contacts
