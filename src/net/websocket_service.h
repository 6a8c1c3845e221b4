#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "net/ws_hooks.h"
#include "net/ws_types.h"
#include "sync/socket_event_persister.h"

class QTimer;
class QWebSocket;

namespace zelvora::sync {
class FriendListSync;
}

namespace zelvora {

class AckBatcher;
class ApiClient;
class ConnectivityMonitor;
class DatabaseService;
class DeviceIdentity;
class FrameDecodeQueue;

class GapDetector;
class Preferences;
class ReadPointReporter;
struct ParsedFrame;

// The client's one authenticated real-time connection: lifecycle, send path,
// dispatch of incoming frames to the store and the broadcast streams,
// acknowledgements, read points, gap sync, post-authentication work and
// forced logout.
class WebSocketService : public QObject, public sync::SocketEventHost {
    Q_OBJECT
public:
    static constexpr int kHeartbeatMs = 15'000;
    static constexpr int kMaxMissedPongs = 3;
    static constexpr int kMaxReconnectAttempts = 50;
    static constexpr int kFriendRefreshDelayMs = 1'500;
    static constexpr int kPendingMaxAgeMs = 300'000;

    WebSocketService(DatabaseService& db, ApiClient& api, Preferences& prefs,
                     DeviceIdentity& device, ConnectivityMonitor& connectivity,
                     WsHooks hooks = WsHooks::registered(), QObject* parent = nullptr);
    ~WebSocketService() override;

    static WebSocketService& instance();

    // --- lifecycle ---------------------------------------------------------
    // Opens and authenticates a socket (with `token`, else the stored one).
    // Ignored while closed by request or while a socket is opening or open.
    void connect(const QString& token = {});
    void reconnectNow();
    // Closes by request; nothing reconnects until resetForLogin.
    void disconnect();
    void resetForLogin();
    void setUrl(const QString& url);
    QString url() const { return url_; }
    void onAppResumed(Qt::ApplicationState state);
    void checkPendingCall();

    // --- send path -----------------------------------------------------------
    void send(const QString& frameText);
    void send(const QJsonObject& frame);
    void rawSend(const QString& frameText);
    void flushQueuedFrames();
    // Chat frames wait in pendingSends until answered.
    void sendChatMessage(const QJsonObject& frame);

    // --- receive path --------------------------------------------------------
    void onSocketText(const QString& text);
    void onSocketBinary(const QByteArray& bytes);
    // Throws std::runtime_error for a frame that cannot be dispatched.
    void dispatchServerFrame(const QJsonObject& frame);

    // --- acknowledgements, read points, gaps ---------------------------------
    void queueReadAck(const QJsonValue& seqId, const QJsonValue& conversationId);
    void sendPendingAcks();
    void reportReadPoint(const QString& conversationId, qint64 seqId);
    void flushReadPoints();
    void cancelReadPointTimers();
    SeqGap detectSeqGap(const QString& conversationId, qint64 seq);
    void resetGapDetector();
    QCoro::Task<void> seedGapDetector();

    // --- post-authentication and forced logout -------------------------------
    QCoro::Task<void> syncReadPoints();
    QCoro::Task<void> resendPendingMessages();
    void releaseAuthWaiter();
    QCoro::Task<void> forceLogout(QString reason);
    void notifyContactsChanged();

    // --- observables -----------------------------------------------------------
    WsStatus status() const { return status_; }
    std::optional<qint64> latencyMs() const { return latencyMs_; }
    std::optional<QString> nodeId() const { return nodeId_; }
    std::optional<QJsonObject> currentUser() const { return currentUser_; }
    bool authenticated() const { return authenticated_; }
    WsProtocol protocol() const { return protocol_; }
    void setActiveConversationId(const QString& id) { activeConversationId_ = id; }
    void clearActiveConversationId(const QString& ifStill);
    bool initialListPending() const { return initialListPending_; }

    // --- state for diagnostics and tests ----------------------------------------
    int reconnectAttempts() const { return reconnectAttempts_; }
    qint64 generation() const { return generation_; }
    bool manuallyClosed() const { return manuallyClosed_; }
    bool reconnectPending() const;
    // Nominal delay of the pending reconnect (before the clock seam scales it).
    qint64 scheduledReconnectDelayMs() const { return scheduledReconnectDelayMs_; }
    int missedPongs() const { return missedPongs_; }
    const QHash<QString, QJsonObject>& pendingSends() const { return pendingSends_; }
    int authPendingCount() const { return authPendingQueue_.size(); }
    int pendingAckCount() const;
    ReadPointReporter& readPointReporter() { return *readPoints_; }
    GapDetector& gapDetector() { return *gaps_; }
    bool hasChannel() const { return !channel_.isNull(); }

