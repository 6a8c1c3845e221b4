// Acknowledgements, read points, gap detection, post-authentication work and
// forced logout.
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include "net/ack_batcher.h"
#include "net/frame_decode_queue.h"
#include "net/gap_detector.h"
#include "net/read_point_reporter.h"
#include "net/websocket_service.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "store/auxiliary_dao.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "sync/history_prefetch.h"

namespace zelvora {
namespace {
const QString kTag = QStringLiteral("[WS]");
constexpr int kReadPointChunk = 50;
}  // namespace

// --- acknowledgements, read points, gaps -------------------------------------------

void WebSocketService::queueReadAck(const QJsonValue& seqId, const QJsonValue& conversationId) {
    acks_->queue(seqId, conversationId);
}

void WebSocketService::sendPendingAcks() {
    acks_->flush();
}

int WebSocketService::pendingAckCount() const {
    return acks_->pendingCount();
}

void WebSocketService::reportReadPoint(const QString& conversationId, qint64 seqId) {
    readPoints_->report(conversationId, seqId);
}

void WebSocketService::flushReadPoints() {
    readPoints_->flush();
}

void WebSocketService::cancelReadPointTimers() {
    readPoints_->cancelTimers();
}

SeqGap WebSocketService::detectSeqGap(const QString& conversationId, qint64 seq) {
    return gaps_->detect(conversationId, seq);
}

void WebSocketService::resetGapDetector() {
    gaps_->reset();
}

QCoro::Task<void> WebSocketService::seedGapDetector() {
    QPointer<WebSocketService> self(this);
    try {
        const QHash<QString, qint64> maxSeqs = co_await db_.messages().getMaxSeqIds();
        if (!self) co_return;
        gaps_->reset();
        for (auto it = maxSeqs.begin(); it != maxSeqs.end(); ++it) gaps_->set(it.key(), it.value());
        logLine(QStringLiteral("[GapDetect]"),
                QStringLiteral("initialized %1 conversations from DB").arg(maxSeqs.size()));
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[GapDetect]"),
                QStringLiteral("init error: ") + QString::fromUtf8(e.what()));
    }
}

// --- post-authentication ---------------------------------------------------------------

void WebSocketService::onAuthSuccessFrame(const QJsonObject& frame) {
    const QJsonValue negotiated = frame.value(QStringLiteral("negotiatedProtocol"));
    const QJsonValue node = frame.value(QStringLiteral("nodeId"));
    setNodeId(node.isString() ? std::optional<QString>(node.toString()) : std::nullopt);
    if (negotiated.toString() == QLatin1String("protobuf")) {
        protocol_ = WsProtocol::protobuf;
    } else {
        protocol_ = WsProtocol::json;
        debugLine(QStringLiteral("[WS PROTO]"),
                  QStringLiteral("⚠️ 协议协商结果: JSON | negotiatedProtocol=") +
                      negotiated.toVariant().toString());
    }
    binaryIn_ = textIn_ = binaryOut_ = textOut_ = 0;
    binaryBytesIn_ = textCharsIn_ = binaryBytesOut_ = textCharsOut_ = 0;
    // The sequence's first two steps, then what waited for authentication,
    // then the rest of the sequence (which may not suspend before its first send).
    authenticated_ = true;
    reconnectAttempts_ = 0;
    flushQueuedFrames();
    sendPendingAcks();
    flushReadPoints();
    fireAndForget(onAuthSuccess());
}

