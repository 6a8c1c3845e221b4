#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

#include "store/change_feed.h"
#include "store/message_search_hit.h"
#include "store/records/message.h"

namespace zelvora {

class DatabaseWorker;

// The messages table: stored server messages, page and window queries,
// previews and search. Posts messagesChanged for what it writes.
class MessageDao {
public:
    static constexpr int kMediaPageSize = 60;
    static constexpr int kSearchLimit = 60;
    static constexpr int kAroundSpan = 20;

    MessageDao(DatabaseWorker& worker, store::ChangeFeed& feed) : worker_(worker), feed_(&feed) {}

    // A message without an id is skipped.
    QCoro::Task<void> upsertMessage(store::Message message);
    // In one transaction; messages without an id are skipped.
    QCoro::Task<void> upsertMessages(QList<store::Message> messages);
    QCoro::Task<void> markMessageRecalled(QString messageId);
    QCoro::Task<void> markMessageDeleted(QString messageId);
    QCoro::Task<void> deleteConversationMessages(QString conversationId);
    // Conversation id -> highest kept sequence number (above 0).
    [[nodiscard]] QCoro::Task<QHash<QString, qint64>> getMaxSeqIds();
    // Kept messages, newest first: at most `limit`, below `beforeSeqId` when
    // given and above `afterSeqId` when it is 1 or more.
    [[nodiscard]] QCoro::Task<QList<store::Message>> loadMessagesPage(
        QString conversationId, int limit, std::optional<qint64> beforeSeqId = {},
        qint64 afterSeqId = 0);
    // Kept messages within kAroundSpan of `targetSeq` and after the clear
    // mark, newest first.
    [[nodiscard]] QCoro::Task<QList<store::Message>> queryMessagesAround(QString conversationId,
                                                                         qint64 targetSeq,
                                                                         qint64 clearedBeforeSeq);
    [[nodiscard]] QCoro::Task<std::optional<qint64>> getMessageSeqId(QString conversationId,
                                                                     QString messageId);
    // Kept images and videos that were not recalled, kMediaPageSize a page.
    [[nodiscard]] QCoro::Task<QList<store::Message>> getMediaMessages(
        QString conversationId, std::optional<qint64> beforeSeqId = {});
    [[nodiscard]] QCoro::Task<bool> isVoiceListened(QString messageId);
    QCoro::Task<void> markVoiceListened(QString messageId);
    // The newest kept message as the conversation list shows it.
    [[nodiscard]] QCoro::Task<std::optional<store::MessagePreview>> getLastDisplayMessage(
        QString conversationId);
    [[nodiscard]] QCoro::Task<std::optional<QString>> getMessageConversationId(QString messageId);
    [[nodiscard]] QCoro::Task<qint64> countMessages();
    // A failing query is logged and gives no hits.
    [[nodiscard]] QCoro::Task<QList<MessageSearchHit>> searchMessagesInConversation(
        QString conversationId, QString keyword);
    [[nodiscard]] QCoro::Task<QList<MessageSearchHit>> searchMessages(QString keyword);

private:
    QCoro::Task<QList<MessageSearchHit>> search(std::optional<QString> conversationId,
                                                QString keyword, QString logName);
    // Sets `column` to 1 on one message and posts a change of its
    // conversation when the message exists.
    QCoro::Task<void> markMessage(QString messageId, QString column);

    DatabaseWorker& worker_;
    QPointer<store::ChangeFeed> feed_;
};

}  // namespace zelvora
