#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "net/outgoing_frame.h"
#include "net/pending_sends.h"
#include "net/ws_types.h"

class QTimer;
class QWebSocket;

namespace zelvora {

class AckBatcher;
class ApiClient;
class ConnectivityMonitor;
class DeviceIdentity;
class FrameDecodeQueue;
class ReadPointReporter;
struct ParsedFrame;

// The transport of one session's real-time connection: connect, authenticate,
// heartbeat, reconnect, the queue of frames waiting for authentication,
// framing, the send path, and the transport of acknowledgements and read
// points. What the frames mean is the business of the layer above, which
// registers itself as the frame sink.
class WebSocketService : public QObject {
    Q_OBJECT
public:
    static constexpr int kHeartbeatMs = 15'000;
    static constexpr int kMaxMissedPongs = 3;
    static constexpr int kMaxReconnectAttempts = 50;
    // Largest incoming message (and frame) taken. The largest legitimate
    // frames are history and sync answers: 500 messages of a few KiB of JSON
    // each stay below 4 MiB, and a batch history answer of 50 conversations
    // below 10 MiB. Qt's own default is 2 GiB, held in memory several times
    // over while it is decoded. A larger one closes the socket ("message too
    // big", 1009) and the socket reconnects.
    static constexpr qint64 kMaxIncomingMessageBytes = 16 * 1024 * 1024;

    // Receives every decoded frame that is not the transport's own ("pong",
    // "auth_success", "batch"); may throw to drop the frame.
    using FrameSink = std::function<void(const QJsonObject& frame)>;
    // The stored token, used when connect is given none.
    using TokenSource = std::function<QCoro::Task<QString>()>;

    WebSocketService(ApiClient& api, DeviceIdentity& device, ConnectivityMonitor& connectivity,
                     QObject* parent = nullptr);
    ~WebSocketService() override;

    // --- registrations of the layer above ----------------------------------
    // `owner` names who registered it, so that only it can take it back.
    void setFrameSink(FrameSink sink, const QObject* owner = nullptr) {
        sink_ = std::move(sink);
        sinkOwner_ = owner;
    }
    void clearFrameSink(const QObject* owner) {
        if (sinkOwner_ == owner) setFrameSink({});
    }
    void setTokenSource(TokenSource source) { tokenSource_ = std::move(source); }

    // --- lifecycle ---------------------------------------------------------
    // Opens and authenticates a socket (with `token`, else the stored one).
    // Ignored while closed by request or while a socket is opening or open.
    void connect(const QString& token = {});
    void reconnectNow();
    // Closes by request (logout, forced logout): nothing reconnects any more;
    // the next login makes a new socket service.
    void disconnect();
    void setUrl(const QString& url);
    QString url() const { return url_; }
    void onAppResumed(Qt::ApplicationState state);
    void checkPendingCall();

    // --- send path -----------------------------------------------------------
    // Frames are serialised once, in the framing of the socket that writes them.
    void send(const QString& frameText);
    void send(const QJsonObject& frame);
    void send(const OutgoingFrame& frame);
    void rawSend(const QString& frameText);
    void rawSend(const OutgoingFrame& frame);
    void flushQueuedFrames();
    // {"type": "typing_status", "conversationId"}: the user is typing there.
    void sendTypingStatus(const QString& conversationId);
    // A "chat_message" frame as it went out: its client message id and its
    // JSON text (the payload of the message's outbox row).
    struct ChatSend {
        QString clientMessageId;
        QString payload;
    };
    // What the outbox row of a chat frame holds when the socket writes it
    // (before the sender adds its own values).
    struct PendingSendRow {
        QString clientMessageId;
        QString conversationId;
        QString content;
        int contentType = 0;
        QString payload;
    };
    using PendingSendWriter = std::function<void(const PendingSendRow& row)>;
    // The layer above stores the outbox rows; started, never awaited.
    void setPendingSendWriter(PendingSendWriter writer, const QObject* owner = nullptr) {
        pendingWriter_ = std::move(writer);
        pendingWriterOwner_ = owner;
    }
    void clearPendingSendWriter(const QObject* owner) {
        if (pendingWriterOwner_ == owner) setPendingSendWriter({});
    }

    // A random UUID version 4, 36 lower-case characters.
    [[nodiscard]] static QString newClientMessageId();
    // Builds and sends one "chat_message" frame; it waits in pendingSends
    // until answered and its outbox row is written before it goes out. A
    // missing client message id is made here. Without a socket the frame is
    // only kept (the next authentication sends it).
    ChatSend sendChatMessage(const QString& conversationId, const QString& content,
                             const std::optional<QString>& replyToMessageId = std::nullopt,
                             int contentType = 0,
                             const std::optional<QString>& clientMessageId = std::nullopt);
    // The same with mentioned user ids ("mentions" only when not empty).
    ChatSend sendChatMessageWithMentions(const QString& conversationId, const QString& content,
                                         const QString& clientMessageId,
                                         const QStringList& mentions,
                                         const std::optional<QString>& replyToMessageId,
                                         int contentType = 0);
    void trackPendingSend(const QString& clientMessageId, const QJsonObject& frame);
    void settlePendingSend(const QString& clientMessageId);
    // Sends every frame of pendingSends, in order, that this socket has not
    // already written or queued (a frame flushed from the authentication
    // queue a moment ago does not go twice).
    void resendPendingSends();

    // --- receive path --------------------------------------------------------
    void onSocketText(const QString& text);
    void onSocketBinary(const QByteArray& bytes);
    // The transport's own frames, then the sink. Throws std::runtime_error for
    // a frame that cannot be dispatched.
    void dispatchServerFrame(const QJsonObject& frame);

