#pragma once

// The one entry point of the per-user local store. All SQL runs on one
// dedicated database thread, in the order the calls are issued; every method
// returns a task that completes on the caller's thread. A failure of the
// database reaches the caller as a DatabaseError thrown from the co_await.

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "store/change_feed.h"
#include "store/database_error.h"
#include "store/message_search_hit.h"

namespace zelvora {

class DatabaseWorker;
class ConversationDao;
class MessageDao;
class AuxiliaryDao;
class MomentsCacheDao;

class DatabaseService : public QObject {
    Q_OBJECT

public:
    // `databaseDir` is the folder that holds the per-user files; empty means
    // the application data folder.
    explicit DatabaseService(QString databaseDir = {}, QObject* parent = nullptr);
    ~DatabaseService() override;

    static DatabaseService& instance();

    // "zelvora_<id>_v2.db", or "zelvora_v2.db" without a user. Ids made of
    // anything but letters, digits, "_" and "-" are encoded so that no id can
    // name a path outside the folder.
    static QString fileNameFor(const QString& userId);
    QString databaseDirectory() const;

    // Lifecycle.
    QCoro::Task<void> switchUser(QString userId);
    QCoro::Task<void> closeForLogout();
    // Full path of the file the next store call works on.
    QCoro::Task<QString> currentDatabasePath();

    // Table groups (kept across user switches).
    ConversationDao& conversations();
    MessageDao& messages();
    AuxiliaryDao& auxiliary();
    MomentsCacheDao& momentsCache();
    // What changed, by kind.
    store::ChangeFeed& changeFeed();

    // Old names of the table groups, until every caller uses the ones above.
    ConversationDao& conversationDao() { return conversations(); }
    MessageDao& messageDao() { return messages(); }
    AuxiliaryDao& auxiliaryDao() { return auxiliary(); }
    MomentsCacheDao& momentsCacheDao() { return momentsCache(); }

    // Row-map forwards to the table groups, until every caller uses the
    // groups and their records directly.

    // Conversations.
    QCoro::Task<void> updateConversation(QString conversationId, QVariantMap values);
    QCoro::Task<std::optional<QVariantMap>> getConversation(QString conversationId);
    QCoro::Task<void> upsertConversations(QVariantList items);
    QCoro::Task<void> updateReadSeqId(QString conversationId, qint64 seq);
    QCoro::Task<void> markConversationRead(QString conversationId);
    QCoro::Task<void> deleteConversation(QString conversationId);
    QCoro::Task<QList<QVariantMap>> getConversations();
    QCoro::Task<qint64> getMaxLastMessageTime();
    QCoro::Task<QList<QVariantMap>> getReadPoints();
    QCoro::Task<qint64> getTotalUnreadCount();
    QCoro::Task<QList<QVariantMap>> getSavedGroups();
    QCoro::Task<QList<QVariantMap>> getOfficialAccounts();
    QCoro::Task<std::optional<QVariantMap>> getConversationByPeer(QString userId);
    QCoro::Task<std::optional<QVariantMap>> findConversationByPeer(QString userId);
    QCoro::Task<std::optional<QString>> findPeerRemark(QString conversationId);
    QCoro::Task<QStringList> conversationsWithMessages(QStringList conversationIds);
    QCoro::Task<qint64> getClearedBeforeSeqId(QString conversationId);
    // nullopt when there is no row; a row without a draft gives a null QString.
    QCoro::Task<std::optional<QString>> getDraft(QString conversationId);
    QCoro::Task<void> saveDraft(QString conversationId, QString draft);
    QCoro::Task<void> saveConversationDraft(QString conversationId, QString draft);
    QCoro::Task<void> savePinnedMessages(QString conversationId, QVariantList pinned);
    QCoro::Task<QVariantList> getPinnedMessages(QString conversationId);
    QCoro::Task<void> removePinnedMessage(QString conversationId, QString messageId);

