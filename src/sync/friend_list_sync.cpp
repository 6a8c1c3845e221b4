/*
 * Mirrors the server's friend list into the local store. fetchFriendList runs the GET through the
 * injected getter, checks that the store and the session still stand, saves the received rows and
 * then deletes the stored ones the answer lacks. refreshFriendList does the same work and reduces
 * the result to a bool, while checkFriend just asks the server and leaves the store alone.
 */
#include "sync/friend_list_sync.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>

#include "net/api_client.h"
#include "platform/log.h"
#include "store/auxiliary_dao.h"
#include "store/database_service.h"

namespace zelvora::sync {
namespace {

QString idText(const QVariant& v) {
    return (v.isValid() && !v.isNull()) ? v.toString() : QString();
}

QString friendIdOf(const QVariantMap& item, const char* primary, const char* secondary) {
    QString id = idText(item.value(QString::fromLatin1(primary)));
    if (id.isEmpty()) id = idText(item.value(QString::fromLatin1(secondary)));
    return id;
}

ApiResult unknownError(const QString& text) {
    ApiResult r = ApiResult::failure(QStringLiteral("Unknown Error: ") + text);
    // The body is filled as well because a reader such as refreshFriendList takes "success" from
    // the body whenever it is not empty.
    r.body =
        QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("message"), r.message}};
    return r;
}

}  // namespace

QCoro::Task<ApiResult> FriendListSync::fetchFriendList(std::function<bool()> stillCurrent) {
    // Only locals after the first await: the owner of this object may be gone,
    // and with the session that owned it the store itself.
    QPointer<DatabaseService> db(&db_);
    const QString path = QStringLiteral("/api/friend/list");
    ApiResult result = co_await get_(path);
    if (!db || (stillCurrent && !stillCurrent())) {
        // The list belongs to a session that has ended: nothing is written.
        logLine(QStringLiteral("[DB]"),
                QStringLiteral("friend list answer dropped: the session changed"));
        co_return result;
    }
    // With an empty body the result's own flag and data stand in for the JSON fields.
    const QJsonValue success = result.body.isEmpty() ? QJsonValue(result.success)
                                                     : result.body.value(QStringLiteral("success"));
    const QJsonValue data =
        result.body.isEmpty() ? result.data : result.body.value(QStringLiteral("data"));
    // A "success" of 1 or "true" does not pass, and data that is no array ends here, before any
    // stored row could be taken for stale.
    if (!(success.isBool() && success.toBool()) || !data.isArray()) co_return result;
    try {
        const QVariantList items = data.toArray().toVariantList();
        // Saving comes first: if it throws, the deletion below is not reached.
        co_await db->auxiliary().saveFriends(items);
        if (!db) co_return result;
        QSet<QString> serverIds;
        for (const QVariant& item : items) {
            const QString id = friendIdOf(item.toMap(), "userId", "id");
            if (!id.isEmpty()) serverIds.insert(id);
        }
        const QVariantList stored = co_await db->auxiliary().getFriends();
        if (!db) co_return result;
        QStringList stale;
        for (const QVariant& row : stored) {
            // The same key rule as the row: a friend stored under its "id"
            // must be removable too.
            const QVariantMap friendMap = row.toMap();
            QString id = friendIdOf(friendMap, "userId", "user_id");
            if (id.isEmpty()) id = idText(friendMap.value(QStringLiteral("id")));
            // With 1 and 2 from the server and 1, 2 and 3 stored, 3 is stale. An empty list from
            // the server makes every stored row with an id stale; a row without one is left.
            if (!id.isEmpty() && !serverIds.contains(id)) stale.append(id);
        }
        if (!stale.isEmpty()) co_await db->auxiliary().deleteFriends(stale);
    } catch (const std::exception& e) {
        // A store error replaces the server's answer, so refreshFriendList then gives false
        // although the GET succeeded.
        co_return unknownError(QString::fromUtf8(e.what()));
    }
    co_return result;
}

QCoro::Task<bool> FriendListSync::refreshFriendList(std::function<bool()> stillCurrent) {
    const ApiResult result = co_await fetchFriendList(std::move(stillCurrent));
    // A dropped answer still comes back as the server gave it, so true does not prove that the
    // store was written.
    const QJsonValue success = result.body.isEmpty() ? QJsonValue(result.success)
                                                     : result.body.value(QStringLiteral("success"));
    co_return success.isBool() && success.toBool();
}

QCoro::Task<ApiResult> FriendListSync::checkFriend(QString userId) {
    // The id comes from outside: it must stay one path segment.
    const QString path = QStringLiteral("/api/friend/check/") + ApiClient::pathSegment(userId);
    co_return co_await get_(path);
}

}  // namespace zelvora::sync
