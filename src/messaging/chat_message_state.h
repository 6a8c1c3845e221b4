#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <array>
#include <functional>
#include <optional>

#include "messaging/chat_conversation.h"
#include "messaging/chat_member.h"
#include "messaging/message_builders.h"
#include "messaging/message_list.h"
#include "net/cancel_token.h"
#include "platform/send_pickers.h"
#include "store/records/pending_message.h"

class QTimer;
class QUrl;
class QWidget;

namespace zelvora {
class DatabaseService;
class UploadService;
class WebSocketService;
namespace sync {
class SyncService;
struct PersonChange;
}  // namespace sync
}  // namespace zelvora

namespace zelvora::messaging {

class ChatMessageModel;
class ChatScrollController;
class InputController;
struct SendRoad;

// The model behind one open chat page: the conversation's records (newest
// first, reaching views through model()), and what the page shows around
// them: group settings and members, pinned messages, friendship, typing and
// presence, read marks and paging flags. It loads the store's messages at
// once, catches up with the server, follows the session's streams and
// reports how far the user has read.
//
// Made by the chat page when it opens and ended with disposeChatState() when
// it closes (then deleteLater()); work still waiting at that point ends
// without touching anything. `changed` is the coarse "something changed";
// listVersionChanged is bumped on every change of the list.
class ChatMessageState : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 30;
    static constexpr int kJumpPageSize = 60;
    static constexpr int kJumpSpan = 20;
    static constexpr int kSendTimeoutMs = 30'000;
    static constexpr int kTypingMs = 3'000;
    // Within this many logical pixels of the newest end the user sees new
    // messages arrive.
    static constexpr double kNearNewestPx = 150;
    // Older messages load this far before the list's far end.
    static constexpr double kLoadOlderMarginPx = 300;
    // The server answers a "sync" with at most this many messages; a full
    // answer is followed by another request.
    static constexpr int kSyncPageCap = 500;

    ChatMessageState(sync::SyncService& sync, QSharedPointer<ChatConversation> conversation,
                     std::optional<qint64> targetSeqId = std::nullopt, QObject* parent = nullptr);
    ~ChatMessageState() override;

    // --- opening and closing (in the chat page's order) ---------------------
    void subscribeTypingAndPresence();
    QCoro::Task<void> initConversation(ChatScrollController* scroll);
    // Reads the caller already started are awaited instead of started again.
    QCoro::Task<void> loadLocalMessages(
        std::optional<QCoro::Task<QList<store::Message>>> newestPage = std::nullopt,
        std::optional<QCoro::Task<QList<store::PendingMessage>>> pendingRows = std::nullopt);
    QCoro::Task<void> loadOlderMessages(qint64 beforeSeqId);
    QCoro::Task<void> checkFriendship(std::optional<QString> peerUserId);
    QCoro::Task<void> initGroupContext();
    // No subscription, timer or active-conversation setting survives it.
    void disposeChatState(const QString& conversationId);

    // Every frame of the session's message stream goes through here while
    // the chat is open (subscribed by initConversation).
    void onChatSocketMessage(const QJsonObject& frame);

    // --- scrolling ----------------------------------------------------------
    void onScroll();
    void maybeLoadOlder();
    void clearUnreadDivider();

    // --- requests -------------------------------------------------------------
    void requestSync(const QString& conversationId, qint64 afterSeqId);
    void requestHistory(const QString& conversationId, int limit = kPageSize,
                        std::optional<qint64> beforeSeqId = std::nullopt);
    void requestPresence(const QString& peerUserId);
    // Also used by the group pages.
    void requestGroupMembers(const QString& conversationId);
    // Sends a frame of this chat (pin, typing, delete, a chat message ...)
    // through the socket.
    void sendFrame(const QJsonObject& frame);