    // SocketEventHost
    QObject* hostObject() override { return this; }
    void completeInitialList() override;
    QString activeConversationId() const override { return activeConversationId_; }
    QString ownUserId() const override;
    void emitGroupRead(const QJsonObject& data) override { Q_EMIT groupReadEvents(data); }
    void emitGroupSettings(const QJsonObject& data) override { Q_EMIT groupSettingsEvents(data); }
    void emitPinData(const QJsonObject& data) override { Q_EMIT pinEvents(data); }
    void sendFrame(const QJsonObject& frame) override { send(frame); }

Q_SIGNALS:
    void statusChanged(zelvora::WsStatus status);
    void latencyMsChanged();
    void nodeIdChanged();
    void currentUserChanged();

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
    void generalEvents(const QJsonObject& frame);
    void lostSends(const QStringList& clientMessageIds);
    void initialSync();
    void forceLogoutEvents(const QString& reason);

private:
    void watchConnectivity();
    void onConnectivityChanged(bool online);
    void onSocketOpened(qint64 gen, QString token);
    QCoro::Task<void> authenticate(qint64 gen, QString token);
    void startHeartbeat();
    void heartbeatTick();
    void onPong();
    void handleSocketClosed();
    void scheduleReconnect();
    void dropChannel();
    void setStatus(WsStatus status);
    void setLatency(std::optional<qint64> value);
    void setNodeId(std::optional<QString> value);
    void setCurrentUser(std::optional<QJsonObject> value);
    void onDecoded(const ParsedFrame& decoded);
    void dispatchFrame(const QJsonObject& frame, int batchDepth);
    bool routeFrameByType(const QString& type, const QJsonObject& frame);
    void storeGroupSettingsFromMembers(const QJsonObject& frame);
    void onAuthSuccessFrame(const QJsonObject& frame);
    QCoro::Task<void> onAuthSuccess();
    QCoro::Task<void> persistSocketEventSafely(QString type, QJsonObject frame);
    QCoro::Task<void> refreshFriendsAndNotify();
    QCoro::Task<void> removeDeletedFriend(QString friendId, QString conversationId);
    void onFriendAccepted(const QJsonObject& frame);
    void onNewMessage(const QJsonObject& data);
    void onSyncResponse(const QJsonObject& frame);
    void requestSync(const QString& conversationId, qint64 afterSeqId, qint64 upToSeqId);
    void fireAndForget(QCoro::Task<void>&& task);

    DatabaseService& db_;
    ApiClient& api_;
    Preferences& prefs_;
    DeviceIdentity& device_;
    ConnectivityMonitor& connectivity_;
    WsHooks hooks_;
    sync::SocketEventPersister persister_;
    std::unique_ptr<sync::FriendListSync> friends_;

    bool initialListPending_ = false;
    QPointer<QWebSocket> channel_;
    QString url_;
    WsProtocol protocol_ = WsProtocol::json;
    std::optional<QJsonObject> currentUser_;
    std::optional<qint64> latencyMs_;
    std::optional<QString> nodeId_;
    WsStatus status_ = WsStatus::disconnected;
    bool authenticated_ = false;
    QString activeConversationId_;
    QTimer* reconnectTimer_ = nullptr;
    QTimer* heartbeatTimer_ = nullptr;
    bool manuallyClosed_ = false;
    std::optional<qint64> lastPingAt_;
    QHash<QString, QJsonObject> pendingSends_;
    int reconnectAttempts_ = 0;
    qint64 generation_ = 0;
    int missedPongs_ = 0;
    QStringList authPendingQueue_;
    bool connectivityWatched_ = false;
    bool wasOnline_ = true;
    qint64 scheduledReconnectDelayMs_ = 0;
    // Traffic counters (debug lines only).
    qint64 binaryIn_ = 0, textIn_ = 0, binaryOut_ = 0, textOut_ = 0;
    qint64 binaryBytesIn_ = 0, textCharsIn_ = 0, binaryBytesOut_ = 0, textCharsOut_ = 0;

    std::unique_ptr<ReadPointReporter> readPoints_;
    std::unique_ptr<GapDetector> gaps_;
    std::unique_ptr<AckBatcher> acks_;
    std::unique_ptr<FrameDecodeQueue> inbound_;
    // Sync requests not yet fully answered, by conversation: asked again after
    // the next authentication when their socket was lost, and continued when
    // an answer stops short of the gap.
    struct PendingSync {
        qint64 afterSeqId = 0;
        qint64 upToSeqId = 0;
    };
    QHash<QString, QList<PendingSync>> pendingSyncs_;
};

}  // namespace zelvora
