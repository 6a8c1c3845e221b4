// Frames of messages and conversations: stored, acknowledged, checked for
// sequence gaps and published on messageEvents.
#include "messaging/message_frames.h"

#include <QJsonArray>
#include <QPointer>
#include <cmath>
#include <optional>

#include "net/websocket_service.h"
#include "platform/log.h"
#include "store/auxiliary_dao.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "store/records/wire_reader.h"
#include "store/value_coercion.h"
#include "sync/frame_table.h"
#include "sync/frames/frame_values.h"
#include "sync/history_prefetch.h"
#include "sync/sync_service.h"

namespace zelvora::messaging {
// The rows and their helpers keep to a namespace of their own: the names they
// take from the sync layer stay out of the rest of messaging.
namespace message_rows {
namespace {

using sync::FrameTable;
using sync::OwedAck;
using sync::SeqGap;
using sync::SyncService;
using sync::frames::asText;
using sync::frames::failFrame;
using sync::frames::kData;
using sync::frames::oneRow;
using sync::frames::present;
using sync::frames::valueInt;

// --- records, read once from the frame ------------------------------------------------

// The frame's message as a record, when its data is a map with an "id".
std::optional<store::Message> messageOf(const QJsonObject& frame) {
    const QJsonValue data = frame.value(kData);
    if (!data.isObject() || !data.toObject().contains(QStringLiteral("id"))) return std::nullopt;
    return store::messageFromWire(data.toObject());
}

// Reads records off a frame; a value of the wrong kind is logged as the
// store's failure for that frame would be, and nothing is stored.
template <typename Read>
auto readOrLog(const QString& type, Read read) -> std::optional<decltype(read())> {
    try {
        return read();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[DB]"), QStringLiteral("persist error type=") + type +
                                            QStringLiteral(": ") + QString::fromUtf8(e.what()) +
                                            QLatin1Char('\n'));
        return std::nullopt;
    }
}

// --- store reactions --------------------------------------------------------------------

QCoro::Task<void> storeMessageRows(DatabaseService& db, QList<store::Message> rows) {
    co_await db.messages().upsertMessages(rows);
}

QCoro::Task<void> storeBatchHistory(SyncService& sync, QList<QList<store::Message>> pages) {
    // The sync layer may be gone at any await; the store outlives it.
    QPointer<SyncService> alive(&sync);
    DatabaseService& db = sync.db();
    for (const QList<store::Message>& rows : std::as_const(pages)) {
        if (!alive) co_return;
        co_await db.messages().upsertMessages(rows);
    }
}

// The server-side newest sequence number of each listed conversation.
QHash<QString, store::CatchUpTarget> newestSeqIds(const QJsonArray& items) {
    QHash<QString, store::CatchUpTarget> out;
    for (const QJsonValue& v : items) {
        const QJsonObject item = v.toObject();
        const QJsonValue id = item.value(QStringLiteral("id"));
        const qint64 newest = valueInt(item.value(QStringLiteral("lastSeqId")));
        if (id.isString() && !id.toString().isEmpty() && newest > 0)
            out.insert(id.toString(), store::CatchUpTarget{-1, newest});
    }
    return out;
}

QCoro::Task<void> storeConversationList(SyncService& sync,
                                        std::optional<QList<store::Conversation>> rows,
                                        QJsonArray items) {
    QPointer<SyncService> alive(&sync);
    DatabaseService& db = sync.db();
    if (rows) {
        // The targets are stored before the rows: those rows move the next
        // list request past these conversations, so a crash between the two
        // writes would lose the catch-up. Where each catch-up starts is read
        // in the same transaction, before any later message can land above
        // a hole (the database thread runs jobs in the order they come).
        const QHash<QString, store::CatchUpTarget> targets = newestSeqIds(items);
        QCoro::Task<void> saving = db.auxiliary().saveCatchUpTargets(targets);
        co_await db.conversations().upsertConversations(*rows);
        try {
            co_await std::move(saving);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("[CatchUp]"),
                    QStringLiteral("targets not saved: ") + QString::fromUtf8(e.what()));
        }
        if (!alive) co_return;
        sync.fireAndForget(sync.catchUp());
        WebSocketService* socket = &sync.socket();
        sync::prefetchHistory(
            &sync, [socket](const QJsonObject& frame) { socket->send(frame); }, db, items);
    }
    if (alive) sync.completeInitialList();
}

QCoro::Task<void> storeConversations(DatabaseService& db, QList<store::Conversation> rows) {
    co_await db.conversations().upsertConversations(rows);
}

// The record of a "conversation_updated" frame; nullopt when its data is not a map.
std::optional<QList<store::Conversation>> conversationUpdate(SyncService& sync,
                                                             const QJsonValue& dataValue) {
    if (!dataValue.isObject()) return std::nullopt;
    const QJsonObject data = dataValue.toObject();
    QJsonValue idValue = data.value(QStringLiteral("id"));
    if (!present(idValue)) idValue = data.value(QStringLiteral("conversationId"));
    if (present(idValue) && !idValue.isString()) failFrame("conversation_updated: id is not text");
    const QString id = idValue.toString();
    QJsonObject record = data;
    // The open conversation is being read: its unread count stays 0.
    if (!id.isEmpty() && id == sync.activeConversationId() &&
        record.contains(QStringLiteral("unreadCount")))
        record.insert(QStringLiteral("unreadCount"), 0);
    return oneRow(record);
}

QCoro::Task<void> markRecalled(DatabaseService& db, QJsonValue dataValue) {
    if (!dataValue.isObject()) co_return;
    const QString id = asText(dataValue.toObject().value(QStringLiteral("messageId")));
    if (!id.isNull()) co_await db.messages().markMessageRecalled(id);
}

QCoro::Task<void> markDeleted(DatabaseService& db, QJsonValue dataValue) {
    if (!dataValue.isObject()) co_return;
    const QString id = asText(dataValue.toObject().value(QStringLiteral("messageId")));
    if (!id.isNull()) co_await db.messages().markMessageDeleted(id);
}

QCoro::Task<void> storeReadPoint(SyncService& sync, QJsonObject frame) {
    const QString userId = asText(frame.value(QStringLiteral("userId")));
    // The user's own read point from another device is reported by the server
    // to the others, not stored here.
    if (!userId.isEmpty() && userId == sync.ownUserId()) co_return;
    const QString cid = asText(frame.value(QStringLiteral("conversationId")));
    const QJsonValue readValue = frame.value(QStringLiteral("readSeqId"));
    if (present(readValue) && !readValue.isDouble())
        failFrame("read_point_updated: readSeqId is not a number");
    const qint64 readSeq = qint64(std::trunc(readValue.toDouble()));
    if (!cid.isEmpty() && readSeq > 0)
        co_await sync.db().conversations().updateReadSeqId(cid, readSeq);
}

// --- reactions -----------------------------------------------------------------------------

// The gap check of a delivered message; the ack it owes when it carries both
// values (queued by the persister once its row is stored).
std::optional<OwedAck> checkSequence(SyncService& sync, const QJsonObject& data) {
    const QJsonValue seqValue = data.value(QStringLiteral("seqId"));
    const QJsonValue convValue = data.value(QStringLiteral("conversationId"));
    if (seqValue.isUndefined() || convValue.isUndefined()) return std::nullopt;
    const QString conversationId = store::scalarText(convValue);
    const qint64 seq = valueInt(seqValue);
    const SeqGap gap = sync.detectSeqGap(conversationId, seq);
    if (gap.hasGap) {
        debugLine(QStringLiteral("[GapDetect]"), QStringLiteral("gap in %1: missing %2-%3")
                                                     .arg(conversationId)
                                                     .arg(gap.fromSeq)
                                                     .arg(gap.toSeq));
        sync.requestSync(conversationId, gap.fromSeq - 1, gap.toSeq);
    }
    return OwedAck{seqValue, convValue};
}

// The server answered a chat frame: it no longer waits, and its outbox row
// goes (or, refused, stays marked failed so that it can be resent by hand).
void settleSend(SyncService& sync, const QJsonObject& data, bool failed) {
    const QJsonValue idValue = data.value(QStringLiteral("clientMessageId"));
    if (!present(idValue)) return;
    const QString id = store::scalarText(idValue);
    sync.socket().settlePendingSend(id);
    // The acknowledged message row is written before its outbox row goes.
    sync.flushMessageRows();
    sync.fireAndForget([](DatabaseService& db, QString id, bool failed) -> QCoro::Task<void> {
        try {
            if (failed)
                co_await db.auxiliary().setPendingSendStatus(id, store::PendingMessage::kFailed);
            else
                co_await db.auxiliary().deletePendingMessage(id);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("[DB]"),
                    QStringLiteral("pending row update failed: ") + QString::fromUtf8(e.what()));
        }
    }(sync.db(), id, failed));
}

