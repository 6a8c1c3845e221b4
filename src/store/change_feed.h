#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace zelvora::store {

// What changed in the store, by kind. Every signal is delivered from the
// event loop, never from inside the store call that caused it, and only after
// the write has been committed. Reached as DatabaseService::changeFeed().
class ChangeFeed : public QObject {
    Q_OBJECT

public:
    explicit ChangeFeed(QObject* parent = nullptr) : QObject(parent) {}

    // Queue the matching signal.
    void postConversations(QStringList conversationIds);
    void postMessages(QStringList conversationIds);
    void postFriends();
    void postGroupMembers(QString conversationId);
    void postPendingMessages(QStringList conversationIds);
    void postDraft(QString conversationId, QString draft);

Q_SIGNALS:
    // The conversation list a user sees may have changed: after an upsert of
    // conversations (the ids of its records, empty when every record was
    // skipped), an update that sets the unread count, a read mark or a
    // delete. Other conversation writes (read points, drafts, pinned lists,
    // group settings) do not signal.
    void conversationsChanged(const QStringList& conversationIds);
    // Messages of these conversations were written, marked or deleted.
    void messagesChanged(const QStringList& conversationIds);
    // The friends table was written or emptied.
    void friendsChanged();
    // The cached members of this group were written or removed.
    void groupMembersChanged(const QString& conversationId);
    // Outbox rows of these conversations were saved, updated or removed.
    void pendingMessagesChanged(const QStringList& conversationIds);
    // The unsent text of a conversation was saved ("" when it was cleared).
    void draftChanged(const QString& conversationId, const QString& draft);
};

}  // namespace zelvora::store
