#pragma once

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace zelvora {

class DatabaseWorker;

// The conversations table; the only group that signals the change stream.
class ConversationDao {
public:
    ConversationDao(DatabaseWorker& worker, std::function<void()> notifyChanged)
        : worker_(worker), notifyChanged_(std::move(notifyChanged)) {}

    QCoro::Task<void> upsertConversations(QVariantList items);
    // Keys of `values` must be conversations columns.
    QCoro::Task<void> updateConversation(QString conversationId, QVariantMap values);
    QCoro::Task<std::optional<QVariantMap>> getConversation(QString conversationId);
    QCoro::Task<void> updateReadSeqId(QString conversationId, qint64 seq);
    QCoro::Task<void> clearUnreadCount(QString conversationId);
    QCoro::Task<void> deleteConversation(QString conversationId);
    QCoro::Task<QList<QVariantMap>> getConversations();
    QCoro::Task<qint64> getMaxLastMessageTime();
    QCoro::Task<QList<QVariantMap>> getReadPoints();
    QCoro::Task<qint64> getTotalUnreadCount();
    QCoro::Task<QList<QVariantMap>> getSavedGroups();
    QCoro::Task<QList<QVariantMap>> getOfficialAccounts();
    QCoro::Task<std::optional<QVariantMap>> getConversationByPeer(QString userId);
    QCoro::Task<std::optional<QString>> findPeerRemark(QString conversationId);
    QCoro::Task<QStringList> conversationsWithMessages(QStringList conversationIds);
    QCoro::Task<qint64> getClearedBeforeSeqId(QString conversationId);
    QCoro::Task<std::optional<QString>> getDraft(QString conversationId);
    QCoro::Task<void> saveDraft(QString conversationId, QString draft);
    QCoro::Task<void> savePinnedMessages(QString conversationId, QVariantList pinned);
    QCoro::Task<QVariantList> getPinnedMessages(QString conversationId);
    QCoro::Task<void> removePinnedMessage(QString conversationId, QString messageId);

private:
    DatabaseWorker& worker_;
    std::function<void()> notifyChanged_;
};

}  // namespace zelvora