void publish(SyncService& sync, const QJsonObject& frame) {
    Q_EMIT sync.messageEvents(frame);
}

void addMessageFrames(FrameTable& table) {
    table.add(
        QStringLiteral("new_message"),
        [](SyncService& sync, const QJsonObject& frame) {
            const std::optional<store::Message> message = messageOf(frame);
            const std::optional<OwedAck> ack = checkSequence(sync, frame.value(kData).toObject());
            // Acknowledged only once stored: a message without a row owes none.
            if (message) sync.queueMessageRow(*message, ack);
            if (message) Q_EMIT sync.messageReceived(*message);
            publish(sync, frame);
        },
        true);
    table.add(
        QStringLiteral("message_sent_ack"),
        [](SyncService& sync, const QJsonObject& frame) {
            const std::optional<store::Message> message = messageOf(frame);
            if (message) sync.queueMessageRow(*message);
            settleSend(sync, frame.value(kData).toObject(), false);
            if (message) Q_EMIT sync.messageAcknowledged(*message);
            publish(sync, frame);
        },
        true);
    table.add(QStringLiteral("message_send_failed"),
              [](SyncService& sync, const QJsonObject& frame) {
                  settleSend(sync, frame.value(kData).toObject(), true);
                  publish(sync, frame);
              });
    table.add(QStringLiteral("message_recalled"), [](SyncService& sync, const QJsonObject& frame) {
        sync.persist(QStringLiteral("message_recalled"),
                     markRecalled(sync.db(), frame.value(kData)));
        publish(sync, frame);
    });
    for (const char* type : {"message_deleted", "message_deleted_local"})
        table.add(QLatin1String(type), [type](SyncService& sync, const QJsonObject& frame) {
            sync.persist(QLatin1String(type), markDeleted(sync.db(), frame.value(kData)));
            publish(sync, frame);
        });
    for (const char* type : {"history_response", "sync_response"})
        table.add(QLatin1String(type), [type](SyncService& sync, const QJsonObject& frame) {
            const QJsonValue data = frame.value(kData);
            const bool rows = data.isArray();
            const QList<store::Message> messages =
                rows ? store::messagesFromWire(data.toArray()) : QList<store::Message>();
            if (rows) sync.persist(QLatin1String(type), storeMessageRows(sync.db(), messages));
            if (QLatin1String(type) == QLatin1String("sync_response")) sync.onSyncResponse(frame);
            if (rows) Q_EMIT sync.historyReceived(messages);
            publish(sync, frame);
        });
    table.add(QStringLiteral("batch_history_response"), [](SyncService& sync,
                                                           const QJsonObject& frame) {
        const QJsonValue data = frame.value(kData);
        if (data.isObject()) {
            // One page per conversation, written in the order they came.
            QList<QList<store::Message>> pages;
            const QJsonObject byConversation = data.toObject();
            for (auto it = byConversation.begin(); it != byConversation.end(); ++it)
                if (it.value().isArray())
                    pages.append(store::messagesFromWire(it.value().toArray()));
            sync.persist(QStringLiteral("batch_history_response"), storeBatchHistory(sync, pages));
            for (const QList<store::Message>& page : std::as_const(pages))
                Q_EMIT sync.historyReceived(page);
        }
        publish(sync, frame);
    });
    table.add(QStringLiteral("conversation_list_response"),
              [](SyncService& sync, const QJsonObject& frame) {
                  const QString type = QStringLiteral("conversation_list_response");
                  const QJsonValue data = frame.value(kData);
                  if (data.isArray()) {
                      const QJsonArray items = data.toArray();
                      const std::optional<QList<store::Conversation>> rows =
                          readOrLog(type, [&] { return store::conversationsFromWire(items); });
                      // A list that cannot be read leaves the initial-list wait as it is.
                      if (rows) {
                          sync.persist(type, storeConversationList(sync, rows, items));
                          Q_EMIT sync.conversationsReceived(*rows);
                      }
                  } else {
                      sync.persist(type, storeConversationList(sync, std::nullopt, {}));
                  }
                  publish(sync, frame);
              });
    table.add(QStringLiteral("conversation_updated"),
              [](SyncService& sync, const QJsonObject& frame) {
                  const QString type = QStringLiteral("conversation_updated");
                  const auto rows =
                      readOrLog(type, [&] { return conversationUpdate(sync, frame.value(kData)); });
                  if (rows && *rows) {
                      sync.persist(type, storeConversations(sync.db(), **rows));
                      Q_EMIT sync.conversationsReceived(**rows);
                  }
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
        const QJsonValue id = frame.value(QStringLiteral("messageId"));
        if (!present(id)) return;
        const QString messageId = store::scalarText(id);
        sync.fireAndForget([](DatabaseService& db, QString messageId) -> QCoro::Task<void> {
            try {
                co_await db.messages().markMessageDeleted(messageId);
            } catch (const std::exception& e) {
                logLine(QStringLiteral("[DB]"),
                        QStringLiteral("mark deleted failed: ") + QString::fromUtf8(e.what()));
            }
        }(sync.db(), messageId));
        publish(sync, QJsonObject{{QStringLiteral("type"), QStringLiteral("message_deleted_local")},
                                  {kData, QJsonObject{{QStringLiteral("messageId"), id}}}});
    });
    table.add(QStringLiteral("profile_updated"), publish);
}

}  // namespace
}  // namespace message_rows

void registerMessageFrames() {
    sync::FrameTables::registerTable(QStringLiteral("messages"), message_rows::addMessageFrames);
}

}  // namespace zelvora::messaging
