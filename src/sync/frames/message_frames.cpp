// Frames of messages and conversations: stored, acknowledged, checked for
// sequence gaps and published on messageEvents.
#include <QJsonArray>
#include <QPointer>
#include <cmath>

#include "net/websocket_service.h"
#include "platform/log.h"
#include "store/database_service.h"
#include "store/value_coercion.h"
#include "sync/frames/builtin_frames.h"
#include "sync/frames/frame_values.h"
#include "sync/history_prefetch.h"
#include "sync/sync_service.h"

namespace zelvora::sync::frames {
namespace {

// --- store reactions --------------------------------------------------------------------

QCoro::Task<void> storeMessageRows(DatabaseService& db, QJsonValue rows) {
    // Shared by history_response and sync_response. It takes the store rather than the service, so
    // it has nothing to check after suspending. Data that is not a list is ignored.
    if (!rows.isArray()) co_return;
    const QVariantList list = rows.toArray().toVariantList();
    co_await db.upsertMessages(list);
}

QCoro::Task<void> storeBatchHistory(SyncService& sync, QJsonValue dataValue) {
    if (!dataValue.isObject()) co_return;
    // The sync layer may be gone at any await; the store outlives it.
    QPointer<SyncService> alive(&sync);
    // The reference is fetched once, while the service is known to exist, and stays usable across
    // the awaits below.
    DatabaseService& db = sync.db();
    const QJsonObject data = dataValue.toObject();
    // The map's values are lists of rows and its keys are not used. With {"a": [two rows], "b":
    // null} there is one upsert, of two rows. The iterators remain valid across suspensions
    // because data is a local constant held in the coroutine frame.
    for (auto it = data.begin(); it != data.end(); ++it) {
        // Tested at the start of each pass: once the service is gone the remaining lists are
        // skipped, while those already written stay.
        if (!alive) co_return;
        if (!it.value().isArray()) continue;
        const QVariantList rows = it.value().toArray().toVariantList();
        co_await db.upsertMessages(rows);
    }
}

QCoro::Task<void> storeConversationList(SyncService& sync, QJsonValue data) {
    QPointer<SyncService> alive(&sync);
    if (data.isArray()) {
        const QJsonArray items = data.toArray();
        const QVariantList rows = items.toVariantList();
        // The conversations are stored before history is requested for them, and the check after
        // the await is needed because the prefetch uses the service and its socket.
        co_await sync.db().upsertConversations(rows);
        if (!alive) co_return;
        WebSocketService* socket = &sync.socket();
        prefetchHistory(
            &sync, [socket](const QJsonObject& frame) { socket->send(frame); }, sync.db(), items);
    }
    // Runs for an answer without a list too, so the initial loading is completed even when there
    // was nothing to store.
    if (alive) sync.completeInitialList();
}

QCoro::Task<void> storeConversationUpdate(SyncService& sync, QJsonValue dataValue) {
    if (!dataValue.isObject()) co_return;
    const QJsonObject data = dataValue.toObject();
    // The id may come under either key. It is needed only for the comparison with the open
    // conversation; the record is passed on with the keys it came with.
    QJsonValue idValue = data.value(QStringLiteral("id"));
    if (!present(idValue)) idValue = data.value(QStringLiteral("conversationId"));
    if (present(idValue) && !idValue.isString()) failFrame("conversation_updated: id is not text");
    const QString id = idValue.toString();
    QJsonObject record = data;
    // The open conversation is being read: its unread count stays 0.
    if (!id.isEmpty() && id == sync.activeConversationId() &&
        record.contains(QStringLiteral("unreadCount")))
        record.insert(QStringLiteral("unreadCount"), 0);
    co_await sync.db().upsertConversations(oneRow(record));
}

// Tests for a null text, not an empty one: null is what asText gives for an absent or null
// messageId, and in that case there is no message to mark.
QCoro::Task<void> markRecalled(DatabaseService& db, QJsonValue dataValue) {
    if (!dataValue.isObject()) co_return;
    const QString id = asText(dataValue.toObject().value(QStringLiteral("messageId")));
    if (!id.isNull()) co_await db.markMessageRecalled(id);
}

QCoro::Task<void> markDeleted(DatabaseService& db, QJsonValue dataValue) {
    if (!dataValue.isObject()) co_return;
    const QString id = asText(dataValue.toObject().value(QStringLiteral("messageId")));
    if (!id.isNull()) co_await db.markMessageDeleted(id);
}

QCoro::Task<void> storeReadPoint(SyncService& sync, QJsonObject frame) {
    // The fields of this frame lie at the top level, so the whole frame is passed in rather than
    // its data.
    const QString userId = asText(frame.value(QStringLiteral("userId")));
    // The user's own read point from another device is reported by the server
    // to the others, not stored here.
    if (!userId.isEmpty() && userId == sync.ownUserId()) co_return;
    const QString cid = asText(frame.value(QStringLiteral("conversationId")));
    const QJsonValue readValue = frame.value(QStringLiteral("readSeqId"));
    if (present(readValue) && !readValue.isDouble())
        failFrame("read_point_updated: readSeqId is not a number");
    // Drops the fraction, so 12.7 becomes 12. An absent or null value becomes 0, which the test
    // below leaves out together with negative numbers.
    const qint64 readSeq = qint64(std::trunc(readValue.toDouble()));
    if (!cid.isEmpty() && readSeq > 0) co_await sync.db().updateReadSeqId(cid, readSeq);
}

// --- reactions -----------------------------------------------------------------------------

void checkSequenceAndAck(SyncService& sync, const QJsonObject& data) {
    // Compares the message's number with what the service has seen for its conversation, asks for
    // the missing range if there is one, and then acknowledges. Both fields must be there; a
    // message without either is neither checked nor acknowledged.
    const QJsonValue seqValue = data.value(QStringLiteral("seqId"));
    const QJsonValue convValue = data.value(QStringLiteral("conversationId"));
    if (seqValue.isUndefined() || convValue.isUndefined()) return;
    const QString conversationId = store::scalarText(convValue);
    const qint64 seq = valueInt(seqValue);
    const SeqGap gap = sync.detectSeqGap(conversationId, seq);
    if (gap.hasGap) {
        debugLine(QStringLiteral("[GapDetect]"), QStringLiteral("gap in %1: missing %2-%3")
                                                     .arg(conversationId)
                                                     .arg(gap.fromSeq)
                                                     .arg(gap.toSeq));
        // The start passed is one below the first missing number: if 5 to 7 are missing, the call
        // asks with 4 and 7.
        sync.requestSync(conversationId, gap.fromSeq - 1, gap.toSeq);
    }
    // The acknowledgement is queued whether or not a gap was found, and it carries the values
    // exactly as the server sent them.
    sync.socket().queueReadAck(seqValue, convValue);
}

// The server answered a chat frame: it no longer waits, and its outbox row
// goes (or, refused, stays marked failed so that it can be resent by hand).
void settleSend(SyncService& sync, const QJsonObject& data, bool failed) {
    // Frames without a clientMessageId cannot be matched to a waiting send, so nothing is settled
    // for them.
    const QJsonValue idValue = data.value(QStringLiteral("clientMessageId"));
    if (!present(idValue)) return;
    const QString id = store::scalarText(idValue);
    sync.socket().settlePendingSend(id);
    // The acknowledged message row is written before its outbox row goes.
    sync.flushMessageRows();
    // The outbox change runs on its own after the handler returns, so its inputs are passed as
    // parameters, which the coroutine keeps, and not as captures. A store error is logged here
    // because no caller awaits the task.
    sync.fireAndForget([](DatabaseService& db, QString id, bool failed) -> QCoro::Task<void> {
        try {
            if (failed)
                co_await db.setPendingSendStatus(id, 1);
            else
                co_await db.deletePendingMessage(id);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("[DB]"),
                    QStringLiteral("pending row update failed: ") + QString::fromUtf8(e.what()));
        }
    }(sync.db(), id, failed));
}

// Queues the data as a message row only if it has an id; an acknowledgement without one still
// settles its send, but adds no row.
void queueRowOf(SyncService& sync, const QJsonObject& frame) {
    const QJsonValue data = frame.value(kData);
    if (data.isObject() && data.toObject().contains(QStringLiteral("id")))
        sync.queueMessageRow(data.toObject());
}

void publish(SyncService& sync, const QJsonObject& frame) {
    Q_EMIT sync.messageEvents(frame);
}

}  // namespace

