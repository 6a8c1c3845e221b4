#include "sync/socket_event_persister.h"

#include <QTimer>
#include <utility>

#include "platform/log.h"
#include "store/database_service.h"

namespace zelvora::sync {

void SocketEventPersister::queueMessage(const QJsonObject& message) {
    pendingMessages_.append(message.toVariantMap());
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
                                                          QVariantList messages) {
    QPointer<DatabaseService> store(&db);
    try {
        co_await db.upsertMessages(messages);
        co_return;
    } catch (const std::exception& e) {
        if (messages.size() == 1) {
            logMessageWriteError(e);
            co_return;
        }
    }
    // The batch is one transaction: one bad row must not cost the others.
    for (const QVariant& message : std::as_const(messages)) {
        if (!store) co_return;
        try {
            const QVariantMap row = message.toMap();
            co_await db.upsertMessage(row);
        } catch (const std::exception& e) {
            logMessageWriteError(e);
        }
    }
}

}  // namespace zelvora::sync
