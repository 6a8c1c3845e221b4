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
#include "store/database_service.h"
#include "sync/history_prefetch.h"
#include "sync/sync_service.h"

namespace zelvora::sync {
namespace {
const QString kTag = QStringLiteral("[WS]");
constexpr int kReadPointChunk = 50;
}  // namespace

void SyncService::onAuthenticated() {
    // Messages of this turn reach the store before the sequence touches it.
    flushMessageRows();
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
        }
        socket_.send(QJsonObject{{QStringLiteral("type"), QStringLiteral("getUserInfo")}});
        logLine(QStringLiteral("===="),
                QStringLiteral("APN DEBUG: WS Auth Success, submitting token to server ===="));
        co_await syncReadPoints();
        if (!stillCurrent()) co_return;
        const qint64 newest = co_await db_.getMaxLastMessageTime();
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

QCoro::Task<void> SyncService::syncReadPoints() {
    const QString tag = QStringLiteral("[ReadSync]");
    QPointer<SyncService> self(this);
    try {
        const QList<QVariantMap> rows = co_await db_.getReadPoints();
        if (!self || rows.isEmpty()) co_return;
        QJsonArray points;
        const auto flush = [&] {
            socket_.send(
                QJsonObject{{QStringLiteral("type"), QStringLiteral("batch_update_read_points")},
                            {QStringLiteral("points"), points}});
            points = QJsonArray();
        };
        for (const QVariantMap& row : rows) {
            points.append(QJsonObject{
                {QStringLiteral("conversationId"), row.value(QStringLiteral("id")).toString()},
                {QStringLiteral("seqId"), row.value(QStringLiteral("read_seq_id")).toLongLong()}});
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
    const QList<QVariantMap> rows = co_await db_.getPendingMessages();
    if (!self) co_return;
    const qint64 now = Clock::current().nowMs();
    for (const QVariantMap& row : rows) {
        const QString id = row.value(QStringLiteral("client_message_id")).toString();
        const int status = row.value(QStringLiteral("send_status")).toInt();
        const qint64 retries = row.value(QStringLiteral("retry_count")).toLongLong();
        const qint64 sentAt = row.value(QStringLiteral("sent_at")).toLongLong();
        if (status == 1 || retries > 2 || now - sentAt > kPendingMaxAgeMs) {
            if (status != 1) co_await db_.setPendingSendStatus(id, 1);
            if (!self) co_return;
            continue;
        }
        if (socket_.pendingSends().contains(id)) continue;
        const QJsonDocument doc =
            QJsonDocument::fromJson(row.value(QStringLiteral("payload")).toString().toUtf8());
        if (!doc.isObject()) continue;
        socket_.trackPendingSend(id, doc.object());
        co_await db_.auxiliaryDao().incrementPendingRetry(id);
        if (!self) co_return;
    }
    const QHash<QString, QJsonObject> sends = socket_.pendingSends();
    for (const QJsonObject& frame : sends) socket_.send(frame);
}

QCoro::Task<void> SyncService::seedGapDetector() {
    QPointer<SyncService> self(this);
    try {
        const QHash<QString, qint64> maxSeqs = co_await db_.getMaxSeqIds();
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
