// Catch-up after authentication: conversations whose server-side newest
// sequence number is above the highest stored one are synced from there, and
// the targets stay in the store until reached.
#include <QPointer>

#include "platform/log.h"
#include "store/auxiliary_dao.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "sync/sync_requests.h"
#include "sync/sync_service.h"

namespace zelvora::sync {
namespace {
const QString kTag = QStringLiteral("[CatchUp]");

void logStoreError(const char* what, const std::exception& e) {
    logLine(kTag, QString::fromUtf8(what) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
}
}  // namespace

QCoro::Task<void> SyncService::catchUp(QHash<QString, store::CatchUpTarget> targets) {
    if (targets.isEmpty()) co_return;
    QPointer<SyncService> self(this);
    DatabaseService& db = db_;  // may outlive the sync layer; `this` may not
    QHash<QString, qint64> stored;
    try {
        stored = co_await db.messages().getMaxSeqIds();
    } catch (const std::exception& e) {
        logStoreError("stored numbers not read", e);
        co_return;
    }
    if (!self) co_return;
    QHash<QString, store::CatchUpTarget> behind;
    QHash<QString, qint64> reached;
    for (auto it = targets.begin(); it != targets.end(); ++it) {
        const qint64 highest = stored.value(it.key(), 0);
        // What the catch-up brings in is known from now on: a live message
        // past the target that skips numbers is a gap.
        if (highest > gaps_.last(it.key())) gaps_.set(it.key(), highest);
        gaps_.raise(it.key(), it->toSeqId);
        // A start kept from an earlier catch-up wins over the highest stored
        // number, which a page of recent history may have raised past a hole.
        const qint64 from = it->fromSeqId >= 0 ? qMin(it->fromSeqId, highest) : highest;
        if (it->toSeqId > from)
            behind.insert(it.key(), store::CatchUpTarget{from, it->toSeqId});
        else
            reached.insert(it.key(), highest);
    }
    try {
        if (!behind.isEmpty()) co_await db.auxiliary().saveCatchUpTargets(behind);
        if (!reached.isEmpty()) co_await db.auxiliary().clearCatchUpTargets(reached);
    } catch (const std::exception& e) {
        logStoreError("targets not saved", e);
    }
    if (!self || behind.isEmpty()) co_return;
    logLine(kTag, QStringLiteral("%1 conversations behind the server").arg(behind.size()));
    for (auto it = behind.begin(); it != behind.end(); ++it) {
        store::CatchUpTarget& known = catchUps_[it.key()];
        known.toSeqId = qMax(known.toSeqId, it->toSeqId);
        known.fromSeqId =
            known.fromSeqId < 0 ? it->fromSeqId : qMin(known.fromSeqId, it->fromSeqId);
        requests_->want(it.key(), it->fromSeqId, it->toSeqId, false);
    }
}

QCoro::Task<void> SyncService::resumeCatchUp() {
    QPointer<SyncService> self(this);
    QHash<QString, store::CatchUpTarget> owed;
    try {
        owed = co_await db_.auxiliary().getCatchUpTargets();
    } catch (const std::exception& e) {
        logStoreError("targets not read", e);
        co_return;
    }
    if (!self || owed.isEmpty()) co_return;
    co_await catchUp(owed);
}

void SyncService::onSyncAnswered(const QString& conversationId, qint64 newest, bool settled,
                                 qint64 reached) {
    const auto it = catchUps_.find(conversationId);
    if (it == catchUps_.end()) return;
    DatabaseService& db = db_;
    if (settled && reached >= it->toSeqId) {
        catchUps_.erase(it);
        persist(QStringLiteral("sync_response"),
                [](DatabaseService& db, QString id, qint64 reached) -> QCoro::Task<void> {
                    QHash<QString, qint64> done;
                    done.insert(id, reached);
                    co_await db.auxiliary().clearCatchUpTargets(done);
                }(db, conversationId, reached));
        return;
    }
    // Queued after the page's rows, so the start never passes what is stored.
    if (newest > it->fromSeqId) {
        it->fromSeqId = newest;
        persist(QStringLiteral("sync_response"),
                [](DatabaseService& db, QString id, qint64 seq) -> QCoro::Task<void> {
                    co_await db.auxiliary().advanceCatchUp(id, seq);
                }(db, conversationId, newest));
    }
}

}  // namespace zelvora::sync