    // --- the list ---------------------------------------------------------------
    [[nodiscard]] ChatMessageModel* model() const { return model_; }
    [[nodiscard]] const QList<store::Message>& messages() const { return list_.records(); }
    [[nodiscard]] qint64 maxConfirmedSeqId() const { return list_.maxConfirmedSeqId(); }
    // For the send paths: folds records in (then notify and bump).
    void mergeMessages(QList<store::Message> records);
    void resortMessages();
    // Removes the records `remove` selects (the page's local removal).
    int removeMessages(const std::function<bool(const store::Message&)>& remove);
    // A bubble's removal of a message the server never took: every record
    // whose id or client message id is `messageId` goes; then notify and bump.
    void removeLocalMessage(const QString& messageId);
    // Puts a changed copy of a record back at its place; false when no record
    // has that client message id.
    bool replaceByClientMessageId(const QString& clientMessageId,
                                  const std::function<void(store::Message&)>& change);
    [[nodiscard]] SenderContext senderContext() const;
    // Rewrites the records whose sender has a cached profile to show it.
    void refreshSenderProfiles();
    void bumpListVersion();
    [[nodiscard]] int listVersion() const { return listVersion_; }

    // --- send timers (the send paths use them) -------------------------------------
    // A fresh 30 s timer for the id; when it fires, the record (still
    // unconfirmed) turns failed and the outbox row is marked failed.
    void startSendTimeout(const QString& clientMessageId);
    void cancelSendTimeout(const QString& clientMessageId);
    [[nodiscard]] QStringList sendTimerIds() const { return sendTimers_.keys(); }

    // --- sending ---------------------------------------------------------------------
    // Where an "@" mention being typed stands; the mention picker reads and
    // writes it, insertMentionText resets it.
    struct MentionPicker {
        bool open = false;
        QString query;
        int start = -1;
    };

    // The composer's send: checks the text, shows it at once, sends it and
    // clears `input` (the input also gets the focus back). A refusal keeps
    // the input and the quote and says why through a toast.
    void sendTextMessage(const QString& text, InputController* input, ChatScrollController* scroll);
    // Writes "@name " at the input's selection and remembers whom it names.
    void insertMentionText(const QString& userId, const QString& displayName,
                           InputController* input);
    // The name a quote of `record` shows for its sender.
    [[nodiscard]] QString resolveReplySenderName(const store::Message& record) const;
    [[nodiscard]] const std::optional<store::Message>& replyTarget() const { return replyTarget_; }
    void setReplyTarget(std::optional<store::Message> target);
    [[nodiscard]] const QStringList& mentionedUserIds() const { return mentionedUserIds_; }
    [[nodiscard]] MentionPicker& mentionPicker() { return mentionPicker_; }
    [[nodiscard]] const MentionPicker& mentionPicker() const { return mentionPicker_; }
    // A favourite sticker (a row of the stickers table: "original_url", ...).
    void sendSticker(const QVariantMap& sticker, ChatScrollController* scroll);
    // Sends a failed message again under its own client message id,
    // uploading again what its content still names as a local file.
    QCoro::Task<void> resendFailedMessage(QString clientMessageId);
    // The composer's "文件" and "图片/视频" actions.
    QCoro::Task<void> pickAndSendFile(QWidget* dialogParent);
    QCoro::Task<void> pickAndSendMedia(QWidget* dialogParent);
    // Files dropped on the page: confirmed in the send-files dialog, then sent.
    void onFilesDropped(const QList<QUrl>& urls, QWidget* dialogParent);
    // The paste key: a clipboard picture is sent, file paths go through the
    // send-files dialog, text goes to `insertPastedText`.
    void handlePaste(QWidget* dialogParent, std::function<void(const QString&)> insertPastedText);

