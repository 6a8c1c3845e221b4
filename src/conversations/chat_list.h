#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "conversations/conversation_row.h"
#include "net/ws_types.h"

class QTimer;

namespace zelvora {
class DatabaseService;
class WebSocketService;
namespace sync {
class SyncService;
}
}  // namespace zelvora

namespace zelvora::conversations {

// The model behind the chat list tab: one row per conversation in display
// order (pinned first, then newest), filled from the store at once and from
// the server's list, and kept live from the session's event streams. Each
// chat list page makes its own and disposes it with itself.
class ChatList : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 20;
    static constexpr int kMaxFallbacks = 3;
    // A list request, and the wait after a connection, end after this long.
    static constexpr int kListGuardMs = 15'000;
    // A pull-to-refresh that had to reconnect first waits this long.
    static constexpr int kReconnectGuardMs = 20'000;
    // A load-more whose answer never comes stops waiting after this long.
    static constexpr int kLoadMoreGuardMs = 15'000;

    explicit ChatList(sync::SyncService& sync, QObject* parent = nullptr);
    ~ChatList() override;

    // Starts the model; called once, right after construction.
    void init();
    // Stops listening and cancels the guards; work still running finds the
    // model disposed and changes nothing.
    void dispose();
    bool isDisposed() const { return disposed_; }

    // --- reads -------------------------------------------------------------------
    const QList<ChatRow>& chats() const { return chats_; }
    // Index of the row with this id, or -1.
    int indexOfId(const QString& id) const { return index_.value(id, -1); }
    bool isLoading() const { return isLoading_; }
    bool isSyncing() const { return isSyncing_; }
    bool hasMore() const { return hasMore_; }
    bool isLoadingMore() const { return isLoadingMore_; }
    QString myUserId() const { return myUserId_; }
    bool responseSeen() const { return responseSeen_; }
    int fallbackAttempts() const { return fallbackAttempts_; }
    // Called when a server list request ends (answer, error frame, refresh guard).
    void setOnChanged(std::function<void()> callback) { onChanged_ = std::move(callback); }

    // The session's socket as the page shows it.
    WsStatus connectionStatus() const;
    bool hasChannel() const;
    QString activeConversationId() const;
    void setActiveConversationId(const QString& id);

    // --- loading and syncing -------------------------------------------------------
    QCoro::Task<void> loadLocalConversations();
    void loadConversations();
    void fallback(const QString& reason);
    void setSyncing(bool value);
    void sortConversations();
    void repositionConversation(int index);

    // --- live updates -----------------------------------------------------------------
    void handleMessageEvent(const QJsonObject& frame);
    void handleGroupEvent(const QJsonObject& frame);
    // True when the row and its stored messages are gone; false when no row
    // had the id or the store failed (the row is then put back).
    QCoro::Task<bool> deleteConversation(QString conversationId);

    // --- actions -------------------------------------------------------------------------
    void clearUnread(const QString& conversationId);
    void clearMentions(const QString& conversationId);
    void markAnnouncementRead(const QString& conversationId);
    void toggleConversationMute(const QString& conversationId);
    void toggleConversationPin(const QString& conversationId);
    // Pull-to-refresh.
    void refreshConversations();
    void loadMoreConversations();

Q_SIGNALS:
    // Rows or flags changed.
    void changed();
    void syncingChanged(bool syncing);
    void connectionStatusChanged(zelvora::WsStatus status);
    // A row left the list (deleted by the user or by a group event).
    void conversationRemoved(const QString& conversationId);

private:
    QCoro::Task<void> bootstrap(QString reason);
    QCoro::Task<void> handleListResponse(QJsonObject frame);
    void handleConversationUpdated(const QJsonObject& data);
    void handleNewMessage(const QJsonObject& data, bool isNewMessage);
    QCoro::Task<void> insertFromMessage(QJsonObject data, bool isNewMessage);
    QCoro::Task<void> handleMessageRecalled(QJsonObject data);
    QCoro::Task<void> handleMessageSendFailed(QJsonObject data);
    QCoro::Task<void> handleMessageDeleted(QJsonObject data);
    void handleProfileUpdated(const QJsonObject& data);
    void handleGroupInfoUpdated(const QJsonObject& data);
    void handleGroupAnnouncementUpdated(const QJsonObject& data);
    QCoro::Task<void> handleGroupJoined(QJsonObject data);
    void handleGroupMemberLeft(const QJsonObject& data);
    QCoro::Task<void> correctSelfPeerConversations();
    void onStatusChanged(WsStatus status);

