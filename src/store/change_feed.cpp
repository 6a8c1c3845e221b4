/*
 * Turns each post into a Qt signal by queueing a lambda that the event loop of the feed's own
 * thread runs later. The lambda owns its ids and text, so the caller's values need not outlive the
 * call. Passing the feed as context makes Qt drop calls still queued when the feed is destroyed,
 * so the captured `this` is not used after that. Posts are neither merged nor filtered: an empty
 * id list still emits.
 */
#include "store/change_feed.h"

#include <QMetaObject>

namespace zelvora::store {

// Each post is queued, so listeners never run inside the store call that
// caused it.

void ChangeFeed::postConversations(QStringList conversationIds) {
    QMetaObject::invokeMethod(
        this, [this, ids = std::move(conversationIds)] { Q_EMIT conversationsChanged(ids); },
        Qt::QueuedConnection);
}

void ChangeFeed::postMessages(QStringList conversationIds) {
    QMetaObject::invokeMethod(
        this, [this, ids = std::move(conversationIds)] { Q_EMIT messagesChanged(ids); },
        Qt::QueuedConnection);
}

void ChangeFeed::postFriends() {
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT friendsChanged(); }, Qt::QueuedConnection);
}

void ChangeFeed::postGroupMembers(QString conversationId) {
    QMetaObject::invokeMethod(
        this, [this, id = std::move(conversationId)] { Q_EMIT groupMembersChanged(id); },
        Qt::QueuedConnection);
}

void ChangeFeed::postPendingMessages(QStringList conversationIds) {
    QMetaObject::invokeMethod(
        this, [this, ids = std::move(conversationIds)] { Q_EMIT pendingMessagesChanged(ids); },
        Qt::QueuedConnection);
}

void ChangeFeed::postDraft(QString conversationId, QString draft) {
    QMetaObject::invokeMethod(
        this,
        [this, id = std::move(conversationId), text = std::move(draft)] {
            Q_EMIT draftChanged(id, text);
        },
        Qt::QueuedConnection);
}

}  // namespace zelvora::store
