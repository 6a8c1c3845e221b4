#pragma once

#include <QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>

#include "store/records/message.h"

namespace zelvora {
class DatabaseService;
class WebSocketService;
}  // namespace zelvora

namespace zelvora::sync {

// The delivery acknowledgement a "new_message" owes, with the two values as
// the frame carried them.
struct OwedAck {
    QJsonValue seqId;
    QJsonValue conversationId;
};

// The message rows of incoming frames, written to the store one batch per
// event-loop turn. Every other store reaction of a frame first sends the
// batch, so that writes keep their arrival order; the reactions themselves
// are rows of the frame table.
//
// A message is acknowledged to the server only once the transaction holding
// its row has committed: a crash before that leaves it unacknowledged, and
// the server delivers it again. A row whose write fails is not acknowledged.
class SocketEventPersister {
public:
    // `context` bounds the end-of-turn flush; the batch outlives it.
    SocketEventPersister(QObject& context, DatabaseService& db, WebSocketService& socket);
    // Messages still waiting for their batch are written, not dropped.
    ~SocketEventPersister();
    SocketEventPersister(const SocketEventPersister&) = delete;
    SocketEventPersister& operator=(const SocketEventPersister&) = delete;

    void queueMessage(store::Message message, std::optional<OwedAck> ack = std::nullopt);
    // Writes the messages still waiting for their batch (done by itself at
    // the end of the event-loop turn).
    void flushMessages();

private:
    struct Batch {
        QList<store::Message> messages;
        // Acks owed once the row at the same index is stored.
        QList<std::optional<OwedAck>> acks;
        bool owesAcks = false;
    };
    static QCoro::Task<void> writeMessageBatch(DatabaseService& db,
                                               QPointer<WebSocketService> socket, Batch batch);

    QPointer<QObject> context_;
    DatabaseService& db_;
    QPointer<WebSocketService> socket_;
    Batch pending_;
    bool flushScheduled_ = false;
};

}  // namespace zelvora::sync
