#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

#include "store/message_search_hit.h"

namespace zelvora {

class DatabaseWorker;

// The messages table: stored server messages, page and window queries,
// previews and search.
class MessageDao {
public:
    static constexpr int kMediaPageSize = 60;
    static constexpr int kSearchLimit = 60;
    static constexpr int kAroundSpan = 20;

    explicit MessageDao(DatabaseWorker& worker) : worker_(worker) {}

    QCoro::Task<void> upsertMessage(QVariantMap message);
    QCoro::Task<void> upsertMessages(QVariantList messages);
    QCoro::Task<void> markMessageRecalled(QString messageId);
    QCoro::Task<void> markMessageDeleted(QString messageId);
    QCoro::Task<void> deleteConversationMessages(QString conversationId);
    QCoro::Task<QHash<QString, qint64>> getMaxSeqIds();
    QCoro::Task<QList<QVariantMap>> queryMessages(QString conversationId,
                                                  std::optional<qint64> beforeSeqId,
                                                  qint64 afterSeqId, int limit);
    QCoro::Task<QList<QVariantMap>> queryMessagesAround(QString conversationId, qint64 targetSeq,
                                                        qint64 clearedBeforeSeq);
    QCoro::Task<std::optional<qint64>> getMessageSeqId(QString conversationId, QString messageId);
    QCoro::Task<QList<QVariantMap>> getMediaMessages(QString conversationId,
                                                     std::optional<qint64> beforeSeqId);
    QCoro::Task<bool> isVoiceListened(QString messageId);
    QCoro::Task<void> markVoiceListened(QString messageId);
    QCoro::Task<std::optional<QVariantMap>> getLastDisplayMessage(QString conversationId);
    QCoro::Task<std::optional<QString>> getMessageConversationId(QString messageId);
    QCoro::Task<qint64> countMessages();
    QCoro::Task<QList<MessageSearchHit>> searchMessagesInConversation(QString conversationId,
                                                                      QString keyword);
    QCoro::Task<QList<MessageSearchHit>> searchMessages(QString keyword);

private:
    QCoro::Task<QList<MessageSearchHit>> search(std::optional<QString> conversationId,
                                                QString keyword, QString logName);

    DatabaseWorker& worker_;
};

}  // namespace zelvora
