// Frames of friends: the friend list is fetched again and the contact pages told.
#include "contacts/contact_frames.h"

#include <QJsonObject>
#include <QTimer>

#include "net/websocket_service.h"
#include "platform/clock.h"
#include "store/value_coercion.h"
#include "sync/frame_table.h"
#include "sync/sync_service.h"

namespace zelvora::contacts {
namespace {

const QString kContactFrameData = QStringLiteral("data");

bool contactValuePresent(const QJsonValue& v) {
    return !v.isUndefined() && !v.isNull();
}

QJsonObject conversationListRequest() {
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("conversation_list")},
                       {QStringLiteral("limit"), 20}};
}

// Starts the friend refresh, passes the frame's data on at once without waiting for it, then asks
// for the conversation list if the socket is authenticated. A frame without data still raises the
// event, with an empty object.
void onFriendAccepted(sync::SyncService& sync, const QJsonObject& frame) {
    const QJsonObject data = frame.value(kContactFrameData).toObject();
    sync.fireAndForget(sync.refreshFriendsAndNotify());
    Q_EMIT sync.friendEvents(data);
    if (sync.socket().authenticated()) sync.socket().send(conversationListRequest());
    // The server may list the new friend's conversation a moment later. The
    // repeat belongs to this account: it dies with the sync layer and does
    // nothing once another user is signed in.
    const QString user = sync.ownUserId();
    QTimer::singleShot(Clock::current().delayMs(sync::SyncService::kFriendRefreshDelayMs), &sync,
                       [s = &sync, user] {
                           // The user id was captured when the frame came and is compared when the
                           // timer fires.
                           if (s->ownUserId() != user) return;
                           s->fireAndForget(s->refreshFriendsAndNotify());
                           // Tested again because the connection may have dropped during the
                           // delay.
                           if (s->socket().authenticated())
                               s->socket().send(conversationListRequest());
                       });
}

void addContactFrameRows(sync::FrameTable& table) {
    table.add(QStringLiteral("friend_accepted_notification"), onFriendAccepted);
    table.add(QStringLiteral("friend_accept_success"), onFriendAccepted);
    table.add(QStringLiteral("friend_deleted_notification"),
              [](sync::SyncService& sync, const QJsonObject& frame) {
                  const QJsonObject data = frame.value(kContactFrameData).toObject();
                  // The deleted friend is named by "friendId", or by "userId" when that is missing
                  // or null. With neither, an empty id is passed on and the conversation id is
                  // left to identify the friendship.
                  QJsonValue friendId = data.value(QStringLiteral("friendId"));
                  if (!contactValuePresent(friendId))
                      friendId = data.value(QStringLiteral("userId"));
                  sync.fireAndForget(sync.removeDeletedFriend(
                      contactValuePresent(friendId) ? store::scalarText(friendId) : QString(),
                      store::scalarText(data.value(QStringLiteral("conversationId")))));
              });
    table.add(QStringLiteral("friend_request_notification"),
              [](sync::SyncService& sync, const QJsonObject& frame) {
                  const QJsonValue data = frame.value(kContactFrameData);
                  // Unlike an acceptance, a request without data raises no event, and it fetches
                  // nothing.
                  if (contactValuePresent(data)) Q_EMIT sync.friendEvents(data.toObject());
              });
}

}  // namespace

void registerContactFrames() {
    // Hands over the function that adds the rows, not the rows themselves.
    sync::FrameTables::registerTable(QStringLiteral("contacts"), addContactFrameRows);
}

}  // namespace zelvora::contacts
