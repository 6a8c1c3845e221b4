/*
 * Readies conversations before the user opens them, in two independent ways. prefetchHistory
 * filters a conversation list down to the unread ones without stored messages and sends batched
 * history requests for them, pausing between batches; the answers are not handled here.
 * warmMessageCache sends nothing and loads one small page for each of the first conversations the
 * store returns. Both log a failed store query and end, so the error does not reach their callers.
 */
#include "sync/history_prefetch.h"

#include <QCoroTimer>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <cmath>

#include "platform/clock.h"
#include "platform/log.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/message_dao.h"

namespace zelvora::sync {
namespace {
constexpr int kChunk = 10;
constexpr int kPauseMs = 200;
constexpr int kHistoryLimit = 20;
}  // namespace

QCoro::Task<void> prefetchHistory(QObject* owner, FrameSender send, DatabaseService& db,
                                  QJsonArray items) {
    QPointer<QObject> alive(owner);
    QStringList candidates;
    for (const QJsonValue& v : items) {
        const QJsonObject item = v.toObject();
        const QJsonValue unread = item.value(QStringLiteral("unreadCount"));
        // A count that is missing or not a number is skipped, and so is a fraction below one: 0.5
        // truncates to 0.
        if (!unread.isDouble() || std::trunc(unread.toDouble()) <= 0) continue;
        const QJsonValue id = item.value(QStringLiteral("id"));
        if (id.isString()) {
            candidates.append(id.toString());
        } else if (!id.isUndefined() && !id.isNull()) {
            // An id of another kind ends the prefetch here, like a store error.
            co_return;
        }
    }
    if (candidates.isEmpty()) co_return;

    QStringList targets;
    try {
        const QStringList stored =
            co_await db.conversations().conversationsWithMessages(candidates);
        for (const QString& id : std::as_const(candidates))
            if (!stored.contains(id)) targets.append(id);
    } catch (const std::exception& e) {
        debugLine(QStringLiteral("[Prefetch]"), QString::fromUtf8(e.what()));
        co_return;
    }
    // The owner may have gone during the query, and send must not run after that.
    if (targets.isEmpty() || !alive) co_return;

    // Rounds up: 23 targets give (23 + 9) / 10 = 3 chunks, of 10, 10 and 3.
    const int chunks = (targets.size() + kChunk - 1) / kChunk;
    for (int i = 0; i < chunks; ++i) {
        const QStringList chunk = targets.mid(i * kChunk, kChunk);
        logLine(QStringLiteral("[Prefetch]"),
                QStringLiteral("batch fetching %1 conversations (%2/%3)")
                    .arg(chunk.size())
                    .arg(i + 1)
                    .arg(chunks));
        send(QJsonObject{{QStringLiteral("type"), QStringLiteral("batch_get_history")},
                         {QStringLiteral("conversationIds"), QJsonArray::fromStringList(chunk)},
                         {QStringLiteral("limit"), kHistoryLimit}});
        // No pause follows the last chunk, so a single chunk ends without waiting.
        if (i + 1 < chunks) {
            // A precise timer: a coarse one may end the pause up to 5 % early.
            QTimer pause;
            pause.setTimerType(Qt::PreciseTimer);
            pause.setSingleShot(true);
            pause.start(Clock::current().delayMs(kPauseMs));
            co_await pause;
            if (!alive) co_return;
        }
    }
}

QCoro::Task<void> warmMessageCache(DatabaseService& db) {
    const QString tag = QStringLiteral("[CacheWarm]");
    QPointer<DatabaseService> alive(&db);
    try {
        const QList<store::Conversation> rows = co_await db.conversations().getConversations();
        QStringList ids;
        for (const store::Conversation& row : rows) {
            if (ids.size() == 10) break;
            ids.append(row.id);
        }
        for (const QString& id : std::as_const(ids)) {
            // Checked before each page because the store can go away while the previous load is
            // awaited.
            if (!alive) co_return;
            co_await db.messages().loadMessagesPage(id, 1);
        }
        logLine(tag, QStringLiteral("warmed %1 conversations").arg(ids.size()));
    } catch (const std::exception& e) {
        logLine(tag, QStringLiteral("error: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace zelvora::sync
