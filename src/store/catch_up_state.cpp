// The catch-up targets of the auxiliary tables: two sync_state rows per
// conversation, "catch_up_to:<id>" and "catch_up_from:<id>".
#include <QSqlQuery>

#include "store/auxiliary_dao.h"
#include "store/database_worker.h"
#include "store/sql_util.h"
#include "store/value_coercion.h"

namespace zelvora {

using store::CatchUpTarget;
using store::execSql;
using store::StoreConnection;
using store::toIntOr;

namespace {

const QString kToPrefix = QStringLiteral("catch_up_to:");
const QString kFromPrefix = QStringLiteral("catch_up_from:");

QString toKey(const QString& id) {
    return kToPrefix + id;
}
QString fromKey(const QString& id) {
    return kFromPrefix + id;
}

// The two-argument MAX keeps the larger number: a stored 50 stays when 40 arrives and becomes 60
// when 60 does. A key not stored yet takes the new value.
const QString kRaise = QStringLiteral(
    "INSERT INTO sync_state (key, value) VALUES (?, ?) "
    "ON CONFLICT(key) DO UPDATE SET value = MAX(value, excluded.value)");

}  // namespace

// Reads both kinds of rows in one query, pairs them by conversation id, then asks the messages
// table how far each start can move forward. Nothing is written back, so the advance is worked out
// again on each call.
QCoro::Task<QHash<QString, CatchUpTarget>> AuxiliaryDao::getCatchUpTargets() {
    auto task = worker_.run<QHash<QString, CatchUpTarget>>([](StoreConnection& c) {
        QSqlDatabase& db = c.ensureOpen();
        // substr compares the prefixes literally, whereas LIKE would treat their underscores as
        // wildcards.
        QSqlQuery query =
            execSql(db,
                    QStringLiteral("SELECT key, value FROM sync_state "
                                   "WHERE substr(key, 1, ?) = ? OR substr(key, 1, ?) = ?"),
                    {kToPrefix.size(), kToPrefix, kFromPrefix.size(), kFromPrefix});
        QHash<QString, CatchUpTarget> to;
        QHash<QString, qint64> from;
        while (query.next()) {
            const QString key = query.value(0).toString();
            const qint64 value = toIntOr(query.value(1));
            if (key.startsWith(kToPrefix))
                to[key.mid(kToPrefix.size())].toSeqId = value;
            else
                from.insert(key.mid(kFromPrefix.size()), value);
        }
        // The rows stored without a break after the start count as fetched
        // (live messages or pages of an earlier attempt). A start without a
        // target is left over from a race and means nothing; a target without
        // a start is fetched from the beginning.
        QSqlQuery run = store::prepare(
            db,
            QStringLiteral("SELECT MIN(m.seq_id) FROM messages m WHERE m.conversation_id = ? "
                           "AND m.seq_id > ? AND EXISTS (SELECT 1 FROM messages WHERE "
                           "conversation_id = ? AND seq_id = ? + 1) AND NOT EXISTS (SELECT 1 FROM "
                           "messages n WHERE n.conversation_id = ? AND n.seq_id = m.seq_id + 1)"));
        for (auto it = to.begin(); it != to.end(); ++it) {
            const qint64 start = from.value(it.key(), 0);
            // With start 10 and rows 11, 12, 13 and 15 stored, 13 and 15 have no successor, so MIN
            // gives 13. If 11 is missing, MIN runs over no rows and yields NULL, which leaves the
            // start at 10. Rows marked deleted count as stored here, as the query does not look at
            // is_deleted.
            store::execBound(run, {it.key(), start, it.key(), start, it.key()});
            const QVariant end = run.next() ? run.value(0) : QVariant();
            run.finish();
            it->fromSeqId = end.isNull() ? start : qMax(start, toIntOr(end));
        }
        return to;
    });
    co_return co_await task;
}

// Saving can widen a stored range but not narrow it: with 30 to 50 stored, 40 to 45 changes
// nothing, while 20 to 60 replaces both ends.
QCoro::Task<void> AuxiliaryDao::saveCatchUpTargets(QHash<QString, CatchUpTarget> targets) {
    if (targets.isEmpty()) co_return;
    auto task = worker_.run<void>([targets](StoreConnection& c) {
        QSqlDatabase& db = c.ensureOpen();
        store::Transaction tx(db);
        QSqlQuery raise = store::prepare(db, kRaise);
        // A start only moves down here: a lower one still has to be fetched.
        QSqlQuery lower = store::prepare(
            db,
            QStringLiteral("INSERT INTO sync_state (key, value) VALUES (?, ?) "
                           "ON CONFLICT(key) DO UPDATE SET value = MIN(value, excluded.value)"));
        QSqlQuery highest =
            store::prepare(db, QStringLiteral("SELECT COALESCE(MAX(seq_id), 0) FROM messages "
                                              "WHERE conversation_id = ? AND is_deleted = 0"));
        for (auto it = targets.begin(); it != targets.end(); ++it) {
            qint64 from = it->fromSeqId;
            // A negative start is replaced by the newest message not marked deleted: rows 1 to 20
            // with 20 deleted give 19, and no such row gives 0. The MIN in `lower` still applies
            // afterwards, so a lower start already stored wins.
            if (from < 0) {
                store::execBound(highest, {it.key()});
                from = highest.next() ? toIntOr(highest.value(0)) : 0;
                highest.finish();
            }
            store::execBound(raise, {toKey(it.key()), it->toSeqId});
            store::execBound(lower, {fromKey(it.key()), from});
        }
        tx.commit();
    });
    co_await task;
}

QCoro::Task<void> AuxiliaryDao::clearCatchUpTargets(QHash<QString, qint64> reached) {
    if (reached.isEmpty()) co_return;
    auto task = worker_.run<void>([reached](StoreConnection& c) {
        QSqlDatabase& db = c.ensureOpen();
        store::Transaction tx(db);
        QSqlQuery dropTo = store::prepare(
            db, QStringLiteral("DELETE FROM sync_state WHERE key = ? AND value <= ?"));
        // The start goes with its target.
        QSqlQuery dropFrom =
            store::prepare(db, QStringLiteral("DELETE FROM sync_state WHERE key = ? AND NOT EXISTS "
                                              "(SELECT 1 FROM sync_state WHERE key = ?)"));
        for (auto it = reached.begin(); it != reached.end(); ++it) {
            // The target must go first, because the second statement drops the start only when no
            // target row is left. With 50 stored, reaching 50 removes both rows; reaching 45 keeps
            // both, so the catch-up can go on from its start.
            store::execBound(dropTo, {toKey(it.key()), it.value()});
            store::execBound(dropFrom, {fromKey(it.key()), toKey(it.key())});
        }
        tx.commit();
    });
    co_await task;
}

}  // namespace zelvora
