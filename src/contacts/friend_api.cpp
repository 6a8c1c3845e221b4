/*
 * Builds the friend requests and sends them through one shared coroutine, which adds the headers,
 * checks that the answer is a JSON object and converts it to an ApiResult. The friend list and
 * friend check go through a FriendListSync instead, which gets the database and a callback that
 * leads back to the same coroutine. The methods of the class only start tasks and hand them on, so
 * a task depends on the client and the database staying alive, not on the FriendApi object.
 */
#include "contacts/friend_api.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include "net/api_client.h"
#include "store/auxiliary_dao.h"
#include "store/database_service.h"
#include "sync/friend_list_sync.h"

namespace zelvora::contacts {
namespace {

// The message is put in the body as well, so a caller reading either the result or its body sees
// the same failure. Undefined data means there is none, which differs from a JSON null sent by the
// server.
ApiResult friendUnknownError(const QString& text) {
    ApiResult r = ApiResult::failure(QStringLiteral("Unknown Error: ") + text);
    r.data = QJsonValue(QJsonValue::Undefined);
    r.body =
        QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("message"), r.message}};
    return r;
}

QString jsonKindOf(const QJsonValue& v) {
    switch (v.type()) {
        case QJsonValue::Array:
            return QStringLiteral("a list");
        case QJsonValue::String:
            return QStringLiteral("a text");
        case QJsonValue::Double:
            return QStringLiteral("a number");
        case QJsonValue::Bool:
            return QStringLiteral("a boolean");
        case QJsonValue::Null:
            return QStringLiteral("null");
        // Reached for Undefined, which is what a body that does not parse gives. An object would
        // land here too, but the one caller has already ruled that out.
        default:
            return QStringLiteral("no JSON");
    }
}

