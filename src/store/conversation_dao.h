#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <optional>

#include "store/change_feed.h"
#include "store/records/conversation.h"

namespace zelvora {

class DatabaseWorker;

// The conversations table (and the member and read-cache rows of a deleted
// group). Posts conversationsChanged when the list a user sees may change.
class ConversationDao {
public:
    ConversationDao(DatabaseWorker& worker, store::ChangeFeed& feed)
        : worker_(worker), feed_(&feed) {}

    // Merges server records into rows (see upsertConversationRows); records
    // without an id are skipped. An empty list does nothing; otherwise one
    // change follows, also when every record was skipped.
    QCoro::Task<void> upsertConversations(QList<store::Conversation> items);
    // Writes exactly the fields `values` carries to the row of values.id
    // (text carried as a null QString is written as NULL; the computed sender
    // name is no column and is ignored). A change follows when it carries the
    // unread count.
    QCoro::Task<void> updateConversation(store::Conversation values);
    [[nodiscard]] QCoro::Task<std::optional<store::Conversation>> getConversation(
        QString conversationId);
    // The read point, never lower than the stored one.
    QCoro::Task<void> updateReadSeqId(QString conversationId, qint64 seq);
    QCoro::Task<void> clearUnreadCount(QString conversationId);
    QCoro::Task<void> deleteConversation(QString conversationId);
    // Pinned first, then newest first, with the preview taken from the newest
    // kept message ("[消息已撤回]" and type 0 for a recalled one).
    [[nodiscard]] QCoro::Task<QList<store::Conversation>> getConversations();
    // What getConversations computes for one conversation's newest kept
    // message, passing over `skipMessageId` (a deletion not stored yet);
    // nullopt when no message is left.
    [[nodiscard]] QCoro::Task<std::optional<store::LastMessagePreview>> getLastMessagePreview(
        QString conversationId, QString skipMessageId = {});
    [[nodiscard]] QCoro::Task<qint64> getMaxLastMessageTime();
    [[nodiscard]] QCoro::Task<QList<store::ReadPoint>> getReadPoints();
    [[nodiscard]] QCoro::Task<qint64> getTotalUnreadCount();
    [[nodiscard]] QCoro::Task<QList<store::Conversation>> getSavedGroups();
    [[nodiscard]] QCoro::Task<QList<store::Conversation>> getOfficialAccounts();
    [[nodiscard]] QCoro::Task<std::optional<store::Conversation>> getConversationByPeer(
        QString userId);
    // The stored remark when it is not blank.
    [[nodiscard]] QCoro::Task<std::optional<QString>> findPeerRemark(QString conversationId);
    // The remark on the first conversation whose peer is `userId`, when not
    // blank; one statement.
    [[nodiscard]] QCoro::Task<std::optional<QString>> findPeerRemarkOfUser(QString userId);
    [[nodiscard]] QCoro::Task<QStringList> conversationsWithMessages(QStringList conversationIds);
    [[nodiscard]] QCoro::Task<qint64> getClearedBeforeSeqId(QString conversationId);
    // nullopt when there is no row; a row without a draft gives a null QString.
    [[nodiscard]] QCoro::Task<std::optional<QString>> getDraft(QString conversationId);
    QCoro::Task<void> saveDraft(QString conversationId, QString draft);
    QCoro::Task<void> savePinnedMessages(QString conversationId, QVariantList pinned);
    [[nodiscard]] QCoro::Task<QVariantList> getPinnedMessages(QString conversationId);
    QCoro::Task<void> removePinnedMessage(QString conversationId, QString messageId);

private:
    DatabaseWorker& worker_;
    QPointer<store::ChangeFeed> feed_;
};

}  // namespace zelvora
