// Frames of friends: the friend list is fetched again and the contact pages told.
#include <QTimer>

#include "net/websocket_service.h"
#include "platform/clock.h"
#include "store/value_coercion.h"
#include "sync/frames/builtin_frames.h"
#include "sync/frames/frame_values.h"
#include "sync/sync_service.h"

namespace zelvora::sync::frames {
namespace {

// Asks for the friend list and the conversation list twice, at once and again after a delay. The
// friend event goes out once, even when the frame has no data, in which case the object is empty.
void onFriendAccepted(SyncService& sync, const QJsonObject& frame) {
    const QJsonObject data = frame.value(kData).toObject();
    sync.fireAndForget(sync.refreshFriendsAndNotify());
    Q_EMIT sync.friendEvents(data);
    const QJsonObject listRequest{{QStringLiteral("type"), QStringLiteral("conversation_list")},
                                  {QStringLiteral("limit"), 20}};
    // Only the conversation request depends on an authenticated socket; the friend refresh is
    // started either way.
    if (sync.socket().authenticated()) sync.socket().send(listRequest);
    // The server may list the new friend's conversation a moment later.
    QTimer::singleShot(Clock::current().delayMs(SyncService::kFriendRefreshDelayMs), &sync,
                       [s = &sync, listRequest] {
                           // The sync layer is the timer's context object, so the call is dropped
                           // if it is destroyed first and the raw pointer stays valid here.
                           // Authentication is tested again because the connection may have
                           // changed during the delay.
                           s->fireAndForget(s->refreshFriendsAndNotify());
                           if (s->socket().authenticated()) s->socket().send(listRequest);
                       });
}

}  // namespace

void addContactFrames(FrameTable& table) {
    table.add(QStringLiteral("friend_accepted_notification"), onFriendAccepted);
    table.add(QStringLiteral("friend_accept_success"), onFriendAccepted);
    table.add(QStringLiteral("friend_deleted_notification"),
              [](SyncService& sync, const QJsonObject& frame) {
                  const QJsonObject data = frame.value(kData).toObject();
                  QJsonValue friendId = data.value(QStringLiteral("friendId"));
                  // Falls back to userId when friendId is absent or null. With neither,
                  // removeDeletedFriend still runs, with a null friend id and whatever
                  // conversation id the frame gave.
                  if (!present(friendId)) friendId = data.value(QStringLiteral("userId"));
                  sync.fireAndForget(sync.removeDeletedFriend(
                      present(friendId) ? store::scalarText(friendId) : QString(),
                      store::scalarText(data.value(QStringLiteral("conversationId")))));
              });
    table.add(QStringLiteral("friend_request_notification"),
              [](SyncService& sync, const QJsonObject& frame) {
                  const QJsonValue data = frame.value(kData);
                  // Unlike an accepted friendship, a request without data publishes nothing.
                  if (present(data)) Q_EMIT sync.friendEvents(data.toObject());
              });
}

}  // namespace zelvora::sync::frames