    // --- the chat page's composer and history clear ------------------------------------
    // Every change of the composer's text or caret: opens, narrows or closes
    // the mention picker (groups only) and sends a "typing_status" at most
    // once per kTypingStatusEverySeconds whole seconds while text is there.
    void handleInputChange(const QString& text, int cursor);
    // A picked mention was written into the input: remember whom it names and
    // close the picker.
    void recordPickedMention(const QString& userId);
    // A group in which the user is muted, or muted for all but administrators.
    [[nodiscard]] bool isSendingBlocked() const;
    // The local history was cleared: empty at once (no loading phase), and
    // answers still in flight bring nothing back (the clear point rises to
    // what the list held, and to the point stored by the clear).
    void resetAfterHistoryCleared();
    void setHasUnreadAnnouncement(bool unread);
    // Ids of members() in the order they became known.
    [[nodiscard]] const QStringList& memberOrder() const { return memberOrder_; }
    static constexpr int kTypingStatusEverySeconds = 3;

    // Limits of the media paths; a size equal to the limit passes.
    static constexpr qint64 kMaxImageBytes = 10'485'760;
    static constexpr qint64 kMaxVideoBytes = 524'288'000;
    static constexpr int kVideoProbeLimitMs = 15'000;
    static constexpr int kProgressIntervalMs = 100;
    static constexpr int kMaxMediaPicks = 9;
    // Uploads of picks and drops run this many at a time.
    static constexpr int kUploadsAtOnce = 3;

    // The friend rule of one-to-one chats; shows its own toast when it refuses.
    [[nodiscard]] bool checkCanSend();
    // One picture or video; completes when its road has ended.
    QCoro::Task<void> sendMediaMessage(PickedMedia item);
    QCoro::Task<void> sendFileMessage(QString path);
    QCoro::Task<void> sendDroppedFiles(QStringList paths, QWidget* dialogParent);
    // Pictures and videos by their endings, everything else as files.
    QCoro::Task<void> attachDroppedFiles(QStringList paths);
    // The bookkeeping of uploads (ignored once disposed, except the row).
    void markUploadFailed(const QString& clientMessageId);
    void clearUploadProgress(const QString& clientMessageId);
    // Below 1.0 at most one update per message every 100 ms reaches the list.
    void updateUploadProgress(const QString& clientMessageId, double fraction);
    void markResendFailed(const QString& clientMessageId);
    void updateResendProgress(const QString& clientMessageId, double fraction);
    // The content to send again: local files it names are uploaded again.
    // Throws std::runtime_error when a file is gone or its upload fails.
    QCoro::Task<QString> reuploadLocalMedia(QString content, int contentType,
                                            QString clientMessageId);
    // Uploads in flight (client message ids).
    [[nodiscard]] QStringList uploadIds() const { return uploadCancelTokens_.keys(); }

    // The upload service of every send (the process-wide one unless a test
    // sets another; nullptr restores it).
    static void setUploadService(UploadService* uploads);
    [[nodiscard]] static UploadService& uploads();