    // --- acknowledgements and read points ------------------------------------
    void queueReadAck(const QJsonValue& seqId, const QJsonValue& conversationId);
    void sendPendingAcks();
    void reportReadPoint(const QString& conversationId, qint64 seqId);
    void flushReadPoints();
    void cancelReadPointTimers();

    // --- observables -----------------------------------------------------------
    WsStatus status() const { return status_; }
    std::optional<qint64> latencyMs() const { return latencyMs_; }
    std::optional<QString> nodeId() const { return nodeId_; }
    bool authenticated() const { return authenticated_; }
    WsProtocol protocol() const { return protocol_; }

    // --- state for diagnostics and tests ----------------------------------------
    int reconnectAttempts() const { return reconnectAttempts_; }
    qint64 generation() const { return generation_; }
    bool manuallyClosed() const { return manuallyClosed_; }
    bool reconnectPending() const;
    // Nominal delay of the pending reconnect (before the clock seam scales it).
    qint64 scheduledReconnectDelayMs() const { return scheduledReconnectDelayMs_; }
    int missedPongs() const { return missedPongs_; }
    const PendingSends& pendingSends() const { return pendingSends_; }
    // The client message id of the last request this socket wrote when that
    // request was a "chat_message", else empty (also on a new socket). An
    // "error" naming no message answers the last request; the socket's own
    // reports (heartbeat, acknowledgements, read points) are none.
    const QString& lastWrittenChatClientId() const { return lastWrittenChatClientId_; }
    int authPendingCount() const { return authPendingQueue_.size(); }
    int pendingAckCount() const;
    ReadPointReporter& readPointReporter() { return *readPoints_; }
    bool hasChannel() const { return !channel_.isNull(); }
    // Serialisations done by the send path (object to text or envelope, text
    // to object): one per frame written, two only for text in binary framing.
    qint64 serialisations() const { return serialisations_; }

Q_SIGNALS:
    void statusChanged(zelvora::WsStatus status);
    void latencyMsChanged();
    void nodeIdChanged();
    // Chat frames of a socket that was lost before they were answered.
    void lostSends(const QStringList& clientMessageIds);
    // A socket authenticated: its framing is set and the frames that waited
    // are written; the post-authentication work may start.
    void authSucceeded();
    // Closing by request (logout, forced logout): emitted first, so that work
    // of this turn can reach the store before the caller goes on.
    void closing();

private:
    void watchConnectivity();
    void onConnectivityChanged(bool online);
    void onSocketOpened(qint64 gen, QString token);
    QCoro::Task<void> authenticate(qint64 gen, QString token);
    void startHeartbeat();
    void heartbeatTick();
    void onPong();
    void handleSocketClosed();
    // The one teardown of a socket, whatever ended it: timers stop, it counts
    // as unauthenticated, and the observables say so.
    void closeChannel();
    void scheduleReconnect();
    void dropChannel();
    void setStatus(WsStatus status);
    void setLatency(std::optional<qint64> value);
    void setNodeId(std::optional<QString> value);
    void onDecoded(const ParsedFrame& decoded);
    void dispatchFrame(const QJsonObject& frame, int batchDepth);
    void queueBatchMembers(const QJsonObject& frame);
    // A batch's members (logged as received); none for a batch without them
    // or inside another; throws for members that are not a list.
    QJsonArray batchMembers(const QJsonObject& frame, int batchDepth);
    void onAuthSuccessFrame(const QJsonObject& frame);
    void fireAndForget(QCoro::Task<void>&& task);
    ChatSend sendChatFrame(QJsonObject frame, const QString& clientMessageId,
                           const QString& conversationId, const QString& content, int contentType);

    ApiClient& api_;
    DeviceIdentity& device_;
    ConnectivityMonitor& connectivity_;
    FrameSink sink_;
    const QObject* sinkOwner_ = nullptr;
    TokenSource tokenSource_;

    QPointer<QWebSocket> channel_;
    QString url_;
    WsProtocol protocol_ = WsProtocol::json;
    std::optional<qint64> latencyMs_;
    std::optional<QString> nodeId_;
    WsStatus status_ = WsStatus::disconnected;
    bool authenticated_ = false;
    QTimer* reconnectTimer_ = nullptr;
    QTimer* heartbeatTimer_ = nullptr;
    bool manuallyClosed_ = false;
    std::optional<qint64> lastPingAt_;
    PendingSends pendingSends_;
    // Client message id -> the socket generation that wrote (or queued) its frame.
    QHash<QString, qint64> chatFrameOn_;
    QString lastWrittenChatClientId_;
    PendingSendWriter pendingWriter_;
    const QObject* pendingWriterOwner_ = nullptr;
    int reconnectAttempts_ = 0;
    qint64 generation_ = 0;
    int missedPongs_ = 0;
    QList<OutgoingFrame> authPendingQueue_;
    bool connectivityWatched_ = false;
    bool wasOnline_ = true;
    qint64 scheduledReconnectDelayMs_ = 0;
    qint64 serialisations_ = 0;
    // Traffic counters (debug lines only).
    qint64 binaryIn_ = 0, textIn_ = 0, binaryOut_ = 0, textOut_ = 0;
    qint64 binaryBytesIn_ = 0, textCharsIn_ = 0, binaryBytesOut_ = 0, textCharsOut_ = 0;

    std::unique_ptr<ReadPointReporter> readPoints_;
    std::unique_ptr<AckBatcher> acks_;
    std::unique_ptr<FrameDecodeQueue> inbound_;
};

}  // namespace zelvora
