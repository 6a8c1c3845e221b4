#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "store/records/catch_up_target.h"
#include "store/records/conversation.h"
#include "store/records/message.h"
#include "sync/frame_table.h"
#include "sync/gap_detector.h"
#include "sync/logout_reason.h"
#include "sync/socket_event_persister.h"
#include "sync/sync_hooks.h"

namespace zelvora {
class ApiClient;
class DatabaseService;
class Preferences;
class WebSocketService;
}  // namespace zelvora

namespace zelvora::sync {

class FriendListSync;
class People;
class SyncRequests;

// One session's sync layer, between the socket and the store below and the
// features above: it dispatches every incoming frame through the frame
// table, keeps the store up to date, publishes the streams, runs the
// post-authentication sequence, gap sync, friend list sync and the forced
// logout. It registers itself with the socket as its frame sink.
class SyncService : public QObject {
    Q_OBJECT
public:
    static constexpr int kFriendRefreshDelayMs = 1'500;
    static constexpr int kPendingMaxAgeMs = 300'000;
    // Unknown frame types remembered for their one log line; a server that
    // sends endless new ones gets one more line, then silence.
    static constexpr int kMaxUnknownTypesLogged = 64;

    SyncService(WebSocketService& socket, DatabaseService& db, ApiClient& api, Preferences& prefs,
                SyncHooks hooks = SyncHooks::registered(), FrameTable table = FrameTables::build(),
                QObject* parent = nullptr);
    // Message rows still waiting for their batch are written, not dropped.
    ~SyncService() override;

    WebSocketService& socket() { return socket_; }
    DatabaseService& db() { return db_; }
    ApiClient& api() { return api_; }
    Preferences& prefs() { return prefs_; }
    const SyncHooks& hooks() const { return hooks_; }

    // --- dispatch ------------------------------------------------------------
    // Runs the frame's row of the table. Throws std::runtime_error for a frame
    // without a text "type"; a type without a row is logged once and dropped.
    void dispatch(const QJsonObject& frame);

    // --- helpers of the table's rows ------------------------------------------
    // Starts a store reaction without waiting for it; a failure is logged
    // with the frame type.
    void persist(const QString& type, QCoro::Task<void>&& reaction);
    void fireAndForget(QCoro::Task<void>&& task);
    // Message rows of one event-loop turn go to the store in one batch; the
    // ack a row owes is queued once its batch has committed.
    void queueMessageRow(store::Message message, std::optional<OwedAck> ack = std::nullopt);
    void flushMessageRows();

    // --- observables -------------------------------------------------------------
    std::optional<QJsonObject> currentUser() const { return currentUser_; }
    void setCurrentUser(std::optional<QJsonObject> value);
    QString ownUserId() const;
    QString activeConversationId() const { return activeConversationId_; }
    void setActiveConversationId(const QString& id) { activeConversationId_ = id; }
    void clearActiveConversationId(const QString& ifStill);
    bool initialListPending() const { return initialListPending_; }
    // Clears the initial-list wait and emits initialSync when it was set.
    void completeInitialList();
    void releaseAuthWaiter();
    void notifyContactsChanged();

    // --- post-authentication -----------------------------------------------------
    QCoro::Task<void> syncReadPoints();
    QCoro::Task<void> resendPendingMessages();
    QCoro::Task<void> seedGapDetector();

    // --- gap sync and catch-up -------------------------------------------------------
    SeqGap detectSeqGap(const QString& conversationId, qint64 seq);
    void resetGapDetector();
    GapDetector& gapDetector() { return gaps_; }
    SyncRequests& syncRequests() { return *requests_; }
    // Asks for the messages of (afterSeqId, upToSeqId] at once (a gap).
    void requestSync(const QString& conversationId, qint64 afterSeqId, qint64 upToSeqId);
    void onSyncResponse(const QJsonObject& frame);
    // Every conversation whose kept catch-up target (the server-side newest
    // sequence number of a conversation list answer) is above where its
    // catch-up stands is synced from there, page by page, a few
    // conversations at a time. A target leaves the store once reached.
    QCoro::Task<void> catchUp();
    // Conversations whose catch-up has not reached its target.
    QStringList catchUpPending() const { return catchUps_.keys(); }

    // Names and pictures of other people, and their changes.
    People& people() { return *people_; }

    // --- friends -------------------------------------------------------------------
    FriendListSync& friendListSync() { return *friends_; }
    QCoro::Task<void> refreshFriendsAndNotify();
    QCoro::Task<void> removeDeletedFriend(QString friendId, QString conversationId);

    // --- forced logout -------------------------------------------------------------
    // Stops the socket for good, forgets the user, runs the credential steps
    // and then emits forceLogoutEvents.
    QCoro::Task<void> forceLogout(LogoutReason reason);

Q_SIGNALS:
    void currentUserChanged();

    // The typed streams: the frame read once into the store's records, the
    // same records the store writes.
    // A "new_message" from another sender or device.
    void messageReceived(const zelvora::store::Message& message);
    // The server's copy of the user's own message ("message_sent_ack").
    void messageAcknowledged(const zelvora::store::Message& message);
    // Pages of history, sync answers and batch history answers.
    void historyReceived(const QList<zelvora::store::Message>& messages);
    // Conversation list answers and conversation updates, as the store keeps them.
    void conversationsReceived(const QList<zelvora::store::Conversation>& conversations);

    // The streams; "frame" is the whole frame, "data" its "data" entry.
    void messageEvents(const QJsonObject& frame);
    void groupEvents(const QJsonObject& frame);
    void groupReadEvents(const QJsonObject& data);
    void groupSettingsEvents(const QJsonObject& data);
    void pinEvents(const QJsonObject& frameOrData);
    void walletEvents(const QJsonObject& frame);
    void sessionEvents(const QJsonObject& frame);
    void userInfoEvents(const QJsonObject& frame);
    void friendEvents(const QJsonObject& data);
    void contactsChanged();
    void callEvents(const QJsonObject& frame);
    void typingEvents(const QJsonObject& data);
    void presenceEvents(const QJsonObject& data);
    void momentDeleted(const QString& momentId);
    void newDeviceLoginEvents(const QJsonObject& data);
    // Frames of the rows that publish them whole for their subsystem to pick
    // (the meeting frames).
    void generalEvents(const QJsonObject& frame);
    void lostSends(const QStringList& clientMessageIds);
    void initialSync();
    void forceLogoutEvents(const zelvora::sync::LogoutReason& reason);

private:
    void onAuthenticated();
    QCoro::Task<void> runPostAuthSequence();
    void onSyncSettled(const QString& conversationId, qint64 reached);

    WebSocketService& socket_;
    DatabaseService& db_;
    ApiClient& api_;
    Preferences& prefs_;
    SyncHooks hooks_;
    FrameTable table_;
    std::unique_ptr<SocketEventPersister> persister_;
    std::unique_ptr<People> people_;
    std::unique_ptr<FriendListSync> friends_;
    GapDetector gaps_;
    QSet<QString> unknownTypesLogged_;

    std::optional<QJsonObject> currentUser_;
    QString activeConversationId_;
    bool initialListPending_ = false;
    std::unique_ptr<SyncRequests> requests_;
    QHash<QString, store::CatchUpTarget> catchUps_;
    // How far each settled catch-up got, so that a target read back before
    // its removal landed is not fetched a second time.
    QHash<QString, qint64> caughtUp_;
};

}  // namespace zelvora::sync
