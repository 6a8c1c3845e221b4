// The post-authentication sequence: the user's store, the user info, read
// points, the conversation list, pending sends, cache warm-up, gap seeding
// and the syncs a lost socket left unanswered.
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include "net/websocket_service.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "store/auxiliary_dao.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "sync/history_prefetch.h"
#include "sync/people.h"
#include "sync/sync_requests.h"
#include "sync/sync_service.h"

namespace zelvora::sync {
namespace {
const QString kPostAuthTag = QStringLiteral("[WS]");
constexpr int kReadPointChunk = 50;
}  // namespace

void SyncService::onAuthenticated() {
    // Messages of this turn reach the store before the sequence touches it.
    flushMessageRows();
    // Syncs whose answers went down with an earlier socket are asked again,
    // once the sequence below has run.
    requests_->requeueInFlight();
    requests_->setPaused(true);
    fireAndForget(runPostAuthSequence());
}

QCoro::Task<void> SyncService::runPostAuthSequence() {
    if (!socket_.authenticated()) co_return;
    QPointer<SyncService> self(this);
    const qint64 gen = socket_.generation();
    // The sequence belongs to this socket: once it is replaced or lost, the
    // next authentication runs its own.
    const auto stillCurrent = [&] {
        return self && gen == socket_.generation() && socket_.authenticated();
    };
    try {
        const QString userId = ownUserId();
        if (!userId.isEmpty()) {
            co_await db_.switchUser(userId);
            if (!stillCurrent()) co_return;
            people_->learnStoredFriends();
        }
        socket_.send(QJsonObject{{QStringLiteral("type"), QStringLiteral("getUserInfo")}});
        debugLine(QStringLiteral("===="),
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
        socket_.send(listRequest);
        initialListPending_ = true;

        auto resend = resendPendingMessages();
        auto warm = warmMessageCache(db_);
        auto seed = seedGapDetector();
        co_await std::move(resend);
        co_await std::move(warm);
        co_await std::move(seed);
        if (!stillCurrent()) co_return;
        // Targets a lost session did not reach.
        co_await catchUp();
        if (!stillCurrent()) co_return;
        requests_->setPaused(false);
        hooks_.contactSync->restartContactSync(*this);
    } catch (const std::exception& e) {
        logLine(kPostAuthTag,
                QStringLiteral("post-auth work stopped: ") + QString::fromUtf8(e.what()));
        // Gap repairs and catch-up still go out on this socket.
        if (stillCurrent()) requests_->setPaused(false);
    }
}

QCoro::Task<void> SyncService::syncReadPoints() {
    const QString tag = QStringLiteral("[ReadSync]");
    QPointer<SyncService> self(this);
    try {
        const QList<store::ReadPoint> rows = co_await db_.conversations().getReadPoints();
        if (!self || rows.isEmpty()) co_return;
        QJsonArray points;
        const auto flush = [&] {
            socket_.send(
                QJsonObject{{QStringLiteral("type"), QStringLiteral("batch_update_read_points")},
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

QCoro::Task<void> SyncService::resendPendingMessages() {
    QPointer<SyncService> self(this);
    const QList<store::PendingMessage> rows = co_await db_.auxiliary().getPendingMessages();
    if (!self) co_return;
    const qint64 now = Clock::current().nowMs();
    for (const store::PendingMessage& row : rows) {
        const QString id = row.clientMessageId;
        if (id.isEmpty() || row.payload.isEmpty()) continue;
        const int status = row.sendStatus;
        const bool overLimits = row.retryCount > 2 || now - row.sentAt > kPendingMaxAgeMs;
        if (status == store::PendingMessage::kFailed || overLimits) {
            // A message past its limits is given up: not even the frame this
            // process still holds goes out. One only marked failed (its timer
            // ran out while no socket was there) still goes if this process
            // holds its frame, so its answer can turn it confirmed.
            if (overLimits) socket_.settlePendingSend(id);
            if (status != store::PendingMessage::kFailed)
                co_await db_.auxiliary().setPendingSendStatus(id, store::PendingMessage::kFailed);
            if (!self) co_return;
            continue;
        }
        if (socket_.pendingSends().contains(id)) continue;
        const QJsonDocument doc = QJsonDocument::fromJson(row.payload.toUtf8());
        if (!doc.isObject()) continue;
        socket_.trackPendingSend(id, doc.object());
        co_await db_.auxiliary().incrementPendingRetry(id);
        if (!self) co_return;
    }
    socket_.resendPendingSends();
}

QCoro::Task<void> SyncService::seedGapDetector() {
    QPointer<SyncService> self(this);
    try {
        const QHash<QString, qint64> maxSeqs = co_await db_.messages().getMaxSeqIds();
        if (!self) co_return;
        gaps_.reset();
        for (auto it = maxSeqs.begin(); it != maxSeqs.end(); ++it) gaps_.set(it.key(), it.value());
        logLine(QStringLiteral("[GapDetect]"),
                QStringLiteral("initialized %1 conversations from DB").arg(maxSeqs.size()));
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[GapDetect]"),
                QStringLiteral("init error: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace zelvora::sync