    // --- fields -------------------------------------------------------------------
    [[nodiscard]] QSharedPointer<ChatConversation> conversation() const { return conversation_; }
    // The session's sync layer (its store, socket and streams).
    [[nodiscard]] sync::SyncService& syncService() const { return sync_; }
    [[nodiscard]] std::optional<QString> conversationId() const { return conversationId_; }
    [[nodiscard]] std::optional<QString> myUserId() const { return myUserId_; }
    [[nodiscard]] std::optional<qint64> targetSeqId() const { return targetSeqId_; }
    [[nodiscard]] bool disposed() const { return disposed_; }
    [[nodiscard]] qint64 readSeqId() const { return readSeqId_; }
    [[nodiscard]] const QHash<QString, qint64>& groupReadMap() const { return groupReadMap_; }
    [[nodiscard]] bool muteAll() const { return muteAll_; }
    [[nodiscard]] bool isMuted() const { return isMuted_; }
    [[nodiscard]] bool isAdmin() const { return isAdmin_; }
    [[nodiscard]] bool isOwner() const { return isOwner_; }
    [[nodiscard]] qint64 myRole() const { return myRole_; }
    [[nodiscard]] qint64 addFriendMode() const { return addFriendMode_; }
    [[nodiscard]] QString announcement() const { return announcement_; }
    [[nodiscard]] bool hasUnreadAnnouncement() const { return hasUnreadAnnouncement_; }
    [[nodiscard]] QString announcementPreview() const;
    [[nodiscard]] bool blockLinks() const { return blockLinks_; }
    [[nodiscard]] const MemberCache& members() const { return members_; }
    [[nodiscard]] const QVariantList& pinnedMessages() const { return pinnedMessages_; }
    [[nodiscard]] bool isFriend() const { return isFriend_; }
    [[nodiscard]] bool isInitialLoading() const { return isInitialLoading_; }
    [[nodiscard]] bool isLoadingMore() const { return isLoadingMore_; }
    [[nodiscard]] bool hasMore() const { return hasMore_; }
    [[nodiscard]] std::optional<QString> highlightedMessageId() const {
        return highlightedMessageId_;
    }
    void setHighlightedMessageId(std::optional<QString> id);
    [[nodiscard]] bool jumpPending() const { return jumpPending_; }
    [[nodiscard]] std::optional<qint64> unreadDividerSeqId() const { return unreadDividerSeqId_; }
    [[nodiscard]] bool isPeerTyping() const { return isPeerTyping_; }
    [[nodiscard]] bool isPeerOnline() const { return isPeerOnline_; }
    [[nodiscard]] std::optional<QString> awaitedConversationId() const {
        return awaitedConversationId_;
    }
    [[nodiscard]] qint64 clearedBeforeSeqId() const { return clearedBeforeSeqId_; }
    // The page's history clear moves the clear point and ends paging.
    void setClearedBeforeSeqId(qint64 seq);
    void setHasMore(bool hasMore);
    [[nodiscard]] bool isNearNewest() const { return isNearNewest_; }
    // Live stream subscriptions (0 after disposeChatState).
    [[nodiscard]] int subscriptionCount() const;

Q_SIGNALS:
    // Anything the page shows may have changed.
    void changed();
    void listVersionChanged(int version);
    void peerTypingChanged(bool typing);
    void peerOnlineChanged(bool online);
    // A message for the user, shown by the page as a toast.
    void toastRequested(const QString& text);
    // The same with the toast's kind (the value of ui::AppToastType).
    void toastRequestedWithKind(const QString& text, int kind);

private:
    enum class Stream {
        messageEvents,
        initialSyncDone,
        lostSends,
        pinnedEvents,
        contactsChanged,
        groupEvents,
        groupReadMapEvents,
        groupSettingsEvents,
        typingEvents,
        presenceEvents,
        people,
    };

    // Not disposed, and the session's sync layer still exists.
    [[nodiscard]] bool alive() const { return !disposed_ && syncAlive_; }
    void notify();
    void subscribe(Stream stream, QMetaObject::Connection connection);
    [[nodiscard]] bool matchesConversation(const QString& conversationId, bool present) const;
    [[nodiscard]] bool isOwnConversation(const QString& conversationId) const;
    void reportReadPoint(qint64 seq);
    [[nodiscard]] DatabaseService& db() const;
    [[nodiscard]] WebSocketService& socket() const;
    // Runs a store write without waiting for it; a failure is logged.
    void storeInBackground(const QString& what, QCoro::Task<void>&& write);
    // Fails the record at `index`: without a time (`dropTime`), or with the
    // time it was sent at.
    void markFailed(int index, bool dropTime);
    // Info toasts go through toastRequested, the other kinds through
    // toastRequestedWithKind; never both.
    void showToast(const QString& text, int kind = 0);
    [[nodiscard]] store::Message unconfirmedRecord(const QString& clientMessageId,
                                                   const QString& content, int contentType,
                                                   const QString& time) const;
    [[nodiscard]] QJsonObject replyToOf(const store::Message& quoted) const;
    void markRecordFailed(const QString& clientMessageId, bool dropProgress);
    void cancelUploads();
    [[nodiscard]] SendRoad sendRoad();
    QCoro::Task<void> sendFilePath(QString path, QString name, qint64 size);
    QCoro::Task<void> runInGroups(QList<std::function<QCoro::Task<void>()>> sends);
    void onSendTimeout(const QString& clientMessageId);