QCoro::Task<void> WebSocketService::onAuthSuccess() {
    if (!authenticated_) co_return;
    QPointer<WebSocketService> self(this);
    const qint64 gen = generation_;
    // The sequence belongs to this socket: once it is replaced or lost, the
    // next authentication runs its own.
    const auto stillCurrent = [&] { return self && gen == generation_ && authenticated_; };
    try {
        const QString userId = prefs_.getString(QStringLiteral("userId")).value_or(QString());
        if (!userId.isEmpty()) {
            co_await db_.switchUser(userId);
            if (!stillCurrent()) co_return;
        }
        send(QJsonObject{{QStringLiteral("type"), QStringLiteral("getUserInfo")}});
        logLine(QStringLiteral("===="),
                QStringLiteral("APN DEBUG: WS Auth Success, submitting token to server ===="));
        co_await syncReadPoints();
        if (!stillCurrent()) co_return;
        const qint64 newest = co_await db_.conversations().getMaxLastMessageTime();
        if (!stillCurrent()) co_return;
        QJsonObject listRequest{{QStringLiteral("type"), QStringLiteral("conversation_list")}};
        if (newest > 0)
            listRequest.insert(QStringLiteral("afterTimestamp"), newest);
        else
            listRequest.insert(QStringLiteral("limit"), 100);
        send(listRequest);
        initialListPending_ = true;

        auto resend = resendPendingMessages();
        auto warm = sync::warmMessageCache(db_);
        auto seed = seedGapDetector();
        co_await std::move(resend);
        co_await std::move(warm);
        co_await std::move(seed);
        if (!stillCurrent()) co_return;
        // Syncs whose answers went down with an earlier socket are asked again.
        const QHash<QString, QList<PendingSync>> unanswered = std::exchange(pendingSyncs_, {});
        for (auto it = unanswered.begin(); it != unanswered.end(); ++it)
            for (const PendingSync& sync : it.value())
                requestSync(it.key(), sync.afterSeqId, sync.upToSeqId);
        hooks_.contactSync->restartContactSync();
    } catch (const std::exception& e) {
        logLine(kTag, QStringLiteral("post-auth work stopped: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> WebSocketService::syncReadPoints() {
    const QString tag = QStringLiteral("[ReadSync]");
    QPointer<WebSocketService> self(this);
    try {
        const QList<store::ReadPoint> rows = co_await db_.conversations().getReadPoints();
        if (!self || rows.isEmpty()) co_return;
        QJsonArray points;
        const auto flush = [&] {
            send(QJsonObject{{QStringLiteral("type"), QStringLiteral("batch_update_read_points")},
                             {QStringLiteral("points"), points}});
            points = QJsonArray();
        };
        for (const store::ReadPoint& row : rows) {
            points.append(QJsonObject{{QStringLiteral("conversationId"), row.conversationId},
                                      {QStringLiteral("seqId"), row.seqId}});
            if (points.size() == kReadPointChunk) flush();
        }
        if (!points.isEmpty()) flush();
        logLine(tag, QStringLiteral("batch synced %1 read points").arg(rows.size()));
    } catch (const std::exception& e) {
        logLine(tag, QStringLiteral("batch sync error: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> WebSocketService::resendPendingMessages() {
    QPointer<WebSocketService> self(this);
    const QList<store::PendingMessage> rows = co_await db_.auxiliary().getPendingMessages();
    if (!self) co_return;
    const qint64 now = Clock::current().nowMs();
    for (const store::PendingMessage& row : rows) {
        const QString id = row.clientMessageId;
        const int status = row.sendStatus;
        const qint64 retries = row.retryCount;
        const qint64 sentAt = row.sentAt;
        if (status == store::PendingMessage::kFailed || retries > 2 ||
            now - sentAt > kPendingMaxAgeMs) {
            if (status != store::PendingMessage::kFailed)
                co_await db_.auxiliary().setPendingSendStatus(id, store::PendingMessage::kFailed);
            if (!self) co_return;
            continue;
        }
        if (pendingSends_.contains(id)) continue;
        const QJsonDocument doc = QJsonDocument::fromJson(row.payload.toUtf8());
        if (!doc.isObject()) continue;
        pendingSends_.insert(id, doc.object());
        co_await db_.auxiliary().incrementPendingRetry(id);
        if (!self) co_return;
    }
    const QHash<QString, QJsonObject> sends = pendingSends_;
    for (const QJsonObject& frame : sends) send(frame);
}

void WebSocketService::completeInitialList() {
    if (!initialListPending_) return;
    initialListPending_ = false;
    Q_EMIT initialSync();
}

void WebSocketService::releaseAuthWaiter() {
    if (!initialListPending_) return;
    initialListPending_ = false;
    Q_EMIT initialSync();
    logLine(kTag, QStringLiteral("Released pending authSuccess signal due to server error"));
}

void WebSocketService::notifyContactsChanged() {
    Q_EMIT contactsChanged();
}

// --- forced logout -----------------------------------------------------------------

QCoro::Task<void> WebSocketService::forceLogout(QString reason) {
    QPointer<WebSocketService> self(this);
    debugLine(kTag, QStringLiteral("Force logout: ") + reason);
    persister_.flushMessages();
    manuallyClosed_ = true;
    ++generation_;
    reconnectTimer_->stop();
    heartbeatTimer_->stop();
    authenticated_ = false;
    protocol_ = WsProtocol::json;
    dropChannel();
    inbound_->clear();
    setStatus(WsStatus::disconnected);
    setLatency(std::nullopt);
    setNodeId(std::nullopt);
    setCurrentUser(std::nullopt);
    try {
        const QString userId = prefs_.getString(QStringLiteral("userId")).value_or(QString());
        if (!userId.isEmpty()) co_await hooks_.session->removeActiveSession(userId);
        if (!self) co_return;
        prefs_.remove(QStringLiteral("token"));
        prefs_.remove(QStringLiteral("userId"));
        co_await hooks_.session->clearSecureStore();
    } catch (const std::exception& e) {
        logLine(kTag, QStringLiteral("credential cleanup failed: ") + QString::fromUtf8(e.what()));
    }
    if (self) Q_EMIT forceLogoutEvents(reason);
}

}  // namespace zelvora
