#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

namespace zelvora {

// The quoted MD5 of some bytes, the devserver's entity tag for objects and answers.
QByteArray entityTag(const QByteArray& data);

// The devserver's state in one SQLite database (a file or in memory).
class DevStore {
public:
    DevStore();
    ~DevStore();
    DevStore(const DevStore&) = delete;
    DevStore& operator=(const DevStore&) = delete;

    bool open(const QString& path);  // empty path = in memory
    QString lastError() const { return lastError_; }

    // Writes between construction and destruction apply together. Nested ones join
    // the outermost.
    class Transaction {
    public:
        explicit Transaction(DevStore& store);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

    private:
        DevStore& store_;
    };

    // Creation and message times: the wall clock, but never the same value twice, so
    // that conversations (paged by their last-message time) never share one.
    qint64 stamp();

    // Users and credentials. An empty password makes a user nobody can sign in as.
    QString createUser(const QString& username, const QString& password, const QString& displayName,
                       const QString& avatarUrl);
    QString userIdByName(const QString& username) const;
    QString checkLogin(const QString& username, const QString& password) const;
    bool checkPassword(const QString& userId, const QString& password) const;
    QJsonObject user(const QString& userId) const;
    void deleteUser(const QString& userId);
    // The profile a user edits: a field left empty keeps its value. True when
    // something changed.
    struct ProfileChange {
        std::optional<QString> displayName;
        std::optional<int> gender;
        std::optional<QString> bio;
        std::optional<QString> avatarUrl;
    };
    bool updateProfile(const QString& userId, const ProfileChange& change);
    // Everyone who shows this user somewhere: friends and the members of every
    // conversation the user is in, without the user.
    QStringList acquaintances(const QString& userId) const;
    QString issueToken(const QString& userId, const QString& deviceId);
    QString userForToken(const QString& token) const;
    void revokeTokens(const QString& userId);

    // Friends. Every change of a user's friend list raises that user's friend
    // version; an added friend's row carries the version it was added at.
    // Returns the pair's one-to-one conversation.
    QString addFriendship(const QString& a, const QString& b);
    // Ends the friendship on both sides; returns the conversation id ("" when
    // they were not friends). The conversation stays.
    QString removeFriendship(const QString& a, const QString& b);
    bool areFriends(const QString& a, const QString& b) const;
    QJsonArray friendList(const QString& userId) const;
    QStringList friendIds(const QString& userId) const;
    qint64 friendVersion(const QString& userId) const;
    // The sync reply: the records above `afterVersion` in version order, at most
    // `limit`, "latestVersion", "hasMore" and every current friend's id.
    QJsonObject friendSync(const QString& userId, qint64 afterVersion, int limit) const;
    // A pending request from -> to is renewed rather than added twice.
    QString addFriendRequest(const QString& from, const QString& to, const QString& message);
    // Requests sent to the user: pending ones, or all of them; newest first.
    QJsonArray friendRequests(const QString& userId) const;
    QJsonArray allFriendRequests(const QString& userId) const;
    std::optional<QJsonObject> friendRequest(const QString& requestId,
                                             QString* toUserId = nullptr) const;
    bool setFriendRequestStatus(const QString& requestId, int status);
    bool rejectedPermanently(const QString& from, const QString& to) const;
    // Users whose username or display name contains the keyword (any case).
    QJsonArray searchUsers(const QString& keyword, int limit) const;
    void setBlocked(const QString& userId, const QString& blockedId, bool blocked);
    std::optional<qint64> blockedAt(const QString& userId, const QString& blockedId) const;
    // The moments permissions between a user and one other user.
    struct MomentsRelation {
        bool hideMyMoments = false;
        bool hideHisMoments = false;
    };
    MomentsRelation momentsRelation(const QString& userId, const QString& targetId) const;
    void setMomentsRelation(const QString& userId, const QString& targetId,
                            const MomentsRelation& relation);

    // Conversations.
    QString directConversation(const QString& a, const QString& b);
    QString createGroup(const QString& name, const QString& ownerId, const QStringList& members);
    // The oldest group of that name; empty when none.
    QString groupIdByName(const QString& name) const;
    QStringList members(const QString& conversationId) const;
    bool isMember(const QString& conversationId, const QString& userId) const;
    int conversationType(const QString& conversationId) const;  // -1 when absent
    // Turns a one-to-one conversation into an official account's (type 2) or back.
    bool setConversationType(const QString& conversationId, int type);
    QString peerOf(const QString& conversationId, const QString& userId) const;
    QJsonObject conversation(const QString& conversationId, const QString& forUser) const;
    // Conversations of a user, newest last message first.
    QJsonArray conversationsFor(const QString& userId, int limit, qint64 beforeTs, qint64 afterTs,
                                bool* hasMore) const;
    bool setMemberFlag(const QString& conversationId, const QString& userId, const QString& column,
                       const QVariant& value);
    // Back-dates a conversation (seeding): its creation and last-message time.
    void setConversationTimes(const QString& conversationId, qint64 createdAt,
                              qint64 lastMessageTime);
    // Whether a conversation's last message is at exactly that time.
    bool lastMessageTimeTaken(qint64 time) const;