    // --- socket events ------------------------------------------------------------
    void onMessageAck(const QJsonObject& frame);
    void onHistoryResponse(const QJsonObject& frame);
    void onSyncResponse(const QJsonObject& frame);
    void onPagedResponse(const QJsonObject& frame, bool history);
    void onMessageRecalled(const QJsonObject& frame);
    void onMessageDeleted(const QJsonObject& frame);
    void onReadPointUpdated(const QJsonObject& frame);
    void onMessageSendFailed(const QJsonObject& frame);
    void onConversationUpdated(const QJsonObject& frame);
    void onError(const QJsonObject& frame);
    void onLostSends(const QStringList& clientMessageIds);
    void onConversationListLoaded();
    void onPinnedMessagesEvent(const QJsonObject& event);
    void onTypingEvent(const QJsonObject& event);
    void onPresenceEvent(const QJsonObject& event);
    void onGroupSettingsEvent(const QJsonObject& event);
    void onGroupReadMapEvent(const QJsonObject& event);
    void onGroupMembersEvent(const QJsonObject& frame);
    void onGroupMembersResponse(const QJsonObject& frame);
    void onPersonChanged(const sync::PersonChange& change);
    void onOwnerTransferred(const QString& newOwnerId);
    void subscribePeople();
    // Records show their sender's role as the member list knows it now, not
    // as it was when they were sent.
    void reapplySenderRoles();
    void setPeerTyping(bool typing);
    void putMember(ChatMember member);
    void dropMember(const QString& userId);
    QCoro::Task<void> raiseClearPointFromStore(QString conversationId);

    sync::SyncService& sync_;
    QPointer<QObject> syncAlive_;
    QSharedPointer<ChatConversation> conversation_;
    std::optional<qint64> targetSeqId_;
    bool disposed_ = false;

    MessageList list_;
    ChatMessageModel* model_ = nullptr;
    QPointer<ChatScrollController> scroll_;

    std::optional<QString> myUserId_;
    std::optional<QString> conversationId_;
    qint64 readSeqId_ = 0;
    QHash<QString, qint64> groupReadMap_;
    bool muteAll_ = false;
    bool isMuted_ = false;
    bool isAdmin_ = false;
    bool isOwner_ = false;
    qint64 myRole_ = 0;
    qint64 addFriendMode_ = 0;
    QString announcement_;
    bool hasUnreadAnnouncement_ = false;
    bool blockLinks_ = false;
    MemberCache members_;
    QVariantList pinnedMessages_;
    bool isFriend_ = true;
    bool isInitialLoading_ = true;
    bool isLoadingMore_ = false;
    bool hasMore_ = true;
    std::optional<QString> highlightedMessageId_;
    bool jumpPending_ = false;
    std::optional<qint64> unreadDividerSeqId_;
    QHash<QString, QTimer*> sendTimers_;
    bool isPeerTyping_ = false;
    bool isPeerOnline_ = false;
    QTimer* typingTimer_ = nullptr;
    std::optional<QString> awaitedConversationId_;
    qint64 clearedBeforeSeqId_ = 0;
    bool isNearNewest_ = true;
    int listVersion_ = 0;

    // "get_group_members" requests of this state not yet answered: an answer
    // that names no conversation is taken only while one is outstanding.
    int groupMembersOutstanding_ = 0;
    std::optional<store::Message> replyTarget_;
    QStringList mentionedUserIds_;
    MentionPicker mentionPicker_;
    std::optional<qint64> lastTypingSentAtMs_;
    QStringList memberOrder_;
    QHash<QString, CancelToken> uploadCancelTokens_;
    QHash<QString, qint64> progressStamps_;
    // A "sync" of this state is unanswered: a full answer asks for the rest.
    bool syncOutstanding_ = false;
    std::array<QMetaObject::Connection, 11> subscriptions_;
};

}  // namespace zelvora::messaging
