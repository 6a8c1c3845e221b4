#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

namespace zelvora {

class DatabaseWorker;

// Group members, group read points, join requests, outbox, stickers, friends
// and sync state.
class AuxiliaryDao {
public:
    explicit AuxiliaryDao(DatabaseWorker& worker) : worker_(worker) {}

    QCoro::Task<void> replaceGroupMembers(QString conversationId, QVariantList members);
    QCoro::Task<void> addGroupMembers(QString conversationId, QVariantList members);
    QCoro::Task<void> updateGroupMemberNickname(QString conversationId, QString userId,
                                                QString nickname);
    QCoro::Task<void> deleteGroupMember(QString conversationId, QString userId);
    QCoro::Task<QList<QVariantMap>> getGroupMembers(QString conversationId);
    QCoro::Task<void> saveGroupReadMap(QString conversationId, QVariantMap readMap);
    QCoro::Task<QHash<QString, qint64>> getGroupReadMap(QString conversationId);
    QCoro::Task<void> saveGroupJoinRequest(QVariantMap item);

    QCoro::Task<void> savePendingMessage(QString clientMessageId, QString conversationId,
                                         QString content, int contentType, QString payload,
                                         std::optional<QString> replyToJson,
                                         std::optional<QString> senderId);
    QCoro::Task<void> deletePendingMessage(QString clientMessageId);
    QCoro::Task<void> setPendingSendStatus(QString clientMessageId, int status);
    QCoro::Task<void> incrementPendingRetry(QString clientMessageId);
    QCoro::Task<QList<QVariantMap>> getPendingMessages(std::optional<QString> conversationId);

    QCoro::Task<void> saveSticker(QVariantMap sticker);
    QCoro::Task<QList<QVariantMap>> getFavoriteStickers();
    QCoro::Task<void> deleteSticker(QString id);

    QCoro::Task<qint64> getFriendSyncVersion();
    QCoro::Task<void> saveFriendSyncVersion(qint64 value);

    QCoro::Task<QVariantList> getFriends();
    QCoro::Task<void> saveFriends(QVariantList items);
    QCoro::Task<void> deleteFriends(QStringList userIds);

private:
    DatabaseWorker& worker_;
};

}  // namespace zelvora