    // Messages.
    QCoro::Task<void> upsertMessage(QVariantMap message);
    QCoro::Task<void> upsertMessages(QVariantList messages);
    QCoro::Task<void> markMessageRecalled(QString messageId);
    QCoro::Task<void> markMessageDeleted(QString messageId);
    QCoro::Task<void> deleteConversationMessages(QString conversationId);
    QCoro::Task<QHash<QString, qint64>> getMaxSeqIds();
    QCoro::Task<QList<QVariantMap>> loadMessagesPage(QString conversationId, int limit,
                                                     std::optional<qint64> beforeSeqId = {},
                                                     qint64 afterSeqId = 0);
    QCoro::Task<QList<QVariantMap>> queryMessagesAround(QString conversationId, qint64 targetSeq,
                                                        qint64 clearedBeforeSeq);
    QCoro::Task<std::optional<qint64>> getMessageSeqId(QString conversationId, QString messageId);
    QCoro::Task<QList<QVariantMap>> getMediaMessages(QString conversationId,
                                                     std::optional<qint64> beforeSeqId = {});
    QCoro::Task<bool> isVoiceListened(QString messageId);
    QCoro::Task<void> markVoiceListened(QString messageId);
    // {"display_content", "display_content_type"} of the newest kept message.
    QCoro::Task<std::optional<QVariantMap>> getLastDisplayMessage(QString conversationId);
    QCoro::Task<std::optional<QString>> getMessageConversationId(QString messageId);
    QCoro::Task<qint64> countMessages();
    QCoro::Task<QList<MessageSearchHit>> searchMessagesInConversation(QString conversationId,
                                                                      QString keyword);
    QCoro::Task<QList<MessageSearchHit>> searchMessages(QString keyword);
    QCoro::Task<QList<MessageSearchHit>> searchAllMessages(QString keyword);

    // Group tables.
    QCoro::Task<void> replaceGroupMembers(QString conversationId, QVariantList members);
    // Adds or updates the given members and keeps the other cached ones.
    QCoro::Task<void> addGroupMembers(QString conversationId, QVariantList members);
    QCoro::Task<void> updateGroupMemberNickname(QString conversationId, QString userId,
                                                QString nickname);
    QCoro::Task<void> deleteGroupMember(QString conversationId, QString userId);
    QCoro::Task<QList<QVariantMap>> getGroupMembers(QString conversationId);
    QCoro::Task<void> saveGroupReadMap(QString conversationId, QVariantMap readMap);
    QCoro::Task<QHash<QString, qint64>> getGroupReadMap(QString conversationId);
    QCoro::Task<void> saveGroupJoinRequest(QVariantMap item);

    // Outbox.
    QCoro::Task<void> savePendingMessage(QString clientMessageId, QString conversationId,
                                         QString content, int contentType, QString payload,
                                         std::optional<QString> replyToJson = {},
                                         std::optional<QString> senderId = {});
    QCoro::Task<void> deletePendingMessage(QString clientMessageId);
    QCoro::Task<void> setPendingSendStatus(QString clientMessageId, int status);
    QCoro::Task<QList<QVariantMap>> getPendingMessages(std::optional<QString> conversationId = {});

    // Stickers.
    QCoro::Task<QList<QVariantMap>> getFavoriteStickers();
    QCoro::Task<QList<QVariantMap>> loadFavoriteStickers();
    QCoro::Task<void> saveSticker(QVariantMap sticker);
    QCoro::Task<void> deleteSticker(QString id);

    // Friends and sync state.
    QCoro::Task<qint64> getFriendSyncVersion();
    QCoro::Task<QVariantList> getFriends();
    QCoro::Task<void> saveFriends(QVariantList items);
    QCoro::Task<void> deleteFriends(QStringList userIds);

Q_SIGNALS:
    // Mirrors ChangeFeed::conversationsChanged, until every listener uses the
    // feed.
    void changes();

private:
    QString dir_;
    store::ChangeFeed feed_;
    std::unique_ptr<DatabaseWorker> worker_;
    std::unique_ptr<ConversationDao> conversations_;
    std::unique_ptr<MessageDao> messages_;
    std::unique_ptr<AuxiliaryDao> auxiliary_;
    std::unique_ptr<MomentsCacheDao> moments_;
};

}  // namespace zelvora