    // Messages.
    std::optional<QJsonObject> messageByClientId(const QString& senderId,
                                                 const QString& clientMessageId) const;
    std::optional<QJsonObject> messageById(const QString& messageId) const;
    // At `createdAt`, or at stamp() when 0; the conversation's last-message time
    // becomes the message's.
    QJsonObject insertMessage(const QString& conversationId, const QString& senderId,
                              const QString& content, int contentType,
                              const QString& clientMessageId, const QJsonArray& mentions,
                              const QString& replyToMessageId, qint64 createdAt = 0);
    // Lists leave out messages deleted by the server and, with `forUser`, those that
    // user deleted for themselves. A server-deleted message is not found by id either.
    QJsonArray history(const QString& conversationId, int limit, qint64 beforeSeq,
                       const QString& forUser = {}) const;
    QJsonArray messagesAfter(const QString& conversationId, qint64 afterSeq, int limit,
                             const QString& forUser = {}) const;
    QJsonArray allMessages(const QString& conversationId) const;
    bool recallMessage(const QString& messageId);
    // Deleted for everyone (and unpinned); false when absent or deleted already.
    bool deleteMessage(const QString& messageId);
    // Deleted for one user only.
    void hideMessage(const QString& userId, const QString& messageId);

    // Pinned messages of a conversation, oldest pin first.
    bool setPinned(const QString& conversationId, const QString& messageId, const QString& userId,
                   bool pinned);
    QJsonArray pinnedMessages(const QString& conversationId) const;
    // Members as the group member list shows them.
    QJsonArray memberList(const QString& conversationId) const;

    // Group state: "muteAll", "blockLinks", "mutedMembers", "addFriendMode", "joinMode",
    // "historyVisible" and "announcement"; empty for anything but a group.
    QJsonObject groupSettings(const QString& conversationId) const;
    // Writes the given settings (announcement aside); returns those whose value changed,
    // or nothing (and writes nothing) for a non-group, an unknown key or a wrong type.
    std::optional<QJsonObject> setGroupSettings(const QString& conversationId,
                                                const QJsonObject& settings);
    bool setGroupAnnouncement(const QString& conversationId, const QString& text);
    // 0 member, 1 admin, 2 owner (hands the group over; the old owner becomes a member).
    bool setMemberRole(const QString& conversationId, const QString& userId, int role);
    QJsonArray adminIds(const QString& conversationId) const;

    // Group administration (dev_store_groups.cpp). A member's role, -1 for none.
    int memberRole(const QString& conversationId, const QString& userId) const;
    QString groupOwner(const QString& conversationId) const;
    bool setGroupName(const QString& conversationId, const QString& name);
    bool setGroupAvatar(const QString& conversationId, const QString& url);
    // Per member: the remark (NULL clears it), the saved flag and the nickname.
    void setGroupMemberRemark(const QString& conversationId, const QString& userId,
                              const QVariant& remark);
    void setGroupSavedToContacts(const QString& conversationId, const QString& userId, bool saved);
    void setGroupMemberNickname(const QString& conversationId, const QString& userId,
                                const QVariant& nickname);
    // {"groupRemark", "savedToContacts"} of one member; empty for a non-member.
    QJsonObject groupMemberFields(const QString& conversationId, const QString& userId) const;
    bool removeMember(const QString& conversationId, const QString& userId);
    void deleteGroup(const QString& conversationId);
    // The announcement text as stored, and as a list of records (a plain text is
    // one "legacy" record).
    QString groupAnnouncementText(const QString& conversationId) const;
    QJsonArray groupAnnouncementList(const QString& conversationId) const;
    // Pending requests to join a group, oldest first.
    QString addJoinRequest(const QString& conversationId, const QString& userId,
                           const QString& message);
    QJsonArray pendingJoinRequests(const QString& conversationId) const;

