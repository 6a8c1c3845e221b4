#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include "store/records/message.h"

namespace zelvora {
class DatabaseService;
}

namespace zelvora::sync {

// The message rows of incoming frames, written to the store one batch per
// event-loop turn. Every other store reaction of a frame first sends the
// batch, so that writes keep their arrival order; the reactions themselves
// are rows of the frame table.
class SocketEventPersister {
public:
    // `context` bounds the end-of-turn flush; the batch outlives it.
    SocketEventPersister(QObject& context, DatabaseService& db) : context_(&context), db_(db) {}
    // Messages still waiting for their batch are written, not dropped.
    ~SocketEventPersister();
    SocketEventPersister(const SocketEventPersister&) = delete;
    SocketEventPersister& operator=(const SocketEventPersister&) = delete;

    void queueMessage(store::Message message);
    // Writes the messages still waiting for their batch (done by itself at
    // the end of the event-loop turn).
    void flushMessages();

private:
    static QCoro::Task<void> writeMessageBatch(DatabaseService& db, QList<store::Message> messages);

    QPointer<QObject> context_;
    DatabaseService& db_;
    QList<store::Message> pendingMessages_;
    bool flushScheduled_ = false;
};

}  // namespace zelvora::sync
