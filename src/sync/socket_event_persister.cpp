#include "sync/socket_event_persister.h"

#include <QTimer>
#include <utility>

#include "platform/log.h"
#include "store/database_service.h"
#include "store/message_dao.h"

namespace zelvora::sync {

void SocketEventPersister::queueMessage(store::Message message) {
    pendingMessages_.append(std::move(message));
    if (flushScheduled_ || !context_) return;
    flushScheduled_ = true;
    QTimer::singleShot(0, context_.data(), [this] { flushMessages(); });
}

void SocketEventPersister::flushMessages() {
    flushScheduled_ = false;
    if (pendingMessages_.isEmpty()) return;
    // Started now, so the batch reaches the database thread before any later write.
    writeMessageBatch(db_, std::exchange(pendingMessages_, {}));
}

SocketEventPersister::~SocketEventPersister() {
    flushMessages();
}

namespace {

void logMessageWriteError(const std::exception& e) {
    logLine(QStringLiteral("[DB]"), QStringLiteral("persist error type=new_message: ") +
                                        QString::fromUtf8(e.what()) + QLatin1Char('\n'));
}

}  // namespace

// Free of the persister: it runs on after the session's sync layer is gone.
QCoro::Task<void> SocketEventPersister::writeMessageBatch(DatabaseService& db,
                                                          QList<store::Message> messages) {
    QPointer<DatabaseService> alive(&db);
    try {
        co_await db.messages().upsertMessages(messages);
        co_return;
    } catch (const std::exception& e) {
        if (messages.size() == 1) {
            logMessageWriteError(e);
            co_return;
        }
    }
    // The batch is one transaction: one bad row must not cost the others.
    for (const store::Message& message : std::as_const(messages)) {
        if (!alive) co_return;
        try {
            co_await db.messages().upsertMessage(message);
        } catch (const std::exception& e) {
            logMessageWriteError(e);
        }
    }
}

}  // namespace zelvora::sync