    // Membership (dev_store_groups.cpp). Users not yet in the group join
    // as members; returns those added.
    QStringList addMembers(const QString& conversationId, const QStringList& userIds);
    // {"conversationId", "userId", "status"} of a join request.
    std::optional<QJsonObject> joinRequest(const QString& requestId) const;
    // A pending request becomes approved (1) or rejected (2); false otherwise.
    bool decideJoinRequest(const QString& requestId, int status);
    QString pendingJoinRequestOf(const QString& conversationId, const QString& userId) const;
    // A member's last activity: the time set here, else the newest message
    // sent in the group, else `joinedAt`.
    void setMemberLastActive(const QString& conversationId, const QString& userId, qint64 ms);
    qint64 memberLastActive(const QString& conversationId, const QString& userId,
                            qint64 joinedAt) const;
    void addGroupInviteCode(const QString& code, const QString& conversationId,
                            const QString& generatorId, qint64 expiresAt);
    // {"conversationId", "generatorId", "expiresAt"} of a code.
    std::optional<QJsonObject> groupInviteCode(const QString& code) const;

    // Read points: keeps the maximum; returns the stored value after the update.
    qint64 raiseReadPoint(const QString& conversationId, const QString& userId, qint64 seq,
                          bool* raised);
    qint64 readPoint(const QString& conversationId, const QString& userId) const;

    // The moments badge the home shell polls, per user (0 and 0 until set).
    struct MomentsBadge {
        qint64 latestTimestamp = 0;
        qint64 unreadCount = 0;
    };
    void setMomentsBadge(const QString& userId, const MomentsBadge& badge);
    MomentsBadge momentsBadge(const QString& userId) const;
    // Whether setMomentsBadge was used for the user (it then overrides the counts).
    bool hasMomentsBadge(const QString& userId) const;

    // Moments posts (dev_store_moments.cpp). Posts come back in the client's JSON
    // form: string ids, integer "createdAt", "visibilityType" in upper case.
    QString addMoment(const QString& userId, const QString& content, const QJsonArray& medias,
                      const QJsonValue& location, const QString& visibility, qint64 createdAt);
    // The author of a post; empty for an unknown one.
    QString momentAuthor(const QString& momentId) const;
    std::optional<QJsonObject> moment(const QString& momentId) const;
    // Whether `viewerId` may see the post (own, or a friend's the relations, the
    // author's range and the visibility allow).
    bool canSeeMoment(const QString& viewerId, const QString& momentId) const;
    // Own and friends' visible posts, newest first; `page` from 0.
    QJsonArray timeline(const QString& viewerId, int page, int size, bool* hasMore) const;
    QJsonArray userMoments(const QString& viewerId, const QString& authorId, int page,
                           int size) const;
    bool likeMoment(const QString& userId, const QString& momentId, bool like);
    QString addMomentComment(const QString& userId, const QString& momentId, const QString& content,
                             const QString& replyToUserId);
    // By its author or the post's author only.
    bool deleteMomentComment(const QString& userId, const QString& commentId);
    // By its author only; returns whether it went.
    bool deleteMoment(const QString& userId, const QString& momentId);
    // Friends' new posts and others' new likes and comments on own posts since the
    // last clear; the newest visible post time.
    qint64 momentsUnread(const QString& userId) const;
    qint64 momentsLatest(const QString& userId) const;
    void clearMomentsUnread(const QString& userId);
    // "none", "3days", "7days", "30days" or "all" (the default).
    void setMomentsRange(const QString& userId, const QString& range);
    QString momentsRange(const QString& userId) const;
    void setMomentsCover(const QString& userId, const QString& url);
    QString momentsCover(const QString& userId) const;

    // Object storage. An object's entity tag (its quoted MD5) is worked out once, when
    // it is stored, so that reads and revalidations never hash the bytes again.
    bool putObject(const QString& key, const QByteArray& contentType, const QByteArray& data,
                   QByteArray* etag = nullptr);
    std::optional<QByteArray> object(const QString& key, QByteArray* contentType = nullptr,
                                     QByteArray* etag = nullptr) const;
    // An object's size and entity tag without reading its bytes.
    std::optional<qint64> objectSize(const QString& key, QByteArray* etag = nullptr) const;
    // Stores the concatenation of existing objects under `key`, copied piece by piece
    // (a file-backed store never holds the whole object in memory).
    bool putObjectFromParts(const QString& key, const QByteArray& contentType,
                            const QStringList& partKeys);
    void removeObject(const QString& key);

    struct Upload {
        QString key;
        QString userId;
        QString contentType;
        int partCount = 0;
        qint64 fileSize = -1;  // declared at init; -1 for uploads of older databases
    };
    void createUpload(const QString& uploadId, const Upload& upload);
    std::optional<Upload> upload(const QString& uploadId) const;
    void removeUpload(const QString& uploadId);