// One request through the whole road of the REST client; only a JSON object
// counts as an answer.
QCoro::Task<ApiResult> friendCall(ApiClient& api, QByteArray method, QString path,
                                  QJsonValue body = QJsonValue(QJsonValue::Undefined)) {
    NetRequest request;
    request.method = std::move(method);
    request.url = std::move(path);
    // The default body is Undefined, so a call without one sends neither content nor a
    // Content-Type header; a QJsonObject argument converts to a QJsonValue and passes this test.
    if (body.isObject()) {
        request.body = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
        request.options.headers.append(
            {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    }
    request.options.headers.append(
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
    // The other arguments were copied into the coroutine, but the client is held by reference and
    // must outlive this wait.
    const NetResponse response = co_await api.send(std::move(request));
    // Only an answer without an error is checked for its kind: a body of [] ends as "Unknown
    // Error: expected a JSON object, got a list". Failed responses skip this and leave their error
    // to toResult().
    if (response.error == HttpErrorKind::None) {
        const QJsonValue json = response.json();
        if (!json.isObject())
            co_return friendUnknownError(QStringLiteral("expected a JSON object, got ") +
                                         jsonKindOf(json));
    }
    co_return ApiClient::toResult(response);
}

// Each value percent-encoded whole: "&", "+" or "#" in a keyword stay part of it.
QString withQuery(const QString& path, const QList<QPair<QString, QString>>& items) {
    QString out = path;
    // The first pair follows "?" and later ones "&", so the path must not carry a query already.
    // Keys are added unencoded. A keyword "a&b" gives "/api/user/search?keyword=a%26b", and an
    // empty list leaves the path unchanged.
    QChar separator = QLatin1Char('?');
    for (const auto& [key, value] : items) {
        out += separator + key + QLatin1Char('=') +
               QString::fromLatin1(QUrl::toPercentEncoding(value));
        separator = QLatin1Char('&');
    }
    return out;
}

// This has to be a coroutine that awaits: the list object then lives in its frame until the work
// is done, whereas returning the inner task directly would destroy the object first. The lambda
// captures the client's address and only forwards the task of friendCall(), which has its own copy
// of the path.
QCoro::Task<ApiResult> fetchFriendListVia(ApiClient& api, DatabaseService& db) {
    sync::FriendListSync list(db, [a = &api](QString p) { return friendCall(*a, "GET", p); });
    co_return co_await list.fetchFriendList();
}

QCoro::Task<bool> refreshFriendListVia(ApiClient& api, DatabaseService& db) {
    sync::FriendListSync list(db, [a = &api](QString p) { return friendCall(*a, "GET", p); });
    co_return co_await list.refreshFriendList();
}

QCoro::Task<ApiResult> checkFriendVia(ApiClient& api, DatabaseService& db, QString userId) {
    sync::FriendListSync list(db, [a = &api](QString p) { return friendCall(*a, "GET", p); });
    co_return co_await list.checkFriend(std::move(userId));
}

}  // namespace

// Not a coroutine itself: the path is built and the client dereferenced before the task is
// returned, so a temporary FriendApi is enough. A version of 0 gives
// "/api/friend/sync?afterVersion=0&limit=50".
QCoro::Task<ApiResult> FriendApi::fetchFriendSync(qint64 afterVersion) const {
    return friendCall(*api_, "GET",
                      withQuery(QStringLiteral("/api/friend/sync"),
                                {{QStringLiteral("afterVersion"), QString::number(afterVersion)},
                                 {QStringLiteral("limit"), QString::number(kSyncPageSize)}}));
}

QCoro::Task<ApiResult> FriendApi::getFriendRequests() const {
    return friendCall(*api_, "GET", QStringLiteral("/api/friend/requests"));
}

QCoro::Task<ApiResult> FriendApi::getAllFriendRequests() const {
    return friendCall(*api_, "GET", QStringLiteral("/api/friend/requests/all"));
}

QCoro::Task<ApiResult> FriendApi::searchUsers(QString keyword) const {
    return friendCall(
        *api_, "GET",
        withQuery(QStringLiteral("/api/user/search"), {{QStringLiteral("keyword"), keyword}}));
}

QCoro::Task<ApiResult> FriendApi::sendFriendRequest(QString toUserId, QString message) const {
    return friendCall(
        *api_, "POST", QStringLiteral("/api/friend/request"),
        QJsonObject{{QStringLiteral("toUserId"), toUserId}, {QStringLiteral("message"), message}});
}

QCoro::Task<ApiResult> FriendApi::acceptFriendRequest(QString requestId) const {
    return friendCall(*api_, "POST", QStringLiteral("/api/friend/accept"),
                      QJsonObject{{QStringLiteral("requestId"), requestId}});
}

QCoro::Task<ApiResult> FriendApi::rejectFriendRequest(QString requestId, bool permanent) const {
    return friendCall(*api_, "POST", QStringLiteral("/api/friend/reject"),
                      QJsonObject{{QStringLiteral("requestId"), requestId},
                                  {QStringLiteral("permanent"), permanent}});
}

QCoro::Task<ApiResult> FriendApi::blockFriend(QString friendId) const {
    return friendCall(*api_, "POST", QStringLiteral("/api/friend/block"),
                      QJsonObject{{QStringLiteral("friendId"), friendId}});
}

QCoro::Task<ApiResult> FriendApi::unblockFriend(QString friendId) const {
    return friendCall(*api_, "POST", QStringLiteral("/api/friend/unblock"),
                      QJsonObject{{QStringLiteral("friendId"), friendId}});
}

// The id travels in the path, not in a body, so this request has no Content-Type header.
QCoro::Task<ApiResult> FriendApi::deleteFriend(QString friendId) const {
    return friendCall(*api_, "DELETE",
                      QStringLiteral("/api/friend/") + ApiClient::pathSegment(friendId));
}

QCoro::Task<ApiResult> FriendApi::fetchFriendList() const {
    return fetchFriendListVia(*api_, *db_);
}

QCoro::Task<bool> FriendApi::refreshFriendList() const {
    return refreshFriendListVia(*api_, *db_);
}

QCoro::Task<ApiResult> FriendApi::checkFriend(QString userId) const {
    return checkFriendVia(*api_, *db_, std::move(userId));
}

// Reads through the database's own task, so no ApiResult wraps a failure here.
QCoro::Task<QVariantList> FriendApi::loadLocalFriends() const {
    return db_->auxiliary().getFriends();
}

// Uses the client's own call rather than friendCall(), so the check for a JSON object above is not
// applied here.
QCoro::Task<ApiResult> FriendApi::getUser(QString userId) const {
    return api_->getUser(userId);
}

}  // namespace zelvora::contacts
