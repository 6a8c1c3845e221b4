#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

#include "store/change_feed.h"
#include "store/records/catch_up_target.h"
#include "store/records/group_member.h"
#include "store/records/pending_message.h"

namespace zelvora {

class DatabaseWorker;

// Group members, group read points, join requests, outbox, stickers, friends
// and sync state. Posts groupMembersChanged, pendingMessagesChanged and
// friendsChanged for what it writes.
class AuxiliaryDao {
public:
    AuxiliaryDao(DatabaseWorker& worker, store::ChangeFeed& feed) : worker_(worker), feed_(&feed) {}

    // An empty list leaves the cached members; otherwise they become exactly
    // `members` (in one transaction).
    QCoro::Task<void> replaceGroupMembers(QString conversationId,
                                          QList<store::GroupMember> members);
    // The same from a members answer as it came: the rows are read on the
    // store's thread, so a large group costs the caller nothing.
    QCoro::Task<void> replaceGroupMembersFromWire(QString conversationId, QJsonArray wire);
    // Adds or updates the given members and keeps the other cached ones.
    QCoro::Task<void> addGroupMembers(QString conversationId, QList<store::GroupMember> members);
    QCoro::Task<void> updateGroupMemberNickname(QString conversationId, QString userId,
                                                QString nickname);
    QCoro::Task<void> deleteGroupMember(QString conversationId, QString userId);
    // Owners first, then administrators, then members.
    [[nodiscard]] QCoro::Task<QList<store::GroupMember>> getGroupMembers(QString conversationId);
    QCoro::Task<void> saveGroupReadMap(QString conversationId, QVariantMap readMap);
    [[nodiscard]] QCoro::Task<QHash<QString, qint64>> getGroupReadMap(QString conversationId);
    QCoro::Task<void> saveGroupJoinRequest(QVariantMap item);

    QCoro::Task<void> savePendingMessage(QString clientMessageId, QString conversationId,
                                         QString content, int contentType, QString payload,
                                         std::optional<QString> replyToJson = {},
                                         std::optional<QString> senderId = {});
    QCoro::Task<void> deletePendingMessage(QString clientMessageId);
    QCoro::Task<void> setPendingSendStatus(QString clientMessageId, int status);
    QCoro::Task<void> incrementPendingRetry(QString clientMessageId);
    // Oldest first; all conversations when none is given.
    [[nodiscard]] QCoro::Task<QList<store::PendingMessage>> getPendingMessages(
        std::optional<QString> conversationId = {});

    QCoro::Task<void> saveSticker(QVariantMap sticker);
    [[nodiscard]] QCoro::Task<QList<QVariantMap>> getFavoriteStickers();
    QCoro::Task<void> deleteSticker(QString id);

    [[nodiscard]] QCoro::Task<qint64> getFriendSyncVersion();
    QCoro::Task<void> saveFriendSyncVersion(qint64 value);

    // Catch-up targets (sync_state rows) by conversation id, each starting
    // after the rows stored without a break from its kept start.
    [[nodiscard]] QCoro::Task<QHash<QString, store::CatchUpTarget>> getCatchUpTargets();
    // Raises each target to at least `toSeqId` and lowers its start to at
    // most `fromSeqId`, or, where that is -1, to the highest sequence number
    // stored now (in one transaction).
    QCoro::Task<void> saveCatchUpTargets(QHash<QString, store::CatchUpTarget> targets);
    // Drops each conversation's target when it is not above the number reached.
    QCoro::Task<void> clearCatchUpTargets(QHash<QString, qint64> reached);

    [[nodiscard]] QCoro::Task<QVariantList> getFriends();
    QCoro::Task<void> saveFriends(QVariantList items);
    QCoro::Task<void> deleteFriends(QStringList userIds);

private:
    // Runs `sql` on one outbox row and posts a change of its conversation.
    QCoro::Task<void> changePending(QString clientMessageId, QString sql, QVariantList args);

    DatabaseWorker& worker_;
    QPointer<store::ChangeFeed> feed_;
};

}  // namespace zelvora