// Handlers do their storing first and publish last. Those that use persist do not await it, so
// listeners of messageEvents may run before the write is finished and should rely on the frame
// itself.
void addMessageFrames(FrameTable& table) {
    table.add(
        QStringLiteral("new_message"),
        [](SyncService& sync, const QJsonObject& frame) {
            queueRowOf(sync, frame);
            checkSequenceAndAck(sync, frame.value(kData).toObject());
            publish(sync, frame);
        },
        true);
    table.add(
        QStringLiteral("message_sent_ack"),
        [](SyncService& sync, const QJsonObject& frame) {
            // Must come before settleSend, which flushes the queued rows before it removes the
            // outbox entry. In the other order the acknowledged row would miss that flush.
            queueRowOf(sync, frame);
            settleSend(sync, frame.value(kData).toObject(), false);
            publish(sync, frame);
        },
        true);
    table.add(QStringLiteral("message_send_failed"),
              [](SyncService& sync, const QJsonObject& frame) {
                  // A refused message gets no row from this frame; only its outbox entry changes.
                  settleSend(sync, frame.value(kData).toObject(), true);
                  publish(sync, frame);
              });
    table.add(QStringLiteral("message_recalled"), [](SyncService& sync, const QJsonObject& frame) {
        sync.persist(QStringLiteral("message_recalled"),
                     markRecalled(sync.db(), frame.value(kData)));
        publish(sync, frame);
    });
    // The lambda copies the pointer to the literal, so each of the two rows keeps its own type
    // name after the loop has ended.
    for (const char* type : {"message_deleted", "message_deleted_local"})
        table.add(QLatin1String(type), [type](SyncService& sync, const QJsonObject& frame) {
            sync.persist(QLatin1String(type), markDeleted(sync.db(), frame.value(kData)));
            publish(sync, frame);
        });
    table.add(QStringLiteral("history_response"), [](SyncService& sync, const QJsonObject& frame) {
        sync.persist(QStringLiteral("history_response"),
                     storeMessageRows(sync.db(), frame.value(kData)));
        publish(sync, frame);
    });
    table.add(QStringLiteral("sync_response"), [](SyncService& sync, const QJsonObject& frame) {
        sync.persist(QStringLiteral("sync_response"),
                     storeMessageRows(sync.db(), frame.value(kData)));
        // Called without waiting for the rows to be stored, so it must not assume that they can
        // already be read back.
        sync.onSyncResponse(frame);
        publish(sync, frame);
    });
    table.add(QStringLiteral("batch_history_response"),
              [](SyncService& sync, const QJsonObject& frame) {
                  sync.persist(QStringLiteral("batch_history_response"),
                               storeBatchHistory(sync, frame.value(kData)));
                  publish(sync, frame);
              });
    table.add(QStringLiteral("conversation_list_response"),
              [](SyncService& sync, const QJsonObject& frame) {
                  sync.persist(QStringLiteral("conversation_list_response"),
                               storeConversationList(sync, frame.value(kData)));
                  publish(sync, frame);
              });
    table.add(QStringLiteral("conversation_updated"),
              [](SyncService& sync, const QJsonObject& frame) {
                  sync.persist(QStringLiteral("conversation_updated"),
                               storeConversationUpdate(sync, frame.value(kData)));
                  publish(sync, frame);
              });
    table.add(QStringLiteral("read_point_updated"),
              [](SyncService& sync, const QJsonObject& frame) {
                  sync.persist(QStringLiteral("read_point_updated"), storeReadPoint(sync, frame));
                  publish(sync, frame);
              });
    // The server confirmed the user's own deletion: marked here, and told to
    // the open chat as a local deletion.
    table.add(QStringLiteral("message_delete_success"), [](SyncService& sync,
                                                           const QJsonObject& frame) {
        // Here messageId is at the top level of the frame, not under data.
        const QJsonValue id = frame.value(QStringLiteral("messageId"));
        if (!present(id)) return;
        const QString messageId = store::scalarText(id);
        sync.fireAndForget([](DatabaseService& db, QString messageId) -> QCoro::Task<void> {
            try {
                co_await db.markMessageDeleted(messageId);
            } catch (const std::exception& e) {
                logLine(QStringLiteral("[DB]"),
                        QStringLiteral("mark deleted failed: ") + QString::fromUtf8(e.what()));
            }
        }(sync.db(), messageId));
        // Builds a frame of the shape markDeleted reads, with messageId inside data and the id in
        // its original JSON kind. It goes straight to the signal and not through the table, so the
        // message_deleted_local row does not run and the message is not marked a second time.
        publish(sync, QJsonObject{{QStringLiteral("type"), QStringLiteral("message_deleted_local")},
                                  {kData, QJsonObject{{QStringLiteral("messageId"), id}}}});
    });
    table.add(QStringLiteral("profile_updated"), publish);
}

}  // namespace zelvora::sync::frames
