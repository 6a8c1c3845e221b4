#include "sync/socket_event_persister.h"

#include <QTimer>
#include <utility>

#include "net/websocket_service.h"
#include "platform/log.h"
#include "store/database_service.h"
#include "store/message_dao.h"

namespace zelvora::sync {
namespace {

// A text taken from a frame keeps that whole frame's data alive while it
// waits; the ack keeps a copy of its own.
QJsonValue detached(const QJsonValue& v) {
    return v.isString() ? QJsonValue(v.toString()) : v;
}

void logMessageWriteError(const std::exception& e) {
    logLine(QStringLiteral("[DB]"), QStringLiteral("persist error type=new_message: ") +
                                        QString::fromUtf8(e.what()) + QLatin1Char('\n'));
}

}  // namespace

SocketEventPersister::SocketEventPersister(QObject& context, DatabaseService& db,
                                           WebSocketService& socket)
    : context_(&context), db_(db), socket_(&socket) {}

void SocketEventPersister::queueMessage(store::Message message, std::optional<OwedAck> ack) {
    if (ack) {
        ack = OwedAck{detached(ack->seqId), detached(ack->conversationId)};
        pending_.owesAcks = true;
    }
    pending_.messages.append(std::move(message));
    pending_.acks.append(std::move(ack));
    if (flushScheduled_ || !context_) return;
    flushScheduled_ = true;
    QTimer::singleShot(0, context_.data(), [this] { flushMessages(); });
}

void SocketEventPersister::flushMessages() {
    flushScheduled_ = false;
    if (pending_.messages.isEmpty()) return;
    // Started now, so the batch reaches the database thread before any later write.
    writeMessageBatch(db_, socket_, std::exchange(pending_, {}));
}

SocketEventPersister::~SocketEventPersister() {
    flushMessages();
}

// Free of the persister: it runs on after the session's sync layer is gone.
QCoro::Task<void> SocketEventPersister::writeMessageBatch(DatabaseService& db,
                                                          QPointer<WebSocketService> socket,
                                                          Batch batch) {
    QPointer<DatabaseService> alive(&db);
    QList<bool> stored(batch.messages.size(), false);
    bool whole = false;
    try {
        co_await db.messages().upsertMessages(batch.messages);
        whole = true;
    } catch (const std::exception& e) {
        if (batch.messages.size() == 1) logMessageWriteError(e);
    }
    if (!whole && batch.messages.size() > 1) {
        // The batch is one transaction: one bad row must not cost the others.
        for (qsizetype i = 0; i < batch.messages.size(); ++i) {
            if (!alive) break;
            try {
                co_await db.messages().upsertMessage(batch.messages[i]);
                stored[i] = true;
            } catch (const std::exception& e) {
                logMessageWriteError(e);
            }
        }
    }
    if (!batch.owesAcks || !socket) co_return;
    for (qsizetype i = 0; i < batch.acks.size(); ++i) {
        const std::optional<OwedAck>& ack = batch.acks[i];
        // A message without an id has no row, so nothing to acknowledge.
        if (ack && (whole || stored[i]) && !batch.messages[i].id.isEmpty())
            socket->queueReadAck(ack->seqId, ack->conversationId);
    }
}

}  // namespace zelvora::sync
