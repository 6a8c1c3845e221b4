/*
 * Starts outbox writes through the session's store without waiting for them. Both row methods do
 * nothing once the sync service is gone; otherwise they pass their task to detachStoreWrite, which
 * turns a thrown std::exception into a log line.
 */
#include "messaging/send_road.h"

#include "platform/log.h"
#include "store/auxiliary_dao.h"
#include "store/database_service.h"

namespace zelvora::messaging {

void detachStoreWrite(const QString& what, QCoro::Task<void>&& write) {
    // The lambda captures nothing and takes its data as parameters, because parameters are kept in
    // the coroutine frame, while captures would die with the temporary closure before the write
    // has finished.
    [[maybe_unused]] auto detached = [](QString what,
                                        QCoro::Task<void> write) -> QCoro::Task<void> {
        try {
            co_await std::move(write);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("[DB]"),
                    what + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
        }
    }(what, std::move(write));
}

void SendRoad::saveRow(const QString& clientMessageId, const QString& content, int contentType,
                       const QString& payload, const std::optional<QString>& replyToJson) const {
    if (!sync) return;
    detachStoreWrite(
        QStringLiteral("pending row"),
        sync->db().auxiliary().savePendingMessage(
            clientMessageId, conversationId, content, contentType, payload, replyToJson,
            myUserId.isEmpty() ? std::nullopt : std::optional<QString>(myUserId)));
}

void SendRoad::setRowStatus(const QString& clientMessageId, int status) const {
    if (!sync) return;
    detachStoreWrite(QStringLiteral("pending row status"),
                     sync->db().auxiliary().setPendingSendStatus(clientMessageId, status));
}

}  // namespace zelvora::messaging
