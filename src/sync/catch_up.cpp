// Catch-up after authentication: conversations whose server-side newest
// sequence number is above the highest stored one are synced from there. The
// targets live in the store from the moment they are known until they are
// reached, so that a catch-up cut short goes on at the next authentication.
#include <QPointer>

#include "platform/log.h"
#include "store/auxiliary_dao.h"
#include "store/database_service.h"
#include "sync/sync_requests.h"
#include "sync/sync_service.h"

namespace zelvora::sync {
namespace {
const QString kTag = QStringLiteral("[CatchUp]");
}  // namespace

QCoro::Task<void> SyncService::catchUp() {
    QPointer<SyncService> self(this);
    DatabaseService& db = db_;  // may outlive the sync layer; `this` may not
    QHash<QString, store::CatchUpTarget> owed;
    try {
        owed = co_await db.auxiliary().getCatchUpTargets();
    } catch (const std::exception& e) {
        logLine(kTag, QStringLiteral("targets not read: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self) co_return;
    QHash<QString, qint64> reached;
    int behind = 0;
    for (auto it = owed.begin(); it != owed.end(); ++it) {
        if (it->toSeqId <= it->fromSeqId) {
            reached.insert(it.key(), it->fromSeqId);
            continue;
        }
        const bool known = catchUps_.contains(it.key());
        store::CatchUpTarget& kept = catchUps_[it.key()];
        kept.toSeqId = qMax(kept.toSeqId, it->toSeqId);
        kept.fromSeqId = known ? qMin(kept.fromSeqId, it->fromSeqId) : it->fromSeqId;
        // What the catch-up brings in is known from now on: a live message
        // past the target that skips numbers is a gap.
        gaps_.raise(it.key(), it->toSeqId);
        requests_->want(it.key(), it->fromSeqId, it->toSeqId, false);
        ++behind;
    }
    if (behind > 0) logLine(kTag, QStringLiteral("%1 conversations behind the server").arg(behind));
    if (!reached.isEmpty()) {
        persist(QStringLiteral("catch_up"),
                [](DatabaseService& db, QHash<QString, qint64> reached) -> QCoro::Task<void> {
                    co_await db.auxiliary().clearCatchUpTargets(reached);
                }(db, reached));
    }
}

void SyncService::onSyncSettled(const QString& conversationId, qint64 reached) {
    const auto it = catchUps_.find(conversationId);
    if (it == catchUps_.end() || reached < it->toSeqId) return;
    // A catch-up cut short before this point goes on after the next sign-in
    // from the rows it finds stored.
    catchUps_.erase(it);
    persist(QStringLiteral("catch_up"),
            [](DatabaseService& db, QString id, qint64 reached) -> QCoro::Task<void> {
                QHash<QString, qint64> done;
                done.insert(id, reached);
                co_await db.auxiliary().clearCatchUpTargets(done);
            }(db_, conversationId, reached));
}

}  // namespace zelvora::sync
