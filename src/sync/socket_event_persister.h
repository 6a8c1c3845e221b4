#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include "store/records/message.h"

namespace zelvora {
class DatabaseService;
}

namespace zelvora::sync {

// What the persister and the history prefetch need of the connection
// service; the service implements it (the store cannot depend on net).
class SocketEventHost {
public:
    virtual ~SocketEventHost() = default;
    // Alive check across awaits: null once the host is gone.
    virtual QObject* hostObject() = 0;
    // Clears the initial-list wait and emits initialSync when it was set.
    virtual void completeInitialList() = 0;
    virtual QString activeConversationId() const = 0;
    virtual QString ownUserId() const = 0;
    virtual void emitGroupRead(const QJsonObject& data) = 0;
    virtual void emitGroupSettings(const QJsonObject& data) = 0;
    virtual void emitPinData(const QJsonObject& data) = 0;
    // The service's send path (queues before authentication, drops without a socket).
    virtual void sendFrame(const QJsonObject& frame) = 0;
};

// Brings the store up to date with one typed frame before it is published.
class SocketEventPersister {
public:
    SocketEventPersister(SocketEventHost& host, DatabaseService& db) : host_(host), db_(db) {}
    // Messages still waiting for their batch are written, not dropped.
    ~SocketEventPersister();
    SocketEventPersister(const SocketEventPersister&) = delete;
    SocketEventPersister& operator=(const SocketEventPersister&) = delete;

    // Throws on a store failure or a value of the wrong kind; earlier writes
    // of the same frame stay.
    QCoro::Task<void> persist(QString type, QJsonObject frame);

    // Writes the messages still waiting for their batch (done by itself at
    // the end of the event-loop turn).
    void flushMessages();

private:
    void queueMessage(const QJsonObject& message);
    static QCoro::Task<void> writeMessageBatch(DatabaseService& db, QList<store::Message> messages);
    QCoro::Task<void> persistConversationList(QJsonObject frame);
    QCoro::Task<void> persistGroupMemberJoined(QJsonObject data);
    QCoro::Task<void> persistGroupCreated(QJsonObject data);

    SocketEventHost& host_;
    DatabaseService& db_;
    // Messages of one event-loop turn go to the store in one batch; any other
    // write first sends the batch, so writes keep their arrival order.
    QList<store::Message> pendingMessages_;
    bool flushScheduled_ = false;
};

}  // namespace zelvora::sync