    // Unread count and mentions of a message of another user for a
    // conversation that is not open; true when the mention list changed.
    bool countMessage(ChatRow& row, const QJsonObject& data) const;
    bool counts(const QString& conversationId, const QJsonObject& data, bool isNewMessage) const;

    void setRow(int index, ChatRow row);
    void rebuildIndex();
    // Remembers an in-memory change, so that a store read that started
    // before it does not put the older stored row back.
    void touch(const QString& id);
    void notify();
    void callOnChanged();
    void armGuard(int nominalMs, std::function<void()> onFire);
    void stopGuard();
    void send(const QJsonObject& frame);
    void writeRow(store::Conversation values);
    // A live message changed the row of `id` (its unread count, its
    // mentions): the store gets the row as it is at the end of the turn, once
    // however many messages a burst brought.
    void writeRowAtTurnEnd(const QString& id, bool unread, bool mentions);
    // Writes those rows now (before anything else reads or writes them).
    void writeChangedRows();
    // Shows `preview` as the row's last message and stores it; a group row
    // also names the sender of `from`, the message it came from.
    void showPreview(const QString& id, const QString& preview, int contentType,
                     const std::optional<store::LastMessagePreview>& from = std::nullopt);
    // The draft a chat page saved for the row of `id`.
    void showDraft(const QString& id, const QString& draft);
    // A group row names the sender of `from`, the message its preview now shows.
    void nameShownSender(ChatRow& row, const std::optional<store::LastMessagePreview>& from) const;
    // The row shows the newest stored message of `c` once messages of it
    // were stored by an answer, unless a live message changed it meanwhile;
    // with `namesOnly`, a group row only names the sender of the message it
    // shows again.
    QCoro::Task<void> showNewestStored(QString c, bool namesOnly = false);
    // The name a group row shows for `senderId`: the store's name for them,
    // else the name the message or the row carried for them, else the user's
    // name a live message of theirs carried, else the user's own name for the
    // user's own message; never an id.
    QString senderNameFor(const ChatRow& row, const QString& senderId, const QString& storedName,
                          const QString& carriedName) const;
    // Names group senders the store could not name in rows read back from it.
    void nameStoredSenders(QList<ChatRow>& rows) const;
    // Sets a group row's last sender from a live message.
    void nameLiveSender(ChatRow& row, const QJsonObject& data);
    // The store learnt names (friends, or the members of `conversationId`;
    // empty for every group): group rows name their last sender again.
    void renameGroupSenders(const QString& conversationId);
    // Group rows whose last message is this person's show the new name.
    void renameSender(const QString& userId, const QString& name);
    void detach(QCoro::Task<void>&& task);
    QCoro::Task<QVariantList> storedFriends(QString failureLog);

    QPointer<sync::SyncService> sync_;
    QPointer<WebSocketService> socket_;
    QPointer<DatabaseService> db_;

    QList<ChatRow> chats_;
    QHash<QString, int> index_;
    bool isLoading_ = true;
    bool isSyncing_ = false;
    bool hasMore_ = true;
    bool isLoadingMore_ = false;
    QString myUserId_;
    bool responseSeen_ = false;
    int fallbackAttempts_ = 0;
    WsStatus lastWsStatus_ = WsStatus::disconnected;
    QTimer* syncTimer_ = nullptr;
    std::function<void()> guardAction_;
    QTimer* loadMoreTimer_ = nullptr;
    std::function<void()> onChanged_;
    bool disposed_ = false;

    // In-memory changes by id, numbered, while local loads are in flight.
    quint64 changeCounter_ = 0;
    int loadsInFlight_ = 0;
    QHash<QString, quint64> touchedAt_;
    // The names live messages carried for their senders, by conversation and
    // sender, for rows whose sender the store cannot name.
    QHash<QString, QString> senderNamesSeen_;
    // Rows live messages changed this turn, not yet written.
    struct RowChanges {
        bool unread = false;
        bool mentions = false;
    };
    QHash<QString, RowChanges> unwrittenRows_;
    bool rowWriteScheduled_ = false;
};

// Clears the stored history of a conversation: its messages go, its row
// keeps an empty preview at time 0, no unread count and a clear mark at the
// newest sequence number that was kept (never below an earlier mark). The
// caller (the chat settings page) then blanks the conversation map it holds,
// tells the chat page and shows "聊天记录已清空". Throws on a store failure.
QCoro::Task<void> clearChatHistory(DatabaseService& db, QString conversationId);

}  // namespace zelvora::conversations