    // Wallet (dev_store_wallet.cpp); amounts in hundredths.
    struct WalletAccount {
        qint64 balance = 0;
        qint64 frozen = 0;
        QByteArray salt;
        QByteArray passwordHash;  // empty: no payment password
        // Wrong payment passwords since `failuresSince`, and the end of a lock.
        int failedAttempts = 0;
        qint64 failuresSince = 0;
        qint64 lockedUntil = 0;
    };
    WalletAccount walletAccount(const QString& userId) const;
    // Whether any account or red packet is stored.
    bool hasWalletState() const;
    void setWalletBalance(const QString& userId, qint64 balance, qint64 frozen);
    void addWalletBalance(const QString& userId, qint64 delta);
    void setPaymentPassword(const QString& userId, const QByteArray& salt, const QByteArray& hash);
    void setPaymentPasswordFailures(const QString& userId, int failedAttempts, qint64 failuresSince,
                                    qint64 lockedUntil);
    // Adds a ledger record; one without an "id" gets "tx-" and a running number.
    QJsonObject addLedgerRecord(const QString& userId, const QJsonObject& record, bool income);
    // Newest first; `income` empty for both directions.
    QJsonArray ledger(const QString& userId, std::optional<bool> income, qint64 offset,
                      int limit) const;
    struct RedPacket {
        QString id;
        QString senderId;
        QString senderName;
        QString conversationId;
        int type = 1;
        int count = 1;
        qint64 total = 0;
        QString greeting;
        QString targetUserId;
        QString targetUserName;
        QList<qint64> shares;  // still to claim, in claim order
        struct Claim {
            QString userId;
            QString userName;
            qint64 amount = 0;
            qint64 claimedAt = 0;
        };
        QList<Claim> claims;  // in claim order
        // The user's share; nullopt when the user has not claimed.
        std::optional<qint64> claimOf(const QString& userId) const;
        qint64 createdAt = 0;
        bool expired = false;
    };
    bool addRedPacket(const RedPacket& packet);
    std::optional<RedPacket> redPacket(const QString& packetId) const;
    qint64 redPacketCount() const;
    // Hands the first remaining share to the user; false when none is left or the
    // user claimed already.
    bool claimRedPacketShare(const QString& packetId, const QString& userId,
                             const QString& userName, qint64 at, qint64* share);
    bool expireRedPacket(const QString& packetId);

    // Favourite stickers, a set per user (dev_store_stickers.cpp). Each is
    // {"id", "originalUrl", "sortOrder", "createdAt"}; lists are newest first.
    QJsonObject addSticker(const QString& userId, const QString& url);
    QJsonArray stickers(const QString& userId, int page, int limit, bool* hasMore) const;
    bool removeSticker(const QString& userId, const QString& stickerId);

private:
    qint64 bumpFriendVersion(const QString& userId);
    bool exec(QSqlQuery& q) const;
    // Adds a column that databases of older servers lack.
    bool addColumn(const QString& table, const QString& column, const QString& declaration);
    // A statement's whole result, read before the statement is reset.
    struct Rows {
        QList<QVariantList> rows;
        qsizetype pos = -1;
        int affected = 0;
        QVariant insertId;
        bool next() { return ++pos < rows.size(); }
        QVariant value(int column) const { return rows.at(pos).value(column); }
        int numRowsAffected() const { return affected; }
        QVariant lastInsertId() const { return insertId; }
    };
    Rows run(const QString& sql, const QVariantList& binds = {}) const;
    QJsonObject messageFromQuery(const Rows& q) const;
    // A condition on messages "m" hiding those deleted for everyone and, bound to a
    // user id, those that user deleted.
    static const QString kVisibleTo;
    QString objectFile(const QString& key) const;

    QString connectionName_;
    QSqlDatabase db_;
    mutable QHash<QString, QSqlQuery> statements_;
    mutable QString lastError_;
    QString objectDir_;  // empty: objects live in memoryObjects_
    int transactionDepth_ = 0;
    qint64 lastStamp_ = 0;
    struct StoredObject {
        QByteArray contentType;
        QByteArray data;
        QByteArray etag;
        // An object completed from parts keeps them until its first read.
        QList<QByteArray> parts;
    };
    static void joinParts(StoredObject& object);
    // Mutable: an object joined from parts is tagged on its first read.
    mutable QHash<QString, StoredObject> memoryObjects_;
};

}  // namespace zelvora
