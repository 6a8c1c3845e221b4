#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace zelvora::store {

// One conversation as the server describes it and the conversations table
// keeps it.
//
// Every field but the id is optional: nullopt means the record does not carry
// it. A record read from the wire carries what the frame had (so an upsert
// keeps the stored values of everything else); a record read from the table
// carries every column, with nullopt for an integer or flag column that holds
// NULL. A carried text that is NULL (JSON null, or absent from a record that
// names a new row) is a null QString (QString::isNull), which Qt SQL binds as
// NULL; the empty text stays the empty text.
struct Conversation {
    QString id;
    // 0 one-to-one, 1 group, 2 official account.
    std::optional<int> type;
    std::optional<QString> peerUserId;
    std::optional<QString> peerUserName;
    std::optional<QString> peerUserAvatar;
    // Milliseconds since the epoch, the unit of Message::createdAt.
    std::optional<qint64> lastMessageTime;
    std::optional<qint64> unreadCount;
    std::optional<QString> groupName;
    std::optional<QString> groupAvatar;
    std::optional<QString> ownerId;
    std::optional<qint64> memberCount;
    std::optional<bool> muteAll;
    std::optional<bool> blockLinks;
    std::optional<QString> announcement;
    std::optional<QString> myNickname;
    std::optional<QString> groupRemark;
    std::optional<bool> savedToContacts;
    // JSON text of the list of mentioning sequence numbers ("[]" for none).
    std::optional<QString> mentionedSeqIds;
    std::optional<bool> pinned;
    std::optional<bool> muted;
    // The user's own remark for the peer.
    std::optional<QString> peerRemark;
    // Highest read point known; never moves back in the table.
    std::optional<qint64> readSeqId;
    std::optional<QString> lastMessageContent;
    std::optional<int> lastMessageContentType;
    // The user's own clear mark; the server's value is never taken.
    std::optional<qint64> clearedBeforeSeqId;
    std::optional<int> joinMode;
    std::optional<int> addFriendMode;
    std::optional<bool> searchable;
    std::optional<bool> historyVisible;
    std::optional<bool> announcementRead;
    // Unsent composer text.
    std::optional<QString> draft;
    // JSON text of the pinned-message list (maps carrying "messageId").
    std::optional<QString> pinnedMessagesJson;

    // Computed by the conversation list query (groups only): the newest
    // message's sender as the group knows them (see groupSenderNameSql), a
    // null QString when the store knows no name for them, and their id.
    std::optional<QString> lastMessageSenderName;
    std::optional<QString> lastMessageSenderId;

    friend bool operator==(const Conversation&, const Conversation&) = default;
};

// The newest kept message of a conversation as its list row shows it.
struct LastMessagePreview {
    // "[消息已撤回]" for a recalled message.
    QString content;
    int contentType = 0;
    qint64 createdAt = 0;
    QString senderId;
    // Groups only, as the list query names the sender; null when unknown.
    QString senderName;

    friend bool operator==(const LastMessagePreview&, const LastMessagePreview&) = default;
};

// A conversation's read point, as the post-authentication read-point sync
// sends it.
struct ReadPoint {
    QString conversationId;
    qint64 seqId = 0;

    friend bool operator==(const ReadPoint&, const ReadPoint&) = default;
};

}  // namespace zelvora::store
